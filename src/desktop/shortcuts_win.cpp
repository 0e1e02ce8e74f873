// System-wide shortcuts on Windows: one hot key, registered against a message-only window of the GUI thread
// (win32/hot_key_window.h), whose messages Qt's event loop dispatches. Compiled on Windows only.
#include <QObject>

#include <windows.h>

#include "desktop/global_shortcuts.h"
#include "desktop/gui_thread.h"
#include "win32/hot_key_window.h"
#include "win32/virtual_keys.h"

namespace tirvel::desktop {

namespace {

class WinShortcuts final : public QObject, public GlobalShortcuts {
  public:
    // Created on the GUI thread, which owns the window and every registration.
    WinShortcuts()
        : window_([this] {
              if (on_press_) on_press_();
          }) {}

    Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) override {
        return on_thread_of(this, [&]() -> Status {
            window_.clear();
            on_press_ = nullptr;
            UINT modifiers = MOD_NOREPEAT;  // holding the chord counts once
            if (accelerator.modifiers & Accelerator::control) modifiers |= MOD_CONTROL;
            if (accelerator.modifiers & Accelerator::alt) modifiers |= MOD_ALT;
            if (accelerator.modifiers & Accelerator::shift) modifiers |= MOD_SHIFT;
            if (accelerator.modifiers & Accelerator::super) modifiers |= MOD_WIN;
            unsigned key = win32::virtual_key(accelerator.key);
            if (key == 0) return fail("the key " + accelerator.key + " cannot be used in a shortcut");
            if (auto r = window_.set(modifiers, key); !r) return r;
            on_press_ = std::move(on_press);
            return {};
        });
    }

    Status unregister_all() override {
        return on_thread_of(this, [&]() -> Status {
            window_.clear();
            on_press_ = nullptr;
            return {};
        });
    }

  private:
    win32::HotKeyWindow window_;
    std::function<void()> on_press_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutAction) {
    return std::make_unique<WinShortcuts>();
}

std::unique_ptr<GnomeKeys> make_gnome_keys() {
    return nullptr;
}

}  // namespace tirvel::desktop
