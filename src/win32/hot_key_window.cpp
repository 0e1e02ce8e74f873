/*
 * Turns presses of one registered hot key into calls of a callback. The constructor makes a
 * message-only window and stores `this` in it, set() ties the key to that window, and procedure()
 * finds the object again when WM_HOTKEY is dispatched.
 */
#include "win32/hot_key_window.h"

#include <windows.h>

#include "win32/wide.h"

namespace tirvel::win32 {

namespace {

constexpr int kHotKeyId = 1;
constexpr wchar_t kClassName[] = L"TirvelHotKeyWindow";

}  // namespace

HotKeyWindow::HotKeyWindow(std::function<void()> on_press) : on_press_(std::move(on_press)) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &HotKeyWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);  // a second window finds the class already registered
    window_ =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    // Messages sent during creation come before this, so procedure() must cope with a null
    // pointer.
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HotKeyWindow::~HotKeyWindow() {
    // The key is bound to the window, so it is released while the handle still exists.
    clear();
    if (window_) DestroyWindow(window_);
}

Status HotKeyWindow::set(unsigned modifiers, unsigned key) {
    // The single id is freed first; if registering then fails, no hot key remains, not even the
    // previous one.
    clear();
    if (!window_) return fail("the hot key's window could not be created: " + error_text(GetLastError()));
    if (!RegisterHotKey(window_, kHotKeyId, modifiers, key)) {
        DWORD error = GetLastError();
        if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return fail("the shortcut is already taken by another program");
        return fail(error_text(error));
    }
    registered_ = true;
    return {};
}

void HotKeyWindow::clear() {
    // The flag makes repeated calls harmless.
    if (registered_) UnregisterHotKey(window_, kHotKeyId);
    registered_ = false;
}

long long __stdcall HotKeyWindow::procedure(HWND__* window, unsigned message, unsigned long long wparam,
                                            long long lparam) {
    if (message == WM_HOTKEY && wparam == kHotKeyId) {
        auto* self = reinterpret_cast<HotKeyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->on_press_) self->on_press_();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tirvel::win32
