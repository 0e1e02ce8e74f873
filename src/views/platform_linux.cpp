#include <wayland-client.h>

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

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
    const QByteArray given = qgetenv("QT_QPA_PLATFORM");
    const bool wayland_session = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    const bool layer_shell = wayland_session && compositor_offers_layer_shell();
    const bool native = given.isEmpty() ? layer_shell : given.startsWith("wayland");
    // The glow windows become layer surfaces through the view host's own shell integration (Qt's xdg-shell for the
    // rest; Qt falls back to it alone if that plugin cannot be loaded).
    if (native && layer_shell && !qEnvironmentVariableIsSet("QT_WAYLAND_SHELL_INTEGRATION"))
        qputenv("QT_WAYLAND_SHELL_INTEGRATION", "tirvel-layer-shell;xdg-shell");
    const Waiting on_wayland = layer_shell ? Waiting::InPlace : Waiting::Unmapped;
    if (!given.isEmpty()) {
        std::string why = "QT_QPA_PLATFORM=" + given.toStdString() + ", as set";
        if (native)
            why += layer_shell ? "; glows are layer surfaces above every window"
                               : "; the compositor offers no layer shell: glows are ordinary windows";
        return {native ? on_wayland : Waiting::OutOfSight, why};
    }
    if (!wayland_session) return {Waiting::OutOfSight, "X11"};
    if (layer_shell) {
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        return {Waiting::InPlace,
                "Wayland: the compositor offers a layer shell; glows are layer surfaces above every window"};
    }
    qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    return {Waiting::OutOfSight,
            "XWayland: the compositor offers no layer shell (as GNOME); glows are X11 windows kept above"};
}

}  // namespace tirvel::views
