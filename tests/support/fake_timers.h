#pragma once

#include <chrono>
#include <map>
#include <mutex>

#include "support/executor.h"

namespace tirvel::testing {

// Timers that fire only when the test advances them; `advance` runs what falls due, in deadline order.
class FakeTimers final : public Timers {
  public:
    void after(std::chrono::milliseconds delay, Task action) override {
        std::lock_guard lock(mutex_);
        due_.emplace(now_ + delay, std::move(action));
    }

    void advance(std::chrono::milliseconds by) {
        auto until = now_ + by;
        for (;;) {
            Task action;
            {
                std::lock_guard lock(mutex_);
                if (due_.empty() || due_.begin()->first > until) break;
                now_ = due_.begin()->first;
                action = std::move(due_.begin()->second);
                due_.erase(due_.begin());
            }
            action();
        }
        std::lock_guard lock(mutex_);
        now_ = until;
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return due_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds now_{0};
    std::multimap<std::chrono::milliseconds, Task> due_;
};

// Runs each task at once on the caller's thread.
class InlineExecutor final : public Executor {
  public:
    void post(Task task) override { task(); }
};

}  // namespace tirvel::testing
