// A stand-in for the desktop's screen saver on the session bus, for the end-to-end tests: it owns
// org.freedesktop.ScreenSaver and answers GetActive with whether the file named by its one argument exists, so that
// a test locks and unlocks "the screen" by creating and removing that file. It prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QObject>

#include <cstdio>

namespace {

class ScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    explicit ScreenSaver(QString flag) : flag_(std::move(flag)) {}

  public slots:
    bool GetActive() const { return QFileInfo::exists(flag_); }

  private:
    QString flag_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tirvel_e2e_screensaver <flag file>\n", stderr);
        return 2;
    }
    ScreenSaver saver(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fputs("cannot own org.freedesktop.ScreenSaver on the session bus\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "screensaver_standin.moc"
