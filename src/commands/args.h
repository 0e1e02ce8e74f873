#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tirvel::args {

using Json = nlohmann::ordered_json;

// Reads argument `key` of `command` as T, or says which argument of which command is wrong and how.
// T: std::int64_t, bool, double, std::string, Json (any value), std::vector<std::string>, and
// std::optional<std::string> / std::optional<std::int64_t> (null or absent gives none).
template <class T>
std::expected<T, std::string> get(const Json& object, std::string_view key, std::string_view command);

template <>
std::expected<Json, std::string> get<Json>(const Json&, std::string_view, std::string_view);
template <>
std::expected<std::int64_t, std::string> get<std::int64_t>(const Json&, std::string_view, std::string_view);
template <>
std::expected<bool, std::string> get<bool>(const Json&, std::string_view, std::string_view);
template <>
std::expected<double, std::string> get<double>(const Json&, std::string_view, std::string_view);
template <>
std::expected<std::string, std::string> get<std::string>(const Json&, std::string_view, std::string_view);
template <>
std::expected<std::optional<std::string>, std::string> get<std::optional<std::string>>(const Json&, std::string_view,
                                                                                       std::string_view);
template <>
std::expected<std::optional<std::int64_t>, std::string> get<std::optional<std::int64_t>>(const Json&, std::string_view,
                                                                                         std::string_view);
template <>
std::expected<std::vector<std::string>, std::string> get<std::vector<std::string>>(const Json&, std::string_view,
                                                                                   std::string_view);

// For members of a record argument: absent members take `fallback`; present ones must have the right type.
template <class T>
std::expected<T, std::string> get_or(const Json& object, std::string_view key, std::string_view command, T fallback) {
    if (!object.contains(key)) return fallback;
    return get<T>(object, key, command);
}

}  // namespace tirvel::args
