/*
 * Takes one line of JSON from the command line, carries out the request in the running program and
 * words the answer; the other end is here too, where an answer line is checked and the part to
 * print is picked. A line passes through answer_request_line to carry_out, which changes state
 * through scheduler signals, the database or the overlay, and comes back as a RemoteAnswer turned
 * to JSON. printed_answer reads the members that to_json writes, so the two must change together.
 * Times carries one reading of the clock and the request's zone through an answer.
 */
#include "cli/remote_control.h"

#include <array>
#include <cstdio>

#include "app/snooze.h"
#include "commands/reminder_records.h"
#include "overlay/dismiss_history.h"
#include "scheduler/engine.h"
#include "scheduler/time_zone.h"
#include "shortcuts/action_shortcut.h"
#include "support/json_text.h"
#include "support/log.h"

namespace tirvel {

namespace {

using Op = RemoteRequest::Op;
using std::chrono::floor;
using std::chrono::minutes;

constexpr std::string_view kTarget = "tirvel_lib::remote";

// "14:30", "Wed 16 Dec 14:30", "Thu 16 Dec 2027 14:30": a time carried in a UtcTime whose fields read as the wall
// clock's.
enum class Day { none, weekday, with_year };
std::string clock_text(UtcTime wall, Day with_day) {
    using namespace std::chrono;
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Flooring, unlike truncation, gives the midnight before even for instants before 1970, so
    // in_day stays within 0 to 1439. For 14:30 it is 870, and 870 / 60 = 14 and 870 % 60 = 30.
    auto day = floor<days>(wall);
    auto in_day = floor<minutes>(wall - day).count();
    char out[32];
    if (with_day != Day::none) {
        year_month_day date{day};
        std::string year = with_day == Day::with_year ? " " + std::to_string(static_cast<int>(date.year())) : "";
        // c_encoding() counts from Sunday as 0, which is why kDays starts with "Sun"; months count
        // from 1, hence the minus one. The longest usual text, such as "Thu 16 Dec 2027 14:30",
        // takes 21 characters of the 32.
        std::snprintf(out, sizeof out, "%s %02u %s%s %02lld:%02lld", kDays[weekday{day}.c_encoding()],
                      static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1], year.c_str(),
                      static_cast<long long>(in_day / 60), static_cast<long long>(in_day % 60));
    } else {
        std::snprintf(out, sizeof out, "%02lld:%02lld", static_cast<long long>(in_day / 60),
                      static_cast<long long>(in_day % 60));
    }
    return out;
}

// How an instant reads for a person: "14:30 (13:30 UTC)" today, "Wed 16 Dec 14:30 (13:30 UTC)" on another day of
// the coming week, with the year when further away (or past); "13:30 UTC" when the zone is UTC or unknown.
struct Times {
    // Empty when the request names no zone or one that is not found; both methods then work in
    // UTC.
    std::optional<TimeZone> zone;
    UtcTime now;

    std::string text(UtcTime t) const {
        bool utc_only = !zone || zone->name() == "UTC";
        auto wall = utc_only ? t : zone->wall_clock_at(t);
        auto wall_now = utc_only ? now : zone->wall_clock_at(now);
        // Counts calendar days on the wall clock, not spans of 24 hours: from 23:50 to 00:10 the
        // next morning is one day away.
        auto days_away = floor<std::chrono::days>(wall) - floor<std::chrono::days>(wall_now);
        // The limit is six days because the seventh has today's weekday name again: on a
        // Wednesday, "Wed" would be ambiguous. Past days get the year for the same reason, as a
        // negative count matches neither of the first two cases.
        Day day = days_away == std::chrono::days(0)                                       ? Day::none
                  : days_away > std::chrono::days(0) && days_away <= std::chrono::days(6) ? Day::weekday
                                                                                          : Day::with_year;
        std::string shown = clock_text(wall, day);
        if (utc_only) return shown + " UTC";
        // The UTC part never names its day, even when it differs from the local one: 00:30 at one
        // hour ahead of UTC reads "00:30 (23:30 UTC)".
        return shown + " (" + clock_text(t, Day::none) + " UTC)";
    }

    // RFC 3339 with the zone's offset: "2026-12-15T14:30:00+01:00".
    std::string local(UtcTime t) const {
        auto offset = zone ? zone->offset_at(t) : std::chrono::seconds(0);
        // Shifts the instant by the offset and formats it as if it were UTC, so the digits are the
        // wall clock's. The UTC mark this leaves at the end would be false, so it is cut off in
        // either spelling before the real offset is added: 13:30 UTC at +01:00 becomes 14:30, then
        // "+01:00".
        std::string out = format_rfc3339(floor<std::chrono::seconds>(t) + offset);
        if (out.ends_with("Z"))
            out.pop_back();
        else if (out.ends_with("+00:00"))
            out.resize(out.size() - 6);
        // The sign is dropped here and taken from the offset itself below, since dividing a
        // negative count would put a minus in both parts. An offset of -5400 s gives 90 and prints
        // as "-01:30"; zero prints as "+00:00".
        auto m = std::chrono::abs(floor<minutes>(offset)).count();
        char zone_text[40];
        std::snprintf(zone_text, sizeof zone_text, "%c%02lld:%02lld", offset < std::chrono::seconds(0) ? '-' : '+',
                      static_cast<long long>(m / 60), static_cast<long long>(m % 60));
        return out + zone_text;
    }
};

Result<PauseState> pause_state(const AppState& state, UtcTime now) {
    auto stored = load_stored_pause(*state.db);
    if (!stored) return std::unexpected(stored.error());
    // read_pause_state needs this argument, but only the returned state matters to the callers
    // here.
    bool expired = false;
    return read_pause_state(*stored, now, expired);
}

std::string count_text(std::size_t n) {
    return n == 1 ? "1 reminder on" : std::to_string(n) + " reminders on";
}

// The firing's reminder, for the answer's text.
std::string reminder_of_firing(const AppState& state, std::int64_t firing_id) {
    // Called after the glow has already been dismissed, snoozed or brought back, so a failed
    // lookup must not turn the answer into a failure: every way of finding no name ends in "a
    // reminder".
    auto c = state.db->acquire();
    if (!c) return "a reminder";
    auto stmt = (*c)->prepare("SELECT r.name FROM firings f JOIN reminders r ON r.id = f.reminder_id WHERE f.id = ?1");
    if (!stmt) return "a reminder";
    stmt->bind(1, firing_id);
    auto row = stmt->step();
    // Two checks: the step succeeded, and it produced a row.
    return row && *row ? stmt->text(0) : "a reminder";
}

RemoteAnswer failed(const Error& error) {
    return {false, error.what(), nullptr};
}

RemoteAnswer status(const RemoteRequest& request, const AppState& state, const Times& times) {
    auto pause = pause_state(state, times.now);
    if (!pause) return failed(pause.error());
    auto c = state.db->acquire();
    if (!c) return failed(c.error());
    // What fires next: nothing while paused until resumed; after the pause ends while paused for a while.
    UtcTime after = pause->kind == PauseState::Kind::until ? pause->until : times.now;
    auto rows = list_reminder_rows(**c, after);
    if (!rows) return failed(rows.error());
    std::size_t enabled = 0;
    // Points into rows, which must stay alive and unchanged until the answer is built.
    const Json* next = nullptr;
    for (const auto& r : *rows) {
        if (r["enabled"] != 1) continue;
        ++enabled;
        // Compares the instants as text, which gives time order only while they are all written
        // with the same offset and width. The strict comparison keeps the earlier row when two are
        // due together.
        if (r["next_occurrence"].is_string() &&
            (!next || r["next_occurrence"].get<std::string>() < (*next)["next_occurrence"].get<std::string>())) {
            next = &r;
        }
    }
    // Cleared after the loop rather than skipping it, because the count of enabled reminders is
    // still reported during a pause.
    if (pause->kind == PauseState::Kind::indefinite) next = nullptr;

    std::string text = pause->kind == PauseState::Kind::running ? "Tirvel is running"
                       : pause->kind == PauseState::Kind::indefinite
                           ? "Tirvel is paused until resumed"
                           : "Tirvel is paused until " + times.text(pause->until);
    text += "; " + (enabled == 0 ? std::string("no reminders on") : count_text(enabled));
    Json next_data = nullptr;
    if (next) {
        auto at = parse_rfc3339((*next)["next_occurrence"].get<std::string>()).value_or(times.now);
        text += "; next: " + (*next)["name"].get<std::string>() + " at " + times.text(at);
        next_data = Json{{"id", (*next)["id"]},
                         {"name", (*next)["name"]},
                         {"due_at", (*next)["next_occurrence"]},
                         {"local", times.local(at)}};
    } else if (enabled > 0 && pause->kind != PauseState::Kind::indefinite) {
        // Not said during an indefinite pause, where next is empty because of the pause and says
        // nothing about the schedules.
        text += "; none is due again";
    }
    text += ".";
    Json data = nullptr;
    if (request.json) {
        data = Json{{"running", true},
                    {"paused", pause->kind == PauseState::Kind::running      ? "no"
                               : pause->kind == PauseState::Kind::indefinite ? "until_resumed"
                                                                             : "until"},
                    {"paused_until",
                     pause->kind == PauseState::Kind::until ? Json(format_rfc3339(pause->until)) : Json(nullptr)},
                    {"enabled_reminders", enabled},
                    {"next", next_data}};
    }
    return {true, text, data};
}

// A reminder due once at the request's instant, as the tray's "Remind me in…" makes one.
RemoteAnswer remind(const RemoteRequest& request, const AppState& state, const Times& times) {
    auto c = state.db->acquire();
    if (!c) return failed(c.error());
    UtcTime at = request.remind_at.value_or(times.now);
    // The error here is a CommandError, so its message is taken directly instead of through
    // failed().
    if (auto id = add_reminder_due_once(**c, request.name, at, times.now); !id)
        return {false, id.error().message, nullptr};
    // Sent only after the insert has succeeded, so the scheduler is told of a reminder that is
    // already stored.
    state.scheduler_tx->send(SchedulerSignal::reminders_changed());
    return {true, "\"" + request.name + "\" is due at " + times.text(at) + ".", nullptr};
}

RemoteAnswer list(const RemoteRequest& request, const AppState& state, const Times& times) {
    auto c = state.db->acquire();
    if (!c) return failed(c.error());
    auto rows = list_reminder_rows(**c, times.now);
    if (!rows) return failed(rows.error());
    std::string text;
    Json data = Json::array();
    for (const auto& r : *rows) {
        // The row holds enabled as a number but done as a boolean, and in this JSON library true
        // does not equal 1, so the two comparisons are not interchangeable.
        bool on = r["enabled"] == 1;
        bool done = r["done"] == true;
        std::string zone = r["time_zone"].is_string() ? r["time_zone"].get<std::string>() : "UTC";
        if (!text.empty()) text += "\n";
        // On is tested first, so done and late show only for a reminder that is switched off.
        text += r["name"].get<std::string>() + (on                  ? "  [on]  "
                                                : !done             ? "  [off]  "
                                                : r["late"] == true ? "  [done, late]  "
                                                                    : "  [done]  ");
        if (r["once_at"].is_string()) {
            auto at = parse_rfc3339(r["once_at"].get<std::string>());
            // A stored instant that does not parse is shown as it stands, so one bad row does not
            // spoil the whole list.
            text += "once, " + (at ? times.text(*at) : r["once_at"].get<std::string>());
        } else {
            text += r["cron_expr"].get<std::string>() + " (" + zone + ")";
        }
        // A zone error takes the place of the next time. A reminder due once gets no next time
        // either, since its instant is already on the line.
        if (r["zone_error"].is_string()) {
            text += "  " + r["zone_error"].get<std::string>();
        } else if (on && r["once_at"].is_null()) {
            Result<UtcTime> at = r["next_occurrence"].is_string()
                                     ? parse_rfc3339(r["next_occurrence"].get<std::string>())
                                     : Result<UtcTime>(fail("never due"));
            text += "  next: " + (at ? times.text(*at) : std::string("never"));
        }
        data.push_back(Json{{"id", r["id"]},
                            {"name", r["name"]},
                            {"cron_expr", r["cron_expr"]},
                            {"time_zone", r["time_zone"]},
                            {"enabled", on},
                            {"once_at", r["once_at"]},
                            {"done", done},
                            {"late", r["late"]},
                            {"next_occurrence", r["next_occurrence"]},
                            {"zone_error", r["zone_error"]}});
    }
    // Each row adds at least its state label, so empty text means there were no rows.
    if (text.empty()) text = "No reminders.";
    // With no reminders the data is an empty array, not null, which printed_answer accepts as
    // something to print.
    return {true, text, request.json ? data : Json(nullptr)};
}

}  // namespace

// The quit flag is left out on purpose: it is meant for this process and travels beside the line
// in AnswerLine.
Json to_json(const RemoteAnswer& answer) {
    return Json{{"ok", answer.ok}, {"text", answer.text}, {"data", answer.data}};
}

AnswerLine answer_request_line(const std::string& line, const AppState* state, const Clock& clock) {
    // With exceptions turned off, bad text yields a discarded value instead of throwing.
    Json parsed = Json::parse(line, nullptr, false);  // text that is not UTF-8 does not parse either
    auto request = remote_request_from(parsed);
    // The order matters: a discarded parse is reported before the request's own error, and state
    // is dereferenced only in the last branch, once it is known to be there. A malformed line is
    // therefore called unreadable even while the program is starting.
    RemoteAnswer answer = parsed.is_discarded() ? RemoteAnswer{false, "unreadable request", nullptr}
                          : !request            ? RemoteAnswer{false, "unreadable request: " + request.error(), nullptr}
                          : !state              ? RemoteAnswer{false, "Tirvel is still starting.", nullptr}
                                                : carry_out(*request, *state, clock);
    return {json_text(to_json(answer)), answer.quit};
}

std::expected<std::string, std::string> printed_answer(const std::string& line, bool json) {
    Json answer = Json::parse(line, nullptr, false);
    // The checks stop at the first failure, so members are looked up only in an object and read
    // below only with the type they were found to have.
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean() || !answer.contains("text") ||
        !answer["text"].is_string()) {
        return std::unexpected("the running Tirvel gave an answer this program does not understand");
    }
    const std::string& text = answer["text"].get_ref<const std::string&>();
    if (!answer["ok"].get<bool>()) return std::unexpected(text.empty() ? "the running Tirvel refused" : text);
    // A missing data member counts as null.
    Json data = answer.value("data", Json(nullptr));
    // Only the form asked for is judged: with json a null data is an error however good the text
    // is, and without it only empty text is. An empty array still prints.
    if (json ? data.is_null() : text.empty()) {
        return std::unexpected("the running Tirvel answered without saying anything");
    }
    return json ? json_text(data) : text;
}

RemoteAnswer carry_out(const RemoteRequest& request, const AppState& state, const Clock& clock) {
    logging::log(kTarget, logging::Level::info, "command-line request: ", json_text(to_json(request)));
    // The clock is read once, so that the instants worked out below and the day they are compared
    // with agree.
    Times times{std::nullopt, clock.utc_now()};
    // A zone name that is not found does not fail the request; the times are then given in UTC.
    if (!request.time_zone.empty()) {
        if (auto zone = TimeZone::named(request.time_zone)) times.zone = *zone;
    }
    switch (request.op) {
        case Op::status:
            return status(request, state, times);
        case Op::list:
            return list(request, state, times);
        case Op::remind:
            return remind(request, state, times);
        case Op::pause:
            if (!request.pause_for) {
                state.scheduler_tx->send(SchedulerSignal::pause_indefinite());
                return {true, "Reminders are paused until resumed.", nullptr};
            } else {
                // Cut to whole seconds before use, so the signal and the text carry the same
                // instant: 12:00:00.7 plus 30 minutes gives 12:30:00.
                auto until = floor<std::chrono::seconds>(times.now + *request.pause_for);
                state.scheduler_tx->send(SchedulerSignal::snooze_until(until));
                return {true, "Reminders are paused until " + times.text(until) + ".", nullptr};
            }
        case Op::resume: {
            // The stored pause is read first, so that a resume with nothing paused succeeds with
            // its own text and sends no signal.
            auto pause = pause_state(state, times.now);
            if (!pause) return failed(pause.error());
            if (pause->kind == PauseState::Kind::running) return {true, "Reminders were not paused.", nullptr};
            state.scheduler_tx->send(SchedulerSignal::resume());
            return {true, "Reminders are resumed.", nullptr};
        }
        case Op::dismiss: {
            // The result has two layers, as for snooze and undo: an error, which is logged and
            // reported, or success holding either nothing or the id of the firing acted on.
            auto r = dismiss_by_user(*state.overlay, *state.dismiss_history, clock, "command_line");
            if (!r) {
                logging::log(kTarget, logging::Level::warn, "command-line dismiss failed: ", r.error().what());
                return failed(r.error());
            }
            // Having nothing to act on is answered as not done, so printed_answer returns it as an
            // error, but it is not logged as a warning.
            if (!*r) return {false, "Nothing to dismiss: no glow is on screen.", nullptr};
            return {true, "Dismissed the glow of " + reminder_of_firing(state, **r) + ".", nullptr};
        }
        case Op::snooze: {
            auto r = snooze_current_glow(state, clock, kShortcutSnooze);
            if (!r) {
                logging::log(kTarget, logging::Level::warn, "command-line snooze failed: ", r.error().what());
                return failed(r.error());
            }
            if (!*r) return {false, "Nothing to snooze: no glow is on screen.", nullptr};
            // The end time is worked out from times.now and the same constant passed to the
            // snooze, not read back from it.
            return {true,
                    "Snoozed the glow of " + reminder_of_firing(state, **r) + " until " +
                        times.text(floor<std::chrono::seconds>(times.now + kShortcutSnooze)) + ".",
                    nullptr};
        }
        case Op::quit:
            logging::log(kTarget, logging::Level::info, "command-line quit");
            // Nothing ends here: the last member only asks the caller to end the program once the
            // answer is sent, and no other request sets it.
            return {true, "Tirvel is quitting.", nullptr, true};
        case Op::undo: {
            auto r = undo_newest_dismissal(*state.overlay, *state.dismiss_history, clock, *state.db);
            if (!r) {
                logging::log(kTarget, logging::Level::warn, "command-line undo failed: ", r.error().what());
                return failed(r.error());
            }
            if (!*r) return {false, "Nothing to undo.", nullptr};
            return {true, "Brought back the glow of " + reminder_of_firing(state, **r) + ".", nullptr};
        }
    }
    // Reached only when op holds a value that none of the cases names.
    return {false, "unknown request", nullptr};
}

}  // namespace tirvel
