/*
 * Binds one shortcut through the desktop's portal in two asynchronous steps, and hands the chord
 * to a fallback when the portal refuses. register_shortcut() closes what was there and asks for a
 * session; the answer arrives as a signal in on_response(), which calls bind() to ask for the
 * shortcut itself, and a second answer settles the outcome. Session, callback and tokens are used
 * without the lock, as that work runs on the GUI thread; the stage and its texts sit behind
 * mutex_, because other threads may read them.
 */
#include "desktop/shortcuts_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

#include "desktop/gui_thread.h"
#include "support/log.h"

namespace {

// One shortcut of the portal's a(sa{sv}): its id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Marshals the structure (sa{sv}). The order of the members is the wire format, so it has to stay
// the same here, in the reading operator and in the portal's signature.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

}  // namespace

// Has to stand at global scope and before the first QVariant::fromValue() on this type; the macro
// does not work inside a namespace.
Q_DECLARE_METATYPE(PortalShortcut)

namespace tirvel::desktop {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

QDBusMessage portal_call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

void log_warn(const std::string& what) {
    logging::log(kShortcutsTarget, logging::Level::warn, what);
}

}  // namespace

PortalShortcuts::PortalShortcuts(QString id, QString description, std::unique_ptr<GlobalShortcuts> fallback)
    : id_(std::move(id)), description_(std::move(description)), fallback_(std::move(fallback)) {
    // QtDBus can marshal a custom type only once it is registered, and the list counts as a type
    // of its own. Without both, the BindShortcuts call could not be built.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Subscribed once for the object's whole life. The match names no session, so on_activated()
    // has to compare the session and the id itself.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                                          SLOT(on_activated(QDBusMessage)));
}

PortalShortcuts::~PortalShortcuts() {
    close_session();
}

// The portal may not run yet (it is started on demand, and Tirvel may start first at log-in): one the bus can start
// counts, and asking its version starts it.
bool PortalShortcuts::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Checked first because bus.interface() is used right below and needs a live connection.
    if (!bus.isConnected()) return false;
    if (!bus.interface()->isServiceRegistered(kService) &&
        !bus.interface()->activatableServiceNames().value().contains(kService)) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    QDBusReply<QDBusVariant> version = bus.call(get, QDBus::Block, 5000);  // a portal starting up answers late
    // An error reply or a timeout leaves the reply invalid, so a portal without this interface
    // counts as not available and the caller takes X11 grabs instead.
    return version.isValid() && version.value().variant().toUInt() >= 1;
}

// The path of the request a call with `token` answers on (the portal's documented scheme).
QString PortalShortcuts::request_path(const QString& token) const {
    // The bus name loses its colon and its dots become underscores: ":1.42" gives "1_42", so token
    // "tirvel_a_1" is answered on /org/freedesktop/portal/desktop/request/1_42/tirvel_a_1.
    QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace('.', '_');
    return kPath + QStringLiteral("/request/") + sender + '/' + token;
}

// Listens for the answer to the request made with `token` before making it, so that none is missed.
QString PortalShortcuts::watch_request(const QString& token) {
    // One request is awaited at a time: the subscription to the previous one is dropped, so these
    // do not pile up over repeated registrations.
    if (!request_.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(kService, request_, QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"), this, SLOT(on_response(QDBusMessage)));
    }
    request_ = request_path(token);
    QDBusConnection::sessionBus().connect(kService, request_, QStringLiteral("org.freedesktop.portal.Request"),
                                          QStringLiteral("Response"), this, SLOT(on_response(QDBusMessage)));
    return request_;
}

// Success here means only that the desktop took the request or that the fallback grabbed the
// chord. In the first case the binding is still open, and outcome() reports it later.
Status PortalShortcuts::register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) {
    return on_thread_of(this, [&]() -> Status {
        // Comes before the new values are stored, since it clears on_press_ and also releases a
        // chord the fallback may hold.
        close_session();
        accelerator_ = accelerator;
        trigger_ = QString::fromStdString(xdg_trigger(accelerator));
        on_press_ = std::move(on_press);
        // The serial makes each token new, so the answer to an earlier request has another path
        // and on_response() ignores it.
        QString token = QStringLiteral("tirvel_%1_%2").arg(id_).arg(++serial_);
        watch_request(token);
        QDBusMessage create = portal_call(QStringLiteral("CreateSession"));
        create << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
        QDBusMessage reply = QDBusConnection::sessionBus().call(create, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            return fall_back("it failed: " + reply.errorMessage().toStdString());
        }
        // Set after the blocking call but still in time: the call runs no event loop, so the
        // answering signal is delivered to on_response() after this.
        set_stage(Stage::creating);
        return {};
    });
}

// Second step, run once the session exists. It reuses the id and trigger kept by
// register_shortcut() and awaits its answer under a new token, as the first request is finished.
void PortalShortcuts::bind(const QString& session) {
    session_ = session;
    QString token = QStringLiteral("tirvel_%1_%2").arg(id_).arg(++serial_);
    watch_request(token);
    QDBusMessage call = portal_call(QStringLiteral("BindShortcuts"));
    PortalShortcut shortcut{
        id_, {{QStringLiteral("description"), description_}, {QStringLiteral("preferred_trigger"), trigger_}}};
    // Wrapped with fromValue so that they travel as an object path and an array of structures,
    // which the method's signature demands.
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(QList<PortalShortcut>{shortcut})
         << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    set_stage(Stage::binding);
    QDBusConnection::sessionBus().callWithCallback(call, this, nullptr, nullptr);
}

void PortalShortcuts::on_response(const QDBusMessage& message) {
    // Drops answers to superseded requests, and malformed ones, before the arguments are indexed.
    if (message.path() != request_ || message.arguments().size() < 2) return;
    uint code = message.arguments()[0].toUInt();
    QVariantMap results = qdbus_cast<QVariantMap>(message.arguments()[1]);
    Stage stage;
    {
        // The lock is held just for this copy. The branches below call set_stage(), which takes
        // the same non-recursive mutex and would deadlock if it were still held.
        std::lock_guard lock(mutex_);
        stage = stage_;
    }
    // An answer that comes after close_session() finds stage none and changes nothing.
    if (stage != Stage::creating && stage != Stage::binding) return;
    if (code != 0) {
        log_warn("the desktop did not bind the " + id_.toStdString() + " shortcut (answer " + std::to_string(code) +
                 ")");
        (void)fall_back(code == 1 ? "declined on the desktop" : "it refused, answer " + std::to_string(code));
        return;
    }
    if (stage == Stage::creating) {
        QString session = results.value(QStringLiteral("session_handle")).toString();
        if (session.isEmpty()) {
            (void)fall_back("it gave no session");
            return;
        }
        bind(session);
    } else if (stage == Stage::binding) {
        // The desktop may bind another trigger than the one asked for (the user chooses in its dialog), or none: KDE
        // Plasma 5.27 answers success with no shortcut bound, leaving the key to its own settings.
        std::optional<std::string> trigger;
        // The answer lists shortcuts with their properties; the entry with our id is the proof of
        // a binding, not the zero code alone.
        for (const PortalShortcut& s :
             qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")).value<QDBusArgument>())) {
            if (s.id == id_)
                trigger = s.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
        }
        // An absent entry and an empty description differ: no entry means refused, while an entry
        // with an empty description counts as bound and is logged without a key.
        if (!trigger) {
            set_stage(Stage::refused, "the desktop gave it no key");
            log_warn("the desktop answered without binding the " + id_.toStdString() + " shortcut to a key");
            return;
        }
        set_stage(Stage::bound);
        logging::log(kShortcutsTarget, logging::Level::info, "the desktop bound the ", id_.toStdString(), " shortcut",
                     trigger->empty() ? "" : " to " + *trigger);
    }
}

void PortalShortcuts::on_activated(const QDBusMessage& message) {
    const auto& args = message.arguments();
    // With no session open there is nothing to compare with, so the signal is ignored.
    if (args.size() < 2 || session_.isEmpty()) return;
    if (args[0].value<QDBusObjectPath>().path() != session_ || args[1].toString() != id_) return;
    if (on_press_) on_press_();
}

Status PortalShortcuts::unregister_all() {
    return on_thread_of(this, [&]() -> Status {
        close_session();
        return {};
    });
}

// Called from register_shortcut() when the session call fails, and from on_response() when the
// answer is a refusal. It ends in fallen_back or refused, or returns early with the stage at none
// if there is no chord or callback to pass on.
Status PortalShortcuts::fall_back(const std::string& why) {
    // Moved out first, because close_session() sets on_press_ to null and the fallback still needs
    // it. accelerator_ survives that call.
    auto on_press = std::move(on_press_);
    close_session();
    if (!accelerator_ || !on_press) return fail(why);
    if (auto r = fallback_->register_shortcut(*accelerator_, std::move(on_press)); !r) {
        std::string problem = "the desktop's shortcut portal did not bind it (" + why +
                              "), and the X11 key grab in its place failed: " + r.error().message();
        set_stage(Stage::refused, problem);
        log_warn("the " + id_.toStdString() + " shortcut is not registered: " + problem);
        return fail(problem);
    }
    set_stage(Stage::fallen_back,
              "The desktop's shortcut portal did not bind it (" + why + "), so it is an X11 key grab instead.");
    logging::log(kShortcutsTarget, logging::Level::info, "the ", id_.toStdString(),
                 " shortcut is an X11 key grab: the desktop's portal did not take it (", why, ")");
    return {};
}

// Returns to the state before any registration, on both routes: the fallback's grab goes too, so
// the chord is not held there while a new portal session is being made.
void PortalShortcuts::close_session() {
    (void)fallback_->unregister_all();
    if (!session_.isEmpty()) {
        // Sent without waiting for a reply, so neither a new registration nor the destructor is
        // held up by a slow portal.
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                           QStringLiteral("Close")),
            QDBus::NoBlock);
    }
    session_.clear();
    on_press_ = nullptr;
    set_stage(Stage::none);
}

// For `fallen_back`, `problem` is the note of what happened.
void PortalShortcuts::set_stage(Stage stage, std::string problem) {
    // Stage and text change under one lock, so a reader never sees a stage with the text of
    // another. The text goes to note_ or problem_, and the other is emptied.
    std::lock_guard lock(mutex_);
    stage_ = stage;
    if (stage == Stage::fallen_back) {
        note_ = std::move(problem);
        problem_.clear();
    } else {
        problem_ = std::move(problem);
        note_.clear();
    }
}

std::string PortalShortcuts::limit() const {
    std::lock_guard lock(mutex_);
    // The fallback's limit matters only while it holds the chord; a shortcut bound by the portal
    // has none to report.
    return stage_ == Stage::fallen_back ? fallback_->limit() : std::string();
}

std::string PortalShortcuts::note() const {
    std::lock_guard lock(mutex_);
    return note_;
}

GlobalShortcuts::Outcome PortalShortcuts::outcome() const {
    std::lock_guard lock(mutex_);
    switch (stage_) {
        case Stage::bound:
        case Stage::fallen_back:
            // A chord taken by the fallback counts as registered too; note() tells the difference.
            return {true, {}};
        case Stage::creating:
        case Stage::binding:
            return {false, "waiting for the desktop to confirm it", true};
        case Stage::refused:
            return {false, problem_};
        case Stage::none:
            break;
    }
    return GlobalShortcuts::outcome();
}

}  // namespace tirvel::desktop
