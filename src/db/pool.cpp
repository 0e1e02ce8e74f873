/*
 * Lends SQLite connections to threads and takes them back when the borrowed handle is destroyed.
 * One mutex guards the idle list and the count of open connections, and a caller that finds
 * neither an idle connection nor a free place waits until one is returned or closed. A background
 * thread closes idle connections that have expired. Slow SQLite work is mostly done with the mutex
 * released, while the count still holds the connection's place.
 */
#include "db/pool.h"

namespace tirvel::db {

// A moved-from handle has null pointers and returns nothing. The opening time goes back too, so
// lending does not restart the lifetime.
PooledConnection::~PooledConnection() {
    if (pool_ && connection_) pool_->release(std::move(connection_), opened_at_);
}

Pool::Pool(std::filesystem::path path, Options options, std::shared_ptr<const Clock> clock)
    : path_(std::move(path)), options_(options), clock_(std::move(clock)) {}

Result<std::shared_ptr<Pool>> Pool::open(std::filesystem::path path, Options options,
                                         std::shared_ptr<const Clock> clock) {
    auto first = Connection::open(path);
    if (!first) return std::unexpected(first.error());
    // Until the thread below starts, nothing else can see the pool, so its fields are set without
    // the mutex.
    std::shared_ptr<Pool> pool(new Pool(std::move(path), options, std::move(clock)));
    auto now = pool->clock_->steady_now();
    pool->idle_.push_back({std::make_unique<Connection>(std::move(*first)), now, now});
    pool->open_ = 1;
    // The thread gets a bare pointer because a shared one would keep the pool alive forever; the
    // destructor joins it before the fields go.
    pool->reaper_ = std::thread([raw = pool.get()] { raw->reap_loop(); });
    return pool;
}

Pool::~Pool() {
    {
        // Set under the mutex so that the reaper cannot miss the change between testing the flag
        // and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    reaper_.join();
}

// Either limit is enough: by default a connection opened 30 minutes ago expires even if it was
// used a second ago.
bool Pool::expired(const Idle& idle, SteadyTime now) const {
    return now - idle.idle_since >= options_.idle_timeout || now - idle.opened_at >= options_.max_lifetime;
}

Result<PooledConnection> Pool::acquire() {
    // Fixed once, so waking up without getting a connection does not extend the wait. It uses the
    // real clock, whatever clock_ is.
    auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!idle_.empty()) {
            // Taking the most recently returned one lets those at the front age and expire.
            Idle idle = std::move(idle_.back());
            idle_.pop_back();
            auto now = clock_->steady_now();
            if (!expired(idle, now)) {
                lock.unlock();
                // Tested before hand-out: a connection left inside a transaction or no longer answering is dropped.
                if (idle.connection->in_transaction()) (void)idle.connection->exec("ROLLBACK");
                if (!idle.connection->in_transaction() && idle.connection->exec("SELECT 1")) {
                    return PooledConnection(shared_from_this(), std::move(idle.connection), idle.opened_at);
                }
                lock.lock();
            }
            // Expired and failed connections both get here with the lock held and give up their
            // place, so a replacement can be opened below.
            --open_;
            // `idle.connection` closes here; closing a SQLite handle is quick.
        }
        if (open_ < options_.max_connections) {
            // The place is taken before unlocking; otherwise two callers seeing 4 of 5 could both
            // open one and make 6.
            ++open_;
            lock.unlock();
            auto connection = Connection::open(path_);
            if (!connection) {
                // A failed open gives its place back and wakes one waiter, who may now try.
                std::lock_guard relock(mutex_);
                --open_;
                available_.notify_one();
                return std::unexpected(connection.error());
            }
            return PooledConnection(shared_from_this(), std::make_unique<Connection>(std::move(*connection)),
                                    clock_->steady_now());
        }
        // Even after a timeout, a connection or place that has just become free is still used.
        if (available_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_ >= options_.max_connections) {
            return fail("pool timed out while waiting for an open connection");
        }
    }
}

void Pool::release(std::unique_ptr<Connection> connection, SteadyTime opened_at) {
    auto now = clock_->steady_now();
    std::unique_lock lock(mutex_);
    if (now - opened_at >= options_.max_lifetime) {
        --open_;
        lock.unlock();
        connection.reset();
    } else {
        // Appending keeps the list in order of return, which acquire() and shrink() rely on.
        idle_.push_back({std::move(connection), opened_at, now});
        lock.unlock();
    }
    available_.notify_one();
}

void Pool::close_expired() {
    // Declared outside the locked block so that the connections close after the mutex is released.
    std::vector<Idle> closing;
    {
        std::lock_guard lock(mutex_);
        auto now = clock_->steady_now();
        std::erase_if(idle_, [&](Idle& idle) {
            if (!expired(idle, now)) return false;
            closing.push_back(std::move(idle));
            return true;
        });
        open_ -= closing.size();
    }
    if (!closing.empty()) available_.notify_all();
}

void Pool::shrink() {
    std::vector<Idle> closing;
    {
        std::lock_guard lock(mutex_);
        // The one kept is the most recently used (the last one given back).
        while (idle_.size() > 1) {
            closing.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
        // Done under the lock, so nobody can borrow the connection meanwhile.
        for (Idle& kept : idle_) kept.connection->release_memory();
        open_ -= closing.size();
    }
    if (!closing.empty()) available_.notify_all();
}

void Pool::reap_loop() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, options_.reap_interval, [&] { return stopping_; })) {
        // close_expired() locks the same mutex, which is not recursive, so holding it here would
        // deadlock.
        lock.unlock();
        close_expired();
        lock.lock();
    }
}

std::size_t Pool::open_connections() const {
    // The count includes places reserved for connections still being opened.
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idle_connections() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace tirvel::db
