#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/startup.h"
#include "db/open.h"
#include "support/fake_shell.h"
#include "support/fake_timers.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace tirvel::testing {

// Runs SQL that must succeed.
inline void exec(db::Pool& pool, const std::string& sql) {
    auto c = pool.acquire().value();
    auto r = c->exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().what();
}

// The first column of the first row as text: "NULL" for null, "(no row)" when there is none.
inline std::string query(db::Pool& pool, const std::string& sql) {
    auto c = pool.acquire().value();
    auto stmt = c->prepare(sql).value();
    if (!stmt.step().value()) return "(no row)";
    return stmt.is_null(0) ? "NULL" : stmt.text(0);
}

// The shared state as start-up builds it, on a fresh database in a temporary folder, with a manual clock and a
// fake desktop.
struct TestApp {
    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(parse_rfc3339("2026-05-07T09:30:00Z").value());
    FakeShell shell;
    FakeTimers timers;
    InlineExecutor executor;
    AppState state;

    TestApp() { state = make_app_state(db::open_database(dir.path(), clock).value(), shell, executor, timers, clock); }
};

}  // namespace tirvel::testing
