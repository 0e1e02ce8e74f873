#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tirvel::desktop {

// One running program per user. The first instance holds a lock file for its whole life and listens on a private
// local socket beside it; a later launch finds the lock taken, tells the first instance to show itself, and ends.
class SingleInstance final : public QObject {
  public:
    // `dir`: the user's runtime folder; `key`: the program's identifier.
    SingleInstance(const QString& dir, const QString& key);

    enum class Claim { first, taken, failed };
    // `first` when this process is the first instance; it then listens and calls `on_activate` for each later
    // launch (a socket that cannot listen is logged; the program runs on). `taken`: another instance holds the
    // lock. `failed`: the lock file could not be used at all; failure() says why.
    Claim claim(std::function<void()> on_activate);
    QString failure() const { return failure_; }

    // Gives the claim up (a new version is about to take over) and takes it back when that fails.
    void release();
    bool reclaim();

    // In a later launch: asks the first instance to show itself, retrying for up to five seconds.
    bool hand_over();

  private:
    QString server_name_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> on_activate_;
    QString failure_;
};

}  // namespace tirvel::desktop
