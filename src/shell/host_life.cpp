/*
 * Tracks one host process at a time as a state machine that only decides: it starts, kills and
 * times nothing itself. The caller reports what happened to the process, passes outgoing messages
 * through route(), and takes the time limit of the current state from deadline(). If that limit
 * passes, overdue() marks the state, and ended() finally turns state, mark and kept messages into
 * one result and resets them.
 */
#include "shell/host_life.h"

#include <algorithm>
#include <utility>

namespace tirvel {

void HostLife::started() {
    state_ = State::starting;
    overdue_ = false;
    kept_.clear();
    wanted_ = false;
}

bool HostLife::ready() {
    if (state_ != State::starting || overdue_) return false;
    state_ = State::running;
    return true;
}

void HostLife::stopping() {
    if (state_ == State::starting || state_ == State::running) state_ = State::stopping;
}

HostLife::Messages HostLife::route(Messages messages, bool needs_host) {
    switch (state_) {
        case State::starting:
        case State::running:
            return messages;
        case State::stopping:
            wanted_ = wanted_ || needs_host;
            if (!wanted_) return {};
            for (auto& m : messages) kept_.push_back(std::move(m));
            return {};
        case State::none:
            break;
    }
    return {};
}

std::optional<std::chrono::milliseconds> HostLife::deadline() const {
    if (overdue_) return std::nullopt;
    if (state_ == State::starting) return deadlines_.ready;
    if (state_ == State::stopping) return deadlines_.end;
    return std::nullopt;
}

HostLife::Overdue HostLife::overdue() {
    // Answers only once: the mark it leaves silences deadline() and makes ready() refuse a late
    // host, until started() or ended() clears it.
    if (overdue_) return Overdue::nothing;
    Overdue out = state_ == State::starting   ? Overdue::not_ready
                  : state_ == State::stopping ? Overdue::not_ended
                                              : Overdue::nothing;
    overdue_ = out != Overdue::nothing;
    return out;
}

HostLife::Ended HostLife::ended() {
    Ended out;
    // Read before the reset below, since each answer depends on the state and flags that the reset
    // wipes.
    out.asked = state_ == State::stopping;
    out.was_ready = state_ == State::running;
    out.overdue = overdue_;
    out.restart = out.asked && wanted_;
    if (out.restart) out.handover = std::exchange(kept_, {});
    state_ = State::none;
    overdue_ = false;
    kept_.clear();
    wanted_ = false;
    return out;
}

std::chrono::milliseconds HostLife::restart_delay(int quick_ends, bool was_ready) {
    constexpr int kQuickEndsAllowed = 3;
    constexpr auto kMaxDelay = std::chrono::seconds(60);
    if (quick_ends == 0 || (was_ready && quick_ends <= kQuickEndsAllowed)) return std::chrono::milliseconds(0);
    // Doubles with each quick end: 1 gives 2 s, 4 gives 16 s, and 6 would give 64 s but is cut to
    // 60. Capping the exponent also keeps the shift in range for large counts.
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1 << std::min(quick_ends, 6)), kMaxDelay);
}

}  // namespace tirvel
