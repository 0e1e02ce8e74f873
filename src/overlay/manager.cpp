/*
 * Puts glows on screen for due firings, ends them, and keeps the firings table in step.
 * spawn_for_firing() either holds a firing until the desktop is free or plans, builds, records and
 * shows its windows; the host then reports back through window_shown(), which starts the
 * notification and the timeout. A dismissal or timeout first takes the entry out of active_, then
 * end_glow() fades the windows and writes the ending. Previews run apart from this and are ordered
 * by a generation counter. Active, held and preview state have a mutex each, and shell and
 * database calls are made outside those locks.
 */
#include "overlay/manager.h"

#include <algorithm>

#include "db/settings.h"
#include "overlay/query.h"
#include "overlay/stats.h"
#include "support/log.h"

namespace tirvel {

namespace {

using logging::Level;
constexpr std::string_view kTarget = "tirvel_lib::overlay";

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Records how a firing's glow ended.
Status write_dismissal(db::Connection& c, std::int64_t firing_id, std::string_view method, const std::string& at) {
    // Overwrites an earlier ending without asking; an id that matches no row changes nothing and
    // is not an error.
    return c.execute("UPDATE firings SET dismissed_at = ?1, dismissal_method = ?2 WHERE id = ?3", at, method,
                     firing_id);
}

// What a glow brings besides its windows: the reminder's own choice, unless the "quiet_until" setting (an RFC 3339
// instant, set from the tray) is still ahead.
struct GlowExtras {
    bool sound = false;
    bool notification = false;
    bool quietened = false;  // the reminder asked for one, and the quiet switch took it away
};

GlowExtras glow_extras(db::Pool& pool, const ReminderRow& reminder, UtcTime now) {
    GlowExtras asked{reminder.play_sound, reminder.send_notification};
    // Nothing was asked for, so there is nothing to silence and the database is left alone.
    if (!asked.sound && !asked.notification) return asked;
    auto c = pool.acquire();
    auto quiet = c ? db::read_setting(**c, "quiet_until") : Result<Json>(fail("no connection"));
    if (quiet && quiet->is_string()) {
        // The quiet time applies strictly before the instant. A missing, unreadable or past
        // setting, or a failed connection, leaves the reminder's own choice in force.
        if (auto until = parse_rfc3339(quiet->get<std::string>()); until && now < *until) return {false, false, true};
    }
    return asked;
}

}  // namespace

// How long the windows must stay open for the completion effect. A name not listed, "none" among
// them, gives 0, which leaves the fade-out alone to decide in fade_and_close().
std::int64_t effect_duration_ms(std::string_view effect) {
    if (effect == "flash" || effect == "ripple") return 400;
    if (effect == "slide") return 600;
    if (effect == "dissolve") return 700;
    if (effect == "sparkle") return 1700;
    return 0;
}

Result<std::vector<std::string>> OverlayManager::build_windows(const std::vector<WindowPlan>& plans,
                                                               const std::string& prefix, const std::string& name,
                                                               OverlayKind kind, bool sound) {
    // The time in the label tells apart two showings of one firing: after an undo, new windows can
    // be built while the old ones are still fading. Firing 42 gets labels such as
    // "overlay-42-1700000000000-" followed by the plan's key.
    auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(deps_.clock->utc_now().time_since_epoch()).count();
    std::vector<std::string> labels;
    for (const auto& plan : plans) {
        std::string label = prefix + "-" + std::to_string(stamp) + "-" + plan.key;
        // Only the first window's page is given the sound, so a glow spread over several windows
        // plays it once.
        bool first = labels.empty();
        auto built =
            deps_.shell.create_overlay_window(label, overlay_url(plan.style, name, sound && first), plan.area, kind);
        if (!built) {
            // Windows built so far are closed: they were never shown and nothing refers to them.
            for (const auto& l : labels) deps_.shell.close_window(l);
            return std::unexpected(std::move(built.error())
                                       .context("building window " + label)
                                       .context(std::string(kind == OverlayKind::preview ? "building preview window "
                                                                                         : "building overlay window ") +
                                                label));
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

void OverlayManager::show_windows(const std::vector<std::string>& labels) {
    // A failure to show is not reported. Such a glow stays in active_ with an empty shown_at,
    // where a later firing of its reminder can replace it.
    for (const auto& label : labels) (void)deps_.shell.show_window(label);
}

// Best effort: callers have already settled the firing's fate, so a failed write is logged and not
// passed on. No statistics are recorded for a glow nobody saw.
void OverlayManager::close_unseen(std::int64_t firing_id, std::string_view method) {
    auto c = deps_.pool->acquire();
    auto closed = c ? write_dismissal(**c, firing_id, method, format_rfc3339(deps_.clock->utc_now()))
                    : Status(std::unexpected(c.error()));
    if (!closed) {
        logging::log(kTarget, Level::warn, "overlay: closing unseen firing ", firing_id, " as ", method,
                     " failed: ", closed.error().what());
    }
}

Status OverlayManager::spawn_for_firing(std::int64_t firing_id, std::int64_t reminder_id) {
    // Holding counts as success: the row stays open and recheck_held() comes back here with it.
    if (auto reason = hold_reason()) {
        hold(firing_id, reminder_id, *reason);
        return {};
    }
    auto shown = show_firing(firing_id, reminder_id);
    if (shown) return shown;
    // Nobody saw this firing: it is closed as "failed" at once, so that it neither looks open nor counts as done.
    close_unseen(firing_id, kFailedFiring);
    return shown;
}

Status OverlayManager::prepare(std::int64_t reminder_id) {
    // A glow that will be held when it falls due would only start the web engine for nothing.
    if (auto reason = hold_reason()) {
        logging::log(kTarget, Level::debug, "overlay: not preparing reminder ", reminder_id, " (", *reason, ")");
        return {};
    }
    auto loaded = load_reminder_with_style(*deps_.pool, reminder_id);
    if (!loaded) return std::unexpected(loaded.error());
    auto& [reminder, stored] = *loaded;
    GlowStyle style = as_drawn(stored);
    auto plans = plan_windows(deps_.shell, *deps_.pool, style);
    if (!plans) return std::unexpected(plans.error());
    // With the sound as it would be now: a quiet switch turned on or off meanwhile makes the glow build anew.
    bool sound = glow_extras(*deps_.pool, reminder, deps_.clock->utc_now()).sound;
    // These URLs are put together as in build_windows(), with the drawn style, the name, and the
    // sound for the first window alone; a difference would leave the prepared window without a
    // match.
    for (const auto& plan : *plans) {
        bool first = &plan == &plans->front();
        if (auto r =
                deps_.shell.prepare_overlay_window(overlay_url(plan.style, reminder.name, sound && first), plan.area);
            !r) {
            return r;
        }
    }
    return {};
}

Status OverlayManager::show_firing(std::int64_t firing_id, std::int64_t reminder_id) {
    auto loaded = load_reminder_with_style(*deps_.pool, reminder_id);
    if (!loaded) return std::unexpected(loaded.error());
    auto& [reminder, stored] = *loaded;
    GlowStyle style = as_drawn(stored);

    auto plans = plan_windows(deps_.shell, *deps_.pool, style);
    if (!plans) return std::unexpected(plans.error());
    // Without a window no host would ever report this firing as shown, so it would have neither a
    // timeout nor an end; the error lets spawn_for_firing() close it.
    if (plans->empty()) return fail("no overlay windows planned for firing " + std::to_string(firing_id));

    GlowExtras extras = glow_extras(*deps_.pool, reminder, deps_.clock->utc_now());
    if (extras.quietened) {
        logging::log(kTarget, Level::info, "overlay: quiet: firing ", firing_id,
                     " glows without sound or notification");
    }
    auto labels =
        build_windows(*plans, "overlay-" + std::to_string(firing_id), reminder.name, OverlayKind::glow, extras.sound);
    if (!labels) return std::unexpected(labels.error());
    // An older firing of the reminder that no host has shown yet (one that could not start) is replaced by this one,
    // as a held one is: the glows never seen would otherwise all come at once when a host starts.
    std::vector<std::pair<std::int64_t, ActiveOverlay>> replaced;
    {
        // Recorded before its windows are shown, so that the host's word that they are on screen finds it.
        std::lock_guard lock(active_mutex_);
        // Takes out entries of the same reminder that have another firing id and have not been
        // shown. A glow already on screen stays beside the new one. erase() returns the next
        // position, so the loop steps forward only when nothing was removed.
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->first != firing_id && it->second.reminder_id == reminder_id && it->second.shown_at.empty()) {
                replaced.emplace_back(it->first, std::move(it->second));
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
        // `showing` numbers each recording of a glow, even of the same firing, so that timed_out()
        // can tell an old timer from the current one.
        active_[firing_id] = ActiveOverlay{.labels = *labels,
                                           .shown_at = {},
                                           .completion_effect = style.completion_effect,
                                           .reminder_id = reminder_id,
                                           .fade_out_ms = style.fade_out_ms,
                                           .notify = extras.notification,
                                           .name = reminder.name,
                                           .timeout_seconds = reminder.timeout_seconds,
                                           .showing = ++last_showing_};
    }
    // Done after the lock is released, from entries already out of active_, so no dismissal can
    // end them a second time.
    for (const auto& [old_id, old] : replaced) {
        for (const auto& label : old.labels) deps_.shell.close_window(label);
        close_unseen(old_id, kSupersededFiring);
        logging::log(kTarget, Level::info, "overlay: firing ", old_id, " of reminder ", reminder_id,
                     " was never shown; replaced by firing ", firing_id);
    }
    logging::log(kTarget, Level::info, "overlay: spawned [", join(*labels), "] for reminder ", reminder_id);
    show_windows(*labels);
    return {};
}

std::shared_ptr<OverlayManager> OverlayManager::create(Deps deps) {
    auto manager = std::make_shared<OverlayManager>(std::move(deps));
    // A weak pointer, so that the shell does not keep the manager alive and a late report after
    // its end is dropped. It needs the finished shared_ptr, as do the weak_from_this() calls
    // below, which is why managers are made through here.
    manager->deps_.shell.set_shown_listener([weak = std::weak_ptr(manager)](const std::string& label) {
        if (auto self = weak.lock()) self->window_shown(label);
    });
    return manager;
}

// Called with the label of a window the host has put on screen. The first window of a glow to be
// reported marks the whole glow as shown.
void OverlayManager::window_shown(const std::string& label) {
    std::int64_t firing_id = 0;
    ActiveOverlay glow;
    std::string now = format_rfc3339(deps_.clock->utc_now());
    {
        std::lock_guard lock(active_mutex_);
        auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& entry) {
            return std::find(entry.second.labels.begin(), entry.second.labels.end(), label) !=
                   entry.second.labels.end();
        });
        // Ends here for the glow's further windows, for previews, and for glows already dismissed,
        // so notification and timer start once per showing.
        if (it == active_.end() || !it->second.shown_at.empty()) return;
        it->second.shown_at = now;
        firing_id = it->first;
        // A copy, because a dismissal may erase the entry as soon as the lock is gone.
        glow = it->second;
    }
    {
        auto c = deps_.pool->acquire();
        // The condition keeps the time of the first showing when a firing is undone and shown
        // again.
        auto marked =
            c ? (*c)->execute("UPDATE firings SET shown_at = ?1 WHERE id = ?2 AND shown_at IS NULL", now, firing_id)
              : Status(std::unexpected(c.error()));
        if (!marked)
            logging::log(kTarget, Level::warn, "overlay: recording firing ", firing_id,
                         " as shown failed: ", marked.error().what());
    }
    if (glow.notify) deps_.shell.notify(firing_id, glow.name);
    // No timeout, or a negative one, means the glow stays until it is dismissed. A stored
    // 10,000,000 seconds is cut to 86,400.
    if (glow.timeout_seconds && *glow.timeout_seconds >= 0) {
        // A row stored before timeouts were bounded may hold any number; the timer's deadline must not overflow.
        auto timeout = std::chrono::seconds(std::min(*glow.timeout_seconds, limits::kTimeoutMaxSeconds));
        // The timer is not cancelled on dismissal; the showing number it carries makes it harmless
        // when it fires late.
        deps_.timers.after(timeout, [weak = weak_from_this(), firing_id, showing = glow.showing] {
            if (auto self = weak.lock()) self->timed_out(firing_id, showing);
        });
    }
    logging::log(kTarget, Level::info, "overlay: firing ", firing_id, " is on screen");
    changed();
}

// With an id, ends that glow; without one, the last entry of active_. Nothing to dismiss is a
// success with an empty result.
Result<std::optional<DismissedFiring>> OverlayManager::dismiss(std::optional<std::int64_t> firing_id,
                                                               std::string_view method) {
    std::int64_t id;
    ActiveOverlay entry;
    {
        std::lock_guard lock(active_mutex_);
        auto it = firing_id ? active_.find(*firing_id) : (active_.empty() ? active_.end() : std::prev(active_.end()));
        if (it == active_.end()) return std::nullopt;
        id = it->first;
        entry = std::move(it->second);
        // Removed under the lock, so that of a dismissal and a timeout arriving together only one
        // gets to end the glow.
        active_.erase(it);
    }
    return end_glow(id, std::move(entry), method);
}

void OverlayManager::timed_out(std::int64_t firing_id, std::uint64_t showing) {
    ActiveOverlay entry;
    {
        std::lock_guard lock(active_mutex_);
        auto it = active_.find(firing_id);
        // Firing 7 is recorded as showing 3, dismissed, undone and recorded as showing 4: the
        // first timer still carries 3 and is ignored, and the new showing gets its full time.
        if (it == active_.end() || it->second.showing != showing) return;  // dismissed, or undone and shown anew
        entry = std::move(it->second);
        active_.erase(it);
    }
    auto r = end_glow(firing_id, std::move(entry), "timeout");
    if (!r) logging::log(kTarget, Level::warn, "overlay timeout dismiss failed: ", r.error().what());
}

// Expects an entry already taken out of active_. A glow that was never on screen causes no
// changed() call, since glowing() did not list it.
Result<std::optional<DismissedFiring>> OverlayManager::end_glow(std::int64_t id, ActiveOverlay entry,
                                                                std::string_view method) {
    if (!entry.shown_at.empty()) changed();
    // The windows go first, so a database failure below is returned as an error but does not leave
    // the glow on screen.
    fade_and_close(entry.labels, entry.completion_effect, entry.fade_out_ms, id);
    if (entry.notify && !entry.shown_at.empty()) deps_.shell.withdraw_notification(id);  // it went out

    UtcTime now = deps_.clock->utc_now();
    std::string dismissed_at = format_rfc3339(now);
    auto connection = deps_.pool->acquire();
    if (!connection) return std::unexpected(connection.error());
    auto& c = **connection;
    // The ending and its statistics are written in one transaction, so that neither is kept
    // without the other.
    auto tx = db::Transaction::begin(c);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = write_dismissal(c, id, method, dismissed_at); !r) {
        return std::unexpected(r.error());
    }
    // A snooze ends the glow but is not counted as a dismissal. For the others shown_at may still
    // be empty, when no host had shown the windows.
    if (method != kSnoozedFiring) {
        if (auto r = record_dismissal(c, time_to_dismiss_ms(entry.shown_at, dismissed_at), now); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());

    Json payload = Json::object();
    payload["firing_id"] = id;
    payload["method"] = method;
    // Sent after the commit, so that a page which reads the firing again on this event finds it
    // closed.
    deps_.shell.emit_all("overlay:dismissed", payload);
    logging::log(kTarget, Level::info, "overlay: dismissed firing ", id, " (reminder ", entry.reminder_id, ") via ",
                 method);
    return DismissedFiring{id, entry.reminder_id};
}

// Tells the pages to play their ending, then closes the windows once it has had time to run. The
// event may fail to reach a page; its window is closed all the same.
void OverlayManager::fade_and_close(const std::vector<std::string>& labels, std::string_view completion_effect,
                                    std::int64_t fade_out_ms, std::int64_t firing_id) {
    Json payload = Json::object();
    payload["firing_id"] = firing_id;
    for (const auto& label : labels) (void)deps_.shell.emit_to(label, "overlay:dismiss-begin", payload);

    // The longer of the two: a fade of 250 ms with "sparkle" waits 1700 ms, with "none" 250 ms.
    // The result cannot be negative, as the effect gives at least 0.
    auto wait = std::max(fade_out_ms, effect_duration_ms(completion_effect));
    // Holds its own copy of the labels, since the caller's vector is gone when the timer fires,
    // and refers to the shell rather than the manager; the shell must therefore outlive the timer.
    auto close_all = [&shell = deps_.shell, labels] {
        for (const auto& label : labels) shell.close_window(label);
    };
    if (wait > 0) {
        deps_.timers.after(std::chrono::milliseconds(wait), close_all);
    } else {
        close_all();
    }
}

// Reopens the firing's row and sends it through the ordinary path again. If showing it then fails,
// spawn_for_firing() closes the row once more as failed.
Status OverlayManager::undo_firing(std::int64_t firing_id) {
    std::int64_t reminder_id;
    {
        auto connection = deps_.pool->acquire();
        if (!connection) return std::unexpected(connection.error());
        // Read inside the write transaction: a read still open when the write begins fails at once whenever
        // another connection wrote in between.
        auto tx = db::Transaction::begin(**connection);
        if (!tx) return std::unexpected(tx.error());
        {
            // The inner scope ends this statement before the update and the commit. An unknown
            // firing is an error and nothing is written.
            auto stmt = (*connection)->prepare("SELECT reminder_id FROM firings WHERE id = ?1");
            if (!stmt) return std::unexpected(stmt.error());
            auto row = stmt->bind(1, firing_id).step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return fail("firing " + std::to_string(firing_id) + " not found");
            reminder_id = stmt->int64(0);
        }
        // shown_at is left as it was, so the row keeps the time it was first seen.
        auto update = (*connection)
                          ->execute(
                              "UPDATE firings SET dismissed_at = NULL, dismissal_method = NULL, undone_at = ?1 "
                              "WHERE id = ?2",
                              format_rfc3339(deps_.clock->utc_now()), firing_id);
        if (!update) return update;
        if (auto r = tx->commit(); !r) return r;
    }
    // Runs after the commit and with the connection out of scope, because this path acquires
    // connections itself. The desktop is checked anew, so an undone firing may be held instead of
    // shown.
    return spawn_for_firing(firing_id, reminder_id);
}

namespace {

// A "hold_while_…" setting: on unless it is stored as false.
bool holds(db::Pool& pool, std::string_view key) {
    auto c = pool.acquire();
    // In doubt the glow is held: without a connection, with no stored value, or with one that is
    // not a boolean, the answer is true.
    if (!c) return true;
    auto value = db::read_setting(**c, key);
    return !(value && value->is_boolean() && !value->get<bool>());
}

// The "away_minutes" setting, or its default when it is not stored or out of range.
std::chrono::minutes away_after(db::Pool& pool) {
    auto c = pool.acquire();
    auto value = c ? db::read_setting(**c, "away_minutes") : Result<Json>(fail("no connection"));
    // The type is tested before the range, as a comparison means little for a value that is not a
    // number. A stored 0 falls back to the default; 1 is the lowest value accepted.
    if (value && value->is_number_integer() && *value >= 1 && *value <= kAwayMinutesMax) {
        return std::chrono::minutes(value->get<std::int64_t>());
    }
    return std::chrono::minutes(kAwayMinutesDefault);
}

// The desktop's state is polled while firings are held, so a released glow can appear up to about
// two seconds late.
constexpr std::chrono::seconds kHeldRecheck{2};

}  // namespace

// The first matching reason is the one reported: a locked screen that is also idle says "screen
// locked". A setting is read only once its condition holds, so a free desktop costs no database
// access.
std::optional<std::string> OverlayManager::hold_reason() const {
    auto desktop = deps_.shell.desktop_state();
    if (desktop.locked && holds(*deps_.pool, "hold_while_locked")) return "screen locked";
    if (desktop.fullscreen && holds(*deps_.pool, "hold_while_fullscreen")) return "full-screen window";
    if (desktop.do_not_disturb && holds(*deps_.pool, "hold_while_do_not_disturb")) return "Do Not Disturb";
    // Without a known idle time the user counts as present. Reaching the limit exactly is already
    // "away".
    if (desktop.idle && holds(*deps_.pool, "hold_while_away") && *desktop.idle >= away_after(*deps_.pool)) {
        return "away";
    }
    return std::nullopt;
}

// Keeps one firing per reminder, the one passed last. With firing 10 held for reminder 3, holding
// 12 leaves 12 in the map and closes 10 as superseded.
void OverlayManager::hold(std::int64_t firing_id, std::int64_t reminder_id, const std::string& reason) {
    std::optional<std::int64_t> replaced;
    bool arm = false;
    {
        std::lock_guard lock(held_mutex_);
        auto [it, added] = held_.try_emplace(reminder_id, firing_id);
        if (!added) replaced = std::exchange(it->second, firing_id);
        // Only the call that turns the flag on starts the timer; further holds rely on the check
        // already under way.
        arm = !std::exchange(held_check_armed_, true);
        held_reason_ = reason;
    }
    logging::log(kTarget, Level::info, "overlay: holding firing ", firing_id, " of reminder ", reminder_id, " (",
                 reason, ")");
    if (replaced) {
        // Only the latest firing of a reminder is shown when the hold ends; the older one ends unseen, uncounted.
        close_unseen(*replaced, kSupersededFiring);
    }
    changed();
    if (arm) arm_held_check();
}

// A one-shot timer; recheck_held() arms the next one for as long as a reason remains.
void OverlayManager::arm_held_check() {
    deps_.timers.after(kHeldRecheck, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->recheck_held();
    });
}

// Acts at the next recheck: pausing keeps held firings where they are, but hold_reason() does not
// consult it for a new one.
void OverlayManager::set_paused(bool paused) {
    std::lock_guard lock(held_mutex_);
    paused_ = paused;
}

// Writes the ending of the glows on screen without fading windows or recording statistics.
Status OverlayManager::close_on_quit() {
    std::vector<std::int64_t> on_screen;
    {
        std::lock_guard lock(active_mutex_);
        // Glows not yet shown are skipped: their rows stay open, and hold_left_open() picks them
        // up at the next start.
        for (const auto& [id, entry] : active_) {
            if (!entry.shown_at.empty()) on_screen.push_back(id);
        }
    }
    if (on_screen.empty()) return {};
    auto c = deps_.pool->acquire();
    if (!c) return std::unexpected(c.error());
    // One transaction and one time for the lot: either every glow on screen is closed or none is.
    auto tx = db::Transaction::begin(**c);
    if (!tx) return std::unexpected(tx.error());
    const std::string now = format_rfc3339(deps_.clock->utc_now());
    for (std::int64_t id : on_screen) {
        if (auto r = write_dismissal(**c, id, kQuitFiring, now); !r) return std::unexpected(r.error());
    }
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    logging::log(kTarget, Level::info, "overlay: quit with ", on_screen.size(), " glow(s) on screen; closed");
    return {};
}

// Picks up the firings whose rows are still open from an earlier run and passes them through the
// holding path, so that each reminder brings back one glow at most.
Status OverlayManager::hold_left_open() {
    std::vector<std::pair<std::int64_t, std::int64_t>> unshown;  // firing, reminder; oldest first
    {
        auto c = deps_.pool->acquire();
        if (!c) return std::unexpected(c.error());
        // Ascending ids matter: hold() keeps the firing it was given last, which is then the
        // newest. Open rows 10 and 12 of one reminder end with 12 held and 10 superseded.
        auto stmt = (*c)->prepare("SELECT id, reminder_id FROM firings WHERE dismissed_at IS NULL ORDER BY id");
        if (!stmt) return std::unexpected(stmt.error());
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            unshown.emplace_back(stmt->int64(0), stmt->int64(1));
        }
    }
    for (const auto& [firing_id, reminder_id] : unshown) hold(firing_id, reminder_id, "waiting since the last run");
    // Looks at once instead of waiting for the timer; on a free desktop the glows appear right
    // away.
    if (!unshown.empty()) recheck_held();
    return {};
}

// Either keeps holding and looks again later, or releases everything held in one go.
void OverlayManager::recheck_held() {
    // Asked before the lock is taken, since it calls the shell and the database.
    auto reason = hold_reason();
    std::map<std::int64_t, std::int64_t> released;
    bool reason_changed = false;
    {
        std::lock_guard lock(held_mutex_);
        if (held_.empty()) {  // released meanwhile (a start-up's own check)
            held_check_armed_ = false;
            return;
        }
        // Pause counts only when the desktop gives no reason of its own.
        if (!reason && paused_) reason = "paused";
        if (reason) {
            // exchange() returns the old text, so a change from "away" to "paused" is announced
            // once and an unchanged reason stays quiet.
            reason_changed = std::exchange(held_reason_, *reason) != *reason;
        } else {
            // The map is moved out as a whole because the loop below runs unlocked:
            // spawn_for_firing() may hold a firing again and would then need this mutex. With the
            // flag lowered, such a hold arms a new check.
            released = std::exchange(held_, {});
            held_reason_.clear();
            held_check_armed_ = false;
        }
    }
    if (reason) {
        if (reason_changed) changed();
        arm_held_check();
        return;
    }
    changed();
    for (const auto& [reminder_id, firing_id] : released) {
        logging::log(kTarget, Level::info, "overlay: showing held firing ", firing_id);
        // One failure is logged and the remaining firings are still shown.
        if (auto r = spawn_for_firing(firing_id, reminder_id); !r) {
            logging::log(kTarget, Level::warn, "overlay: showing held firing ", firing_id,
                         " failed: ", r.error().what());
        }
    }
}

// The style with motion reduced where that is wanted. It works on a copy and runs before planning,
// so pages and closing times are based on the same values.
GlowStyle OverlayManager::as_drawn(GlowStyle style) const {
    // Stays empty when the setting is missing or not a boolean; then the desktop's own preference
    // decides. A stored false wins over a desktop that asks for less motion.
    std::optional<bool> chosen;
    if (auto c = deps_.pool->acquire()) {
        if (auto value = db::read_setting(**c, "reduce_motion"); value && value->is_boolean())
            chosen = value->get<bool>();
    }
    if (!chosen.value_or(deps_.shell.reduces_motion())) return style;
    style.pulse = 0;
    style.completion_effect = "none";
    // Shortens but never lengthens: 250 ms becomes 100, 40 stays 40.
    style.fade_in_ms = std::min<std::int64_t>(style.fade_in_ms, 100);
    style.fade_out_ms = std::min<std::int64_t>(style.fade_out_ms, 100);
    return style;
}

// Replaces the current preview once the new one is ready. If planning or building fails, the
// current preview stays on screen.
Status OverlayManager::spawn_preview(const GlowStyle& requested, const std::string& name, const std::string& tag) {
    GlowStyle style = as_drawn(requested);
    std::uint64_t generation;
    {
        std::lock_guard lock(preview_mutex_);
        // Taken before the slow planning and building, so that whatever starts or stops a preview
        // meanwhile raises the number past this one.
        generation = ++preview_generation_;
    }
    auto plans = plan_windows(deps_.shell, *deps_.pool, style);
    if (!plans) return std::unexpected(plans.error());
    if (plans->empty()) return fail("no overlay windows planned for preview (" + tag + ")");

    auto labels = build_windows(*plans, "overlay-preview-" + tag, name, OverlayKind::preview);
    if (!labels) return std::unexpected(labels.error());

    // Windows are built hidden; they are shown only if no stop or newer preview came meanwhile, and are recorded
    // first, so that a stop arriving while they are shown closes them too.
    std::optional<PreviewWindows> previous;
    bool superseded = false;
    {
        std::lock_guard lock(preview_mutex_);
        // Say this preview is 5 and another starts as 6 during the build: 5 finds 6 here and gives
        // way, whichever finishes first.
        superseded = generation != preview_generation_;
        if (!superseded) {
            previous = std::exchange(preview_, PreviewWindows{*labels, style.completion_effect, style.fade_out_ms});
        }
    }
    // The windows were never visible, so they are closed without a fade. Giving way is not an
    // error.
    if (superseded) {
        for (const auto& label : *labels) deps_.shell.close_window(label);
        logging::log(kTarget, Level::debug, "overlay: preview for ", tag, " superseded before it was shown");
        return {};
    }
    // The old preview fades while the new one appears. A preview has no firing, hence the 0.
    if (previous) fade_and_close(previous->labels, previous->completion_effect, previous->fade_out_ms, 0);
    show_windows(*labels);
    auto n = labels->size();
    logging::log(kTarget, Level::info, "overlay: preview spawned for ", tag, " (", n, " window", n == 1 ? "" : "s",
                 ")");
    return {};
}

// Also stops a preview that is not on screen yet, and does no harm when there is none.
void OverlayManager::stop_preview() {
    std::optional<PreviewWindows> previous;
    {
        std::lock_guard lock(preview_mutex_);
        ++preview_generation_;  // a preview still being built will not be shown
        previous = std::exchange(preview_, std::nullopt);
    }
    if (previous) fade_and_close(previous->labels, previous->completion_effect, previous->fade_out_ms, 0);
}

// Returns a copy, so the caller keeps nothing that a dismissal could erase under it.
std::optional<ActiveOverlay> OverlayManager::active(std::int64_t firing_id) const {
    std::lock_guard lock(active_mutex_);
    auto it = active_.find(firing_id);
    if (it == active_.end()) return std::nullopt;
    return it->second;
}

// Lists the glows a host has reported as shown; those recorded but still waiting are left out.
std::vector<OverlayManager::Glowing> OverlayManager::glowing() const {
    std::vector<Glowing> out;
    std::lock_guard lock(active_mutex_);
    for (const auto& [id, glow] : active_) {
        if (!glow.shown_at.empty()) out.push_back({id, glow.name});
    }
    return out;
}

// The count and the reason are read under one lock, so they belong together; with nothing held
// both are empty.
OverlayManager::Held OverlayManager::held() const {
    std::lock_guard lock(held_mutex_);
    return held_.empty() ? Held{} : Held{held_.size(), held_reason_};
}

// Broader than glowing(): a glow counts from the moment it is recorded, even before a host has
// shown it.
bool OverlayManager::on_screen() const {
    {
        std::lock_guard lock(active_mutex_);
        if (!active_.empty()) return true;
    }
    // Taken after the first lock is released; the two are not held together, so there is no
    // locking order to respect.
    std::lock_guard lock(preview_mutex_);
    return preview_.has_value();
}

std::optional<PreviewWindows> OverlayManager::preview() const {
    std::lock_guard lock(preview_mutex_);
    return preview_;
}

}  // namespace tirvel
