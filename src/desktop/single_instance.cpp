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
constexpr std::size_t kMaxClients = 16;
constexpr int kRequestDeadlineMs = 2000;
constexpr int kRelistenMs = 2000;

void log_error(const std::string& text) {
    logging::log(logging::target::app, logging::Level::error, "single instance: ", text);
}
}  // namespace

SingleInstance::SingleInstance(const QString& dir, const QString& key)
    : server_name_(QDir(dir).filePath(key + ".sock")), lock_(QDir(dir).filePath(key + ".lock")) {
    lock_.setStaleLockTime(0);  // a crashed owner's lock is taken over
    relisten_.setSingleShot(true);
    relisten_.setInterval(kRelistenMs);
    QObject::connect(&relisten_, &QTimer::timeout, this, [this] {
        if (server_ && listen()) {
            logging::log(logging::target::app, logging::Level::info, "single instance: listening again on ",
                         server_name_.toStdString());
        }
    });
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
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) take(socket);
        keep_listening();
    });
    listen();
    return Claim::first;
}

// Listens on the socket, made anew (only the lock holder may remove one left behind by a crash). A failure is
// logged and tried again a little later: later launches and the command line cannot reach this copy meanwhile.
bool SingleInstance::listen() {
    QLocalServer::removeServer(server_name_);
    if (server_->listen(server_name_)) return true;
    log_error("cannot listen on " + server_name_.toStdString() + ": " + server_->errorString().toStdString() +
              "; trying again in " + std::to_string(kRelistenMs / 1000) + " s");
    relisten_.start();
    return false;
}

// The local server stops listening for good when it cannot accept a connection (out of files): it is made again.
void SingleInstance::keep_listening() {
    if (!server_ || server_->isListening() || relisten_.isActive()) return;
    log_error("stopped listening on " + server_name_.toStdString() + " (" + server_->errorString().toStdString() +
              "); listening again in " + std::to_string(kRelistenMs / 1000) + " s");
    relisten_.start();
}

void SingleInstance::take(QLocalSocket* socket) {
    if (clients_.size() >= kMaxClients) {
        // The oldest client that has said nothing gives way; answers under way are never cut off.
        auto silent = std::find_if(clients_.begin(), clients_.end(), [](const Client& c) { return !c.asked; });
        if (silent == clients_.end()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        drop(silent->socket);
    }
    clients_.push_back({socket});
    socket->setReadBufferSize(kMaxLine + 1);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { serve(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
    QTimer::singleShot(kRequestDeadlineMs, socket, [this, socket] {
        auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.socket == socket; });
        if (it != clients_.end() && !it->asked) drop(socket);
    });
}

void SingleInstance::drop(QLocalSocket* socket) {
    forget(socket);
    socket->abort();
}

void SingleInstance::forget(QLocalSocket* socket) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.socket == socket; });
    if (it == clients_.end()) return;
    clients_.erase(it);
    socket->deleteLater();
    keep_listening();
}

void SingleInstance::serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) drop(socket);  // no line ever comes
        return;
    }
    std::string line = socket->readLine(kMaxLine).trimmed().toStdString();
    QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);  // one request per connection
    for (Client& c : clients_) {
        if (c.socket == socket) c.asked = true;
    }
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
    relisten_.stop();
    clients_.clear();  // their sockets go with the server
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
    socket.setReadBufferSize(kMaxAnswer + 1);
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(QByteArray::fromStdString(line + "\n"));
    QDeadlineTimer deadline(10000);
    while (!socket.canReadLine() && socket.bytesAvailable() <= kMaxAnswer && !deadline.hasExpired() &&
           socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    if (!socket.canReadLine()) return {true, std::nullopt, socket.bytesAvailable() > kMaxAnswer};
    return {true, socket.readLine(kMaxAnswer).trimmed().toStdString()};
}

}  // namespace tirvel::desktop
