// The names of the trace's numbers. The launcher's own constants are taken from its headers
// (records.h, the shell's codes, the window's command ids, the kit's box); the other system
// constants are the device's documented values.
#include "tools/trace/trace_names.h"

#include <cinttypes>
#include <cstdio>
#include <span>
#include <string_view>

#include "kit/message_box.h"
#include "platform/records.h"
#include "platform/text.h"
#include "shell/shell.h"
#include "ui/main_window.h"

namespace pelmora_trace {

namespace {

using platform::Event;
using platform::TraceField;
using platform::TraceValue;

struct Name {
    std::int64_t value;
    const char* name;
};

// --- The tables -------------------------------------------------------------------------------

constexpr Name kShowCommands[] = {
    {platform::SW_HIDE, "SW_HIDE"},
    {1, "SW_SHOWNORMAL"},
    {2, "SW_SHOWMINIMIZED"},
    {3, "SW_SHOWMAXIMIZED"},
    {4, "SW_SHOWNOACTIVATE"},
    {platform::SW_SHOW, "SW_SHOW"},
    {6, "SW_MINIMIZE"},
    {7, "SW_SHOWMINNOACTIVE"},
    {8, "SW_SHOWNA"},
    {9, "SW_RESTORE"},
};

constexpr Name kErrors[] = {
    {0, "ERROR_SUCCESS"},
    {platform::ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
    {platform::ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND"},
    {platform::ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
    {platform::ERROR_NOT_ENOUGH_MEMORY, "ERROR_NOT_ENOUGH_MEMORY"},
    {platform::ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
    {platform::ERROR_BAD_PATHNAME, "ERROR_BAD_PATHNAME"},
    {platform::ERROR_BAD_EXE_FORMAT, "ERROR_BAD_EXE_FORMAT"},
    {platform::ERROR_DIRECTORY, "ERROR_DIRECTORY"},
    {platform::ERROR_CANCELLED, "ERROR_CANCELLED"},
};

constexpr Name kWaitResults[] = {
    {platform::WAIT_OBJECT_0, "WAIT_OBJECT_0"},
    {0x80, "WAIT_ABANDONED"},
    {platform::WAIT_TIMEOUT, "WAIT_TIMEOUT"},
    {platform::WAIT_FAILED, "WAIT_FAILED"},
};

constexpr Name kTimeouts[] = {{platform::INFINITE, "INFINITE"}};

constexpr Name kCreationFlags[] = {
    {1, "DEBUG_PROCESS"},
    {2, "DEBUG_ONLY_THIS_PROCESS"},
    {4, "CREATE_SUSPENDED"},
    {0x10, "CREATE_NEW_CONSOLE"},
    {platform::INHERIT_CALLER_PRIORITY, "INHERIT_CALLER_PRIORITY"},
};

constexpr Name kComFlags[] = {
    {0, "COINIT_MULTITHREADED"},
    {2, "COINIT_APARTMENTTHREADED"},
    {4, "COINIT_DISABLE_OLE1DDE"},
    {8, "COINIT_SPEED_OVER_MEMORY"},
};

constexpr Name kChangeFlags[] = {
    {1, "CDS_UPDATEREGISTRY"},
    {platform::CDS_TEST, "CDS_TEST"},
    {0x20, "CDS_VIDEOPARAMETERS"},
    {0x40000000, "CDS_RESET"},
};

constexpr Name kDisplayFields[] = {
    {1, "DM_ORIENTATION"},
    {0x40000, "DM_BITSPERPEL"},
    {0x80000, "DM_PELSWIDTH"},
    {0x100000, "DM_PELSHEIGHT"},
    {0x200000, "DM_DISPLAYFLAGS"},
    {0x400000, "DM_DISPLAYFREQUENCY"},
    {platform::DM_DISPLAYORIENTATION, "DM_DISPLAYORIENTATION"},
    {platform::DM_DISPLAYQUERYORIENTATION, "DM_DISPLAYQUERYORIENTATION"},
};

constexpr Name kOrientations[] = {
    {platform::DMDO_0, "DMDO_0"},
    {platform::DMDO_90, "DMDO_90"},
    {platform::DMDO_180, "DMDO_180"},
    {platform::DMDO_270, "DMDO_270"},
};

// In a query's mask DMDO_0 has no bit: every driver has its own orientation.
constexpr Name kOrientationMask[] = {
    {platform::DMDO_90, "DMDO_90"},
    {platform::DMDO_180, "DMDO_180"},
    {platform::DMDO_270, "DMDO_270"},
};

constexpr Name kChangeResults[] = {
    {platform::DISP_CHANGE_SUCCESSFUL, "DISP_CHANGE_SUCCESSFUL"},
    {1, "DISP_CHANGE_RESTART"},
    {platform::DISP_CHANGE_FAILED, "DISP_CHANGE_FAILED"},
    {platform::DISP_CHANGE_BADMODE, "DISP_CHANGE_BADMODE"},
    {-3, "DISP_CHANGE_NOTUPDATED"},
    {-4, "DISP_CHANGE_BADFLAGS"},
    {platform::DISP_CHANGE_BADPARAM, "DISP_CHANGE_BADPARAM"},
};

constexpr Name kAccess[] = {
    {platform::GENERIC_READ, "GENERIC_READ"},
    {platform::GENERIC_WRITE, "GENERIC_WRITE"},
    {0x20000000, "GENERIC_EXECUTE"},
    {0x10000000, "GENERIC_ALL"},
};

constexpr Name kShare[] = {
    {platform::FILE_SHARE_READ, "FILE_SHARE_READ"},
    {platform::FILE_SHARE_WRITE, "FILE_SHARE_WRITE"},
    {4, "FILE_SHARE_DELETE"},
};

constexpr Name kDispositions[] = {
    {platform::CREATE_NEW, "CREATE_NEW"},
    {platform::CREATE_ALWAYS, "CREATE_ALWAYS"},
    {platform::OPEN_EXISTING, "OPEN_EXISTING"},
    {platform::OPEN_ALWAYS, "OPEN_ALWAYS"},
    {platform::TRUNCATE_EXISTING, "TRUNCATE_EXISTING"},
};

constexpr Name kAttributes[] = {
    {1, "FILE_ATTRIBUTE_READONLY"},      {2, "FILE_ATTRIBUTE_HIDDEN"},
    {4, "FILE_ATTRIBUTE_SYSTEM"},        {0x10, "FILE_ATTRIBUTE_DIRECTORY"},
    {0x20, "FILE_ATTRIBUTE_ARCHIVE"},    {platform::FILE_ATTRIBUTE_NORMAL, "FILE_ATTRIBUTE_NORMAL"},
    {0x100, "FILE_ATTRIBUTE_TEMPORARY"},
};

constexpr Name kClassStyles[] = {
    {1, "CS_VREDRAW"},     {2, "CS_HREDRAW"},      {platform::CS_DBLCLKS, "CS_DBLCLKS"},
    {0x20, "CS_OWNDC"},    {0x40, "CS_CLASSDC"},   {0x80, "CS_PARENTDC"},
    {0x200, "CS_NOCLOSE"}, {0x800, "CS_SAVEBITS"}, {0x4000, "CS_GLOBALCLASS"},
};

// WS_CAPTION before its two bits, so that a caption is named as one.
constexpr Name kWindowStyles[] = {
    {0x80000000, "WS_POPUP"},
    {0x40000000, "WS_CHILD"},
    {0x20000000, "WS_MINIMIZE"},
    {0x10000000, "WS_VISIBLE"},
    {0x08000000, "WS_DISABLED"},
    {0x04000000, "WS_CLIPSIBLINGS"},
    {0x02000000, "WS_CLIPCHILDREN"},
    {0x01000000, "WS_MAXIMIZE"},
    {platform::WS_CAPTION, "WS_CAPTION"},
    {0x00800000, "WS_BORDER"},
    {0x00400000, "WS_DLGFRAME"},
    {0x00200000, "WS_VSCROLL"},
    {0x00100000, "WS_HSCROLL"},
    {0x00080000, "WS_SYSMENU"},
    {0x00040000, "WS_THICKFRAME"},
};

constexpr Name kExStyles[] = {
    {1, "WS_EX_DLGMODALFRAME"},       {8, "WS_EX_TOPMOST"},          {0x20, "WS_EX_TRANSPARENT"},
    {0x80, "WS_EX_TOOLWINDOW"},       {0x100, "WS_EX_WINDOWEDGE"},   {0x200, "WS_EX_CLIENTEDGE"},
    {0x10000, "WS_EX_CONTROLPARENT"}, {0x20000, "WS_EX_STATICEDGE"}, {0x40000, "WS_EX_APPWINDOW"},
    {0x08000000, "WS_EX_NOACTIVATE"},
};

constexpr Name kPositionFlags[] = {
    {1, "SWP_NOSIZE"},
    {2, "SWP_NOMOVE"},
    {4, "SWP_NOZORDER"},
    {8, "SWP_NOREDRAW"},
    {0x10, "SWP_NOACTIVATE"},
    {0x20, "SWP_FRAMECHANGED"},
    {0x40, "SWP_SHOWWINDOW"},
    {0x80, "SWP_HIDEWINDOW"},
    {0x100, "SWP_NOCOPYBITS"},
    {0x200, "SWP_NOOWNERZORDER"},
    {0x400, "SWP_NOSENDCHANGING"},
    {0x4000, "SWP_ASYNCWINDOWPOS"},
};

// The placements insertAfter may name instead of a window, as the trace's 32-bit value.
constexpr Name kPlacements[] = {
    {0, "HWND_TOP"},
    {1, "HWND_BOTTOM"},
    {0xFFFFFFFF, "HWND_TOPMOST"},
    {0xFFFFFFFE, "HWND_NOTOPMOST"},
};

constexpr Name kBoxStyles[] = {{MZ_MB_YESNO, "MZ_MB_YESNO"}};
constexpr Name kBoxAnswers[] = {{MZ_ID_YES, "MZ_ID_YES"}, {MZ_ID_NO, "MZ_ID_NO"}};

constexpr Name kShellCodes[] = {
    {ASK_SHELL_APP_WINDOW, "ASK_SHELL_APP_WINDOW"},
    {ASK_SHELL_APP_LEAVING, "ASK_SHELL_APP_LEAVING"},
};

constexpr Name kQueueFlags[] = {{1, "MSGQUEUE_NOPRECOMMIT"},
                                {platform::MSGQUEUE_ALLOW_BROKEN, "MSGQUEUE_ALLOW_BROKEN"}};
constexpr Name kQueueWriteFlags[] = {{1, "MSGQUEUE_MSGALERT"}};

constexpr Name kCommands[] = {{ID_EXIT, "ID_EXIT"}, {ID_LAUNCH, "ID_LAUNCH"}};

constexpr Name kStyleIndexes[] = {{-16, "GWL_STYLE"}, {-20, "GWL_EXSTYLE"}};

constexpr Name kBools[] = {{0, "FALSE"}, {1, "TRUE"}};

// --- Messages ---------------------------------------------------------------------------------

// What a message parameter holds.
enum class Param {
    Plain,
    Window,
    Canvas,
    GdiObject,
    Thread,
    KeyboardLayout,
    Address,
    Point,
    Size,
    StyleIndex,
    UiCommand
};

struct MessageInfo {
    std::uint32_t number;
    const char* name;
    Param wParam;
    Param lParam;
};

constexpr MessageInfo kMessages[] = {
    {0x0000, "WM_NULL", Param::Plain, Param::Plain},
    {0x0001, "WM_CREATE", Param::Plain, Param::Address},
    {platform::WM_DESTROY, "WM_DESTROY", Param::Plain, Param::Plain},
    {0x0003, "WM_MOVE", Param::Plain, Param::Point},
    {platform::WM_SIZE, "WM_SIZE", Param::Plain, Param::Size},
    {0x0006, "WM_ACTIVATE", Param::Plain, Param::Window},
    {0x0007, "WM_SETFOCUS", Param::Window, Param::Plain},
    {0x0008, "WM_KILLFOCUS", Param::Window, Param::Plain},
    {0x000A, "WM_ENABLE", Param::Plain, Param::Plain},
    {0x000B, "WM_SETREDRAW", Param::Plain, Param::Plain},
    {0x000C, "WM_SETTEXT", Param::Plain, Param::Address},
    {0x000D, "WM_GETTEXT", Param::Plain, Param::Address},
    {0x000E, "WM_GETTEXTLENGTH", Param::Plain, Param::Plain},
    {platform::WM_PAINT, "WM_PAINT", Param::Canvas, Param::Plain},
    {0x0010, "WM_CLOSE", Param::Plain, Param::Plain},
    {0x0011, "WM_QUERYENDSESSION", Param::Plain, Param::Plain},
    {platform::WM_QUIT, "WM_QUIT", Param::Plain, Param::Plain},
    {0x0014, "WM_ERASEBKGND", Param::Canvas, Param::Plain},
    {0x0015, "WM_SYSCOLORCHANGE", Param::Plain, Param::Plain},
    {0x0016, "WM_ENDSESSION", Param::Plain, Param::Plain},
    {platform::WM_SHOWWINDOW, "WM_SHOWWINDOW", Param::Plain, Param::Plain},
    {platform::WM_SETTINGCHANGE, "WM_SETTINGCHANGE", Param::Plain, Param::Address},
    {0x001C, "WM_ACTIVATEAPP", Param::Plain, Param::Thread},
    {0x001D, "WM_FONTCHANGE", Param::Plain, Param::Plain},
    {0x001E, "WM_TIMECHANGE", Param::Plain, Param::Plain},
    {0x001F, "WM_CANCELMODE", Param::Plain, Param::Plain},
    {0x0020, "WM_SETCURSOR", Param::Window, Param::Plain},
    {0x0021, "WM_MOUSEACTIVATE", Param::Window, Param::Plain},
    {0x0022, "WM_CHILDACTIVATE", Param::Plain, Param::Plain},
    {0x0024, "WM_GETMINMAXINFO", Param::Plain, Param::Address},
    {0x0030, "WM_SETFONT", Param::GdiObject, Param::Plain},
    {0x0031, "WM_GETFONT", Param::Plain, Param::Plain},
    {0x0046, "WM_WINDOWPOSCHANGING", Param::Plain, Param::Address},
    {0x0047, "WM_WINDOWPOSCHANGED", Param::Plain, Param::Address},
    {0x004E, "WM_NOTIFY", Param::Plain, Param::Address},
    {0x007B, "WM_CONTEXTMENU", Param::Window, Param::Point},
    {0x007C, "WM_STYLECHANGING", Param::StyleIndex, Param::Address},
    {0x007D, "WM_STYLECHANGED", Param::StyleIndex, Param::Address},
    {0x007E, "WM_DISPLAYCHANGE", Param::Plain, Param::Size},
    {0x007F, "WM_GETICON", Param::Plain, Param::Plain},
    {0x0080, "WM_SETICON", Param::Plain, Param::GdiObject},
    {0x0081, "WM_NCCREATE", Param::Plain, Param::Address},
    {platform::WM_NCDESTROY, "WM_NCDESTROY", Param::Plain, Param::Plain},
    {0x0083, "WM_NCCALCSIZE", Param::Plain, Param::Address},
    {0x0084, "WM_NCHITTEST", Param::Plain, Param::Point},
    {0x0085, "WM_NCPAINT", Param::GdiObject, Param::Plain},
    {0x0086, "WM_NCACTIVATE", Param::Plain, Param::GdiObject},
    {0x0087, "WM_GETDLGCODE", Param::Plain, Param::Address},
    {0x00A0, "WM_NCMOUSEMOVE", Param::Plain, Param::Point},
    {0x00A1, "WM_NCLBUTTONDOWN", Param::Plain, Param::Point},
    {0x0100, "WM_KEYDOWN", Param::Plain, Param::Plain},
    {0x0101, "WM_KEYUP", Param::Plain, Param::Plain},
    {0x0102, "WM_CHAR", Param::Plain, Param::Plain},
    {0x0104, "WM_SYSKEYDOWN", Param::Plain, Param::Plain},
    {0x0105, "WM_SYSKEYUP", Param::Plain, Param::Plain},
    {platform::WM_INITDIALOG, "WM_INITDIALOG", Param::Window, Param::Plain},
    {platform::WM_COMMAND, "WM_COMMAND", Param::Plain, Param::Window},
    {0x0112, "WM_SYSCOMMAND", Param::Plain, Param::Point},
    {platform::WM_TIMER, "WM_TIMER", Param::Plain, Param::Address},
    {0x0135, "WM_CTLCOLORBTN", Param::Canvas, Param::Window},
    {0x0136, "WM_CTLCOLORDLG", Param::Canvas, Param::Window},
    {0x0138, "WM_CTLCOLORSTATIC", Param::Canvas, Param::Window},
    {platform::WM_MOUSEMOVE, "WM_MOUSEMOVE", Param::Plain, Param::Point},
    {platform::WM_LBUTTONDOWN, "WM_LBUTTONDOWN", Param::Plain, Param::Point},
    {platform::WM_LBUTTONUP, "WM_LBUTTONUP", Param::Plain, Param::Point},
    {platform::WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK", Param::Plain, Param::Point},
    {0x0204, "WM_RBUTTONDOWN", Param::Plain, Param::Point},
    {0x0205, "WM_RBUTTONUP", Param::Plain, Param::Point},
    {0x0215, "WM_CAPTURECHANGED", Param::Plain, Param::Window},
    {0x0281, "WM_IME_SETCONTEXT", Param::Plain, Param::Plain},
    {0x0282, "WM_IME_NOTIFY", Param::Plain, Param::Plain},
    {0x0285, "WM_IME_SELECT", Param::Plain, Param::KeyboardLayout},
    {0x030F, "WM_QUERYNEWPALETTE", Param::Plain, Param::Plain},
    {0x0311, "WM_PALETTECHANGED", Param::Window, Param::Plain},
    {0x0318, "WM_PRINTCLIENT", Param::Canvas, Param::Plain},
    {platform::UI_COMMAND_MESSAGE, "UI_COMMAND_MESSAGE", Param::UiCommand, Param::Plain},
};

constexpr std::int64_t kFirstRegistered = 0xC000;
constexpr std::int64_t kLastRegistered = 0xFFFF;

bool IsMessageOp(const std::string& op) {
    return op == "message.post" || op == "message.send" || op == "message.get" ||
           op == "message.dispatch" || op == "message.default";
}

const MessageInfo* MessageOf(const Event& event) {
    const TraceValue& message = event.Field("message");
    if (message.kind != TraceValue::Kind::Int) return nullptr;
    for (const MessageInfo& m : kMessages) {
        if (m.number == message.number) return &m;
    }
    return nullptr;
}

// --- What each field holds --------------------------------------------------------------------

enum class Format {
    Plain,
    Handle,
    Names,
    SignedNames,
    Flags,
    Message,
    UiCommand,
    Point,
    Size,
    Address,
    Orientation,
    OrientationMask,
    QueueOptions,
    Colour,
    Registered,
    Placement
};

struct Rule {
    Format format = Format::Plain;
    std::span<const Name> names = {};
    Handed handed = Handed::No;
};

Rule ParamRule(Param p) {
    switch (p) {
        case Param::Plain:
            return {};
        case Param::Window:
            return {Format::Handle, {}, Handed::Window};
        case Param::Canvas:
            return {Format::Handle, {}, Handed::Canvas};
        case Param::GdiObject:
            return {Format::Handle, {}, Handed::GdiObject};
        case Param::Thread:
            return {Format::Handle, {}, Handed::Thread};
        case Param::KeyboardLayout:
            return {Format::Handle, {}, Handed::KeyboardLayout};
        case Param::Address:
            return {Format::Address, {}, Handed::Address};
        case Param::Point:
            return {Format::Point};
        case Param::Size:
            return {Format::Size};
        case Param::StyleIndex:
            return {Format::SignedNames, kStyleIndexes};
        case Param::UiCommand:
            return {Format::UiCommand};
    }
    return {};
}

Rule RuleOf(const Event& event, const std::string& field) {
    const std::string& op = event.op;
    // Fields of the same name and meaning in every op.
    if (field == "hwnd" || field == "owner" || field == "parent") {
        return {Format::Handle, {}, Handed::Window};
    }
    if (field == "handle") return {Format::Handle, {}, Handed::Object};
    if (field == "canvas") return {Format::Handle, {}, Handed::Canvas};
    if (field == "insertAfter") return {Format::Placement, kPlacements, Handed::Window};

    if (IsMessageOp(op)) {
        if (field == "message") {
            const TraceValue& m = event.Field("message");
            const bool registered = m.kind == TraceValue::Kind::Int &&
                                    m.number >= kFirstRegistered && m.number <= kLastRegistered;
            return {Format::Message, {}, registered ? Handed::RegisteredMessage : Handed::No};
        }
        const MessageInfo* info = MessageOf(event);
        if (info != nullptr && field == "wParam") return ParamRule(info->wParam);
        if (info != nullptr && field == "lParam") return ParamRule(info->lParam);
        return {};
    }
    if (op == "file.open") {
        if (field == "access") return {Format::Flags, kAccess};
        if (field == "share") return {Format::Flags, kShare};
        if (field == "disposition") return {Format::Names, kDispositions};
        if (field == "attributes") return {Format::Flags, kAttributes};
        if (field == "result") return {Format::Handle, {}, Handed::Object};
    } else if (op == "process.create") {
        if (field == "flags") return {Format::Flags, kCreationFlags};
        if (field == "result") return {Format::Handle, {}, Handed::Object};
    } else if (op == "process.wait") {
        if (field == "timeout") return {Format::Names, kTimeouts};
        if (field == "result") return {Format::Names, kWaitResults};
    } else if (op == "lastError.get") {
        if (field == "result") return {Format::Names, kErrors};
    } else if (op == "errorText.get") {
        if (field == "error") return {Format::Names, kErrors};
    } else if (op == "com.init") {
        if (field == "flags") return {Format::Flags, kComFlags};
    } else if (op == "display.change") {
        if (field == "flags") return {Format::Flags, kChangeFlags};
        if (field == "fields") return {Format::Flags, kDisplayFields};
        if (field == "result") return {Format::Names, kChangeResults};
        if (field == "orientation") {
            const TraceValue& fields = event.Field("fields");
            const bool query = fields.kind == TraceValue::Kind::Int &&
                               (fields.number & platform::DM_DISPLAYQUERYORIENTATION) != 0;
            return query ? Rule{Format::OrientationMask, kOrientationMask}
                         : Rule{Format::Orientation, kOrientations};
        }
    } else if (op == "window.registerClass") {
        if (field == "style") return {Format::Flags, kClassStyles};
    } else if (op == "window.create") {
        if (field == "style") return {Format::Flags, kWindowStyles};
        if (field == "exStyle") return {Format::Flags, kExStyles};
        if (field == "result") return {Format::Handle, {}, Handed::Window};
    } else if (op == "window.setStyle") {
        if (field == "style" || field == "result") return {Format::Flags, kWindowStyles};
    } else if (op == "window.setPos") {
        if (field == "flags") return {Format::Flags, kPositionFlags};
    } else if (op == "window.show") {
        if (field == "command") return {Format::Names, kShowCommands};
    } else if (op == "window.find") {
        if (field == "result") return {Format::Handle, {}, Handed::Window};
    } else if (op == "message.register") {
        if (field == "result") return {Format::Registered, {}, Handed::RegisteredMessage};
    } else if (op == "messageBox") {
        if (field == "style") return {Format::Names, kBoxStyles};
        if (field == "result") return {Format::Names, kBoxAnswers};
    } else if (op == "paint.begin") {
        if (field == "result") return {Format::Handle, {}, Handed::Canvas};
    } else if (op == "paint.fill" || op == "paint.text") {
        if (field == "colour") return {Format::Colour};
    } else if (op == "queue.open") {
        if (field == "options") return {Format::QueueOptions};
        if (field == "result") return {Format::Handle, {}, Handed::Object};
    } else if (op == "queue.write") {
        if (field == "code") return {Format::Names, kShellCodes};
        if (field == "timeout") return {Format::Names, kTimeouts};
        if (field == "flags") return {Format::Flags, kQueueWriteFlags};
    }
    return {};
}

// --- Printing values --------------------------------------------------------------------------

std::string Hex(std::uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, n);
    return text;
}

// A 32-bit field read back as the device's unsigned 32 bits (a negative lParam included).
std::uint64_t Unsigned32(std::int64_t n) {
    return n >= INT32_MIN && n < 0 ? static_cast<std::uint32_t>(n) : static_cast<std::uint64_t>(n);
}

std::string HandleText(std::int64_t n) {
    return n == 0 ? "0" : Hex(Unsigned32(n));
}

const char* NameIn(std::span<const Name> names, std::int64_t value) {
    for (const Name& n : names) {
        if (n.value == value) return n.name;
    }
    return nullptr;
}

std::string NamesText(std::span<const Name> names, std::int64_t value) {
    const char* name = NameIn(names, value);
    return name != nullptr ? name : std::to_string(value);
}

// Named bits joined with '|', what no name covers in hexadecimal; 0 by its own name if it has
// one.
std::string FlagsText(std::span<const Name> names, std::int64_t value) {
    if (value < 0 || value > UINT32_MAX) return std::to_string(value);
    if (value == 0) {
        const char* zero = NameIn(names, 0);
        return zero != nullptr ? zero : "0";
    }
    std::uint64_t rest = static_cast<std::uint64_t>(value);
    std::string text;
    for (const Name& n : names) {
        const auto bits = static_cast<std::uint64_t>(n.value);
        if (bits != 0 && (rest & bits) == bits) {
            if (!text.empty()) text += '|';
            text += n.name;
            rest &= ~bits;
        }
    }
    if (rest != 0) {
        if (!text.empty()) text += '|';
        text += Hex(rest);
    }
    return text;
}

std::string MessageText(std::int64_t n, const RegisteredNames& registered) {
    for (const MessageInfo& m : kMessages) {
        if (m.number == n) return m.name;
    }
    if (n >= kFirstRegistered && n <= kLastRegistered) {
        const auto name = registered.find(n);
        std::string shown = Hex(static_cast<std::uint64_t>(n)) + "(registered";
        if (name != registered.end()) shown.append(" ").append(Quoted(name->second));
        return shown + ")";
    }
    if (n >= 0x0400 && n < 0x8000) return "WM_USER+" + Hex(static_cast<std::uint64_t>(n - 0x400));
    if (n >= 0x8000 && n < kFirstRegistered) {
        return "WM_APP+" + Hex(static_cast<std::uint64_t>(n - 0x8000));
    }
    return n >= 0 ? Hex(static_cast<std::uint64_t>(n)) : std::to_string(n);
}

std::string Words(std::int64_t n, bool withSign, const char* low, const char* high) {
    const auto bits = static_cast<std::uint32_t>(Unsigned32(n));
    const std::uint16_t l = static_cast<std::uint16_t>(bits & 0xFFFF);
    const std::uint16_t h = static_cast<std::uint16_t>(bits >> 16);
    return std::string("{") + low + "=" +
           (withSign ? std::to_string(static_cast<std::int16_t>(l)) : std::to_string(l)) + " " +
           high + "=" +
           (withSign ? std::to_string(static_cast<std::int16_t>(h)) : std::to_string(h)) + "}";
}

std::string UiCommandText(std::int64_t n) {
    const auto bits = static_cast<std::uint32_t>(Unsigned32(n));
    return "{id=" + NamesText(kCommands, bits & 0xFFFF) + " code=" + std::to_string(bits >> 16) +
           "}";
}

std::string ColourText(std::int64_t n) {
    if (n < 0 || n > 0xFFFFFF) return Hex(Unsigned32(n));
    return "RGB(" + std::to_string(n & 0xFF) + "," + std::to_string((n >> 8) & 0xFF) + "," +
           std::to_string((n >> 16) & 0xFF) + ")";
}

std::string QueueOptionsText(const std::vector<std::int64_t>& o) {
    return "{size=" + std::to_string(o[0]) + " flags=" + FlagsText(kQueueFlags, o[1]) +
           " depth=" + std::to_string(o[2]) + " messageSize=" + std::to_string(o[3]) +
           " readAccess=" + NamesText(kBools, o[4]) + "}";
}

std::string Formatted(const Rule& rule, const TraceValue& value,
                      const RegisteredNames& registered) {
    if (rule.format == Format::QueueOptions && value.kind == TraceValue::Kind::Array &&
        value.array.size() == 5) {
        return QueueOptionsText(value.array);
    }
    if (value.kind != TraceValue::Kind::Int) return PlainText(value);
    const std::int64_t n = value.number;
    switch (rule.format) {
        case Format::Plain:
        case Format::QueueOptions:
            return PlainText(value);
        case Format::Handle:
            return HandleText(n);
        case Format::Names:
            return NamesText(rule.names, n);
        case Format::SignedNames: {
            // A 32-bit parameter that holds a negative number, such as GWL_STYLE (-16).
            const std::int64_t signedValue =
                n >= 0 && n <= UINT32_MAX ? static_cast<std::int32_t>(static_cast<std::uint32_t>(n))
                                          : n;
            const char* name = NameIn(rule.names, signedValue);
            return name != nullptr ? name : std::to_string(n);
        }
        case Format::Flags:
            return FlagsText(rule.names, n);
        case Format::Message:
            return MessageText(n, registered);
        case Format::UiCommand:
            return UiCommandText(n);
        case Format::Point:
            return Words(n, true, "x", "y");
        case Format::Size:
            return Words(n, false, "width", "height");
        case Format::Address:
            return HandleText(n);
        case Format::Orientation:
            return NamesText(rule.names, n);
        case Format::OrientationMask:
            return FlagsText(rule.names, n);
        case Format::Colour:
            return ColourText(n);
        case Format::Registered:
            return n >= kFirstRegistered && n <= kLastRegistered
                       ? Hex(static_cast<std::uint64_t>(n)) + "(registered)"
                       : std::to_string(n);
        case Format::Placement: {
            const char* placement = NameIn(rule.names, n);
            return placement != nullptr ? placement : HandleText(n);
        }
    }
    return PlainText(value);
}

}  // namespace

Handed HandedKind(const Event& event, const std::string& field) {
    return RuleOf(event, field).handed;
}

bool IsFixedValue(const Event& event, const std::string& field, std::int64_t value) {
    if (value == 0) return true;
    const Rule rule = RuleOf(event, field);
    return rule.format == Format::Placement && NameIn(rule.names, value) != nullptr;
}

void NoteRegistration(const Event& event, RegisteredNames* names) {
    if (event.op != "message.register") return;
    const TraceValue& name = event.Field("name");
    const TraceValue& result = event.Field("result");
    if (name.kind == TraceValue::Kind::Text && result.kind == TraceValue::Kind::Int &&
        result.number != 0) {
        names->emplace(result.number, name.text);
    }
}

namespace {

// UTF-16 text as UTF-8 that can be shown: control characters and unpaired surrogates as
// <U+XXXX>; with strayBytes, U+DC80 to U+DCFF as the byte <0xXX> that the host's conversion
// keeps in them.
std::string Shown(const std::u16string& text, bool strayBytes) {
    std::string out;
    char code[16];
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t u = platform::NextCodePoint(text, &i);
        if (strayBytes && u >= 0xDC80 && u <= 0xDCFF) {
            std::snprintf(code, sizeof code, "<0x%02X>", u - 0xDC00);
            out += code;
        } else if (platform::IsSurrogate(u) || u < 0x20 || u == 0x7F) {
            std::snprintf(code, sizeof code, "<U+%04X>", u);
            out += code;
        } else {
            platform::AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

// Built by appending rather than by concatenating onto a literal, which GCC 12's optimizer
// misjudges as an overlapping copy.
std::string Quoted(const std::u16string& text) {
    std::string quoted("\"");
    for (const char c : Shown(text, false)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted.append("\"");
}

std::string RawText(std::string_view bytes) {
    return Shown(platform::Utf8ToUtf16(bytes), true);
}

std::string PlainText(const TraceValue& value) {
    switch (value.kind) {
        case TraceValue::Kind::Null:
            return "null";
        case TraceValue::Kind::Bool:
            return value.number != 0 ? "true" : "false";
        case TraceValue::Kind::Int:
            return std::to_string(value.number);
        case TraceValue::Kind::Text:
            return Quoted(value.text);
        case TraceValue::Kind::Array: {
            std::string text = "[";
            for (std::size_t i = 0; i < value.array.size(); ++i) {
                if (i != 0) text += ',';
                text += std::to_string(value.array[i]);
            }
            return text + "]";
        }
    }
    return {};
}

std::string ValueText(const Event& event, const TraceField& field,
                      const RegisteredNames& registered) {
    return Formatted(RuleOf(event, field.name), field.value, registered);
}

std::string CallText(const Event& event, const RegisteredNames& registered) {
    std::string text = event.op;
    for (const TraceField& f : event.fields) {
        text += f.name == "result" ? " -> " : " " + f.name + "=";
        text += ValueText(event, f, registered);
    }
    return text;
}

}  // namespace pelmora_trace
