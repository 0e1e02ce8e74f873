#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "views/click_through.h"

namespace tirvel::views {

namespace {

// Frames of a fade or a pulse come a few milliseconds apart; once none has come for this long, the last one is
// followed by a switch and one more frame, so that the frame the compositor keeps carries the empty input shape too.
constexpr int kSettleMs = 120;

xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t opaque_region_atom(xcb_connection_t* connection) {
    static const xcb_atom_t atom = [connection] {
        static constexpr char kName[] = "_NET_WM_OPAQUE_REGION";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }();
    return atom;
}

class RegionSwitcher final : public QObject {
  public:
    RegionSwitcher(QWidget* window, xcb_connection_t* connection)
        : QObject(window), window_(window), connection_(connection), atom_(opaque_region_atom(connection)) {
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        connect(&settle_, &QTimer::timeout, this, [this] {
            settling_ = true;
            window_->update();
        });
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::UpdateRequest && window_->isVisible()) {
            switch_region();
            // The frame drawn to settle is not followed by another.
            if (!std::exchange(settling_, false)) settle_.start();
        }
        return false;
    }

  private:
    void switch_region() {
        if (atom_ == XCB_ATOM_NONE) return;
        const auto id = static_cast<xcb_window_t>(window_->winId());
        empty_ = !empty_;
        if (empty_) {
            const std::uint32_t none[4] = {0, 0, 0, 0};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom_, XCB_ATOM_CARDINAL, 32, 4, none);
        } else {
            xcb_delete_property(connection_, id, atom_);
        }
        xcb_flush(connection_);
    }

    QWidget* window_;
    xcb_connection_t* connection_;
    xcb_atom_t atom_;
    QTimer settle_;
    bool empty_ = false;
    bool settling_ = false;
};

}  // namespace

void keep_clicks_passing(QWidget* window) {
    // Only an X11 window that a Wayland compositor shows (XWayland) needs it: an X server keeps the input shape.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    if (xcb_connection_t* connection = x11_connection()) new RegionSwitcher(window, connection);
}

}  // namespace tirvel::views
