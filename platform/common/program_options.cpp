// The program's options from its environment.
#include "platform/common/program_options.h"

#include <optional>
#include <string>

#include "platform/common/program_io.h"
#include "platform/text.h"

namespace platform {

bool ProgramWaitsForTree(std::string_view program) {
    const std::optional<std::u16string> wait = EnvironmentValue(u"PELMORA_WAIT");
    if (!wait || wait->empty()) return false;
    if (*wait == u"tree") return true;
    SayToUser(std::string(program) + ": PELMORA_WAIT=" + Utf16ToUtf8(*wait) +
              " is not understood (PELMORA_WAIT=tree is): waiting for the viewer alone");
    return false;
}

bool ProgramAsksForReal(const char16_t* name, std::string_view thing) {
    const std::optional<std::u16string> value = EnvironmentValue(name);
    if (!value || value->empty() || *value == u"simulated") return false;
    if (*value == u"real") return true;
    SayToUser("pelmora: " + Utf16ToUtf8(name) + "=" + Utf16ToUtf8(*value) + " is neither real nor simulated; the " +
              std::string(thing) + " is simulated");
    return false;
}

}  // namespace platform
