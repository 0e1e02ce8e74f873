// System-wide shortcuts on Windows: one hot key registered with RegisterHotKey for the GUI thread, whose WM_HOTKEY
// thread messages reach Qt's native event filters. Compiled on Windows only.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>

#include <windows.h>

#include <map>
#include <string>
#include <system_error>

#include "desktop/global_shortcuts.h"
#include "desktop/gui_thread.h"

namespace tirvel::desktop {

namespace {

constexpr int kHotKeyId = 1;

UINT virtual_key(const std::string& key) {
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) return key[0];
    if (key.size() >= 2 && key[0] == 'F') return VK_F1 + std::stoi(key.substr(1)) - 1;
    static const std::map<std::string, UINT> named = {
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"Space", VK_SPACE},
        {"Enter", VK_RETURN},
        {"Tab", VK_TAB},
        {"Escape", VK_ESCAPE},
        {"Backspace", VK_BACK},
        {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"Minus", VK_OEM_MINUS},
        {"Equal", VK_OEM_PLUS},
        {"BracketLeft", VK_OEM_4},
        {"BracketRight", VK_OEM_6},
        {"Semicolon", VK_OEM_1},
        {"Quote", VK_OEM_7},
        {"Backquote", VK_OEM_3},
        {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},
        {"Slash", VK_OEM_2},
        {"Backslash", VK_OEM_5},
    };
    auto it = named.find(key);
    return it == named.end() ? 0 : it->second;
}

class WinShortcuts final : public QObject, public QAbstractNativeEventFilter, public GlobalShortcuts {
  public:
    WinShortcuts() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~WinShortcuts() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (registered_) UnregisterHotKey(nullptr, kHotKeyId);
    }

    Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) override {
        return on_thread_of(this, [&]() -> Status {
            release();
            UINT modifiers = MOD_NOREPEAT;  // holding the chord counts once
            if (accelerator.modifiers & Accelerator::control) modifiers |= MOD_CONTROL;
            if (accelerator.modifiers & Accelerator::alt) modifiers |= MOD_ALT;
            if (accelerator.modifiers & Accelerator::shift) modifiers |= MOD_SHIFT;
            if (accelerator.modifiers & Accelerator::super) modifiers |= MOD_WIN;
            UINT key = virtual_key(accelerator.key);
            if (key == 0) return fail("the key " + accelerator.key + " cannot be used in a shortcut");
            if (!RegisterHotKey(nullptr, kHotKeyId, modifiers, key)) {
                DWORD error = GetLastError();
                if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
                    return fail("the shortcut is already taken by another program");
                return fail(std::system_category().message(static_cast<int>(error)));
            }
            registered_ = true;
            on_press_ = std::move(on_press);
            return {};
        });
    }

    Status unregister_all() override {
        return on_thread_of(this, [&]() -> Status {
            release();
            return {};
        });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_dispatcher_MSG" && type != "windows_generic_MSG") return false;
        auto* msg = static_cast<MSG*>(message);
        if (msg->message != WM_HOTKEY || msg->wParam != kHotKeyId) return false;
        if (on_press_) on_press_();
        return true;
    }

  private:
    void release() {
        if (registered_) UnregisterHotKey(nullptr, kHotKeyId);
        registered_ = false;
        on_press_ = nullptr;
    }

    bool registered_ = false;
    std::function<void()> on_press_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_global_shortcuts() {
    return std::make_unique<WinShortcuts>();
}

}  // namespace tirvel::desktop
