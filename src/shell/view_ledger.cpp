/*
 * Keeps the record of settings, overlay and prepared windows, and turns changes to it into JSON
 * messages for the host. Calls update the record and return the messages; nothing is sent here, so
 * the caller has to deliver them, in the order returned. Prepared windows live under their own
 * keys until a matching create takes one over. For a fresh host, replay() first trims the record
 * to what should survive, then builds the messages that recreate it.
 */
#include "shell/view_ledger.h"

#include <algorithm>

namespace tirvel {

namespace {

constexpr char kSettingsLabel[] = "settings";

Json message(std::string_view op) {
    Json m = Json::object();
    m["op"] = op;
    return m;
}

// The address without its "sound=1" parameter.
std::string without_sound(const std::string& url) {
    // Rebuilds the query from the parameters that stay: "/overlay/?id=7&sound=1" gives
    // "/overlay/?id=7". With nothing left the question mark goes too, so "/overlay/?sound=1" gives
    // "/overlay/".
    auto query = url.find('?');
    if (query == std::string::npos) return url;
    std::string kept;
    // The bound includes url.size() so that an empty last parameter is still visited; the step to
    // end + 1 then ends the loop.
    for (std::size_t at = query + 1; at <= url.size();) {
        auto end = std::min(url.find('&', at), url.size());
        std::string_view parameter(url.data() + at, end - at);
        if (parameter != "sound=1") kept += (kept.empty() ? "" : "&") + std::string(parameter);
        at = end + 1;
    }
    return url.substr(0, query + (kept.empty() ? 0 : 1)) + kept;
}

}  // namespace

Json rect_json(const WindowRect& r) {
    return Json::array({r.x, r.y, r.width, r.height});
}

Result<ViewLedger::Messages> ViewLedger::create_overlay(const std::string& label, const std::string& url,
                                                        const WindowRect& rect, OverlayKind kind) {
    // The settings label is refused even while no settings window exists, because emit_to() tells
    // the two kinds of window apart by label alone.
    if (label == kSettingsLabel || overlays_.count(label))
        return fail("a window labelled " + label + " exists already");
    overlays_[label] = Overlay{url, rect, kind, false};
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
        // Both address and place must match exactly. The host already has them from the prepare
        // message, so adopt carries just the key and the new label. Erasing the entry keeps
        // expire() from discarding a window now in use.
        if (it->second.url != url || it->second.rect != rect) continue;
        Json adopt = message("adopt");
        adopt["key"] = it->first;
        adopt["label"] = label;
        prepared_.erase(it);
        return Messages{std::move(adopt)};
    }
    Json create = message("create");
    create["label"] = label;
    create["url"] = url;
    create["rect"] = rect_json(rect);
    return Messages{std::move(create)};
}

Result<ViewLedger::Messages> ViewLedger::show(const std::string& label) {
    auto it = overlays_.find(label);
    if (it == overlays_.end()) return fail("no window labelled " + label);
    it->second.shown = true;
    Json m = message("show");
    m["label"] = label;
    return Messages{std::move(m)};
}

std::optional<ViewLedger::Messages> ViewLedger::close(const std::string& label) {
    if (overlays_.erase(label) == 0) return std::nullopt;
    Json m = message("close");
    m["label"] = label;
    return Messages{std::move(m)};
}

Result<ViewLedger::Messages> ViewLedger::emit_to(const std::string& label, std::string_view event,
                                                 const Json& payload) {
    auto overlay = overlays_.find(label);
    bool known = label == kSettingsLabel ? settings_ : overlay != overlays_.end();
    if (!known) return fail("no window labelled " + label);
    // From here on glow_count() leaves the window out and replay() drops it, though its label
    // stays taken until close().
    if (overlay != overlays_.end() && event == "overlay:dismiss-begin") overlay->second.ending = true;
    Json m = message("event");
    m["label"] = label;
    m["name"] = event;
    m["payload"] = payload;
    return Messages{std::move(m)};
}

ViewLedger::Messages ViewLedger::emit_all(std::string_view event, const Json& payload) const {
    Json m = message("event");
    m["label"] = nullptr;
    m["name"] = event;
    m["payload"] = payload;
    return {std::move(m)};
}

ViewLedger::Messages ViewLedger::settings(bool show) {
    settings_ = true;
    // Asking with `show` false never hides a window that is on screen; it only makes sure that one
    // exists.
    settings_shown_ = settings_shown_ || show;
    Json m = message("settings");
    m["show"] = show;
    m["seq"] = ++settings_seq_;
    return {std::move(m)};
}

ViewLedger::Messages ViewLedger::prepare(const std::string& url, const WindowRect& rect, Clock::time_point now) {
    // The counter is not reset, even by replay(), so a key is never used for two windows.
    std::string key = "prepared-" + std::to_string(++next_key_);
    prepared_[key] = Prepared{url, rect, now};
    Json m = message("prepare");
    m["key"] = key;
    m["url"] = url;
    m["rect"] = rect_json(rect);
    return {std::move(m)};
}

ViewLedger::Messages ViewLedger::expire(Clock::time_point now, Clock::duration lifetime) {
    Messages out;
    for (auto it = prepared_.begin(); it != prepared_.end();) {
        if (now - it->second.at < lifetime) {
            ++it;
            continue;
        }
        Json m = message("discard");
        m["key"] = it->first;
        out.push_back(std::move(m));
        it = prepared_.erase(it);
    }
    return out;
}

ViewLedger::Messages ViewLedger::discard_prepared() {
    // With a lifetime of zero, no age counts as too young, so every prepared window is discarded.
    return expire(Clock::time_point::max(), Clock::duration::zero());
}

std::size_t ViewLedger::glow_count() const {
    return std::count_if(overlays_.begin(), overlays_.end(), [](const auto& entry) {
        return entry.second.kind == OverlayKind::glow && !entry.second.ending;
    });
}

ViewLedger::Messages ViewLedger::replay() {
    prepared_.clear();
    // Saved before the flags are cleared, because settings(true) below sets them again and gives
    // the message a new number.
    bool settings_back = settings_shown_;
    settings_ = settings_shown_ = false;
    std::erase_if(overlays_,
                  [](const auto& entry) { return entry.second.kind == OverlayKind::preview || entry.second.ending; });
    Messages out = settings_back ? settings(true) : Messages{};
    for (auto& [label, overlay] : overlays_) {
        // The shortened address is stored, not just sent, so later replays stay silent as well. A
        // window not yet shown keeps its sound for its first showing.
        if (overlay.shown) overlay.url = without_sound(overlay.url);
        Json create = message("create");
        create["label"] = label;
        create["url"] = overlay.url;
        create["rect"] = rect_json(overlay.rect);
        out.push_back(std::move(create));
        if (overlay.shown) {
            Json show = message("show");
            show["label"] = label;
            out.push_back(std::move(show));
        }
    }
    return out;
}

}  // namespace tirvel
