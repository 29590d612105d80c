// The launcher's one application object. It is the program's first static object, so it is
// destroyed after every other one; the kit's entry finds it through its registration.
#include "app/pelmora_app.h"

namespace {

CPelmoraApp g_app;

}  // namespace
