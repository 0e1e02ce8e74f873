#include <wayland-client.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#include "app/display_platform.h"
#include "desktop/x11_display.h"
#include "views/platform.h"

namespace tirvel::views {

namespace {

// Whether the session's Wayland compositor offers the wlroots layer shell (sway and the other wlroots compositors,
// KDE Plasma, Hyprland, COSMIC; not GNOME). One round trip on a connection of its own.
bool compositor_offers_layer_shell() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(found) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

}  // namespace

Platform choose_platform() {
    using Waiting = ViewWindows::Waiting;
    const DisplaySession session{qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(),
                                 qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
                                 [] { return desktop::x11_display_answers(); }};
    const ViewHostPlatform chosen = view_host_platform(session, session.wayland && compositor_offers_layer_shell());
    // The glow windows become layer surfaces through the view host's own shell integration (Qt's xdg-shell for the
    // rest; Qt falls back to it alone if that plugin cannot be loaded).
    if (chosen.glows == GlowWindows::layer_surfaces && !qEnvironmentVariableIsSet("QT_WAYLAND_SHELL_INTEGRATION"))
        qputenv("QT_WAYLAND_SHELL_INTEGRATION", "tirvel-layer-shell;xdg-shell");
    if (!chosen.qt_platform.empty()) qputenv("QT_QPA_PLATFORM", chosen.qt_platform.c_str());
    switch (chosen.glows) {
        case GlowWindows::layer_surfaces:
            return {Waiting::InPlace, chosen.why};
        case GlowWindows::wayland_windows:
            return {Waiting::Unmapped, chosen.why};
        case GlowWindows::x11:
            break;
    }
    return {Waiting::OutOfSight, chosen.why};
}

}  // namespace tirvel::views
