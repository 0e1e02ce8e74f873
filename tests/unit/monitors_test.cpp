/*
 * Checks the way from the screens a shell reports to the overlay windows planned on them. Reported
 * sizes are turned into physical pixels, extend mode drops edges lying on a seam between monitors,
 * and a window shrinks to the band its style draws. The geometry is tested on literal monitors.
 * The planning tests instead take the monitor list from a fake shell and the mode and target from
 * settings in a temporary database, both of which must be in place before plan_windows runs. The
 * closing tests cover the fallbacks and errors when the shell has no primary monitor, no monitors
 * or no window.
 */
#include "overlay/monitors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "db/settings.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tirvel {
namespace {

using ::testing::ElementsAre;
using Edges = std::vector<std::string>;

// The scale is fixed at 1.0, so physical and logical sizes agree. Screens made with the default
// name differ by position alone, which is still enough to give them different keys.
Monitor screen(std::int32_t x, std::int32_t y, std::uint32_t w = 1920, std::uint32_t h = 1080,
               std::optional<std::string> name = "DP") {
    return Monitor{std::move(name), x, y, w, h, 1.0};
}

TEST(Monitors, KeyAndDisplayForm) {
    EXPECT_EQ(monitor_key(Monitor{"DP-1", 0, 0, 2560, 1440, 1.5}), "DP-1@2560x1440+0,0");
    // The plus sign is a fixed separator, so a negative x follows it as "+-1920". A missing name
    // and an empty one both become "monitor".
    EXPECT_EQ(monitor_key(Monitor{std::nullopt, -1920, -200, 1920, 1080, 1.0}), "monitor@1920x1080+-1920,-200");
    EXPECT_EQ(monitor_key(Monitor{"", 5, 6, 7, 8, 1.0}), "monitor@7x8+5,6");
    // The display form adds the scale with two decimals, which the key leaves out. A change of
    // scale alone therefore does not change a monitor's key.
    EXPECT_EQ(display_form(Monitor{"DP-1", 0, 0, 2560, 1440, 1.5}), "DP-1@2560x1440+0,0 (scale 1.50)");
    EXPECT_EQ(display_form(Monitor{std::nullopt, 1, 2, 3, 4, 1.0}), "<unnamed>@3x4+1,2 (scale 1.00)");
}

TEST(Monitors, ScaledScreensAwayFromTheOriginKeepTheirPhysicalOriginAndSeams) {
    // As Qt reports them: origins in physical pixels, sizes in logical ones.
    const ToolkitScreen reported[] = {
        {"A", 0, 0, 1920, 1080, 1.0},      // 1920x1080 at 100 %
        {"B", 1920, 0, 1920, 1080, 1.5},   // 2880x1620 at 150 %, right of A
        {"C", 4800, 0, 1280, 720, 2.0},    // 2560x1440 at 200 %, right of B
        {"D", -3840, 0, 1920, 1080, 2.0},  // 3840x2160 at 200 %, left of A
    };
    std::vector<Monitor> all;
    // Only the size is multiplied by the scale; the origin is physical already. B becomes 1920 ×
    // 1.5 = 2880 wide and ends at 1920 + 2880 = 4800, exactly where C starts. Scaling the origin
    // too would open gaps and hide the seams.
    for (const auto& r : reported) all.push_back(physical_monitor(r));
    EXPECT_EQ(all[1], (Monitor{"B", 1920, 0, 2880, 1620, 1.5}));
    EXPECT_EQ(all[2], (Monitor{"C", 4800, 0, 2560, 1440, 2.0}));
    EXPECT_EQ(all[3], (Monitor{"D", -3840, 0, 3840, 2160, 2.0}));

    // In "extend" mode the seams between them are recognised: no glow along B's left or right edge.
    const Edges every = {"top", "right", "bottom", "left"};
    EXPECT_EQ(outer_edges(all[1], all, every), (Edges{"top", "bottom"}));
    EXPECT_EQ(outer_edges(all[2], all, every), (Edges{"top", "right", "bottom"}));
    // A touches D at x = 0, since -3840 + 3840 = 0, and B at x = 1920, so it loses both sides.
    EXPECT_EQ(outer_edges(all[0], all, every), (Edges{"top", "bottom"}));

    // A window covering a whole scaled screen is asked for at the screen's origin with its logical size; one inside
    // it is placed from the origin in logical pixels.
    EXPECT_EQ(logical_window_rect(all[1], all[1]), (LogicalRect{1920, 0, 1920, 1080}));
    EXPECT_EQ(logical_window_rect(all[3], all[3]), (LogicalRect{-3840, 0, 1920, 1080}));
    // The offset inside the screen is divided by the scale, but the screen's origin is not: 1920 +
    // 300 / 1.5 = 2120 and 150 / 1.5 = 100. The size 600 by 300 becomes 400 by 200.
    EXPECT_EQ(logical_window_rect(Monitor{"B", 1920 + 300, 150, 600, 300, 1.5}, all[1]),
              (LogicalRect{2120, 100, 400, 200}));
    EXPECT_EQ(logical_window_rect(all[0], all[0]), (LogicalRect{0, 0, 1920, 1080}));
}

// One call of outer_edges: the monitor asked about, the full list including itself, and the edges
// before and after filtering. The description is printed when the case fails.
struct EdgeCase {
    std::string what;
    Monitor monitor;
    std::vector<Monitor> all;
    Edges requested;
    Edges expected;
};

TEST(Monitors, OuterEdgesDropOnlySeamsOfPositiveLength) {
    Monitor left = screen(0, 0, 1920, 1080, "A"), right = screen(1920, 0, 1920, 1080, "B");
    // The lower screen spans y 500 to 1580 beside A's 0 to 1080, so they share 580 pixels of
    // border. The one above ends at y = 0, where A begins.
    Monitor lower = screen(1920, 500, 1920, 1080, "B"), above = screen(0, -1080, 1920, 1080, "C");
    // Starts at A's bottom right corner, so the two share a point but no length of border, and
    // both of A's edges stay.
    Monitor corner = screen(1920, 1080, 1920, 1080, "D");
    const EdgeCase cases[] = {
        {"first of two side by side", left, {left, right}, {"top", "left", "right"}, {"top", "left"}},
        {"second of two side by side", right, {left, right}, {"top", "left", "right"}, {"top", "right"}},
        {"second placed lower still shares the seam",
         lower,
         {left, lower},
         {"top", "left", "bottom"},
         {"top", "bottom"}},
        {"first beside a lower second", left, {left, lower}, {"right", "top"}, {"top"}},
        {"primary under a stacked display", left, {left, above}, {"top", "bottom"}, {"bottom"}},
        {"display stacked above", above, {left, above}, {"top", "bottom"}, {"top"}},
        {"meeting only at a corner", left, {left, corner}, {"right", "bottom"}, {"right", "bottom"}},
        {"duplicates and unknown names stay",
         left,
         {left, right},
         {"top", "top", "middle", "right"},
         {"top", "top", "middle"}},
        {"same key is not another monitor", left, {left, left}, {"right", "left"}, {"right", "left"}},
    };
    // The order of the request is kept, and repeated or unknown names pass through unless they
    // name a seam. A monitor is told apart from its neighbours by key, so a list holding it twice
    // creates no seam.
    for (const auto& c : cases) EXPECT_EQ(outer_edges(c.monitor, c.all, c.requested), c.expected) << c.what;
}

// Each test starts with a new database and a new fake shell, so the mode and target are unset
// until the test writes them.
class Planning : public ::testing::Test {
  protected:
    void SetUp() override { pool_ = db::open_database(dir_.path()).value(); }

    // Stores the value as JSON in the same database that plan() hands to plan_windows, so a change
    // takes effect at the next plan() call.
    void set(std::string_view key, const Json& value) {
        auto c = pool_->acquire().value();
        ASSERT_TRUE(db::write_setting(*c, key, value));
    }

    // Reduces each plan to a pair: the window key followed by the monitor's key, and the edges
    // that window is to draw as JSON text. Planning itself must succeed, even when it yields no
    // window.
    std::vector<std::pair<std::string, std::string>> plan(std::string edges) {
        GlowStyle style;
        style.edges = std::move(edges);
        auto plans = plan_windows(shell_, *pool_, style);
        EXPECT_TRUE(plans) << plans.error().what();
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : *plans) out.emplace_back(p.key + " " + monitor_key(p.monitor), p.style.edges);
        return out;
    }

    // Members are destroyed in reverse order, so the pool goes before the directory that holds its
    // database file.
    testing::TempDir dir_;
    std::shared_ptr<db::Pool> pool_;
    testing::FakeShell shell_;
};

using ::testing::Pair;

TEST_F(Planning, ExtendKeepsOuterEdgesAndSkipsMonitorsWithNone) {
    shell_.monitors = std::vector<Monitor>{screen(0, 0, 1920, 1080, "A"), screen(1920, 0, 1920, 1080, "B")};
    set("monitor_mode", "extend");
    EXPECT_THAT(plan(R"(["top","left","right"])"), ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["top","left"])"),
                                                               Pair("m1 B@1920x1080+1920,0", R"(["top","right"])")));
    // B's left edge is the seam with A, which leaves it nothing to draw, so it gets no window at
    // all.
    EXPECT_THAT(plan(R"(["left"])"), ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["left"])")));

    // Keys count every monitor, so they can have gaps.
    shell_.monitors = std::vector<Monitor>{screen(0, 0, 1920, 1080, "A"), screen(1920, 0, 1920, 1080, "B"),
                                           screen(3840, 0, 1920, 1080, "C")};
    // B lies between A and C and loses both requested edges. Its number m1 stays unused, and C is
    // still m2.
    EXPECT_THAT(plan(R"(["left","right"])"),
                ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["left"])"), Pair("m2 C@1920x1080+3840,0", R"(["right"])")));
    // Edges that are not valid JSON, or are JSON but not an array, give an empty plan and no
    // error.
    EXPECT_TRUE(plan("not json").empty());
    EXPECT_TRUE(plan(R"({"top": 1})").empty());
}

TEST_F(Planning, EachWindowCoversTheBandItsMonitorDraws) {
    shell_.monitors = std::vector<Monitor>{screen(0, 0, 1920, 1080, "A"), screen(1920, 0, 1920, 1080, "B")};
    set("monitor_mode", "extend");
    GlowStyle style;
    style.edges = R"(["top","right"])";  // A draws the top edge only, B the top and right edges
    auto plans = plan_windows(shell_, *pool_, style);
    ASSERT_TRUE(plans) << plans.error().what();
    ASSERT_EQ(plans->size(), 2U);
    // The band is 136 pixels high: the style's default 120 plus a margin of 16. B keeps two edges,
    // so its window covers the whole monitor.
    EXPECT_EQ((*plans)[0].area, screen(0, 0, 1920, 136, "A"));
    EXPECT_EQ((*plans)[1].area, (*plans)[1].monitor);
}

TEST_F(Planning, DuplicateGivesEveryMonitorTheWholeStyle) {
    shell_.monitors = std::vector<Monitor>{screen(0, 0), screen(1920, 0), screen(3840, 0)};
    set("monitor_mode", "duplicate");
    // Seams are not considered in this mode: the second and third monitors keep their left edge
    // although a neighbour touches it.
    EXPECT_THAT(plan(R"(["top","left"])"), ElementsAre(Pair("m0 DP@1920x1080+0,0", R"(["top","left"])"),
                                                       Pair("m1 DP@1920x1080+1920,0", R"(["top","left"])"),
                                                       Pair("m2 DP@1920x1080+3840,0", R"(["top","left"])")));
}

TEST_F(Planning, SingleUsesTheTargetOrFallsBackToThePrimary) {
    Monitor a = screen(0, 0, 1920, 1080, "A"), b = screen(1920, 0, 2560, 1440, "B");
    shell_.monitors = std::vector<Monitor>{a, b};
    shell_.primary = std::optional<Monitor>(a);
    // With no mode and no target stored, the plan is a single window on the primary monitor.
    EXPECT_THAT(plan(R"(["top"])"), ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["top"])")));
    set("monitor_target", "B@2560x1440+1920,0");
    // The window key is m0 although B is second in the list, because in this mode there is one
    // window and it does not count monitors.
    EXPECT_THAT(plan(R"(["top"])"), ElementsAre(Pair("m0 B@2560x1440+1920,0", R"(["top"])")));
    set("monitor_mode", "Extend");  // not a mode: single
    EXPECT_THAT(plan(R"(["top"])"), ElementsAre(Pair("m0 B@2560x1440+1920,0", R"(["top"])")));
    set("monitor_target", "B@1920x1080+1920,0");  // unplugged or resized
    // The target must match the full key. The name and position still fit B, but 1920x1080 is not
    // its size, so the primary monitor is used.
    EXPECT_THAT(plan(R"(["top"])"), ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["top"])")));
    set("monitor_target", nullptr);
    // A stored JSON null counts as no target, the same as a setting that was not written.
    EXPECT_THAT(plan(R"(["top"])"), ElementsAre(Pair("m0 A@1920x1080+0,0", R"(["top"])")));
}

TEST_F(Planning, LogsTheDecision) {
    testing::LogCapture log;
    set("monitor_target", "X@1x1+0,0");
    plan(R"(["top"])");
    // The target is logged as it was stored, even though no monitor matches it and the window goes
    // to the fallback. Contains allows for other messages at the same level.
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains("overlay: plan_windows mode=single target=Some(\"X@1x1+0,0\") -> 1 window(s)"));
}

// A glow's window covers the band it draws in, or its whole monitor when it draws more than one band.
TEST(Monitors, GlowAreaIsTheBandOfOneEdgeOrTheWholeMonitor) {
    // The expected value is the window's area in physical pixels. It equals the monitor itself
    // whenever one band along an edge would not hold everything drawn.
    struct Case {
        const char* what;
        std::string edges;
        std::int64_t size_px;
        std::string effect, name_position;
        Monitor monitor, expected;
    };
    Monitor plain = screen(0, 0, 1600, 900), scaled = screen(1920, 0, 3840, 2160);
    scaled.scale_factor = 2.0;
    Monitor scaled_right = scaled;
    // The band is 272 physical pixels deep and ends at the screen's right border, so it starts at
    // 1920 + 3840 - 272 = 5488.
    scaled_right.x += 3840 - 272;
    scaled_right.width = 272;  // (120 + 16) × 2
    // A band is size_px plus 16 deep. The bottom one starts at 900 - 136 = 764 and the right one
    // at 1600 - 66 = 1534. A size of 884 gives 900, the full height, so the whole monitor is used.
    // A size of -5 is raised to 1, which gives 17. A slide or dissolve effect stays within its
    // band; a flash, sparkles or a name do not.
    const Case cases[] = {
        {"top", R"(["top"])", 120, "none", "off", plain, screen(0, 0, 1600, 136)},
        {"bottom", R"(["bottom"])", 120, "none", "off", plain, screen(0, 764, 1600, 136)},
        {"left", R"(["left"])", 50, "slide", "off", plain, screen(0, 0, 66, 900)},
        {"right, dissolving", R"(["right"])", 50, "dissolve", "off", plain, screen(1534, 0, 66, 900)},
        {"scaled screen away from the origin", R"(["right"])", 120, "none", "off", scaled, scaled_right},
        {"two edges", R"(["top","left"])", 120, "none", "off", plain, plain},
        {"no edge", "[]", 120, "none", "off", plain, plain},
        {"not an edge", R"(["middle"])", 120, "none", "off", plain, plain},
        {"a name is drawn", R"(["top"])", 120, "none", "corner-tl", plain, plain},
        {"a flash in the middle", R"(["top"])", 120, "flash", "off", plain, plain},
        {"sparkles in the corners", R"(["top"])", 120, "sparkle", "off", plain, plain},
        {"deeper than the screen", R"(["top"])", 884, "none", "off", plain, plain},
        {"clamped to the drawn size", R"(["left"])", -5, "none", "off", plain, screen(0, 0, 17, 900)},
    };
    for (const Case& c : cases) {
        GlowStyle style;
        style.edges = c.edges;
        style.size_px = c.size_px;
        style.completion_effect = c.effect;
        style.name_position = c.name_position;
        EXPECT_EQ(glow_area(style, c.monitor), c.expected) << c.what;
    }
}

TEST(Monitors, PrimaryFallsBackToTheFirstListedMonitor) {
    testing::FakeShell shell;
    Monitor a = screen(0, 0, 100, 100, "A"), b = screen(100, 0, 100, 100, "B");
    // B is listed first although A is the primary, so the result tells whether the primary or the
    // fallback was used.
    shell.monitors = std::vector<Monitor>{b, a};

    shell.primary = std::optional<Monitor>(a);
    EXPECT_EQ(primary(shell).value(), a);
    // The shell answered without error but knows of no primary monitor. That leads to the same
    // fallback as the failed query below.
    shell.primary = std::optional<Monitor>();
    EXPECT_EQ(primary(shell).value(), b);
    shell.primary = std::unexpected(Error("no randr"));
    // Capturing begins here so that the list holds the messages of the failing query alone: the
    // reason first, then how many monitors the fallback found.
    testing::LogCapture log;
    EXPECT_EQ(primary(shell).value(), b);
    EXPECT_THAT(log.messages(logging::Level::info),
                ElementsAre("monitors::primary: primary_monitor failed (no randr), falling back",
                            "monitors::primary: available_monitors fallback returned 2 entries"));

    // The primary query still fails from above, so with an empty list nothing is left to fall back
    // on. Removing the window as well does not change the message, unlike in list_all.
    shell.monitors = std::vector<Monitor>{};
    EXPECT_EQ(primary(shell).error().what(), "no monitors available");
    shell.window_exists = false;
    EXPECT_EQ(primary(shell).error().what(), "no monitors available");
}

TEST(Monitors, ListAllReportsWhyItHasNothing) {
    testing::FakeShell shell;
    // An error from the shell is passed on with a prefix, while an empty list, which the shell
    // reports as success, is turned into an error of its own.
    shell.monitors = std::unexpected(Error("connection lost"));
    EXPECT_EQ(list_all(shell).error().what(), "available_monitors failed: connection lost");
    shell.monitors = std::vector<Monitor>{};
    EXPECT_EQ(list_all(shell).error().what(), "no monitors available");
    // The list is still empty here, so the message shows that a missing window is reported ahead
    // of missing monitors.
    shell.window_exists = false;
    EXPECT_EQ(list_all(shell).error().what(), "no webview window to query monitors from");
}

TEST(Monitors, ListMonitorsDescribesEachDisplayInOrder) {
    testing::FakeShell shell;
    shell.monitors =
        std::vector<Monitor>{Monitor{"DP-1", 0, 0, 1920, 1080, 1.0}, Monitor{std::nullopt, -1280, 0, 1280, 1024, 1.25}};
    shell.primary = std::optional<Monitor>(Monitor{"DP-1", 0, 0, 1920, 1080, 1.0});
    // The id is the monitor's key, and a monitor without a name uses that key as its name too. The
    // text is compared whole, so the order of the fields and the form of the numbers, such as 1.0,
    // count as well.
    EXPECT_EQ(
        list_monitors(shell).value().dump(),
        R"([{"id":"DP-1@1920x1080+0,0","name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale_factor":1.0,"is_primary":true},)"
        R"({"id":"monitor@1280x1024+-1280,0","name":"monitor@1280x1024+-1280,0","x":-1280,"y":0,"width":1280,"height":1024,"scale_factor":1.25,"is_primary":false}])");
    // The error from listing the monitors reaches the caller unchanged.
    shell.window_exists = false;
    EXPECT_EQ(list_monitors(shell).error().what(), "no webview window to query monitors from");
}

}  // namespace
}  // namespace tirvel
