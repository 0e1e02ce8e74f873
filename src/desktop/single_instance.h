#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tirvel::desktop {

// One running program per user. The first instance holds a lock file for its whole life and listens on a private
// local socket beside it (the user's own: no other user and nothing on the network reaches it); a later launch finds
// the lock taken, tells the first instance to show itself, and ends. The command line asks the first instance
// questions over the same socket: one line out, one line back. A client has two seconds to send its line, and at most
// 16 are served at once (a new one makes the oldest still silent one give way), so clients that connect and say
// nothing cannot use up the program's files; a socket lost all the same is made again.
class SingleInstance final : public QObject {
  public:
    // `dir`: the data folder (one running copy per database); `key`: the program's identifier.
    SingleInstance(const QString& dir, const QString& key);

    // A request line and how to answer it: `reply` may be called once, from any thread.
    using RequestHandler = std::function<void(std::string line, std::function<void(std::string)> reply)>;

    enum class Claim { first, taken, failed };
    // `first` when this process is the first instance; it then listens and calls `on_activate` for each later
    // launch and `on_request` for each command-line request (a socket that cannot listen is logged; the program
    // runs on). `taken`: another instance holds the lock. `failed`: the lock file could not be used at all;
    // failure() says why.
    Claim claim(std::function<void()> on_activate, RequestHandler on_request);
    QString failure() const { return failure_; }

    // Gives the claim up (a new version is about to take over) and takes it back when that fails.
    void release();
    bool reclaim();

    // In a later launch: asks the first instance to show itself, retrying for up to five seconds.
    bool hand_over();

    // From the command line: sends one request line and waits up to ten seconds for the answer line, reading at
    // most kMaxAnswer bytes of it.
    static constexpr qint64 kMaxAnswer = 64 << 20;
    struct Asked {
        bool reached = false;             // false: nothing listens (no copy is running)
        std::optional<std::string> line;  // none: the running copy did not answer
        bool too_long = false;            // it answered more than kMaxAnswer bytes without ending the line
    };
    Asked ask(const std::string& line);

  private:
    // A connected client, in the order they came.
    struct Client {
        QLocalSocket* socket;
        bool asked = false;  // its request was read: an answer is under way
    };

    bool listen();
    void take(QLocalSocket* socket);
    void serve(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void keep_listening();

    QString server_name_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::vector<Client> clients_;
    QTimer relisten_;
    std::function<void()> on_activate_;
    RequestHandler on_request_;
    QString failure_;
};

}  // namespace tirvel::desktop
