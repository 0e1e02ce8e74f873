#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/sqlite.h"
#include "support/error.h"

namespace tirvel::db {

using Json = nlohmann::ordered_json;

// Each setting is one JSON document in compact form: '"dark"', 'false', '10', 'null'.

// The stored value decoded; null when no row has the key or its text is not JSON.
Result<Json> read_setting(Connection& c, std::string_view key);

// Inserts or replaces the key's value.
Status write_setting(Connection& c, std::string_view key, const Json& value);

Status delete_setting(Connection& c, std::string_view key);

// Every (key, value) in ascending key order, leaving out rows whose text is not JSON.
Result<std::vector<std::pair<std::string, Json>>> list_settings(Connection& c);

}  // namespace tirvel::db
