/*
 * Tells whether the focused window of a Wayland session is full-screen by mirroring the
 * compositor's window list on a private connection. The constructor binds the first of two
 * supported managers that the registry announces, wlr or KDE, and its listeners fill one map of
 * windows keyed by proxy. The wlr state is collected as pending and applied at "done", while KDE's
 * flags apply at once. Between queries a socket notifier drives read_events(); active_fullscreen()
 * makes a round trip of its own and then scans the map. Listeners run inside the dispatch calls
 * made here, so the map needs no lock.
 */
#include "desktop/wayland_toplevels.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <poll.h>

#include <wayland-client.h>

#include "plasma-window-management-client.h"
#include "support/log.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace tirvel::desktop {

namespace {

// The protocol is small and not packaged for Debian 12, so its interfaces are written out here (version 3).
extern const wl_interface handle_interface;

// libwayland creates the proxy for a new-id argument ("n") from the interface named here, so this
// entry may not be null.
const wl_interface* toplevel_types[] = {&handle_interface};
const wl_message manager_requests[] = {{"stop", "", nullptr}};
// The position of an entry in these tables is its opcode on the wire, so neither order nor count
// may drift from the protocol.
const wl_message manager_events[] = {{"toplevel", "n", toplevel_types}, {"finished", "", nullptr}};
const wl_interface manager_interface = {"zwlr_foreign_toplevel_manager_v1", 3, 1, manager_requests, 2, manager_events};

// libwayland looks up one type for each argument. Five nulls cover the longest signature that uses
// this array, "oiiii"; a longer one would read past its end.
const wl_interface* no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* output_types[] = {&wl_output_interface};
const wl_interface* parent_types[] = {&handle_interface};
// In a signature, a leading number is the version that introduced the message and "?" marks an
// argument that may be null: "2?o" is one nullable object, since version 2.
const wl_message handle_requests[] = {{"set_maximized", "", no_types},      {"unset_maximized", "", no_types},
                                      {"set_minimized", "", no_types},      {"unset_minimized", "", no_types},
                                      {"activate", "o", no_types},          {"close", "", no_types},
                                      {"set_rectangle", "oiiii", no_types}, {"destroy", "", no_types},
                                      {"set_fullscreen", "2?o", no_types},  {"unset_fullscreen", "2", no_types}};
const wl_message handle_events[] = {{"title", "s", no_types},
                                    {"app_id", "s", no_types},
                                    {"output_enter", "o", output_types},
                                    {"output_leave", "o", output_types},
                                    {"state", "a", no_types},
                                    {"done", "", no_types},
                                    {"closed", "", no_types},
                                    {"parent", "3?o", parent_types}};
const wl_interface handle_interface = {"zwlr_foreign_toplevel_handle_v1", 3, 10, handle_requests, 8, handle_events};

constexpr uint32_t kActivated = 2, kFullscreen = 3;
// The opcode of "destroy": its index in handle_requests, counted from 0 (set_maximized).
constexpr uint32_t kDestroy = 7;

}  // namespace

// Passed as the data pointer to the listeners, so its address must stay the same while the
// connection lives; the unique_ptr in the owner sees to that. At most one of manager and
// kde_manager is set.
struct WaylandToplevels::State {
    struct Window {
        bool activated = false, fullscreen = false;  // as of the last "done"
        // Written by the "state" event and copied by "done", so that a half-delivered update is
        // not seen.
        bool pending_activated = false, pending_fullscreen = false;
    };
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_proxy* manager = nullptr;
    org_kde_plasma_window_management* kde_manager = nullptr;
    // An entry leaves the map when its proxy is destroyed; the destructor destroys the proxies
    // still listed here.
    std::map<wl_proxy*, Window> windows;  // from either
    std::unique_ptr<QSocketNotifier> notifier;

    // A member declared here and defined below, because manager_listener needs its address and it
    // needs handle_listener.
    static void on_toplevel(void* data, wl_proxy*, wl_proxy* handle);
};

namespace {

using State = WaylandToplevels::State;

// libwayland reads a listener as a plain array of function pointers indexed by event opcode, so
// the members must follow the order and argument types of handle_events.
struct HandleListener {
    void (*title)(void*, wl_proxy*, const char*);
    void (*app_id)(void*, wl_proxy*, const char*);
    void (*output_enter)(void*, wl_proxy*, wl_output*);
    void (*output_leave)(void*, wl_proxy*, wl_output*);
    void (*state)(void*, wl_proxy*, wl_array*);
    void (*done)(void*, wl_proxy*);
    void (*closed)(void*, wl_proxy*);
    void (*parent)(void*, wl_proxy*, wl_proxy*);
};

const HandleListener handle_listener = {
    [](void*, wl_proxy*, const char*) {},
    [](void*, wl_proxy*, const char*) {},
    [](void*, wl_proxy*, wl_output*) {},
    [](void*, wl_proxy*, wl_output*) {},
    [](void* data, wl_proxy* handle, wl_array* states) {
        auto& w = static_cast<State*>(data)->windows[handle];
        // The event carries the complete set of states, so what it leaves out is off. After {2, 3}
        // both flags are pending; a following {2} leaves the window activated but no longer
        // full-screen.
        w.pending_activated = w.pending_fullscreen = false;
        const auto* s = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            w.pending_activated = w.pending_activated || s[i] == kActivated;
            w.pending_fullscreen = w.pending_fullscreen || s[i] == kFullscreen;
        }
    },
    [](void* data, wl_proxy* handle) {
        auto& w = static_cast<State*>(data)->windows[handle];
        // From here on active_fullscreen() sees the values.
        w.activated = w.pending_activated;
        w.fullscreen = w.pending_fullscreen;
    },
    [](void* data, wl_proxy* handle) {
        // Erased before the proxy is freed: a pointer left in the map would be destroyed a second
        // time by the destructor.
        static_cast<State*>(data)->windows.erase(handle);
        // Sends the request and frees the proxy in one call; the handle must not be used
        // afterwards.
        wl_proxy_marshal_flags(handle, kDestroy, nullptr, wl_proxy_get_version(handle), WL_MARSHAL_FLAG_DESTROY);
    },
    [](void*, wl_proxy*, wl_proxy*) {},
};

struct ManagerListener {
    void (*toplevel)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
};
const ManagerListener manager_listener = {&State::on_toplevel, [](void*, wl_proxy*) {}};

// The cast matches the untyped function table that wl_proxy_add_listener takes. It keeps the
// pointer rather than a copy, so the listener must outlive the proxy, as the constants here do.
void add_listener(wl_proxy* proxy, const void* listener, void* data) {
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)), data);
}

// KDE Plasma's window management protocol (packaged by Debian: plasma-wayland-protocols), which KWin offers only to
// programs whose desktop entry asks for it (X-KDE-Wayland-Interfaces). Every event has to have a handler.
template <typename... Args>
void ignore(void*, Args...) {}

// The generated window type is an opaque name for a wl_proxy, which lets KDE's windows share the
// map with wlr handles.
wl_proxy* as_proxy(org_kde_plasma_window* window) {
    return reinterpret_cast<wl_proxy*>(window);
}

// Entries stand in event order. Each `ignore` takes its argument types from the member it
// initialises, so the compiler does not notice when two of them are swapped, only when a handler
// lands on a member of another type.
const org_kde_plasma_window_listener kde_window_listener = {
    ignore,
    ignore,
    [](void* data, org_kde_plasma_window* window, uint32_t flags) {
        auto& w = static_cast<State*>(data)->windows[as_proxy(window)];
        // The event brings the whole flag word, so both values are worked out afresh from its
        // bits; there is no pending stage here.
        w.activated = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
        w.fullscreen = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN) != 0;
    },
    ignore,
    ignore,
    [](void* data, org_kde_plasma_window* window) {  // unmapped: closed
        static_cast<State*>(data)->windows.erase(as_proxy(window));
        org_kde_plasma_window_destroy(window);
    },
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
    ignore,
};

const org_kde_plasma_window_management_listener kde_manager_listener = {
    ignore,
    ignore,  // a window by number only (older versions than the one bound)
    ignore,
    ignore,
    [](void* data, org_kde_plasma_window_management* manager, uint32_t, const char* uuid) {
        // This only queues a request. The window's events come after the compositor has read it,
        // by which time the listener below is attached.
        org_kde_plasma_window* window = org_kde_plasma_window_management_get_window_by_uuid(manager, uuid);
        static_cast<State*>(data)->windows[as_proxy(window)] = {};
        org_kde_plasma_window_add_listener(window, &kde_window_listener, data);
    },
};

// The version whose events kde_window_listener and kde_manager_listener cover, and the first that names windows
// by uuid.
constexpr uint32_t kKdeVersion = 16, kKdeFirstVersion = 13;

}  // namespace

// Runs while the "toplevel" event is dispatched, so the handle has its listener before its own
// first event is delivered.
void WaylandToplevels::State::on_toplevel(void* data, wl_proxy*, wl_proxy* handle) {
    static_cast<State*>(data)->windows[handle] = {};
    add_listener(handle, &handle_listener, data);
}

// An early return leaves display null and the notifier unset, which active_fullscreen() and the
// destructor both check for.
WaylandToplevels::WaylandToplevels(QObject* parent) : QObject(parent), state_(std::make_unique<State>()) {
    if (!qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) return;
    State& s = *state_;
    s.display = wl_display_connect(nullptr);
    if (!s.display) return;
    s.registry = wl_display_get_registry(s.display);
    // Static because libwayland keeps the pointer: the registry can announce globals long after
    // the constructor has returned.
    static const wl_registry_listener registry_listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* st = static_cast<State*>(data);
            // The first manager announced wins. With both bound, the same window would stand in
            // the map twice.
            if (st->manager || st->kde_manager) return;
            if (std::strcmp(interface, manager_interface.name) == 0) {
                // Binds no higher than the tables above describe, since a newer event would have
                // no entry in them: offered 4, it binds 3; offered 2, it binds 2.
                st->manager = static_cast<wl_proxy*>(
                    wl_registry_bind(registry, name, &manager_interface, std::min<uint32_t>(version, 3)));
                add_listener(st->manager, &manager_listener, st);
            } else if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 &&
                       version >= kKdeFirstVersion) {
                // Offered 20, it binds 16; offered 14, it binds 14; a version of 12 has already
                // been passed over by the condition above.
                st->kde_manager = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
                    registry, name, &org_kde_plasma_window_management_interface, std::min(version, kKdeVersion)));
                org_kde_plasma_window_management_add_listener(st->kde_manager, &kde_manager_listener, st);
            }
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(s.registry, &registry_listener, &s);
    // Each round trip sends what the handlers queued during the one before: the first lists the
    // globals and queues the bind, the second carries the bind and brings the windows, the third
    // brings the answers to requests made for single windows.
    wl_display_roundtrip(s.display);  // the manager
    wl_display_roundtrip(s.display);  // the windows there are now
    wl_display_roundtrip(s.display);  // their states (KDE: asked for window by window)
    // Natively on Wayland (no XWayland) this program sees no X11 windows either.
    const bool on_x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
    logging::log(logging::target::app, logging::Level::info, "full-screen windows of this Wayland session: ",
                 s.manager       ? "from the compositor's window list (wlr foreign toplevels)"
                 : s.kde_manager ? "from the compositor's window list (KDE Plasma's window management)"
                 : on_x11        ? "not listed by the compositor; only those of X11 programs are seen"
                                 : "not listed by the compositor, and there is no X server: none are seen");
    // Read as the compositor writes, so that nothing piles up on the connection.
    s.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(s.display), QSocketNotifier::Read);
    connect(s.notifier.get(), &QSocketNotifier::activated, this, [this] { read_events(); });
}

WaylandToplevels::~WaylandToplevels() {
    State& s = *state_;
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // it.
    s.notifier.reset();
    if (!s.display) return;
    // Proxies belong to the display and have to be destroyed before it is disconnected.
    for (auto& [handle, window] : s.windows) wl_proxy_destroy(handle);
    if (s.manager) wl_proxy_destroy(s.manager);
    if (s.kde_manager) org_kde_plasma_window_management_destroy(s.kde_manager);
    if (s.registry) wl_registry_destroy(s.registry);
    wl_display_disconnect(s.display);
}

// Reads what the compositor has sent, never waiting for more (a round trip may have read it already).
void WaylandToplevels::read_events() {
    // wl_display_prepare_read refuses while events are still queued, so the loop dispatches until
    // the queue is empty and the read is announced.
    wl_display* d = state_->display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    // Sends the requests that handlers queued while dispatching, such as asking for a KDE window
    // by uuid.
    wl_display_flush(d);
    pollfd ready{wl_display_get_fd(d), POLLIN, 0};
    // A zero timeout asks whether data is there without waiting. After a successful prepare,
    // exactly one of read or cancel must follow.
    if (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        // A closed socket stays readable, so an enabled notifier would fire without end.
        if (wl_display_read_events(d) < 0) state_->notifier->setEnabled(false);  // the compositor went away
    } else {
        wl_display_cancel_read(d);
    }
    // Reading only fills the queue; the listeners run here.
    wl_display_dispatch_pending(d);
}

// False also covers a session with no windows; nullopt is kept for the case where no window list
// is available.
std::optional<bool> WaylandToplevels::active_fullscreen() {
    State& s = *state_;
    if (!s.display || (!s.manager && !s.kde_manager)) return std::nullopt;
    // Blocks until the compositor has answered; the listeners run meanwhile, so the map may change
    // before the scan.
    wl_display_roundtrip(s.display);  // whatever changed a moment ago
    // Both flags must be set on the same window: a full-screen window behind a focused normal one
    // gives false.
    return std::any_of(s.windows.begin(), s.windows.end(),
                       [](const auto& entry) { return entry.second.activated && entry.second.fullscreen; });
}

}  // namespace tirvel::desktop
