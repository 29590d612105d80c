// The numbers of the resources the Windows programs carry, shared by their resource scripts and
// the code that loads them. Plain macros: the resource compiler reads this file too.
#pragma once

#define PELMORA_ICON 1
