// The vocabulary of the device trace: one constructor per seam call, used by the seam to record
// a call and by tests to spell the events they expect. Field names and order are fixed here.
// Only operating-system-independent code here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/records.h"
#include "platform/seam.h"
#include "platform/trace.h"

namespace platform::events {

inline Event FileFind(TraceValue path, bool result) {
    return {"file.find", {{"path", path}, {"result", result}}};
}
inline Event FileOpen(TraceValue path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t attributes, Handle result) {
    return {"file.open",
            {{"path", path}, {"access", access}, {"share", share}, {"disposition", disposition},
             {"attributes", attributes}, {"result", result}}};
}
inline Event FileSize(Handle handle, std::int64_t result) {
    return {"file.size", {{"handle", handle}, {"result", result}}};
}
inline Event FileRead(Handle handle, std::uint32_t size, bool result, std::uint32_t count) {
    return {"file.read",
            {{"handle", handle}, {"size", size}, {"result", result}, {"count", count}}};
}
inline Event FileClose(Handle handle) { return {"file.close", {{"handle", handle}}}; }

inline Event MemoryAlloc(std::uint64_t size, bool result) {
    return {"memory.alloc", {{"size", size}, {"result", result}}};
}
inline Event MemoryFree() { return {"memory.free", {}}; }

inline Event ModuleFileName(std::uint32_t capacity, std::uint32_t result, TraceValue path) {
    return {"module.fileName", {{"capacity", capacity}, {"result", result}, {"path", path}}};
}
inline Event CommandLineGet(TraceValue result) {
    return {"commandLine.get", {{"result", result}}};
}
inline Event ProcessCreate(TraceValue application, TraceValue commandLine, bool inheritHandles,
                           std::uint32_t flags, Handle result) {
    return {"process.create",
            {{"application", application}, {"commandLine", commandLine},
             {"inheritHandles", inheritHandles}, {"flags", flags}, {"result", result}}};
}
inline Event LastErrorGet(std::uint32_t result) {
    return {"lastError.get", {{"result", result}}};
}
inline Event ErrorTextGet(std::uint32_t error, std::uint32_t capacity, std::uint32_t result,
                          TraceValue text) {
    return {"errorText.get",
            {{"error", error}, {"capacity", capacity}, {"result", result}, {"text", text}}};
}
inline Event ProcessWait(Handle handle, std::uint32_t timeout, std::uint32_t result) {
    return {"process.wait", {{"handle", handle}, {"timeout", timeout}, {"result", result}}};
}
inline Event HandleClose(Handle handle) { return {"handle.close", {{"handle", handle}}}; }
inline Event QuitPost(int code) { return {"quit.post", {{"code", code}}}; }
inline Event ComInit(std::uint32_t flags) { return {"com.init", {{"flags", flags}}}; }
inline Event DebugOutput(TraceValue text) { return {"debug.output", {{"text", text}}}; }

inline Event DisplayChange(std::uint32_t flags, std::uint32_t fields, std::uint32_t orientation,
                           std::int32_t result) {
    return {"display.change",
            {{"flags", flags}, {"fields", fields}, {"orientation", orientation},
             {"result", result}}};
}

inline Event WindowRegisterClass(TraceValue className, std::uint32_t style, int result) {
    return {"window.registerClass",
            {{"className", className}, {"style", style}, {"result", result}}};
}
inline Event WindowCreate(TraceValue className, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height, WindowHandle parent,
                          std::uint32_t id, std::uint32_t style, std::uint32_t exStyle,
                          WindowHandle result) {
    return {"window.create",
            {{"className", className}, {"x", x}, {"y", y}, {"width", width},
             {"height", height}, {"parent", parent}, {"id", id}, {"style", style},
             {"exStyle", exStyle}, {"result", result}}};
}
inline Event WindowSetStyle(WindowHandle hwnd, std::uint32_t style, std::uint32_t result) {
    return {"window.setStyle", {{"hwnd", hwnd}, {"style", style}, {"result", result}}};
}
inline Event WindowSetPos(WindowHandle hwnd, WindowHandle insertAfter, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t flags) {
    return {"window.setPos",
            {{"hwnd", hwnd}, {"insertAfter", insertAfter}, {"x", x}, {"y", y},
             {"width", width}, {"height", height}, {"flags", flags}}};
}
inline Event WindowClientRect(WindowHandle hwnd, int result, std::int32_t width,
                              std::int32_t height) {
    return {"window.clientRect",
            {{"hwnd", hwnd}, {"result", result}, {"width", width}, {"height", height}}};
}
inline Event WindowShow(WindowHandle hwnd, int command, int result) {
    return {"window.show", {{"hwnd", hwnd}, {"command", command}, {"result", result}}};
}
inline Event WindowBringToTop(WindowHandle hwnd) {
    return {"window.bringToTop", {{"hwnd", hwnd}}};
}
inline Event WindowDestroy(WindowHandle hwnd) { return {"window.destroy", {{"hwnd", hwnd}}}; }
inline Event WindowFind(TraceValue className, TraceValue windowName, WindowHandle result) {
    return {"window.find",
            {{"className", className}, {"windowName", windowName}, {"result", result}}};
}
inline Event WindowInvalidate(WindowHandle hwnd) {
    return {"window.invalidate", {{"hwnd", hwnd}}};
}

// The message calls: one field list for all of them.
inline Event MessageCall(std::string op, WindowHandle hwnd, std::uint32_t message,
                         std::uint32_t wParam, std::int32_t lParam, std::int64_t result) {
    return {std::move(op),
            {{"hwnd", hwnd}, {"message", message}, {"wParam", wParam}, {"lParam", lParam},
             {"result", result}}};
}
inline Event MessagePost(WindowHandle hwnd, std::uint32_t message, std::uint32_t wParam,
                         std::int32_t lParam, int result) {
    return MessageCall("message.post", hwnd, message, wParam, lParam, result);
}
inline Event MessageSend(WindowHandle hwnd, std::uint32_t message, std::uint32_t wParam,
                         std::int32_t lParam, std::intptr_t result) {
    return MessageCall("message.send", hwnd, message, wParam, lParam, result);
}
inline Event MessageGet(WindowHandle hwnd, std::uint32_t message, std::uint32_t wParam,
                        std::int32_t lParam, int result) {
    return MessageCall("message.get", hwnd, message, wParam, lParam, result);
}
inline Event MessageDispatch(WindowHandle hwnd, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam, std::intptr_t result) {
    return MessageCall("message.dispatch", hwnd, message, wParam, lParam, result);
}
inline Event MessageDefault(WindowHandle hwnd, std::uint32_t message, std::uint32_t wParam,
                            std::int32_t lParam, std::intptr_t result) {
    return MessageCall("message.default", hwnd, message, wParam, lParam, result);
}
inline Event MessageRegister(TraceValue name, std::uint32_t result) {
    return {"message.register", {{"name", name}, {"result", result}}};
}
inline Event MessageBoxShow(WindowHandle owner, TraceValue text, TraceValue caption,
                            std::uint32_t style, int result) {
    return {"messageBox",
            {{"owner", owner}, {"text", text}, {"caption", caption}, {"style", style},
             {"result", result}}};
}

inline Event PaintBegin(WindowHandle hwnd, Handle result) {
    return {"paint.begin", {{"hwnd", hwnd}, {"result", result}}};
}
inline Event PaintFill(Handle canvas, const Rect& r, std::uint32_t colour) {
    return {"paint.fill",
            {{"canvas", canvas}, {"rect", std::vector<std::int64_t>{r.left, r.top, r.right, r.bottom}},
             {"colour", colour}}};
}
inline Event PaintText(Handle canvas, TraceValue text, const Rect& r, std::uint32_t colour) {
    return {"paint.text",
            {{"canvas", canvas}, {"text", text},
             {"rect", std::vector<std::int64_t>{r.left, r.top, r.right, r.bottom}},
             {"colour", colour}}};
}
inline Event PaintEnd(WindowHandle hwnd, Handle canvas) {
    return {"paint.end", {{"hwnd", hwnd}, {"canvas", canvas}}};
}

inline Event QueueOpen(TraceValue name, const MsgQueueOptions& o, Handle result) {
    return {"queue.open",
            {{"name", name},
             {"options", std::vector<std::int64_t>{o.dwSize, o.dwFlags, o.dwMaxMessages,
                                                   o.cbMaxMessage, o.bReadAccess}},
             {"result", result}}};
}
inline Event QueueWrite(Handle handle, std::uint32_t size, TraceValue code, TraceValue hwnd,
                        std::uint32_t timeout, std::uint32_t flags, int result) {
    return {"queue.write",
            {{"handle", handle}, {"size", size}, {"code", code}, {"hwnd", hwnd},
             {"timeout", timeout}, {"flags", flags}, {"result", result}}};
}

}  // namespace platform::events
