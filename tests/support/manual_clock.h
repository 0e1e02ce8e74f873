#pragma once

#include <mutex>

#include "support/time.h"

namespace tirvel::testing {

// A clock that moves only when a test moves it; both readings advance together.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(UtcTime start) : utc_(start) {}

    UtcTime utc_now() const override {
        std::lock_guard lock(mutex_);
        return utc_;
    }
    SteadyTime steady_now() const override {
        std::lock_guard lock(mutex_);
        return steady_;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        utc_ += by;
        steady_ += by;
    }
    void set_utc(UtcTime t) {
        std::lock_guard lock(mutex_);
        utc_ = t;
    }

  private:
    mutable std::mutex mutex_;
    UtcTime utc_;
    SteadyTime steady_{};
};

}  // namespace tirvel::testing
