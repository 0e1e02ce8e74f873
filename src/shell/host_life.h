#pragma once

#include <chrono>
#include <optional>

#include "shell/view_ledger.h"

namespace tirvel {

// How long a view host may take to say it is ready after its start, and to end after it was asked to.
struct HostDeadlines {
    std::chrono::milliseconds ready{15'000};
    std::chrono::milliseconds end{5'000};
};

// The view host's life as the resident process sees it, and where each message for it goes:
//
//   none ──start──▶ starting ──ready──▶ running ──stop──▶ stopping ──ended──▶ none
//   starting, running ──ended (not asked: a crash)──▶ none
//   stopping ──a window──▶ stopping, the message kept: once the old host has ended a new one starts and is given
//                           exactly what the old one missed
//   starting ──not ready within its deadline──▶ overdue: killed; its end is a crash's (replaced, backing off)
//   stopping ──not ended within its deadline──▶ overdue: killed; its end is an asked one's (kept messages go to the
//                                               next host)
//
// A host that is being stopped cannot take messages (its input is closed), so nothing meant for a host is ever lost
// between the decision to stop it and its end.
class HostLife {
  public:
    enum class State { none, starting, running, stopping };
    using Messages = ViewLedger::Messages;

    explicit HostLife(HostDeadlines deadlines = {}) : deadlines_(deadlines) {}

    State state() const { return state_; }
    // Whether a host process exists (starting, running or stopping).
    bool exists() const { return state_ != State::none; }

    // A host process was started.
    void started();
    // The host said it is ready: whether that made it running (it was starting, and not overdue).
    bool ready();
    // Its input is being closed, which ends it. Nothing from none or stopping.
    void stopping();
    // Messages meant for the host: those to write now (starting or running). With none they are dropped (a new host
    // is given the ledger's replay instead). While stopping, messages that need a host (`needs_host`: windows) are
    // kept for the host that follows, and so is everything after them; events and replies alone are dropped, as
    // no page is left to hear them.
    Messages route(Messages messages, bool needs_host);

    // How long the host has to leave the state it is in (starting: to say it is ready; stopping: to end), counted
    // from its entry; none while running or when no host exists, or once the deadline has passed.
    std::optional<std::chrono::milliseconds> deadline() const;
    // What the deadline that passed (the client's timer) means: the host is to be killed, and its end is met as the
    // state it was in says (see `ended`). Nothing when the state has no deadline.
    enum class Overdue { nothing, not_ready, not_ended };
    Overdue overdue();

    // How the host's end was met.
    struct Ended {
        bool asked = false;      // it was stopping: not a crash
        bool was_ready = false;  // it had said it was ready (its windows could be shown)
        bool overdue = false;    // it was killed at its deadline
        // Asked, and messages came while it stopped: start a new host at once and give it these (not a replay).
        bool restart = false;
        Messages handover;
    };
    // The host process ended: back to none.
    Ended ended();

    // How long to wait before a crashed host is replaced, given how many hosts in a row ended soon after they started
    // (this one included) and whether this one was ready. A host that was ready is replaced at once, so that the
    // glows it showed come back; backing off (2, 4, 8 … 60 s) is for a host that keeps failing: one that ends before
    // it is ready, or ends soon after its start more than three times in a row.
    static std::chrono::milliseconds restart_delay(int quick_ends, bool was_ready);

  private:
    HostDeadlines deadlines_;
    State state_ = State::none;
    bool overdue_ = false;
    Messages kept_;  // while stopping
    bool wanted_ = false;
};

}  // namespace tirvel
