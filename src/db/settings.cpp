/*
 * Keeps settings as rows of a key and a JSON text. Damaged text does not raise an exception on
 * reading: a single read turns it into null, while the listing skips the row.
 */
#include "db/settings.h"

#include "support/json_text.h"

namespace tirvel::db {

namespace {

// A text that is not one complete JSON document decodes to a discarded value.
Json decode(const std::string& text) {
    // The last argument turns parse exceptions off, so callers must test the result with
    // is_discarded before using it.
    return Json::parse(text, nullptr, false);
}

}  // namespace

Result<Json> read_setting(Connection& c, std::string_view key) {
    auto stmt = c.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->bind(1, key).step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return Json(nullptr);
    Json value = decode(stmt->text(0));
    return value.is_discarded() ? Json(nullptr) : value;
}

Status write_setting(Connection& c, std::string_view key, const Json& value) {
    return c.execute(
        "INSERT INTO settings (key, value) VALUES (?1, ?2)\n         ON CONFLICT(key) DO UPDATE SET value = "
        "excluded.value",
        key, json_text(value));
}

Status delete_setting(Connection& c, std::string_view key) {
    // Deleting a key that has no row also succeeds, as the statement simply finishes.
    return c.execute("DELETE FROM settings WHERE key = ?1", key);
}

Result<std::vector<std::pair<std::string, Json>>> list_settings(Connection& c) {
    auto stmt = c.prepare("SELECT key, value FROM settings ORDER BY key");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::pair<std::string, Json>> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        Json value = decode(stmt->text(1));
        // A stored JSON null is a valid value and stays in the list, whereas read_setting gives
        // the same null for it as for a missing key.
        if (!value.is_discarded()) out.emplace_back(stmt->text(0), std::move(value));
    }
}

}  // namespace tirvel::db
