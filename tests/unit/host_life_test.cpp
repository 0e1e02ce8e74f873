#include "shell/host_life.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

using State = HostLife::State;
using Messages = HostLife::Messages;

Json op(const char* name) {
    return Json{{"op", name}};
}

std::string text_of(const Json& m) {
    return m.at("op").get<std::string>();
}

TEST(HostLife, MessagesGoToAStartingOrRunningHostAndNowhereWhenNoneRuns) {
    HostLife life;
    EXPECT_EQ(life.route({op("create")}, true), Messages{});  // none: the next host gets the ledger's replay
    EXPECT_FALSE(life.exists());
    life.started();
    EXPECT_EQ(life.state(), State::starting);
    EXPECT_EQ(life.route({op("create")}, true), Messages{op("create")});
    life.ready();
    EXPECT_EQ(life.state(), State::running);
    EXPECT_EQ(life.route({op("event")}, false), Messages{op("event")});
}

TEST(HostLife, AWindowWantedWhileTheHostStopsStartsTheNextOneWithExactlyWhatTheOldOneMissed) {
    HostLife life;
    life.started();
    life.ready();
    life.stopping();
    EXPECT_EQ(life.state(), State::stopping);
    EXPECT_TRUE(life.exists());
    // An event alone needs no host: dropped, no page is left to hear it.
    EXPECT_EQ(life.route({op("event")}, false), Messages{});
    // A window does: kept, and so is everything after it, in order.
    EXPECT_EQ(life.route({op("prepare")}, true), Messages{});
    EXPECT_EQ(life.route({op("reply")}, false), Messages{});
    EXPECT_EQ(life.route({op("settings")}, true), Messages{});

    auto ended = life.ended();
    EXPECT_TRUE(ended.asked);
    EXPECT_TRUE(ended.restart);
    EXPECT_EQ(ended.handover, (Messages{op("prepare"), op("reply"), op("settings")}));
    EXPECT_EQ(life.state(), State::none);

    // The next host starts clean: nothing kept from before.
    life.started();
    life.stopping();
    auto quiet = life.ended();
    EXPECT_TRUE(quiet.asked);
    EXPECT_FALSE(quiet.restart);
    EXPECT_EQ(quiet.handover, Messages{});
}

TEST(HostLife, AnEndThatWasNotAskedForIsACrashWhateverState) {
    struct Case {
        const char* name;
        bool ready;
    };
    for (const Case& c : {Case{"while starting", false}, Case{"while running", true}}) {
        SCOPED_TRACE(c.name);
        HostLife life;
        life.started();
        if (c.ready) life.ready();
        auto ended = life.ended();
        EXPECT_FALSE(ended.asked);
        EXPECT_FALSE(ended.restart);
        EXPECT_EQ(ended.was_ready, c.ready);
        EXPECT_EQ(life.state(), State::none);
    }
    // Stopping or becoming ready means nothing when no host runs.
    HostLife life;
    life.stopping();
    life.ready();
    EXPECT_EQ(life.state(), State::none);
}

// A host has a deadline to say it is ready and, once let go, to end; past it, it is killed and its end met as the
// state it was in says: one never ready as a crash (replaced, backing off), one let go as asked (what it missed goes to
// the next host, whether asked for before the deadline or between the kill and the end).
TEST(HostLife, AHostPastItsDeadlineIsKilledAndItsEndMetAsItsStateSays) {
    using std::chrono::milliseconds;
    using Overdue = HostLife::Overdue;
    const HostDeadlines deadlines{milliseconds(7000), milliseconds(3000)};
    struct Case {
        const char* name;
        bool ready;
        bool stop;
        Messages before_deadline;  // asked for while it stops, before the deadline
        Messages after_deadline;   // asked for once it is being killed
        std::optional<milliseconds> deadline;
        Overdue overdue;
        bool asked;
        bool restart;
        Messages handover;
    };
    const Case cases[] = {
        {"never ready", false, false, {}, {}, milliseconds(7000), Overdue::not_ready, false, false, {}},
        {"running: no deadline", true, false, {}, {}, std::nullopt, Overdue::nothing, false, false, {}},
        {"let go, nothing wanted", true, true, {}, {}, milliseconds(3000), Overdue::not_ended, true, false, {}},
        {"let go before it was ready", false, true, {}, {}, milliseconds(3000), Overdue::not_ended, true, false, {}},
        {"let go, a window asked for while it stopped",
         true,
         true,
         {op("create"), op("show")},
         {},
         milliseconds(3000),
         Overdue::not_ended,
         true,
         true,
         {op("create"), op("show")}},
        {"let go, a window asked for while it was killed",
         true,
         true,
         {op("event")},
         {op("settings")},
         milliseconds(3000),
         Overdue::not_ended,
         true,
         true,
         {op("settings")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostLife life(deadlines);
        EXPECT_EQ(life.deadline(), std::nullopt);  // no host
        life.started();
        if (c.ready) {
            EXPECT_TRUE(life.ready());
        }
        if (c.stop) life.stopping();
        State state = life.state();
        EXPECT_EQ(life.deadline(), c.deadline);
        for (const Json& m : c.before_deadline) EXPECT_EQ(life.route({m}, text_of(m) != "event"), Messages{});

        EXPECT_EQ(life.overdue(), c.overdue);
        EXPECT_EQ(life.state(), state);  // the kill is under way: the end decides
        EXPECT_EQ(life.deadline(), std::nullopt);
        EXPECT_EQ(life.overdue(), Overdue::nothing);  // killed once
        if (c.overdue == Overdue::not_ready) {
            EXPECT_FALSE(life.ready());  // a late "ready" from a host being killed counts for nothing
            EXPECT_EQ(life.state(), State::starting);
        }
        for (const Json& m : c.after_deadline) EXPECT_EQ(life.route({m}, true), Messages{});

        auto ended = life.ended();
        EXPECT_EQ(ended.overdue, c.overdue != Overdue::nothing);
        EXPECT_EQ(ended.asked, c.asked);
        EXPECT_EQ(ended.was_ready, c.ready && !c.stop);
        EXPECT_EQ(ended.restart, c.restart);
        EXPECT_EQ(ended.handover, c.handover);
        EXPECT_EQ(life.state(), State::none);

        // The next host has its own deadline from its start.
        life.started();
        EXPECT_EQ(life.deadline(), milliseconds(7000));
        EXPECT_FALSE(life.ended().overdue);
    }
}

// A host that crashed after it was ready is replaced at once (its glows come back); backing off is for a host that
// keeps failing: one never ready, or one ending soon after its start more than three times in a row.
TEST(HostLife, OnlyAHostThatKeepsFailingIsReplacedAfterAWait) {
    using std::chrono::milliseconds;
    struct Case {
        int quick_ends;
        bool was_ready;
        milliseconds delay;
    };
    const Case cases[] = {
        {0, true, milliseconds(0)},       {0, false, milliseconds(0)},     {1, true, milliseconds(0)},
        {3, true, milliseconds(0)},       {4, true, milliseconds(16000)},  {1, false, milliseconds(2000)},
        {2, false, milliseconds(4000)},   {5, false, milliseconds(32000)}, {6, false, milliseconds(60000)},
        {40, false, milliseconds(60000)}, {40, true, milliseconds(60000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostLife::restart_delay(c.quick_ends, c.was_ready), c.delay)
            << c.quick_ends << " quick end(s), ready: " << c.was_ready;
    }
}

}  // namespace
}  // namespace tirvel
