#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "support/error.h"
#include "support/time.h"

namespace tirvel::db {

class Pool;

// A connection borrowed from the pool; it goes back when this is destroyed.
class PooledConnection {
  public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    ~PooledConnection();

    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

  private:
    friend class Pool;
    PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection, SteadyTime opened_at)
        : pool_(std::move(pool)), connection_(std::move(connection)), opened_at_(opened_at) {}

    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> connection_;
    SteadyTime opened_at_;
};

// The program's only shared database object: a few connections to one file, opened on demand.
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    struct Options {
        std::size_t max_connections = 5;
        std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
        std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
        std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
        std::chrono::milliseconds reap_interval = std::chrono::seconds(30);
    };

    // Opens the first connection at once, so that a file that cannot be used fails here.
    static Result<std::shared_ptr<Pool>> open(std::filesystem::path path, Options options,
                                              std::shared_ptr<const Clock> clock);
    ~Pool();

    // A tested connection, waiting up to the acquire timeout while all are in use.
    Result<PooledConnection> acquire();

    // Closes idle connections that have been idle or alive too long (also done every reap interval).
    void close_expired();

    // Closes every idle connection but one, for when the program has gone quiet: what a burst of work opened does
    // not stay resident until it expires; the one kept lets its page cache go. Connections lent out are not touched.
    void shrink();

    std::size_t open_connections() const;
    std::size_t idle_connections() const;

  private:
    struct Idle {
        std::unique_ptr<Connection> connection;
        SteadyTime opened_at;
        SteadyTime idle_since;
    };

    Pool(std::filesystem::path path, Options options, std::shared_ptr<const Clock> clock);
    void release(std::unique_ptr<Connection> connection, SteadyTime opened_at);
    bool expired(const Idle& idle, SteadyTime now) const;
    void reap_loop();

    friend class PooledConnection;

    std::filesystem::path path_;
    Options options_;
    std::shared_ptr<const Clock> clock_;

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<Idle> idle_;
    std::size_t open_ = 0;  // idle and lent out
    bool stopping_ = false;
    std::condition_variable stop_;
    std::thread reaper_;
};

}  // namespace tirvel::db
