#include "platform/module_path.h"

#include <vector>

#include "platform/seam.h"

namespace platform {

ModulePath ReadModulePath(std::uint32_t capacity) {
    std::vector<char16_t> buffer(capacity, u'\0');
    const std::uint32_t stored = ModuleFileName(buffer.data(), capacity);
    if (stored == 0) return {};
    // A result of the whole capacity says the path was cut.
    if (stored >= capacity) return {u"", true};
    return {std::u16string(buffer.data(), stored), false};
}

}  // namespace platform
