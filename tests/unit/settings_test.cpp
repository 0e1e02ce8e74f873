/*
 * Checks that settings are stored as JSON text, one row per key, by going through the settings
 * functions and also looking at the raw column. Each test gets a fresh database that already holds
 * three seeded rows. The helpers borrow a connection for one call and give it back when they
 * return, so what one writes the next reads from the database.
 */
#include "db/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "support/temp_dir.h"

namespace tirvel::db {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = open_database(dir_.path());
        // A fatal failure here makes GoogleTest skip the test body, so pool_ is not used while it
        // is null.
        ASSERT_TRUE(opened) << opened.error().what();
        pool_ = *opened;
    }

    // Null can mean a stored null, a missing row or text that is not JSON; only stored() tells
    // them apart.
    Json read(std::string_view key) {
        auto c = pool_->acquire().value();
        auto value = read_setting(*c, key);
        EXPECT_TRUE(value) << value.error().what();
        return *value;
    }
    void write(std::string_view key, const Json& value) {
        auto c = pool_->acquire().value();
        auto r = write_setting(*c, key, value);
        // This ends only the helper; the calling test goes on, marked as failed.
        ASSERT_TRUE(r) << r.error().what();
    }
    std::string stored(std::string_view key) {
        auto c = pool_->acquire().value();
        auto stmt = c->prepare("SELECT value FROM settings WHERE key = ?1").value();
        EXPECT_TRUE(stmt.bind(1, key).step().value());
        return stmt.text(0);
    }
    // What a hand edit of the file leaves behind.
    void store_raw(std::string_view key, std::string_view text) {
        auto c = pool_->acquire().value();
        // An UPDATE changes only a row that exists, so the key must be seeded or written first.
        ASSERT_TRUE(c->execute("UPDATE settings SET value = ?1 WHERE key = ?2", text, key));
    }

    testing::TempDir dir_;
    std::shared_ptr<Pool> pool_;
};

TEST_F(Settings, ValuesRoundTripAsCompactJson) {
    // Spaces are dropped, "b" stays before "a" as it was given, and "ü" is stored as itself, not
    // as an escape.
    const std::pair<Json, std::string> cases[] = {
        {"dark", "\"dark\""},
        {10, "10"},
        {1.5, "1.5"},
        {-3, "-3"},
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {Json::parse(R"({"b": [1, 2], "a": {"x": null}})"), R"({"b":[1,2],"a":{"x":null}})"},
        {"Ctrl+Shift+\"D\" ü", R"("Ctrl+Shift+\"D\" ü")"},
    };
    for (const auto& [value, text] : cases) {
        write("theme", value);
        EXPECT_EQ(stored("theme"), text);
        Json back = read("theme");
        EXPECT_EQ(back, value) << text;
        // Comparing the text as well catches a changed number form, such as 10 becoming 10.0, that
        // equality may let pass.
        EXPECT_EQ(back.dump(), value.dump()) << text;
    }
}

TEST_F(Settings, NumberStaysANumber) {
    write("undo_grace_seconds", 15);
    EXPECT_TRUE(read("undo_grace_seconds").is_number_integer());
    EXPECT_EQ(read("undo_grace_seconds"), 15);
}

TEST_F(Settings, MissingKeyReadsAsNull) {
    EXPECT_TRUE(read("theme").is_null());
}

TEST_F(Settings, UpsertReplacesAndDeleteRemoves) {
    write("monitor_mode", "single");
    write("monitor_mode", "extend");
    EXPECT_EQ(read("monitor_mode"), "extend");
    auto c = pool_->acquire().value();
    ASSERT_TRUE(delete_setting(*c, "monitor_mode"));
    EXPECT_TRUE(read_setting(*c, "monitor_mode").value().is_null());
}

TEST_F(Settings, EmptyKeyIsAnOrdinaryKey) {
    write("", "x");
    EXPECT_EQ(read(""), "x");
}

TEST_F(Settings, FreshDatabaseListsTheSeededSettingsInKeyOrder) {
    auto c = pool_->acquire().value();
    // ElementsAre also fails on extra rows or another order, so the seed is exactly these three.
    EXPECT_THAT(
        list_settings(*c).value(),
        ElementsAre(Pair("autostart", Json(false)), Pair("global_shortcut_dismiss", Json("CommandOrControl+Shift+D")),
                    Pair("undo_grace_seconds", Json(10))));
}

TEST_F(Settings, TextThatIsNotJsonReadsAsNullAndIsLeftOutOfTheList) {
    write("theme", "dark");
    // A bare word, "10 11" with text after a complete value, single quotes and NaN are all invalid
    // JSON.
    for (std::string bad : {"dark", "{", "", "10 11", "'x'", "NaN"}) {
        store_raw("undo_grace_seconds", bad);
        EXPECT_TRUE(read("undo_grace_seconds").is_null()) << bad;
        auto c = pool_->acquire().value();
        EXPECT_THAT(
            list_settings(*c).value(),
            ElementsAre(Pair("autostart", Json(false)),
                        Pair("global_shortcut_dismiss", Json("CommandOrControl+Shift+D")), Pair("theme", Json("dark"))))
            << bad;
    }
}

TEST_F(Settings, KeysAndValuesAreNeverSql) {
    // Pasted into a statement, this key would end it and drop the table; "autostart" still reading
    // false shows the table survived.
    std::string key = "x'); DROP TABLE settings; --";
    write(key, "'; DELETE FROM settings; --");
    EXPECT_EQ(read(key), "'; DELETE FROM settings; --");
    EXPECT_EQ(read("autostart"), false);
}

}  // namespace
}  // namespace tirvel::db
