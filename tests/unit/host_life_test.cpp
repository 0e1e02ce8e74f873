#include "shell/host_life.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

using State = HostLife::State;
using Messages = HostLife::Messages;

Json op(const char* name) {
    return Json{{"op", name}};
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
