#pragma once

#include <functional>
#include <string>

namespace tirvel {

// What a session offers a Qt program, as its environment says, before Qt starts.
struct DisplaySession {
    std::string qt_platform;            // QT_QPA_PLATFORM; "" when unset or empty
    bool wayland = false;               // WAYLAND_DISPLAY is set
    std::function<bool()> x11_answers;  // whether the X server DISPLAY names answers; asked only when that decides
};

// The resident program runs on X11 (through XWayland in a Wayland session), where its key grabs and the X server's
// idle and full-screen checks work, and natively on Wayland where there is no X server to reach (a compositor
// without XWayland). QT_QPA_PLATFORM, when set, is Qt's to follow.
struct ResidentPlatform {
    std::string platform;         // the platform to ask Qt for; "" leaves it to QT_QPA_PLATFORM
    bool native_wayland = false;  // whether the program's own windows are Wayland clients
    std::string why;              // what was chosen and why, for the log
};
ResidentPlatform resident_platform(const DisplaySession& session);

// Where the view host's glow windows live: X11 windows kept above, layer surfaces above every window (a compositor
// with the layer shell), or ordinary Wayland windows (one with neither a layer shell nor XWayland).
enum class GlowWindows { x11, layer_surfaces, wayland_windows };
struct ViewHostPlatform {
    std::string qt_platform;  // the value QT_QPA_PLATFORM is set to; "" leaves it as it is
    GlowWindows glows = GlowWindows::x11;
    std::string why;  // for the log
};
// `layer_shell`: whether the session's compositor offers the layer shell (false outside a Wayland session).
ViewHostPlatform view_host_platform(const DisplaySession& session, bool layer_shell);

}  // namespace tirvel
