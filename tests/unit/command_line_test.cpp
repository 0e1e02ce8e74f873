/*
 * Checks the command line from raw arguments to printed answer: reading options, durations and
 * reminder times, the JSON form of a request, how the running program carries it out, and what is
 * printed of its reply. The plain tests feed tables of inputs straight to the parsing and printing
 * functions. The fixture tests hand a request to carry_out, or a line of JSON to
 * answer_request_line, and then look at the reply, the database, the overlay and the signals sent
 * to the scheduler. The fixture's clock stands still at a known instant, so the expected texts can
 * name exact times. State that a test depends on, such as a stored pause or a firing, is written
 * with SQL first.
 */
#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/remote_control.h"
#include "support/log_capture.h"
#include "support/test_app.h"

namespace tirvel {
namespace {

using Kind = CommandLine::Kind;
using Op = RemoteRequest::Op;
using std::chrono::seconds;

// Sets the four fields that most requests here vary. remind_at and name keep their defaults, so a
// test of remind has to fill them in afterwards.
RemoteRequest request_of(Op op, std::optional<seconds> pause_for, bool json, std::string zone) {
    RemoteRequest r;
    r.op = op;
    r.pause_for = pause_for;
    r.json = json;
    r.time_zone = std::move(zone);
    return r;
}

// Runs a table of argument lists through parse_command_line, then checks apart from it what the
// table has no column for: the reminder's time and name, and the minimized flag.
TEST(CommandLine, EachOptionAsksForOneThingAndAnythingElseIsAUsageError) {
    // Rows fill these members by position, so a row that gives an error must also spell out op,
    // pause_for and json before it. Shorter rows take the defaults, and the empty default error
    // asserts that a good command line leaves no message.
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        Op op = Op::status;
        std::optional<seconds> pause_for = std::nullopt;
        bool json = false;
        std::string error = "";
    };
    // Some rows fix which rule wins. --help beats --status, yet --version beside --status is an
    // error. Options may come in either order (--json --list), and letter case counts (--Status is
    // unknown). --pause takes an optional duration, 1h30m being 3600 + 1800 = 5400 seconds, while
    // --resume and --snooze take none, so the word after them is unexpected. After --pause, --json
    // is read as an option and not as a bad duration.
    const Case cases[] = {
        {{}, Kind::run},
        {{"--minimized"}, Kind::run},
        {{"--help"}, Kind::help},
        {{"-h"}, Kind::help},
        {{"--status", "--help"}, Kind::help},
        {{"--version"}, Kind::version},
        {{"--status"}, Kind::remote, Op::status},
        {{"--status", "--json"}, Kind::remote, Op::status, std::nullopt, true},
        {{"--json", "--list"}, Kind::remote, Op::list, std::nullopt, true},
        {{"--pause"}, Kind::remote, Op::pause},
        {{"--pause", "15m"}, Kind::remote, Op::pause, seconds(900)},
        {{"--pause", "1h30m"}, Kind::remote, Op::pause, seconds(5400)},
        {{"--resume"}, Kind::remote, Op::resume},
        {{"--dismiss"}, Kind::remote, Op::dismiss},
        {{"--undo"}, Kind::remote, Op::undo},
        {{"--snooze"}, Kind::remote, Op::snooze},
        {{"--quit"}, Kind::remote, Op::quit},
        {{"--snooze", "10m"}, Kind::usage_error, Op::status, std::nullopt, false, "unexpected argument 10m"},
        {{"--quit", "--json"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--json goes with --status or --list"},
        {{"--snooze", "--dismiss"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--snooze and --dismiss cannot be used together"},
        {{"--minimized", "--quit"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--minimized starts the program; --quit talks to the running one"},
        {{"--remind", "25m", "Tea"}, Kind::remote, Op::remind},
        {{"--remind", "15:00"}, Kind::remote, Op::remind},
        {{"--remind"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--remind needs a time: 25m, 15:00 or 2027-01-05T09:00"},
        {{"--remind", "25m", "Tea", "Cake"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "unexpected argument Cake"},
        {{"--remind", "25m", "--json"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--json goes with --status or --list"},
        {{"--stop"}, Kind::usage_error, Op::status, std::nullopt, false, "unknown option --stop"},
        {{"--Status"}, Kind::usage_error, Op::status, std::nullopt, false, "unknown option --Status"},
        {{"-x"}, Kind::usage_error, Op::status, std::nullopt, false, "unknown option -x"},
        {{"--"}, Kind::usage_error, Op::status, std::nullopt, false, "unknown option --"},
        {{"status"}, Kind::usage_error, Op::status, std::nullopt, false, "unexpected argument status"},
        {{"--resume", "15m"}, Kind::usage_error, Op::status, std::nullopt, false, "unexpected argument 15m"},
        {{"--pause", "15"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "invalid duration \"15\" (use e.g. 15m, 1h30m, 90s)"},
        {{"--pause", "15m", "--resume"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--pause and --resume cannot be used together"},
        {{"--status", "--version"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--status and --version cannot be used together"},
        {{"--json"}, Kind::usage_error, Op::status, std::nullopt, false, "--json goes with --status or --list"},
        {{"--pause", "--json"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--json goes with --status or --list"},
        {{"--minimized", "--dismiss"},
         Kind::usage_error,
         Op::status,
         std::nullopt,
         false,
         "--minimized starts the program; --dismiss talks to the running one"},
    };
    for (const auto& c : cases) {
        // All rows share the same checks, so the arguments are printed with a failure to tell
        // which row it came from.
        std::string shown = ::testing::PrintToString(c.args);
        CommandLine line = parse_command_line(c.args);
        EXPECT_EQ(line.kind, c.kind) << shown;
        EXPECT_EQ(line.error, c.error) << shown;
        // The request is compared only for remote rows. In usage-error rows Op::status merely
        // fills the position before the error and says nothing about the parsed request.
        if (c.kind == Kind::remote) {
            EXPECT_EQ(line.request.op, c.op) << shown;
            EXPECT_EQ(line.request.pause_for, c.pause_for) << shown;
            EXPECT_EQ(line.request.json, c.json) << shown;
        }
    }
    // The time is kept as the text that was typed; it is turned into an instant by
    // parse_remind_time, which needs the current time and a zone. "Tea break" is one argument, so
    // its space does not make it an unexpected second name.
    CommandLine remind = parse_command_line(std::vector<std::string>{"--remind", "25m", "Tea break"});
    EXPECT_EQ(remind.request.when, "25m");
    EXPECT_EQ(remind.request.name, "Tea break");
    // Without a name the reminder gets a default one, which matters because a blank name is
    // refused when the request is carried out.
    EXPECT_EQ(parse_command_line(std::vector<std::string>{"--remind", "15:00"}).request.name, "Reminder");
    // Both command lines are Kind::run in the table above, so this flag is what tells them apart.
    EXPECT_TRUE(parse_command_line(std::vector<std::string>{"--minimized"}).minimized);
    EXPECT_FALSE(parse_command_line(std::vector<std::string>{}).minimized);
}

// Covers what parse_duration accepts and its three refusals: text it cannot read, a total of zero,
// and a total above 366 days.
TEST(CommandLine, DurationsAreHoursMinutesSecondsInThatOrder) {
    // A part may exceed its usual range (90s) or be zero (0h5m) as long as the total is not.
    // 1h1m1s is 3600 + 60 + 1 = 3661. The last entry is the upper limit itself: 366 days of 24
    // hours are 8784 hours, or 31622400 seconds.
    const std::pair<std::string_view, std::int64_t> ok[] = {
        {"15m", 900}, {"1h30m", 5400}, {"2h", 7200}, {"90s", 90}, {"1h1m1s", 3661}, {"0h5m", 300}, {"8784h", 31622400},
    };
    for (const auto& [text, expected] : ok) {
        auto d = parse_duration(text);
        // The assertion leaves the test before the value of a failed result is read, so rows after
        // a failing one are not tried.
        ASSERT_TRUE(d) << text << ": " << d.error();
        EXPECT_EQ(d->count(), expected) << text;
    }
    // Units must go from larger to smaller without repeats, which rules out 30m1h and 1m1m. The
    // number too long for 64 bits must come back as unreadable and not wrap into some valid
    // length. 8785h is one hour past the limit and gets its own message, as does 0m.
    const std::pair<std::string_view, std::string_view> bad[] = {
        {"", "invalid duration \"\" (use e.g. 15m, 1h30m, 90s)"},
        {"15", "invalid duration \"15\" (use e.g. 15m, 1h30m, 90s)"},
        {"m", "invalid duration \"m\" (use e.g. 15m, 1h30m, 90s)"},
        {"30m1h", "invalid duration \"30m1h\" (use e.g. 15m, 1h30m, 90s)"},
        {"1m1m", "invalid duration \"1m1m\" (use e.g. 15m, 1h30m, 90s)"},
        {"1d", "invalid duration \"1d\" (use e.g. 15m, 1h30m, 90s)"},
        {"1.5h", "invalid duration \"1.5h\" (use e.g. 15m, 1h30m, 90s)"},
        {"-5m", "invalid duration \"-5m\" (use e.g. 15m, 1h30m, 90s)"},
        {"1H", "invalid duration \"1H\" (use e.g. 15m, 1h30m, 90s)"},
        {"1h 30m", "invalid duration \"1h 30m\" (use e.g. 15m, 1h30m, 90s)"},
        {"99999999999999999999h", "invalid duration \"99999999999999999999h\" (use e.g. 15m, 1h30m, 90s)"},
        {"0m", "the duration must be more than nothing"},
        {"8785h", "the duration must be at most 366 days"},
    };
    for (const auto& [text, message] : bad) {
        auto d = parse_duration(text);
        ASSERT_FALSE(d) << text;
        EXPECT_EQ(d.error(), message) << text;
    }
}

// --remind's time read in the terminal's zone, now 14:20:30 on Wednesday 16 December 2026 in Berlin (13:20:30 UTC):
// a while from now, a time today, a date and time; a skipped wall time is due at the end of the gap; a time that has
// passed or cannot be read is refused, saying so.
TEST(CommandLine, ARemindersTimeIsReadInTheTerminalsZone) {
    auto berlin = TimeZone::named("Europe/Berlin").value();
    // The seconds and the fraction matter: 14:21 in Berlin is still about half a minute ahead,
    // while 14:20 has already gone by.
    auto now = parse_rfc3339("2026-12-16T13:20:30.400Z").value();
    // A duration counts from the present second, so 13:20:30 plus 25m is 13:45:30, whereas a wall
    // time falls on the full minute. The offset is that of the due date and not of today: 09:00 in
    // January is 08:00 UTC, but 09:00 in July is 07:00 UTC.
    const std::pair<std::string_view, std::string_view> due[] = {
        {"25m", "2026-12-16T13:45:30+00:00"},
        {"1h30m", "2026-12-16T14:50:30+00:00"},
        {"15:00", "2026-12-16T14:00:00+00:00"},
        {"14:21", "2026-12-16T13:21:00+00:00"},
        {"2027-01-05T09:00", "2027-01-05T08:00:00+00:00"},
        {"2027-01-05 09:00", "2027-01-05T08:00:00+00:00"},
        {"2027-07-05T09:00", "2027-07-05T07:00:00+00:00"},
        {"2027-03-28T02:30", "2027-03-28T01:00:00+00:00"},  // skipped by the spring change: the end of the gap
        {"2027-10-31T02:30", "2027-10-31T00:30:00+00:00"},  // repeated by the autumn change: its first pass
    };
    for (const auto& [text, at] : due) {
        auto got = parse_remind_time(text, now, berlin);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(format_rfc3339(*got), at) << text;
    }
    // A bare time that has passed is refused, not moved to tomorrow, and the message offers the
    // date to type instead. Hours need two digits, and a trailing Z is not read because the time
    // belongs to the terminal's zone. A well-formed date that is not in the calendar, such as 30
    // February, has its own message.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"14:20", "14:20 has passed today; for tomorrow, give the date: 2026-12-17T14:20"},
        {"2026-12-16T14:20", "2026-12-16T14:20 has passed"},
        {"2025-01-01T09:00", "2025-01-01T09:00 has passed"},
        {"25:00", "cannot read the time \"25:00\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)"},
        {"9:00", "cannot read the time \"9:00\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)"},
        {"15:00x", "cannot read the time \"15:00x\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)"},
        {"2027-02-30T09:00", "there is no day 2027-02-30"},
        {"2027-01-05T09:00Z", "cannot read the time \"2027-01-05T09:00Z\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)"},
        {"tomorrow", "cannot read the time \"tomorrow\" (use e.g. 25m, 15:00 or 2027-01-05T09:00)"},
    };
    for (const auto& [text, message] : refused) {
        auto got = parse_remind_time(text, now, berlin);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), message) << text;
    }
}

// Sends requests to JSON and back and compares the whole struct, so a field lost on either side
// shows up as a difference.
TEST(CommandLine, RequestsCrossTheChannelUnchangedAndOddOnesAreRefused) {
    RemoteRequest pause = request_of(Op::pause, seconds(900), false, "Europe/Berlin");
    // Goes through dumped text and a fresh parse, as a line sent between two processes would; the
    // next two round trips stay with the Json value.
    EXPECT_EQ(remote_request_from(Json::parse(to_json(pause).dump())), pause);
    RemoteRequest status = request_of(Op::status, std::nullopt, true, "UTC");
    EXPECT_EQ(remote_request_from(to_json(status)), status);
    RemoteRequest remind = request_of(Op::remind, std::nullopt, false, "UTC");
    remind.remind_at = parse_rfc3339("2027-01-05T08:00:00Z").value();
    remind.name = "Tea";
    // Pins the exact text, including the order of the keys and the names "at" and "name". An
    // instant given with Z is written with +00:00.
    EXPECT_EQ(to_json(remind).dump(),
              R"({"op":"remind","json":false,"time_zone":"UTC","at":"2027-01-05T08:00:00+00:00","name":"Tea"})");
    EXPECT_EQ(remote_request_from(to_json(remind)), remind);
    // Each entry is valid JSON, so the refusal comes from remote_request_from and not from the
    // parser. Among them are a missing, unknown or non-text op, seconds on an op that takes none,
    // a pause of zero seconds, values of the wrong type, and a remind without a usable time or
    // without a name.
    const char* refused[] = {
        R"([])",
        R"({"op":"reboot"})",
        R"({"op":3})",
        R"({"op":"status","seconds":5})",
        R"({"json":true})",
        R"({"op":"pause","seconds":0})",
        R"({"op":"pause","seconds":"5"})",
        R"({"op":"list","json":"yes"})",
        R"({"op":"remind","name":"Tea"})",
        R"({"op":"remind","at":"tomorrow","name":"Tea"})",
        R"({"op":"remind","at":"2027-01-05T08:00:00Z"})",
    };
    for (const char* text : refused) EXPECT_FALSE(remote_request_from(Json::parse(text))) << text;
}

// The running program's side, on a test database at Thursday 2026-05-07 09:30 UTC (11:30 in Berlin).
class RemoteControl : public ::testing::Test {
  protected:
    // Carries the request out directly, with no channel and no JSON line between. The default zone
    // is two hours ahead of UTC on the fixture's date, which is why replies show 11:30 for 09:30
    // UTC.
    RemoteAnswer ask(Op op, std::optional<seconds> pause_for = std::nullopt, bool json = false,
                     std::string zone = "Europe/Berlin") {
        return carry_out(request_of(op, pause_for, json, std::move(zone)), state_, *app_.clock);
    }
    // Inserts a row directly, past the checks a normal request would meet, so a test can store an
    // unknown zone or an empty schedule. zone is pasted in as SQL: pass NULL, or a name inside its
    // own single quotes. The counter gives each row a later updated_at; it fills a single digit of
    // the seconds, which holds for up to nine calls in one test.
    void add_reminder(const std::string& name, const std::string& cron, bool enabled = true,
                      const std::string& zone = "NULL") {
        testing::exec(*state_.db,
                      "INSERT INTO reminders (name, cron_expr, glow_style_id, enabled, time_zone, "
                      "created_at, updated_at) VALUES ('" +
                          name + "', '" + cron + "', 1, " + (enabled ? "1" : "0") + ", " + zone +
                          ", '2026-01-01T00:00:00Z', '2026-01-01T00:00:0" + std::to_string(++added_) + "Z')");
    }
    // Takes out whatever signals are waiting and returns their kinds in order. The deadline is the
    // present moment, so an empty queue ends the loop at once. Because reading removes them, a
    // second call shows only what was sent in between.
    std::vector<SchedulerSignal::Kind> signals() {
        std::vector<SchedulerSignal::Kind> out;
        for (;;) {
            auto got = receiver_.recv_until(std::chrono::steady_clock::now());
            if (!std::holds_alternative<SchedulerSignal>(got)) return out;
            out.push_back(std::get<SchedulerSignal>(got).kind);
        }
    }

    testing::TestApp app_;
    AppState& state_ = app_.state;
    // Subscribed while the fixture is built, before a test body can send anything. Members are
    // initialised in the order they are declared, so this must stay below app_ and state_.
    decltype(state_.scheduler_tx->subscribe()) receiver_ = state_.scheduler_tx->subscribe();
    int added_ = 0;
};

// Steps through one database running, paused until a time, and paused without end, checking the
// sentence and the JSON for each.
TEST_F(RemoteControl, StatusSaysWhetherPausedHowManyAreOnAndWhatIsNext) {
    EXPECT_EQ(ask(Op::status).text, "Tirvel is running; no reminders on.");
    // Stretch is due at 12:00 UTC today, ahead of Water tomorrow. Off would come first, at 09:31
    // UTC, if a disabled reminder were counted.
    add_reminder("Stretch", "0 12 * * *");
    add_reminder("Water", "45 9 * * *", true, "'Europe/Berlin'");  // 07:45 UTC: tomorrow
    add_reminder("Off", "31 9 * * *", false);
    RemoteAnswer a = ask(Op::status, std::nullopt, true);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.text, "Tirvel is running; 2 reminders on; next: Stretch at 14:00 (12:00 UTC).");
    EXPECT_EQ(
        a.data.dump(),
        R"({"running":true,"paused":"no","paused_until":null,"enabled_reminders":2,)"
        R"("next":{"id":1,"name":"Stretch","due_at":"2026-05-07T12:00:00+00:00","local":"2026-05-07T14:00:00+02:00"}})");
    EXPECT_EQ(ask(Op::status, std::nullopt, false, "").text,
              "Tirvel is running; 2 reminders on; next: Stretch at 12:00 UTC.")
        << "no zone: UTC alone";

    // The value is stored as JSON, hence the double quotes inside the SQL string. A pause until
    // 12:30 UTC swallows Stretch at 12:00, whose next turn is 12:00 tomorrow, so Water at 07:45
    // UTC tomorrow becomes the next one.
    testing::exec(*state_.db, "INSERT INTO settings (key, value) VALUES ('pause_until', '\"2026-05-07T12:30:00Z\"')");
    a = ask(Op::status, std::nullopt, true);
    EXPECT_EQ(a.text,
              "Tirvel is paused until 14:30 (12:30 UTC); 2 reminders on; next: Water at Fri 08 May 09:45 (07:45 UTC).")
        << "what is due after the pause ends";
    EXPECT_EQ(a.data["paused"], "until");
    EXPECT_EQ(a.data["paused_until"], "2026-05-07T12:30:00+00:00");

    // With no end to the pause there is no next time to name: the sentence drops that part and the
    // JSON carries null.
    testing::exec(*state_.db, "UPDATE settings SET value = '\"indefinite\"' WHERE key = 'pause_until'");
    a = ask(Op::status, std::nullopt, true);
    EXPECT_EQ(a.text, "Tirvel is paused until resumed; 2 reminders on.");
    EXPECT_EQ(a.data["next"], nullptr);
}

// "Today" is the terminal's own date, and the JSON's local time carries the zone's offset as RFC 3339 writes it,
// west of UTC and at half and three-quarter hours as well. Now is 09:30 UTC on Thursday 7 May.
TEST_F(RemoteControl, StatusReadsTheNextTimeOnTheTerminalsOwnClock) {
    struct Case {
        const char* zone;
        const char* cron;  // in UTC
        const char* text;
        const char* local;
    };
    // The same instant is checked in two forms, the short text and the full local time. A weekday
    // and date appear only when the due day differs from today in that zone, and the UTC row shows
    // its time once, with no bracketed copy.
    const Case cases[] = {
        {"America/New_York", "0 12 * * *", "08:00 (12:00 UTC)", "2026-05-07T08:00:00-04:00"},
        // 02:30 on the 7th there: due at 05:00 UTC on the 8th is tonight.
        {"America/Los_Angeles", "0 5 * * *", "22:00 (05:00 UTC)", "2026-05-07T22:00:00-07:00"},
        // 21:30 on the 7th there: due at 12:30 UTC on the 7th is tomorrow.
        {"Pacific/Auckland", "30 12 * * *", "Fri 08 May 00:30 (12:30 UTC)", "2026-05-08T00:30:00+12:00"},
        {"America/St_Johns", "0 12 * * *", "09:30 (12:00 UTC)", "2026-05-07T09:30:00-02:30"},
        {"Asia/Kathmandu", "0 12 * * *", "17:45 (12:00 UTC)", "2026-05-07T17:45:00+05:45"},
        {"UTC", "0 9 * * *", "Fri 08 May 09:00 UTC", "2026-05-08T09:00:00+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Leaves a single reminder for each zone; otherwise the count in the sentence would grow
        // and an earlier row's reminder could be the next one.
        testing::exec(*state_.db, "DELETE FROM reminders");
        add_reminder("Stretch", c.cron);
        RemoteAnswer a = ask(Op::status, std::nullopt, true, c.zone);
        EXPECT_EQ(a.text, std::string("Tirvel is running; 1 reminder on; next: Stretch at ") + c.text + ".");
        EXPECT_EQ(a.data["next"]["local"], c.local);
    }
}

TEST_F(RemoteControl, PauseAndResumeGoThroughTheSchedulerAsTheTrayDoes) {
    // Must exist before the first request, since it collects log lines only while it lives.
    testing::LogCapture log;
    RemoteAnswer a = ask(Op::pause, seconds(900));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "Reminders are paused until 11:45 (09:45 UTC).");
    EXPECT_EQ(ask(Op::pause).text, "Reminders are paused until resumed.");
    // A pause with a length and one without are different signals. 900 seconds from 09:30 UTC end
    // at 09:45, which is 11:45 in Berlin.
    EXPECT_THAT(signals(),
                ::testing::ElementsAre(SchedulerSignal::Kind::snooze_until, SchedulerSignal::Kind::pause_indefinite));
    EXPECT_THAT(log.messages(logging::Level::info),
                ::testing::Contains(
                    R"(command-line request: {"op":"pause","json":false,"time_zone":"Europe/Berlin","seconds":900})"));

    // A date more than six days away carries its year; within the week the weekday says enough.
    EXPECT_EQ(ask(Op::pause, seconds(6 * 86400)).text, "Reminders are paused until Wed 13 May 11:30 (09:30 UTC).");
    // 8760 hours are 365 days, so this lands on the same day and month a year later, where leaving
    // out the year would mislead. The seven-day pause below falls on a Thursday again, like today.
    EXPECT_EQ(ask(Op::pause, seconds(8760 * 3600)).text,
              "Reminders are paused until Fri 07 May 2027 11:30 (09:30 UTC).");
    EXPECT_EQ(ask(Op::pause, seconds(7 * 86400), false, "").text,
              "Reminders are paused until Thu 14 May 2026 09:30 UTC.");
    // Discards the signals of the three pauses above; without this the check that resume sent
    // nothing would find them.
    signals();

    EXPECT_EQ(ask(Op::resume).text, "Reminders were not paused.") << "nothing stored: the scheduler did not pause";
    EXPECT_TRUE(signals().empty());
    // Resume judges by the stored setting and not by the signals sent earlier, so the pause has to
    // be written here before there is anything to resume.
    testing::exec(*state_.db, "INSERT INTO settings (key, value) VALUES ('pause_until', '\"indefinite\"')");
    EXPECT_EQ(ask(Op::resume).text, "Reminders are resumed.");
    EXPECT_THAT(signals(), ::testing::ElementsAre(SchedulerSignal::Kind::resume));
}

// A request line that is not JSON text in UTF-8 is unreadable; one that is, but not a request, says why.
TEST_F(RemoteControl, RequestLinesThatCannotBeReadAreAnsweredSo) {
    // The first line starts with bytes that cannot occur in UTF-8. The second is a raw literal, so
    // \xff stays as four plain characters, and \x is not an escape that JSON knows. Lines that
    // parse but make no request get the reason after the colon.
    const std::pair<std::string, std::string> cases[] = {
        {"\xff\xfe{\"op\":\"status\"}", R"({"ok":false,"text":"unreadable request","data":null})"},
        {R"({"op":"status\xff"})", R"({"ok":false,"text":"unreadable request","data":null})"},
        {"status", R"({"ok":false,"text":"unreadable request","data":null})"},
        {"{}", R"({"ok":false,"text":"unreadable request: no op","data":null})"},
        {R"({"op":"explode"})", R"({"ok":false,"text":"unreadable request: unknown op \"explode\"","data":null})"},
    };
    for (const auto& [line, answer] : cases) {
        EXPECT_EQ(answer_request_line(line, &state_, *app_.clock).line, answer) << line;
    }
    // A null state stands for a program that has not finished starting: even a good request gets a
    // refusal with a reason, and the state is not needed to give it.
    EXPECT_EQ(answer_request_line(R"({"op":"status"})", nullptr, *app_.clock).line,
              R"({"ok":false,"text":"Tirvel is still starting.","data":null})");
    EXPECT_EQ(answer_request_line(R"({"op":"status"})", &state_, *app_.clock).line,
              R"({"ok":true,"text":"Tirvel is running; no reminders on.","data":null})");
}

// The command line prints an answer's text, or its data for --json; anything else is an error with its reason.
TEST(CommandLine, AnAnswerIsPrintedOnlyWhenItCarriesWhatWasAskedFor) {
    const std::string not_understood = "the running Tirvel gave an answer this program does not understand";
    const std::string nothing = "the running Tirvel answered without saying anything";
    struct Case {
        std::string line;
        bool json;
        // The value is the text to print and the error is the reason to report, so one comparison
        // covers both outcomes.
        std::expected<std::string, std::string> printed;
    };
    // An empty list is still data and prints as [], while null or absent data counts as no answer
    // when JSON was asked for. A refusal wins over data that comes with it, and an ok that is not
    // a boolean makes the whole line not understood.
    const Case cases[] = {
        {R"({"ok":true,"text":"Tirvel is running.","data":null})", false, "Tirvel is running."},
        {R"({"ok":true,"text":"Tirvel is running.","data":{"running":true}})", true, R"({"running":true})"},
        {R"({"ok":true,"text":"No reminders.","data":[]})", true, "[]"},
        {R"({"ok":true,"text":"Tirvel is running.","data":null})", true, std::unexpected(nothing)},
        {R"({"ok":true,"text":"Tirvel is running."})", true, std::unexpected(nothing)},
        {R"({"ok":true,"text":"","data":null})", false, std::unexpected(nothing)},
        {R"({"ok":false,"text":"Nothing to undo.","data":null})", false, std::unexpected("Nothing to undo.")},
        {R"({"ok":false,"text":"Nothing to undo.","data":{"a":1}})", true, std::unexpected("Nothing to undo.")},
        {R"({"ok":"yes","text":"x"})", false, std::unexpected(not_understood)},
        {"null", true, std::unexpected(not_understood)},
        {"not json", false, std::unexpected(not_understood)},
    };
    for (const Case& c : cases) EXPECT_EQ(printed_answer(c.line, c.json), c.printed) << c.line << " json=" << c.json;
}

TEST_F(RemoteControl, DismissAndUndoActOnTheNewestGlowAndFailWhenThereIsNone) {
    RemoteAnswer a = ask(Op::dismiss);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Nothing to dismiss: no glow is on screen.");
    EXPECT_EQ(ask(Op::undo).text, "Nothing to undo.");

    add_reminder("Stretch", "0 12 * * *");
    // The database is fresh, so this firing and the reminder before it both get id 1; those are
    // the ids passed to the overlay and looked up below.
    testing::exec(*state_.db, "INSERT INTO firings (reminder_id, fired_at) VALUES (1, '2026-05-07T09:30:00Z')");
    // Puts the glow on screen directly, as no scheduler needs to fire it. The assertion stops the
    // test here if it fails, since the rest depends on a glow being there.
    ASSERT_TRUE(state_.overlay->spawn_for_firing(1, 1));
    a = ask(Op::dismiss);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "Dismissed the glow of Stretch.");
    // The firing keeps how it was dismissed, so a dismissal from the command line can be told from
    // a snooze, which the next test finds recorded as "snooze".
    EXPECT_EQ(testing::query(*state_.db, "SELECT dismissal_method FROM firings WHERE id = 1"), "command_line");
    EXPECT_FALSE(state_.overlay->active(1));
    a = ask(Op::undo);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "Brought back the glow of Stretch.");
    EXPECT_TRUE(state_.overlay->active(1));
}

// --snooze puts off the newest glow for ten minutes, as the snooze shortcut does; --quit is answered before the
// program ends.
TEST_F(RemoteControl, SnoozePutsOffTheNewestGlowAndQuitEndsTheProgramAfterItsAnswer) {
    RemoteAnswer a = ask(Op::snooze);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Nothing to snooze: no glow is on screen.");
    add_reminder("Stretch", "0 12 * * *");
    testing::exec(*state_.db, "INSERT INTO firings (reminder_id, fired_at) VALUES (1, '2026-05-07T09:30:00Z')");
    ASSERT_TRUE(state_.overlay->spawn_for_firing(1, 1));
    // Ten minutes from 09:30 UTC is 09:40, shown as 11:40 in Berlin. The glow goes away, the
    // firing records the method, and a row in snoozes holds the new due time.
    a = ask(Op::snooze);
    EXPECT_TRUE(a.ok);
    EXPECT_FALSE(a.quit);
    EXPECT_EQ(a.text, "Snoozed the glow of Stretch until 11:40 (09:40 UTC).");
    EXPECT_FALSE(state_.overlay->active(1));
    EXPECT_EQ(testing::query(*state_.db, "SELECT dismissal_method FROM firings WHERE id = 1"), "snooze");
    EXPECT_EQ(testing::query(*state_.db, "SELECT reminder_id || ' ' || due_at FROM snoozes"),
              "1 2026-05-07T09:40:00+00:00");
    EXPECT_EQ(ask(Op::undo).text, "Nothing to undo.") << "a snooze is not undone";

    // quit is a flag handed back beside the answer, so the caller can send the line before it ends
    // the program. A status request must leave it unset.
    EXPECT_FALSE(answer_request_line(R"({"op":"status"})", &state_, *app_.clock).quit);
    auto quit = answer_request_line(R"({"op":"quit"})", &state_, *app_.clock);
    EXPECT_TRUE(quit.quit);
    EXPECT_EQ(quit.line, R"({"ok":true,"text":"Tirvel is quitting.","data":null})");
    EXPECT_FALSE(answer_request_line(R"({"op":"quit"})", nullptr, *app_.clock).quit)
        << "a copy still starting answers so, and runs on";
}

// --remind makes a reminder due once with the first glow style, checked as the page's are, and tells the scheduler.
TEST_F(RemoteControl, RemindMakesAReminderDueOnce) {
    // Fills in the time and name that request_of leaves out, then carries the request out as the
    // running program would.
    auto remind = [&](std::string at, std::string name) {
        RemoteRequest r = request_of(Op::remind, std::nullopt, false, "Europe/Berlin");
        r.remind_at = parse_rfc3339(at).value();
        r.name = std::move(name);
        return carry_out(r, state_, *app_.clock);
    };
    RemoteAnswer a = remind("2026-05-07T13:00:00Z", "Call");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "\"Call\" is due at 15:00 (13:00 UTC).");
    EXPECT_THAT(signals(), ::testing::ElementsAre(SchedulerSignal::Kind::reminders_changed));
    // The reminder has an empty cron_expr, hence nothing between "Call " and the bar, and its time
    // in once_at. Joining text with a null gives null in SQL, so a null in any of these columns
    // would turn the whole result into "NULL". The closing 1 says that its style is not the row
    // with id 1.
    EXPECT_EQ(testing::query(*state_.db,
                             "SELECT r.name || ' ' || r.cron_expr || '|' || r.once_at || ' ' || r.enabled || ' ' || "
                             "g.color || ' ' || (r.glow_style_id <> 1) FROM reminders r JOIN glow_styles g ON "
                             "g.id = r.glow_style_id"),
              "Call |2026-05-07T13:00:00+00:00 1 #8AB4F8 1")
        << "a style of its own, the seeded one's values";

    // 09:00 is half an hour before the fixture's clock. Neither this request nor the blank name
    // may leave a trace: no signal is sent and the table still holds one row.
    a = remind("2026-05-07T09:00:00Z", "Late");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, R"(invalid once_at: "2026-05-07T09:00:00+00:00" has passed)");
    EXPECT_EQ(remind("2026-05-07T13:00:00Z", " ").text, "invalid name: it must not be blank");
    EXPECT_TRUE(signals().empty());
    EXPECT_EQ(testing::query(*state_.db, "SELECT COUNT(*) FROM reminders"), "1");
}

TEST_F(RemoteControl, ListShowsEachReminderWithItsScheduleStateAndNextTime) {
    // Builds one reminder for each state the list can show here, then checks the text and selected
    // parts of the JSON.
    EXPECT_EQ(ask(Op::list).text, "No reminders.");
    add_reminder("Stretch", "0 12 * * *");
    add_reminder("Water", "45 9 * * *", true, "'Europe/Berlin'");
    add_reminder("Off", "31 9 * * *", false);
    // 30 February does not exist, so this schedule is valid to read but has no next time, which
    // the list gives as "never".
    add_reminder("Never", "0 0 30 2 *");
    add_reminder("Lost", "0 9 * * *", true, "'America/Atlantis'");
    add_reminder("Call", "", true);
    add_reminder("Tea", "", false);
    add_reminder("Missed", "", false);
    // One-off times are set afterwards because add_reminder has no parameter for them. Ids follow
    // the order of adding, so 7 is Tea and 8 is Missed. Tea fired at its due time and is done;
    // Missed was due on 5 May at 08:00 and fired 25 hours later, so it is done and late.
    testing::exec(*state_.db,
                  "UPDATE reminders SET once_at = '2026-05-07T13:00:00+00:00' WHERE name = 'Call'; "
                  "UPDATE reminders SET once_at = '2026-05-06T08:00:00+00:00' WHERE name = 'Tea'; "
                  "UPDATE reminders SET once_at = '2026-05-05T08:00:00+00:00' WHERE name = 'Missed'; "
                  "INSERT INTO firings (reminder_id, fired_at) VALUES (7, '2026-05-06T08:00:00Z'), "
                  "(8, '2026-05-06T09:00:00Z')");
    RemoteAnswer a = ask(Op::list, std::nullopt, true);
    EXPECT_EQ(a.text,
              "Stretch  [on]  0 12 * * * (UTC)  next: 14:00 (12:00 UTC)\n"
              "Water  [on]  45 9 * * * (Europe/Berlin)  next: Fri 08 May 09:45 (07:45 UTC)\n"
              "Off  [off]  31 9 * * * (UTC)\n"
              "Never  [on]  0 0 30 2 * (UTC)  next: never\n"
              "Lost  [on]  0 9 * * * (America/Atlantis)  Time zone America/Atlantis is not known on this computer: "
              "this reminder does not fire\n"
              "Call  [on]  once, 15:00 (13:00 UTC)\n"
              "Tea  [done]  once, Wed 06 May 2026 10:00 (08:00 UTC)\n"
              "Missed  [done, late]  once, Tue 05 May 2026 10:00 (08:00 UTC)");
    // Guards the indexes below, which count from zero: data[7] is the eighth reminder, Missed, and
    // data[1] is Water.
    ASSERT_EQ(a.data.size(), 8u);
    EXPECT_EQ(a.data[7]["late"], true);
    EXPECT_EQ(a.data[1].dump(), R"({"id":2,"name":"Water","cron_expr":"45 9 * * *","time_zone":"Europe/Berlin",)"
                                R"("enabled":true,"once_at":null,"done":false,"late":false,)"
                                R"("next_occurrence":"2026-05-08T07:45:00+00:00","zone_error":null})");
    EXPECT_EQ(a.data[6]["once_at"], "2026-05-06T08:00:00+00:00");
    EXPECT_EQ(a.data[6]["done"], true);
    EXPECT_EQ(a.data[2]["enabled"], false);
    EXPECT_EQ(ask(Op::list).data, nullptr) << "data only when asked for JSON";
}

}  // namespace
}  // namespace tirvel
