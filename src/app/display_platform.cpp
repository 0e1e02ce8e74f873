/*
 * Turns what the session's environment says into a Qt platform and a reason for the log, once for
 * the resident program and once for the view host. Both functions follow a set QT_QPA_PLATFORM
 * first, then take a session without Wayland as X11, and call x11_answers only when the choice is
 * still open.
 */
#include "app/display_platform.h"

namespace tirvel {

namespace {

// A prefix test: "wayland-egl" and the list "wayland;xcb" count as Wayland, "xcb;wayland" does
// not.
bool names_wayland(const std::string& platform) {
    return platform.starts_with("wayland");
}

}  // namespace

ResidentPlatform resident_platform(const DisplaySession& session) {
    if (!session.qt_platform.empty()) {
        return {"", names_wayland(session.qt_platform),
                "running on QT_QPA_PLATFORM=" + session.qt_platform + ", as set"};
    }
    if (!session.wayland) return {"xcb", false, "running on X11"};
    // Calling an empty std::function throws, so a missing x11_answers counts as no X server.
    if (session.x11_answers && session.x11_answers()) return {"xcb", false, "running on X11 through XWayland"};
    return {"wayland", true, "no XWayland: running natively on Wayland"};
}

ViewHostPlatform view_host_platform(const DisplaySession& session, bool layer_shell) {
    const std::string layers = "glows are layer surfaces above every window";
    const std::string plain = "glows are ordinary windows, which the compositor places and may give the focus";
    if (!session.qt_platform.empty()) {
        std::string why = "QT_QPA_PLATFORM=" + session.qt_platform + ", as set";
        if (!names_wayland(session.qt_platform)) return {"", GlowWindows::x11, why};
        if (layer_shell) return {"", GlowWindows::layer_surfaces, why + "; " + layers};
        return {"", GlowWindows::wayland_windows, why + "; the compositor offers no layer shell: " + plain};
    }
    if (!session.wayland) return {"", GlowWindows::x11, "X11"};
    // Tested before X11, so a compositor with a layer shell gets layer surfaces even where
    // XWayland would answer.
    if (layer_shell) {
        return {"wayland;xcb", GlowWindows::layer_surfaces, "Wayland: the compositor offers a layer shell; " + layers};
    }
    if (session.x11_answers && session.x11_answers()) {
        return {"xcb;wayland", GlowWindows::x11,
                "XWayland: the compositor offers no layer shell (as GNOME); glows are X11 windows kept above"};
    }
    return {"wayland", GlowWindows::wayland_windows,
            "Wayland: the compositor offers neither a layer shell nor XWayland; " + plain};
}

}  // namespace tirvel
