// A stand-in for logind's session object on a bus of the test's own (given to the program as its system bus), for
// the end-to-end tests: /org/freedesktop/login1/session/auto with the org.freedesktop.login1.Session properties the
// program reads. The session is idle while the file named by its one argument exists, since the CLOCK_MONOTONIC
// microseconds the file holds; otherwise it is active, with an idle hint that was set once (at 1 µs). It prints
// "ready" once it owns org.freedesktop.login1.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>

#include <cstdio>

namespace {

class Session final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool IdleHint READ idle_hint)
    Q_PROPERTY(qulonglong IdleSinceHintMonotonic READ idle_since)
    Q_PROPERTY(bool LockedHint READ locked_hint)
  public:
    explicit Session(QString flag) : flag_(std::move(flag)) {}

    bool idle_hint() const { return QFile::exists(flag_); }
    qulonglong idle_since() const {
        QFile file(flag_);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        return file.readAll().trimmed().toULongLong();
    }
    bool locked_hint() const { return false; }

  private:
    QString flag_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: tirvel_e2e_logind <idle file>\n", stderr);
        return 2;
    }
    Session session(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &session,
                            QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fputs("cannot own org.freedesktop.login1 on the bus\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "logind_standin.moc"
