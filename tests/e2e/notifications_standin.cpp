// A stand-in for the desktop's notification service on the session bus, for the end-to-end tests: it owns
// org.freedesktop.Notifications, prints "Notify <id> <summary>" for each notification and "CloseNotification <id>"
// for each withdrawal, one line each. With "--close-at-once" it closes each notification as a user would (the
// NotificationClosed signal, reason 2) right after answering, and prints "Closed <id>". With "--inhibited-while FILE"
// its "Inhibited" property (KDE Plasma's Do Not Disturb) is true while that file exists. It prints "ready" once it
// owns the name.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace {

void say(const QString& line) {
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

class Notifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
  public:
    Notifications(bool close_at_once, QString inhibited_while, QString images)
        : close_at_once_(close_at_once), inhibited_while_(std::move(inhibited_while)), images_(std::move(images)) {}

    bool inhibited() const { return !inhibited_while_.isEmpty() && QFile::exists(inhibited_while_); }

  public slots:
    uint Notify(const QString&, uint, const QString& icon, const QString& summary, const QString&, const QStringList&,
                const QVariantMap& hints, int) {
        uint id = ++last_;
        say(QStringLiteral("Notify %1 %2").arg(id).arg(summary));
        say(QStringLiteral("Icon %1 %2 %3").arg(id).arg(icon.isEmpty() ? QStringLiteral("-") : icon, image(id, hints)));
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
    // The image-data hint (iiibiiay) as "<width>x<height>", written out when asked; "-" without one.
    QString image(uint id, const QVariantMap& hints) const {
        if (!hints.contains(QStringLiteral("image-data"))) return QStringLiteral("-");
        const QDBusArgument in = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bits = 0, samples = 0;
        bool alpha = false;
        QByteArray pixels;
        in.beginStructure();
        in >> width >> height >> stride >> alpha >> bits >> samples >> pixels;
        in.endStructure();
        if (bits != 8 || samples != (alpha ? 4 : 3) || pixels.size() < qsizetype(stride) * height) {
            return QStringLiteral("malformed");
        }
        if (!images_.isEmpty()) {
            QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride,
                   alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                .save(QDir(images_).filePath(QStringLiteral("%1.png").arg(id)));
        }
        return QStringLiteral("%1x%2").arg(width).arg(height);
    }

    bool close_at_once_;
    QString inhibited_while_;
    QString images_;
    uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    qsizetype file_at = args.indexOf(QStringLiteral("--inhibited-while")) + 1;
    qsizetype images_at = args.indexOf(QStringLiteral("--images")) + 1;
    Notifications service(args.contains(QStringLiteral("--close-at-once")),
                          file_at > 0 && file_at < args.size() ? args[file_at] : QString(),
                          images_at > 0 && images_at < args.size() ? args[images_at] : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fputs("cannot own org.freedesktop.Notifications on the session bus\n", stderr);
        return 1;
    }
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "notifications_standin.moc"
