// Fixed-layout records that the device, its display driver and its shell read byte for byte.
// Only operating-system-independent declarations here; the layouts are checked below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "the device's records and UTF-16 text are little-endian");

// Handles of the seam: the backend's own small integers, 0 for none. They fit the device's
// 32-bit fields (the window handle in the shell record).
using Handle = std::uint32_t;
using WindowHandle = std::uint32_t;

// The display-settings record in its wide-character form. Only the three named fields are
// written by the launcher; the rest stays zero.
struct DisplaySettingsRecord {
    std::uint8_t leading[68];
    std::uint16_t dmSize;
    std::uint16_t dmDriverExtra;
    std::uint32_t dmFields;
    std::uint8_t middle[112];
    std::uint32_t dmDisplayOrientation;
};
static_assert(sizeof(DisplaySettingsRecord) == 192);
static_assert(offsetof(DisplaySettingsRecord, dmSize) == 68);
static_assert(offsetof(DisplaySettingsRecord, dmFields) == 72);
static_assert(offsetof(DisplaySettingsRecord, dmDisplayOrientation) == 188);

inline constexpr std::uint32_t CDS_TEST = 2;
inline constexpr std::uint32_t DM_DISPLAYORIENTATION = 0x00800000;
inline constexpr std::uint32_t DM_DISPLAYQUERYORIENTATION = 0x01000000;
inline constexpr std::uint32_t DMDO_0 = 0;
inline constexpr std::uint32_t DMDO_90 = 1;
inline constexpr std::uint32_t DMDO_180 = 2;
inline constexpr std::uint32_t DMDO_270 = 4;
inline constexpr std::int32_t DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr std::int32_t DISP_CHANGE_FAILED = -1;
inline constexpr std::int32_t DISP_CHANGE_BADMODE = -2;
inline constexpr std::int32_t DISP_CHANGE_BADPARAM = -5;

// The record written to the shell's event queue: always 232 bytes, little-endian.
struct AskShellRecord {
    std::uint32_t code;
    std::uint32_t windowHandle;
    std::uint8_t reserved[224];
};
static_assert(sizeof(AskShellRecord) == 232);
static_assert(offsetof(AskShellRecord, code) == 0);
static_assert(offsetof(AskShellRecord, windowHandle) == 4);
static_assert(offsetof(AskShellRecord, reserved) == 8);

// Options of a message queue, five 32-bit fields in the device's order.
struct MsgQueueOptions {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dwMaxMessages;
    std::uint32_t cbMaxMessage;
    std::uint32_t bReadAccess;
};
static_assert(sizeof(MsgQueueOptions) == 20);
static_assert(offsetof(MsgQueueOptions, dwFlags) == 4);
static_assert(offsetof(MsgQueueOptions, dwMaxMessages) == 8);
static_assert(offsetof(MsgQueueOptions, cbMaxMessage) == 12);
static_assert(offsetof(MsgQueueOptions, bReadAccess) == 16);

inline constexpr std::uint32_t MSGQUEUE_ALLOW_BROKEN = 2;

// What process creation fills in: two handles and two ids, 32 bits each.
struct ProcessInformation {
    Handle hProcess;
    Handle hThread;
    std::uint32_t dwProcessId;
    std::uint32_t dwThreadId;
};
static_assert(sizeof(ProcessInformation) == 16);
static_assert(offsetof(ProcessInformation, hThread) == 4);
static_assert(offsetof(ProcessInformation, dwProcessId) == 8);
static_assert(offsetof(ProcessInformation, dwThreadId) == 12);

inline constexpr std::uint32_t INHERIT_CALLER_PRIORITY = 0x20000;
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;

// The device's error codes, as LastErrorGet gives them.
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BAD_PATHNAME = 161;
inline constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_CANCELLED = 1223;

// COM results.
inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t E_NOTIMPL = static_cast<std::int32_t>(0x80004001);
inline constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057);

// File services.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t FILE_SHARE_READ = 1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 2;
inline constexpr std::uint32_t CREATE_NEW = 1;
inline constexpr std::uint32_t CREATE_ALWAYS = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t OPEN_ALWAYS = 4;
inline constexpr std::uint32_t TRUNCATE_EXISTING = 5;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// Window services.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr std::uint32_t CS_DBLCLKS = 0x0008;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;

// Window messages the launcher and its kit speak of.
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr std::uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr std::uint32_t WM_NCDESTROY = 0x0082;
inline constexpr std::uint32_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;

// The kit's command message: low 16 bits of the first parameter the command id, high 16 bits a
// notification code. It lies above the range of system message numbers.
inline constexpr std::uint32_t UI_COMMAND_MESSAGE = 0xFFF10001;

}  // namespace platform
