/*
 * Decides on which monitors a glow's windows open and which part of each they cover, in physical
 * pixels. plan_windows() is the centre: it reads the two monitor settings, gets monitors from the
 * shell through list_all() or target_monitor(), in "extend" mode cuts the style down with
 * outer_edges(), and takes each window's place from glow_area(). physical_monitor() and
 * logical_window_rect() convert between the toolkit's units and those physical rectangles. A
 * monitor is recognised by the text of monitor_key(), and nothing is kept between calls.
 */
#include "overlay/monitors.h"

#include <algorithm>
#include <cmath>

#include "db/settings.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/text.h"

namespace tirvel {

namespace {

using logging::Level;
constexpr std::string_view kMonitorsTarget = "tirvel_lib::overlay::monitors";
constexpr std::string_view kOverlayTarget = "tirvel_lib::overlay";

// The "+" is a fixed separator and not a sign, so a monitor left of the origin reads
// "@1920x1080+-1920,0".
std::string geometry(const Monitor& m) {
    return "@" + std::to_string(m.width) + "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "," +
           std::to_string(m.y);
}

bool has_name(const Monitor& m) {
    return m.name && !m.name->empty();
}

// A setting's value when it is a JSON string; database and decoding trouble count as missing.
std::optional<std::string> string_setting(db::Pool& pool, std::string_view key) {
    auto c = pool.acquire();
    if (!c) return std::nullopt;
    auto value = db::read_setting(**c, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Keeps an unset value (None) apart from an empty one (Some("")) in the log; a quote or backslash
// inside gets a backslash before it.
std::string debug_notation(const std::optional<std::string>& v) {
    if (!v) return "None";
    std::string out = "Some(\"";
    for (char c : *v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\")";
}

std::vector<std::string> parse_edges(const std::string& text) {
    // With exceptions switched off, unreadable text yields a discarded value, which is no array
    // and so ends as an empty list.
    Json parsed = Json::parse(text, nullptr, false);
    std::vector<std::string> edges;
    if (!parsed.is_array()) return edges;
    for (const auto& e : parsed) {
        // One element that is not a string voids the whole list: ["top", 3] gives no edges, not
        // just "top".
        if (!e.is_string()) return {};
        edges.push_back(e.get<std::string>());
    }
    return edges;
}

bool overlaps(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start, std::int64_t b_length) {
    // The comparison is strict, so stretches that only meet do not overlap: 0..1080 and 1080..2160
    // give 1080 < 1080, false. Monitors that share just a corner therefore do not count as
    // touching.
    return std::max(a_start, b_start) < std::min(a_start + a_length, b_start + b_length);
}

}  // namespace

Monitor physical_monitor(const ToolkitScreen& s) {
    // A 1536x864 screen at scale 1.25 becomes 1920x1080. A negative product is raised to 0 before
    // the cast, which would otherwise wrap it to a huge unsigned size.
    auto scaled = [&](int v) { return static_cast<std::uint32_t>(std::max(0L, std::lround(v * s.scale))); };
    return Monitor{s.name, s.x, s.y, scaled(s.width), scaled(s.height), s.scale};
}

Monitor glow_area(const GlowStyle& style, const Monitor& monitor) {
    // How far beyond its strip the blur of the dissolve effect reaches, in CSS pixels.
    constexpr std::int64_t kBlurReachPx = 16;
    const std::string& effect = style.completion_effect;
    bool within_band = style.name_position == "off" && (effect == "none" || effect == "slide" || effect == "dissolve");
    std::vector<std::string> edges = parse_edges(style.edges);
    // No edges, or two and more, need the whole monitor, because a single band covers one edge
    // only.
    if (!within_band || edges.size() != 1) return monitor;
    double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
    // Uses the clamped size, as overlay_query() does for the page, so the window is as deep as the
    // glow drawn in it. A clamped size of 20 at scale 1.5 gives (20 + 16) * 1.5 = 54 physical
    // pixels.
    auto depth = static_cast<std::uint32_t>(
        std::lround(static_cast<double>(clamped_for_rendering(style).size_px + kBlurReachPx) * scale));
    Monitor area = monitor;
    const std::string& edge = edges.front();
    bool across = edge == "top" || edge == "bottom";
    // An unknown edge name or a band as deep as the monitor falls back to the whole monitor. This
    // also keeps the unsigned subtractions below from wrapping.
    if ((!across && edge != "left" && edge != "right") || depth >= (across ? monitor.height : monitor.width))
        return monitor;
    if (across) {
        area.height = depth;
        // The band hangs from the far side: 54 pixels deep on a 1080 high monitor at y 0, it
        // starts at 1026.
        if (edge == "bottom") area.y += static_cast<std::int32_t>(monitor.height - depth);
    } else {
        area.width = depth;
        if (edge == "right") area.x += static_cast<std::int32_t>(monitor.width - depth);
    }
    return area;
}

LogicalRect logical_window_rect(const Monitor& area, const Monitor& screen) {
    // A scale of zero or less counts as 1, since the sizes and offsets are divided by it.
    double scale = screen.scale_factor > 0 ? screen.scale_factor : 1.0;
    // Only the offset within the screen is divided, never the origin itself. On a screen at 1920,0
    // with scale 1.5, an area at 1920,1026 of 1920x54 becomes 1920,684 of 1280x36.
    auto logical = [&](double v) { return static_cast<int>(std::lround(v / scale)); };
    return LogicalRect{screen.x + logical(area.x - screen.x), screen.y + logical(area.y - screen.y),
                       logical(area.width), logical(area.height)};
}

// Size and position are part of the key, which tells two monitors of the same name apart. It also
// means that a monitor that is moved or changes resolution gets a new key, and a stored
// "monitor_target" no longer matches it.
std::string monitor_key(const Monitor& m) {
    return (has_name(m) ? *m.name : "monitor") + geometry(m);
}

std::string display_form(const Monitor& m) {
    return (has_name(m) ? *m.name : "<unnamed>") + geometry(m) + " (scale " + fixed_decimals(m.scale_factor, 2) + ")";
}

Result<std::vector<Monitor>> list_all(Shell& shell) {
    if (!shell.has_window()) return fail("no webview window to query monitors from");
    auto monitors = shell.available_monitors();
    if (!monitors) return fail("available_monitors failed: " + monitors.error().what());
    std::string forms;
    for (const auto& m : *monitors) forms += (forms.empty() ? "" : ", ") + display_form(m);
    // Logged before the check for an empty list, so that "0 entries" shows up in the log as well.
    logging::log(kMonitorsTarget, Level::info, "monitors::list_all: available_monitors returned ", monitors->size(),
                 " entries: [", forms, "]");
    if (monitors->empty()) return fail("no monitors available");
    return monitors;
}

Result<Monitor> primary(Shell& shell) {
    if (!shell.has_window()) {
        logging::log(kMonitorsTarget, Level::info, "monitors::primary: no webview window available to query");
        return fail("no monitors available");
    }
    auto found = shell.primary_monitor();
    // Three outcomes are told apart: a monitor, a successful answer without one, and an error. The
    // last two differ only in what is logged; both go on to the list of available monitors.
    if (found && *found) {
        logging::log(kMonitorsTarget, Level::info, "monitors::primary: primary_monitor -> ", display_form(**found));
        return **found;
    }
    if (found) {
        logging::log(kMonitorsTarget, Level::info, "monitors::primary: primary_monitor returned None, falling back");
    } else {
        logging::log(kMonitorsTarget, Level::info, "monitors::primary: primary_monitor failed (", found.error().what(),
                     "), falling back");
    }
    auto all = shell.available_monitors();
    if (!all) {
        logging::log(kMonitorsTarget, Level::info,
                     "monitors::primary: available_monitors fallback failed: ", all.error().what());
        return fail("no monitors available");
    }
    logging::log(kMonitorsTarget, Level::info, "monitors::primary: available_monitors fallback returned ", all->size(),
                 " entries");
    if (all->empty()) return fail("no monitors available");
    return all->front();
}

Result<Monitor> target_monitor(Shell& shell, const std::optional<std::string>& target) {
    if (target) {
        // A failed listing is not reported from here: like a key that matches nothing, it leads on
        // to primary().
        if (auto all = list_all(shell)) {
            for (const auto& m : *all) {
                if (monitor_key(m) == *target) return m;
            }
        }
    }
    return primary(shell);
}

// For each requested edge, looks for a monitor whose opposite side lies exactly on it. With two
// 1920x1080 monitors at 0,0 and 1920,0, the left one loses "right" (1920 == 0 + 1920, and the
// heights overlap) and keeps the others. A gap of one pixel leaves the edge an outer one. The
// result keeps the requested order.
std::vector<std::string> outer_edges(const Monitor& r, const std::vector<Monitor>& all,
                                     const std::vector<std::string>& requested) {
    std::string key = monitor_key(r);
    // Sums are taken in 32-bit signed arithmetic, as the window system's coordinates are.
    auto sum = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(a + b));
    };
    std::int64_t rx = r.x, ry = r.y, rw = static_cast<std::int32_t>(r.width), rh = static_cast<std::int32_t>(r.height);
    std::vector<std::string> kept;
    for (const auto& edge : requested) {
        bool touched = false;
        for (const auto& o : all) {
            // `all` contains the monitor itself, found by its key; an entry with the same name and
            // geometry is passed over with it.
            if (monitor_key(o) == key) continue;
            std::int64_t ox = o.x, oy = o.y, ow = static_cast<std::int32_t>(o.width),
                         oh = static_cast<std::int32_t>(o.height);
            if (edge == "top") {
                touched = sum(oy, oh) == ry && overlaps(rx, rw, ox, ow);
            } else if (edge == "bottom") {
                touched = oy == sum(ry, rh) && overlaps(rx, rw, ox, ow);
            } else if (edge == "left") {
                touched = sum(ox, ow) == rx && overlaps(ry, rh, oy, oh);
            } else if (edge == "right") {
                touched = ox == sum(rx, rw) && overlaps(ry, rh, oy, oh);
            }
            if (touched) break;
        }
        // An edge name that none of the branches knows is never touched and so stays in the list.
        if (!touched) kept.push_back(edge);
    }
    return kept;
}

Result<std::vector<WindowPlan>> plan_windows(Shell& shell, db::Pool& pool, const GlowStyle& style) {
    // A missing setting means "single", and so does any value other than "extend" and "duplicate",
    // through the last branch below.
    std::string mode = string_setting(pool, "monitor_mode").value_or("single");
    std::optional<std::string> target = string_setting(pool, "monitor_target");

    std::vector<WindowPlan> plans;
    if (mode == "extend" || mode == "duplicate") {
        auto all = list_all(shell);
        if (!all) return std::unexpected(all.error());
        std::vector<std::string> edges = mode == "extend" ? parse_edges(style.edges) : std::vector<std::string>{};
        for (std::size_t i = 0; i < all->size(); ++i) {
            GlowStyle copy = style;
            if (mode == "extend") {
                auto outer = outer_edges((*all)[i], *all, edges);
                // A monitor enclosed on all requested sides gets no window. The key keeps the
                // index in the full list, so "m2" can follow "m0", and the plan list may be empty
                // without this being an error.
                if (outer.empty()) continue;
                copy.edges = json_text(Json(outer));
            }
            // Takes the cut-down copy, not `style`: a glow on four edges may have one left here
            // and then needs only a band. It has to come before the copy is moved into the plan.
            Monitor area = glow_area(copy, (*all)[i]);
            plans.push_back({std::move(copy), "m" + std::to_string(i), (*all)[i], area});
        }
    } else {
        auto monitor = target_monitor(shell, target);
        if (!monitor) return std::unexpected(monitor.error());
        plans.push_back({style, "m0", *monitor, glow_area(style, *monitor)});
    }
    logging::log(kOverlayTarget, Level::info, "overlay: plan_windows mode=", mode, " target=", debug_notation(target),
                 " -> ", plans.size(), " window(s)");
    return plans;
}

Result<Json> list_monitors(Shell& shell) {
    auto all = list_all(shell);
    if (!all) return std::unexpected(all.error());
    auto main = primary(shell);
    // Without a primary monitor the list is still returned; the empty optional equals no key, so
    // no entry is marked as primary.
    std::optional<std::string> primary_key;
    if (main) primary_key = monitor_key(*main);

    Json out = Json::array();
    for (const auto& m : *all) {
        std::string key = monitor_key(m);
        Json info = Json::object();
        info["id"] = key;
        info["name"] = has_name(m) ? *m.name : key;
        info["x"] = m.x;
        info["y"] = m.y;
        info["width"] = m.width;
        info["height"] = m.height;
        info["scale_factor"] = m.scale_factor;
        info["is_primary"] = primary_key == key;
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace tirvel
