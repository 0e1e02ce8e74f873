#include "desktop/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <algorithm>

#include "support/log.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tirvel::desktop {

namespace {
constexpr char kShowMessage[] = "show\n";
constexpr qint64 kMaxLine = 64 * 1024;  // a request
// An answer: the running copy's own, as long as a long list of reminders makes it.
constexpr qint64 kMaxAnswer = 64 << 20;
}  // namespace

SingleInstance::SingleInstance(const QString& dir, const QString& key)
    : server_name_(QDir(dir).filePath(key + ".sock")), lock_(QDir(dir).filePath(key + ".lock")) {
    lock_.setStaleLockTime(0);  // a crashed owner's lock is taken over
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> on_activate, RequestHandler on_request) {
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError) return Claim::taken;
        failure_ = QStringLiteral("cannot use the lock file %1 (%2)")
                       .arg(QDir::toNativeSeparators(lock_.fileName()), lock_.error() == QLockFile::PermissionError
                                                                            ? QStringLiteral("permission denied")
                                                                            : QStringLiteral("unknown error"));
        return Claim::failed;
    }
    on_activate_ = on_activate;
    on_request_ = on_request;
    // Only the lock holder may remove a socket left behind by a crash.
    QLocalServer::removeServer(server_name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { serve(socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!server_->listen(server_name_)) {
        logging::log(logging::target::app, logging::Level::error, "single instance: cannot listen on ",
                     server_name_.toStdString(), ": ", server_->errorString().toStdString(),
                     "; later launches cannot reach this copy");
    }
    return Claim::first;
}

void SingleInstance::serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->disconnectFromServer();  // no line ever comes
        return;
    }
    std::string line = socket->readLine(kMaxLine).trimmed().toStdString();
    QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);  // one request per connection
    if (line == "show") {
        if (on_activate_) on_activate_();
        socket->disconnectFromServer();
        return;
    }
    if (!on_request_) {
        socket->disconnectFromServer();
        return;
    }
    QPointer<QLocalSocket> guarded(socket);
    on_request_(std::move(line), [guarded](std::string answer) {
        QMetaObject::invokeMethod(guarded, [guarded, answer = std::move(answer)] {
            if (!guarded) return;
            guarded->write(QByteArray::fromStdString(answer + "\n"));
            guarded->flush();
            guarded->disconnectFromServer();
        });
    });
}

void SingleInstance::release() {
    server_.reset();
    lock_.unlock();
}

bool SingleInstance::reclaim() {
    return claim(on_activate_, on_request_) == Claim::first;
}

bool SingleInstance::hand_over() {
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(500)) {
#ifdef Q_OS_WIN
            // Windows lets only the foreground program raise a window: this launch (started by the user, so in the
            // foreground) passes that right on to the running copy's settings window.
            AllowSetForegroundWindow(ASFW_ANY);
#endif
            socket.write(kShowMessage);
            return socket.waitForBytesWritten(1000);
        }
        QThread::msleep(100);  // the first instance may not be listening yet
    }
    return false;
}

SingleInstance::Asked SingleInstance::ask(const std::string& line) {
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(QByteArray::fromStdString(line + "\n"));
    QDeadlineTimer deadline(10000);
    while (!socket.canReadLine() && !deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    if (!socket.canReadLine()) return {true, std::nullopt};
    return {true, socket.readLine(kMaxAnswer).trimmed().toStdString()};
}

}  // namespace tirvel::desktop
