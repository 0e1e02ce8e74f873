#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace tirvel {

// A bounded multi-producer channel whose receivers each see every message, oldest first. A receiver that falls
// more than `capacity` messages behind loses the oldest and is told how many it missed.
template <class T>
class BroadcastChannel {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> buffer;    // the newest messages
        std::uint64_t next = 0;  // sequence number of the next message sent
        std::size_t capacity;
        bool closed = false;
    };

  public:
    struct Lagged {
        std::uint64_t missed;
    };
    struct Timeout {};
    struct Closed {};
    using Received = std::variant<T, Lagged, Timeout, Closed>;

    class Receiver {
      public:
        // The next message, a lag report, or Timeout once `deadline` has passed with nothing to read.
        Received recv_until(std::chrono::steady_clock::time_point deadline) {
            std::unique_lock lock(shared_->mutex);
            shared_->changed.wait_until(lock, deadline, [&] { return shared_->next > seen_ || shared_->closed; });
            std::uint64_t oldest = shared_->next - shared_->buffer.size();
            if (seen_ < oldest) {
                Lagged lag{oldest - seen_};
                seen_ = oldest;
                return lag;
            }
            if (seen_ < shared_->next) return shared_->buffer[seen_++ - oldest];
            if (shared_->closed) return Closed{};
            return Timeout{};
        }

      private:
        friend class BroadcastChannel;
        Receiver(std::shared_ptr<Shared> shared, std::uint64_t seen) : shared_(std::move(shared)), seen_(seen) {}
        std::shared_ptr<Shared> shared_;
        std::uint64_t seen_;
    };

    explicit BroadcastChannel(std::size_t capacity) : shared_(std::make_shared<Shared>()) {
        shared_->capacity = capacity;
    }

    // Delivered to every receiver; never blocks.
    void send(T message) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->buffer.push_back(std::move(message));
            if (shared_->buffer.size() > shared_->capacity) shared_->buffer.pop_front();
            ++shared_->next;
        }
        shared_->changed.notify_all();
    }

    // Receivers then read what is left and get Closed.
    void close() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->closed = true;
        }
        shared_->changed.notify_all();
    }

    // A receiver that sees the messages sent from now on.
    Receiver subscribe() {
        std::lock_guard lock(shared_->mutex);
        return Receiver(shared_, shared_->next);
    }

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace tirvel
