/*
 * Gathers what is glowing, paused, quiet, held and snoozed into one NowState and passes it on as
 * JSON for the pages and as text for the tray. changed() posts a refresh() to the executor;
 * refresh() reads through read_now, compares the result with `last_` and publishes only a
 * difference, while current_json() runs the same refresh() on its caller's thread.
 * `refresh_mutex_` is taken before `mutex_`, and `mutex_` is released before the shell, the
 * listener or the tray callback is called.
 */
#include "app/now.h"

#include "commands/reminder_records.h"
#include "db/settings.h"

namespace tirvel {

std::string tray_presence(bool available, const std::string& current_desktop) {
    if (available) return "shown";
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "GNOME-Classic:GNOME").
    return current_desktop.find("GNOME") != std::string::npos ? "none_gnome" : "none";
}

Result<NowState> read_now(db::Pool& pool, const OverlayManager& overlay, UtcTime now) {
    NowState state;
    state.glowing = overlay.glowing();
    state.held = overlay.held();
    auto stored = load_stored_pause(pool);
    if (!stored) return std::unexpected(stored.error());
    bool expired = false;
    state.pause = read_pause_state(*stored, now, expired);
    auto c = pool.acquire();
    if (!c) return std::unexpected(c.error());
    auto quiet = db::read_setting(**c, "quiet_until");
    if (!quiet) return std::unexpected(quiet.error());
    if (quiet->is_string()) {
        // The end itself is no longer quiet: with 16:00:00 stored, a reading at exactly 16:00:00
        // leaves quiet_until unset. Text that does not parse counts as no quiet, not as an error.
        if (auto until = parse_rfc3339(quiet->get<std::string>()); until && now < *until) state.quiet_until = *until;
    }
    auto stmt = (*c)->prepare(
        "SELECT r.name, s.due_at FROM snoozes s JOIN reminders r ON r.id = s.reminder_id ORDER BY s.due_at, s.id");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // A snooze whose due time does not parse is left out; the others are still listed.
        if (auto due = parse_rfc3339(stmt->text(1))) state.snoozed.push_back({stmt->text(0), *due});
    }
    return state;
}

std::string holding_text(const OverlayManager::Held& held) {
    if (held.count == 0) return "";
    return "Holding " + std::to_string(held.count) + (held.count == 1 ? " reminder (" : " reminders (") + held.reason +
           ")";
}

Json now_json(const NowState& state, UtcTime now, const TimeZone& computer, const std::string& tray) {
    auto text = [&](UtcTime t) { return local_time_text(t, now, computer); };
    Json out = Json::object();
    out["glow"] = state.glowing.empty()
                      ? Json(nullptr)
                      : Json{{"firing_id", state.glowing.back().firing_id}, {"name", state.glowing.back().name}};
    out["glows"] = state.glowing.size();
    out["paused"] = state.pause.kind == PauseState::Kind::running      ? "no"
                    : state.pause.kind == PauseState::Kind::indefinite ? "until_resumed"
                                                                       : "until";
    // An indefinite pause has no end to show, so "until_resumed" goes with null here.
    out["paused_until"] = state.pause.kind == PauseState::Kind::until ? Json(text(state.pause.until)) : Json(nullptr);
    out["quiet_until"] = state.quiet_until ? Json(text(*state.quiet_until)) : Json(nullptr);
    out["held"] =
        state.held.count == 0 ? Json(nullptr) : Json{{"count", state.held.count}, {"reason", state.held.reason}};
    Json snoozed = Json::array();
    for (const auto& s : state.snoozed) snoozed.push_back(Json{{"name", s.name}, {"due", text(s.due)}});
    out["snoozed"] = std::move(snoozed);
    out["tray"] = tray;
    return out;
}

std::string now_tooltip(const NowState& state, UtcTime now, const TimeZone& computer) {
    auto text = [&](UtcTime t) { return local_time_text(t, now, computer); };
    std::string out = "Tirvel";
    auto add = [&](const std::string& part) { out += " — " + part; };
    if (!state.glowing.empty()) {
        // The size is unsigned, so the subtraction relies on the check for an empty list above.
        // With Tea glowing over one older glow, the part reads "“Tea” is glowing (and 1 more)".
        std::size_t others = state.glowing.size() - 1;
        add("“" + state.glowing.back().name + "” is glowing" +
            (others == 0 ? "" : " (and " + std::to_string(others) + " more)"));
    }
    if (state.pause.kind == PauseState::Kind::indefinite) add("paused until resumed");
    if (state.pause.kind == PauseState::Kind::until) add("paused until " + text(state.pause.until));
    if (state.quiet_until) add("quiet until " + text(*state.quiet_until));
    if (state.held.count > 0) add(holding_text(state.held));
    return out;
}

void NowBoard::set_listener(std::function<void(const NowState&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    last_.reset();  // the next reading is published whatever was before, so that the listener hears it
}

void NowBoard::set_tray_presence(std::function<std::string()> presence) {
    std::lock_guard lock(mutex_);
    tray_presence_ = std::move(presence);
}

void NowBoard::changed() {
    // exchange() returns the earlier value: of ten calls made before the task runs, the first
    // posts it and the other nine find true and leave.
    if (pending_.exchange(true)) return;
    // The task holds a weak pointer, so a queued reading does not keep the board alive.
    // weak_from_this() needs the board to be owned by a shared_ptr.
    deps_.executor.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->pending_ = false;  // a change from here on is read again
        (void)self->refresh();
    });
}

// Gives the state just read or, when the reading fails, the one published last, which is none
// before the first success or right after set_listener(). The listener and the tray callback run
// with `refresh_mutex_` held, so neither may call current_json(): that would lock the same
// std::mutex twice on one thread.
std::optional<NowState> NowBoard::refresh() {
    // One reading and publication at a time, in order; `mutex_` only for the moments that touch the members, since
    // the pages' event waits for the GUI thread, which may be setting the listener.
    std::lock_guard serial(refresh_mutex_);
    UtcTime now = deps_.clock->utc_now();
    auto state = read_now(*deps_.pool, *deps_.overlay, now);
    std::function<void(const NowState&)> listener;
    std::function<std::string()> presence;
    {
        std::lock_guard lock(mutex_);
        if (!state) return last_;  // the next change reads it again
        arm_expiry_locked(*state, now);
        if (last_ == *state) return last_;
        last_ = *state;
        listener = listener_;
        presence = tray_presence_;
    }
    deps_.shell.emit_all("now:changed", now_json(*state, now, computer_zone(), presence ? presence() : "shown"));
    if (listener) listener(*state);
    return std::move(*state);
}

// Call with `mutex_` held. `armed_for_` is the instant last armed, so repeated readings of one
// quiet start one timer. When the quiet is moved, the earlier timer stays and merely causes one
// more reading.
void NowBoard::arm_expiry_locked(const NowState& state, UtcTime now) {
    // Nothing else happens when a quiet ends: the board looks again at that instant.
    if (!state.quiet_until || armed_for_ == state.quiet_until) return;
    armed_for_ = state.quiet_until;
    // Rounded up: a timer firing a fraction of a millisecond early would still find the quiet on,
    // and `armed_for_` would then keep it from being armed again.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*state.quiet_until - now);
    deps_.timers.after(wait, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->changed();
    });
}

Json NowBoard::current_json() {
    // With a failed reading and nothing published before, the page gets the default state rather
    // than an error.
    NowState state = refresh().value_or(NowState{});
    std::function<std::string()> presence;
    {
        std::lock_guard lock(mutex_);
        presence = tray_presence_;
    }
    return now_json(state, deps_.clock->utc_now(), computer_zone(), presence ? presence() : "shown");
}

}  // namespace tirvel
