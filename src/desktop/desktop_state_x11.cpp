#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/desktop_state.h"

namespace tirvel::desktop {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool active_window_is_fullscreen(xcb_connection_t* c, xcb_window_t root) {
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    static const xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    Owned<xcb_get_property_reply_t> window(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
    if (!window || xcb_get_property_value_length(window.get()) < 4) return false;
    xcb_window_t id = *static_cast<xcb_window_t*>(xcb_get_property_value(window.get()));
    if (id == XCB_WINDOW_NONE) return false;
    Owned<xcb_get_property_reply_t> states(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 32), nullptr), &std::free);
    if (!states) return false;
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(states.get()));
    int n = xcb_get_property_value_length(states.get()) / 4;
    for (int i = 0; i < n; ++i) {
        if (atoms[i] == fullscreen) return true;
    }
    return false;
}

// A request to an extension the server lacks closes the whole connection, so its presence is asked first (the
// answer is cached by libxcb). XWayland and some X servers have no screen-saver extension.
bool screen_saver_on(xcb_connection_t* c, xcb_window_t root) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) return false;
    Owned<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr), &std::free);
    return info && info->state == XCB_SCREENSAVER_STATE_ON;
}

}  // namespace

DesktopState read_desktop_state() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return {};
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    return DesktopState{.fullscreen = active_window_is_fullscreen(c, root), .locked = screen_saver_on(c, root)};
}

}  // namespace tirvel::desktop
