// A stand-in for the desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts, version 1) on a
// test's own session bus, for the end-to-end tests: it implements the interface as xdg-desktop-portal documents it
// (requests answered through org.freedesktop.portal.Request objects, sessions closed through
// org.freedesktop.portal.Session) and binds every shortcut to its preferred trigger, as a desktop does when the user
// accepts. It prints "ready" once it owns the name and "bound <id> <trigger>" for each binding; each line on its
// standard input, "press <id>", emits Activated for the sessions holding that shortcut, answered "pressed <id> <n>".
// Given "--decline", it declines every binding instead (answer 1), as when the user says no; given "--refuse", it
// refuses every binding (answer 2), as xdg-desktop-portal does on GNOME 43 with KDE's backend installed.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <iostream>
#include <string>

struct Shortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(Shortcut)

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
    out.beginStructure();
    out << s.id << s.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
    in.beginStructure();
    in >> s.id >> s.properties;
    in.endStructure();
    return in;
}

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A session object: Close() forgets its shortcuts.
class Session final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
  public:
    explicit Session(std::function<void()> on_close) : on_close_(std::move(on_close)) {}
  public slots:
    void Close() { on_close_(); }

  private:
    std::function<void()> on_close_;
};

class Portal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
  public:
    explicit Portal(uint refusal) : refusal_(refusal) {}
    uint version() const { return 1; }

    void press(const QString& id) {
        int n = 0;
        for (auto it = bound_.cbegin(); it != bound_.cend(); ++it) {
            if (!it.value().contains(id)) continue;
            QDBusMessage signal = QDBusMessage::createSignal(
                kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
            signal << QVariant::fromValue(QDBusObjectPath(it.key())) << id << qulonglong(0) << QVariantMap();
            QDBusConnection::sessionBus().send(signal);
            ++n;
        }
        std::printf("pressed %s %d\n", qPrintable(id), n);
        std::fflush(stdout);
    }

  public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        QString sender = message().service().mid(1).replace('.', '_');
        QString session = kPath + "/session/" + sender + '/' + options.value("session_handle_token").toString();
        auto* object = new Session([this, session] { bound_.remove(session); });
        object->setParent(this);
        QDBusConnection::sessionBus().registerObject(session, object, QDBusConnection::ExportAllSlots);
        bound_[session] = {};
        return answer(sender, options, {{QStringLiteral("session_handle"), session}}, 0);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const QList<Shortcut>& asked, const QString&,
                                  const QVariantMap& options) {
        QString sender = message().service().mid(1).replace('.', '_');
        QList<Shortcut> given;
        for (const Shortcut& s : asked) {
            QString trigger = s.properties.value("preferred_trigger").toString();
            given.append({s.id,
                          {{QStringLiteral("description"), s.properties.value("description")},
                           {QStringLiteral("trigger_description"), trigger}}});
            if (refusal_ == 0) {
                bound_[session.path()].append(s.id);
                std::printf("bound %s %s\n", qPrintable(s.id), qPrintable(trigger));
            }
        }
        std::fflush(stdout);
        if (refusal_ != 0) std::printf("refused %d\n", int(refusal_));
        std::fflush(stdout);
        return answer(sender, options, {{QStringLiteral("shortcuts"), QVariant::fromValue(given)}}, refusal_);
    }

  private:
    // A request object whose Response is sent once the caller has its path back.
    QDBusObjectPath answer(const QString& sender, const QVariantMap& options, const QVariantMap& results, uint code) {
        QString path = kPath + "/request/" + sender + '/' + options.value("handle_token").toString();
        QTimer::singleShot(0, this, [path, results, code] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << code << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }

    uint refusal_;                      // the answer to every binding: 0 (bound), 1 (declined) or 2 (refused)
    QMap<QString, QStringList> bound_;  // session → shortcut ids
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    std::string mode = argc > 1 ? argv[1] : "";
    Portal portal(mode == "--decline" ? 1 : mode == "--refuse" ? 2 : 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fputs("cannot own org.freedesktop.portal.Desktop on the session bus\n", stderr);
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&portal, &input] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (line.rfind("press ", 0) == 0) portal.press(QString::fromStdString(line.substr(6)));
    });
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "portal_standin.moc"
