/*
 * Tracks one host process as a small state machine: the caller reports start, readiness, stop and
 * end, and route() decides from the state whether messages go out, wait or are dropped. ended()
 * hands over what waited and resets everything for the next start.
 */
#include "shell/host_life.h"

#include <algorithm>
#include <utility>

namespace tirvel {

void HostLife::started() {
    state_ = State::starting;
    kept_.clear();
    wanted_ = false;
}

void HostLife::ready() {
    if (state_ == State::starting) state_ = State::running;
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
            // Once one batch has needed a host, later ones are kept too, in the order they came.
            if (!wanted_) return {};
            for (auto& m : messages) kept_.push_back(std::move(m));
            return {};
        case State::none:
            break;
    }
    return {};
}

HostLife::Ended HostLife::ended() {
    Ended out;
    out.asked = state_ == State::stopping;
    out.was_ready = state_ == State::running;
    out.restart = out.asked && wanted_;
    if (out.restart) out.handover = std::exchange(kept_, {});
    state_ = State::none;
    kept_.clear();
    wanted_ = false;
    return out;
}

std::chrono::milliseconds HostLife::restart_delay(int quick_ends, bool was_ready) {
    constexpr int kQuickEndsAllowed = 3;
    constexpr auto kMaxDelay = std::chrono::seconds(60);
    if (quick_ends == 0 || (was_ready && quick_ends <= kQuickEndsAllowed)) return std::chrono::milliseconds(0);
    // One quick end gives 2 s and five give 32; six or more shift to 64, cut to 60.
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(1 << std::min(quick_ends, 6)), kMaxDelay);
}

}  // namespace tirvel
