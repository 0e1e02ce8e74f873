#pragma once

#include <functional>

#include "support/error.h"

struct HWND__;

namespace tirvel::win32 {

// One system-wide hot key, registered against a hidden message-only window of its own. WM_HOTKEY then arrives as a
// window message, which every message loop of the thread dispatches (a modal loop while the user drags a window or
// a native dialog runs included), instead of a thread message that such loops drop. Create, use and destroy it on
// one thread, which must run a message loop: a hot key belongs to the thread that registered it.
class HotKeyWindow {
  public:
    explicit HotKeyWindow(std::function<void()> on_press);
    HotKeyWindow(const HotKeyWindow&) = delete;
    HotKeyWindow& operator=(const HotKeyWindow&) = delete;
    ~HotKeyWindow();

    // `modifiers`: MOD_* flags; `key`: a virtual-key code. Replaces the hot key registered before.
    Status set(unsigned modifiers, unsigned key);
    void clear();

  private:
    static long long __stdcall procedure(HWND__* window, unsigned message, unsigned long long wparam, long long lparam);

    std::function<void()> on_press_;
    HWND__* window_ = nullptr;
    bool registered_ = false;
};

}  // namespace tirvel::win32
