/*
 * Lets one copy of the program run for a given folder and key. A lock file decides who is first,
 * and a local socket beside it carries show requests to that copy. claim() takes the lock and then
 * listens; a copy that fails to get it calls hand_over() instead. release() and reclaim() give
 * both up and take them again with the same callback.
 */
#include "shell/qt/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace tirvel::qt {

namespace {
constexpr char kShowMessage[] = "show\n";
}

SingleInstance::SingleInstance(const QString& dir, const QString& key)
    : server_name_(QDir(dir).filePath(key + ".sock")), lock_(QDir(dir).filePath(key + ".lock")) {
    // Zero turns off expiry by age, so a long-running copy keeps its lock.
    lock_.setStaleLockTime(0);  // a crashed owner's lock is taken over
}

bool SingleInstance::claim(std::function<void()> on_activate) {
    if (!lock_.tryLock(0)) return false;
    // Kept for reclaim(); the parameter itself is moved into the handler below.
    on_activate_ = on_activate;
    // Only the lock holder may remove a socket left behind by a crash.
    QLocalServer::removeServer(server_name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this, on_activate = std::move(on_activate)] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, on_activate] {
                if (socket->readAll().contains("show")) on_activate();
                socket->disconnectFromServer();
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    server_->listen(server_name_);
    return true;
}

void SingleInstance::release() {
    // The socket goes first: once the lock is free, another copy may create its own under the same
    // name.
    server_.reset();
    lock_.unlock();
}

bool SingleInstance::reclaim() {
    return claim(on_activate_);
}

bool SingleInstance::hand_over() {
    // Each round waits up to 500 ms for a connection, then pauses 100 ms.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(500)) {
            socket.write(kShowMessage);
            return socket.waitForBytesWritten(1000);
        }
        QThread::msleep(100);  // the first instance may not be listening yet
    }
    return false;
}

}  // namespace tirvel::qt
