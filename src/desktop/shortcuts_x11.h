#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/global_shortcuts.h"

struct xcb_connection_t;

namespace tirvel::desktop {

// System-wide shortcuts on X11: key grabs on the root window, with the Lock and NumLock variants, and a native
// event filter that reports presses. Methods may be called from any thread; the work is done on the GUI thread.
class X11Shortcuts final : public QObject, public QAbstractNativeEventFilter, public GlobalShortcuts {
  public:
    X11Shortcuts();
    ~X11Shortcuts() override;

    Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) override;
    Status unregister_all() override;
    std::string limit() const override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;  // without Lock and NumLock
    };
    Status grab(const Accelerator& accelerator);
    void ungrab_all();
    std::uint16_t num_lock_mask() const;
    // The keyboard's layout changed: the same chord may now sit on other key codes.
    void grab_again();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::vector<Grab> grabs_;
    std::uint16_t grabbed_num_lock_ = 0;     // the NumLock bit the grabs were made with
    std::optional<Accelerator> registered_;  // the chord to grab again after a layout change
    std::function<void()> on_press_;
    bool down_ = false;
    std::pair<std::uint8_t, std::uint32_t> last_release_{0, 0};  // keycode, X time
};

}  // namespace tirvel::desktop
