/*
 * Checks how a display platform is chosen for two callers, the resident and the view host, from
 * tables of session conditions. Each row is turned into a fake session whose X server probe is a
 * lambda, so no real display is needed. The probe records that it was called, which lets both
 * tests check the choice, its stated reason and whether the X server was consulted at all.
 */
#include "app/display_platform.h"

#include <gtest/gtest.h>

namespace tirvel {
namespace {

// How the X server answers in a case: it answers, it does not (none runs, DISPLAY unset), or it must not be asked.
enum class X { answers, silent, not_asked };

// The probe holds a reference to the caller's flag, so that flag must outlive the session. Nothing
// here clears it, so each case starts with a fresh false.
DisplaySession session_of(std::string qt_platform, bool wayland, X x, bool& asked) {
    return {std::move(qt_platform), wayland, [x, &asked] {
                // Set before the result is known, so a silent server still counts as asked.
                asked = true;
                return x == X::answers;
            }};
}

TEST(DisplayPlatform, ResidentRunsOnXWhereAnXServerAnswersAndNativelyOnWaylandWhereNone) {
    struct Case {
        std::string qt_platform;
        bool wayland;
        X x;
        std::string platform;
        bool native_wayland;
        std::string why;
    };
    // With no platform set, only the Wayland rows probe X: an answer gives "xcb", silence gives
    // "wayland" and native_wayland true. A preset platform skips the probe.
    const Case cases[] = {
        {"", false, X::not_asked, "xcb", false, "running on X11"},
        {"", true, X::answers, "xcb", false, "running on X11 through XWayland"},
        {"", true, X::silent, "wayland", true, "no XWayland: running natively on Wayland"},
        {"wayland", true, X::not_asked, "", true, "running on QT_QPA_PLATFORM=wayland, as set"},
        {"wayland-egl", false, X::not_asked, "", true, "running on QT_QPA_PLATFORM=wayland-egl, as set"},
        {"xcb", true, X::not_asked, "", false, "running on QT_QPA_PLATFORM=xcb, as set"},
        {"offscreen", true, X::not_asked, "", false, "running on QT_QPA_PLATFORM=offscreen, as set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bool asked = false;
        ResidentPlatform chosen = resident_platform(session_of(c.qt_platform, c.wayland, c.x, asked));
        EXPECT_EQ(chosen.platform, c.platform);
        EXPECT_EQ(chosen.native_wayland, c.native_wayland);
        EXPECT_EQ(chosen.why, c.why);
        // Fails both ways: on a needless probe and on a missing one.
        EXPECT_EQ(asked, c.x != X::not_asked);
    }
}

TEST(DisplayPlatform, ViewHostPutsGlowsOnTheLayerShellElseXWaylandElseOrdinaryWaylandWindows) {
    struct Case {
        std::string qt_platform;
        bool wayland;
        bool layer_shell;
        X x;
        std::string set;
        GlowWindows glows;
        std::string why_starts;
    };
    // The layer shell is decided before X: with it, "wayland;xcb" is chosen unprobed; without it,
    // an answering X server gives "xcb;wayland".
    const Case cases[] = {
        {"", false, false, X::not_asked, "", GlowWindows::x11, "X11"},
        {"", true, true, X::not_asked, "wayland;xcb", GlowWindows::layer_surfaces,
         "Wayland: the compositor offers a layer shell; glows are layer surfaces"},
        {"", true, false, X::answers, "xcb;wayland", GlowWindows::x11,
         "XWayland: the compositor offers no layer shell (as GNOME)"},
        {"", true, false, X::silent, "wayland", GlowWindows::wayland_windows,
         "Wayland: the compositor offers neither a layer shell nor XWayland; glows are ordinary windows"},
        {"wayland", true, true, X::not_asked, "", GlowWindows::layer_surfaces,
         "QT_QPA_PLATFORM=wayland, as set; glows are layer surfaces"},
        {"wayland", true, false, X::not_asked, "", GlowWindows::wayland_windows,
         "QT_QPA_PLATFORM=wayland, as set; the compositor offers no layer shell: glows are ordinary windows"},
        {"xcb", true, true, X::not_asked, "", GlowWindows::x11, "QT_QPA_PLATFORM=xcb, as set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why_starts);
        bool asked = false;
        ViewHostPlatform chosen = view_host_platform(session_of(c.qt_platform, c.wayland, c.x, asked), c.layer_shell);
        EXPECT_EQ(chosen.qt_platform, c.set);
        EXPECT_EQ(chosen.glows, c.glows);
        // Only the start of the reason is fixed; the full text is printed on failure.
        EXPECT_TRUE(chosen.why.starts_with(c.why_starts)) << chosen.why;
        EXPECT_EQ(asked, c.x != X::not_asked);
    }
}

}  // namespace
}  // namespace tirvel
