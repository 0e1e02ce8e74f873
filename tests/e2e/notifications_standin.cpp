// A stand-in for the desktop's notification service on the session bus, for the end-to-end tests: it owns
// org.freedesktop.Notifications, prints "Notify <id> <summary>" for each notification and "CloseNotification <id>"
// for each withdrawal, one line each. With "--close-at-once" it closes each notification as a user would (the
// NotificationClosed signal, reason 2) right after answering, and prints "Closed <id>". It prints "ready" once it
// owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString& line) {
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

class Notifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    explicit Notifications(bool close_at_once) : close_at_once_(close_at_once) {}

  public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int) {
        uint id = ++last_;
        say(QStringLiteral("Notify %1 %2").arg(id).arg(summary));
        if (close_at_once_) {
            QTimer::singleShot(0, this, [id] {
                QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                                 QStringLiteral("NotificationClosed"));
                closed << id << 2U;
                QDBusConnection::sessionBus().send(closed);
                say(QStringLiteral("Closed %1").arg(id));
            });
        }
        return id;
    }
    void CloseNotification(uint id) { say(QStringLiteral("CloseNotification %1").arg(id)); }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("tirvel-e2e");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

  private:
    bool close_at_once_;
    uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Notifications service(argc == 2 && std::strcmp(argv[1], "--close-at-once") == 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fputs("cannot own org.freedesktop.Notifications on the session bus\n", stderr);
        return 1;
    }
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "notifications_standin.moc"
