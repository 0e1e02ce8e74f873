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
        UtcTime now = utc_;
        utc_ += step_;
        steady_ += step_;
        return now;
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
    // Time also passes by `step` after each reading of the wall clock, as it does while the code works.
    void step_on_each_read(std::chrono::nanoseconds step) {
        std::lock_guard lock(mutex_);
        step_ = step;
    }

  private:
    mutable std::mutex mutex_;
    mutable UtcTime utc_;
    mutable SteadyTime steady_{};
    std::chrono::nanoseconds step_{0};
};

}  // namespace tirvel::testing
