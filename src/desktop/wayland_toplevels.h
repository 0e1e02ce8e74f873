#pragma once

#include <QObject>

#include <memory>
#include <optional>

namespace tirvel::desktop {

// The windows of a Wayland session as its compositor lists them to a task bar (the wlroots foreign-toplevel
// protocol: sway and the other wlroots compositors, Hyprland, COSMIC; KDE Plasma's window management), kept up to
// date on a connection of its own, so that a glow is held while a native window is full-screen. On the GUI thread.
class WaylandToplevels final : public QObject {
  public:
    // Connects to the session's compositor (WAYLAND_DISPLAY); without one, or where it lists no windows, it knows
    // nothing.
    explicit WaylandToplevels(QObject* parent = nullptr);
    ~WaylandToplevels() override;

    // Whether the window with the focus is full-screen; nothing when the compositor does not say.
    std::optional<bool> active_fullscreen();

    struct State;

  private:
    void read_events();

    std::unique_ptr<State> state_;
};

}  // namespace tirvel::desktop
