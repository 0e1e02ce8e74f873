#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/desktop_state.h"
#include "desktop/gnome_settings.h"
#include "desktop/wayland_toplevels.h"
#include "support/log.h"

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

// The X server's screen-saver state and time since the last input. A request to an extension the server lacks
// closes the whole connection, so its presence is asked first (the answer is cached by libxcb). XWayland and some X
// servers have no screen-saver extension.
struct ScreenSaver {
    bool on = false;
    std::optional<std::chrono::milliseconds> idle;
};
ScreenSaver screen_saver(xcb_connection_t* c, xcb_window_t root) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) return {};
    Owned<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr), &std::free);
    if (!info) return {};
    return {info->state == XCB_SCREENSAVER_STATE_ON, std::chrono::milliseconds(info->ms_since_user_input)};
}

// One D-Bus call's first answer, or nothing when the service is missing or slow. Asking never starts a service.
std::optional<QVariant> ask(const QDBusConnection& bus, const QString& service, const QString& path,
                            const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    call.setAutoStartService(false);
    QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// A boolean answer, or false when there is none.
bool ask_bool(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
              const QString& method, const QVariantList& arguments = {}) {
    auto value = ask(bus, service, path, interface, method, arguments);
    return value && value->typeId() == QMetaType::Bool && value->toBool();
}

// A whole number of milliseconds, or nothing.
std::optional<std::chrono::milliseconds> ask_ms(const QDBusConnection& bus, const QString& service, const QString& path,
                                                const QString& interface, const QString& method) {
    auto value = ask(bus, service, path, interface, method);
    bool ok = false;
    auto ms = value ? value->toULongLong(&ok) : 0;
    if (!ok) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// Logs where the time since the last input comes from, once each time that changes.
void say_idle_source(const char* source) {
    static const char* said = nullptr;
    if (std::exchange(said, source) != source) {
        logging::log(logging::target::app, logging::Level::info, "idle time from ", source);
    }
}

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kOwnSession = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");

// logind's idle hint for this process's session, which desktops that tell logind set (GNOME's session manager does,
// once its own idle delay has passed): the time since the hint turned on, zero while it is off; nothing where no
// desktop has ever set it. It lags the last input by the desktop's own delay, so it comes after the desktop's services.
std::optional<std::chrono::milliseconds> logind_idle() {
    QDBusConnection system = QDBusConnection::systemBus();
    auto since = ask(system, kLogin, kOwnSession, kProperties, QStringLiteral("Get"),
                     {kLoginSession, QStringLiteral("IdleSinceHintMonotonic")});
    bool ok = false;
    std::uint64_t since_us = since ? since->toULongLong(&ok) : 0;
    if (!ok || since_us == 0) return std::nullopt;
    auto hint = ask(system, kLogin, kOwnSession, kProperties, QStringLiteral("Get"),
                    {kLoginSession, QStringLiteral("IdleHint")});
    if (!hint || hint->typeId() != QMetaType::Bool) return std::nullopt;
    if (!hint->toBool()) return std::chrono::milliseconds(0);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // the clock logind's hint is written in
    auto now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    return std::chrono::milliseconds(now_us > since_us ? (now_us - since_us) / 1000 : 0);
}

// Time since the user's last input as the desktop's own services know it, when the X server does not say (XWayland):
// GNOME's idle monitor, then the freedesktop screen saver's session idle time (KDE), then logind's idle hint.
std::optional<std::chrono::milliseconds> session_idle() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (auto ms = ask_ms(session, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                         QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                         QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"))) {
        say_idle_source("GNOME's idle monitor");
        return ms;
    }
    if (auto ms = ask_ms(session, QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("GetSessionIdleTime"))) {
        say_idle_source("the desktop's screen-saver service");
        return ms;
    }
    if (auto ms = logind_idle()) {
        say_idle_source("logind's idle hint");
        return ms;
    }
    say_idle_source("no source: glows are not held while away");
    return std::nullopt;
}

// The session's lock as the desktop's own services know it (GNOME, KDE and most lockers never set the X screen saver):
// logind's LockedHint for this process's session, then the freedesktop and GNOME screen-saver interfaces.
bool session_locked() {
    if (ask_bool(QDBusConnection::systemBus(), kLogin, kOwnSession, kProperties, QStringLiteral("Get"),
                 {kLoginSession, QStringLiteral("LockedHint")})) {
        return true;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        QString service = QString::fromLatin1(name);
        QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
        if (ask_bool(session, service, path, service, QStringLiteral("GetActive"))) return true;
    }
    return false;
}

// The desktop's Do Not Disturb: GNOME's notification banners switched off, or the notification service saying that
// it holds notifications back (KDE Plasma's "Inhibited").
bool do_not_disturb() {
    if (gnome_setting("org.gnome.desktop.notifications", "show-banners") == false) return true;
    const QString notifications = QStringLiteral("org.freedesktop.Notifications");
    return ask_bool(QDBusConnection::sessionBus(), notifications, QStringLiteral("/org/freedesktop/Notifications"),
                    kProperties, QStringLiteral("Get"), {notifications, QStringLiteral("Inhibited")});
}

}  // namespace

DesktopState read_desktop_state(bool with_idle) {
    // In a Wayland session the compositor lists every window, native or not; X11 knows only its own.
    static auto* toplevels = new WaylandToplevels(qApp);  // lives as long as the application
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    xcb_window_t root = c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
    ScreenSaver saver = c ? screen_saver(c, root) : ScreenSaver{};
    std::optional<std::chrono::milliseconds> idle;
    if (with_idle && saver.idle) {
        say_idle_source("the X server");
        idle = saver.idle;
    } else if (with_idle) {
        idle = session_idle();
    }
    return DesktopState{
        .fullscreen = toplevels->active_fullscreen().value_or(false) || (c && active_window_is_fullscreen(c, root)),
        .locked = saver.on || session_locked(),
        .do_not_disturb = do_not_disturb(),
        .idle = idle};
}

}  // namespace tirvel::desktop
