/*
 * Turns one member of a command's JSON arguments into a C++ value, or into a sentence that names
 * the argument, the command and what is wrong. The specializations of get() pair a type with a
 * predicate and a phrase for the expected type, and hand them to typed(), or to nullable() where
 * null and absence are allowed. nullable() settles those two cases and passes a present value on,
 * so typed() is the one place that tests and converts. No state is kept, and ranges narrower than
 * the type's own are not checked here.
 */
#include "commands/args.h"

#include <limits>

#include "support/json_text.h"

namespace tirvel::args {

namespace {

std::unexpected<std::string> invalid(std::string_view key, std::string_view command, std::string_view why) {
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                           "`: " + std::string(why));
}

bool is_int64(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
    return v.is_number_integer();
}

// An empty array passes, so a caller that needs at least one string must check for it, as
// edges_valid() does for a glow's edges.
bool is_string_array(const Json& v) {
    if (!v.is_array()) return false;
    for (const auto& item : v) {
        if (!item.is_string()) return false;
    }
    return true;
}

// The value at `key` as T when `accepts` it; `what` names the JSON type expected.
template <class T>
std::expected<T, std::string> typed(const Json& o, std::string_view key, std::string_view command,
                                    bool (*accepts)(const Json&), std::string_view what) {
    // find() gives end() also when `o` is not an object, so such arguments are reported as a
    // missing key.
    auto it = o.find(key);
    if (it == o.end()) return invalid(key, command, "missing required key " + std::string(key));
    if (!accepts(*it)) return invalid(key, command, "expected " + std::string(what) + ", found " + json_text(*it));
    // get() throws on a value of the wrong type; the test above keeps that failure in the returned
    // string.
    return it->get<T>();
}

// Like typed(), but null and an absent key give none.
template <class T>
std::expected<std::optional<T>, std::string> nullable(const Json& o, std::string_view key, std::string_view command,
                                                      bool (*accepts)(const Json&), std::string_view what) {
    auto it = o.find(key);
    // Null has to be caught before typed(), whose predicate would reject it as a value of the
    // wrong type.
    if (it == o.end() || it->is_null()) return std::nullopt;
    return typed<T>(o, key, command, accepts, what);
}

// Accepts null too, so get<Json> tells a null value from an absent key, which stays an error.
bool any(const Json&) {
    return true;
}
bool is_bool(const Json& v) {
    return v.is_boolean();
}
bool is_number(const Json& v) {
    return v.is_number();
}
bool is_string(const Json& v) {
    return v.is_string();
}

}  // namespace

template <>
std::expected<Json, std::string> get<Json>(const Json& o, std::string_view key, std::string_view command) {
    return typed<Json>(o, key, command, any, "any value");
}

template <>
std::expected<std::int64_t, std::string> get<std::int64_t>(const Json& o, std::string_view key,
                                                           std::string_view command) {
    return typed<std::int64_t>(o, key, command, is_int64, "an integer");
}

template <>
std::expected<bool, std::string> get<bool>(const Json& o, std::string_view key, std::string_view command) {
    return typed<bool>(o, key, command, is_bool, "a boolean");
}

// Whole numbers are accepted as well: 1 reads as 1.0.
template <>
std::expected<double, std::string> get<double>(const Json& o, std::string_view key, std::string_view command) {
    return typed<double>(o, key, command, is_number, "a number");
}

template <>
std::expected<std::string, std::string> get<std::string>(const Json& o, std::string_view key,
                                                         std::string_view command) {
    return typed<std::string>(o, key, command, is_string, "a string");
}

template <>
std::expected<std::vector<std::string>, std::string> get<std::vector<std::string>>(const Json& o, std::string_view key,
                                                                                   std::string_view command) {
    return typed<std::vector<std::string>>(o, key, command, is_string_array, "an array of strings");
}

template <>
std::expected<std::optional<std::string>, std::string> get<std::optional<std::string>>(const Json& o,
                                                                                       std::string_view key,
                                                                                       std::string_view command) {
    return nullable<std::string>(o, key, command, is_string, "a string or null");
}

template <>
std::expected<std::optional<std::int64_t>, std::string> get<std::optional<std::int64_t>>(const Json& o,
                                                                                         std::string_view key,
                                                                                         std::string_view command) {
    return nullable<std::int64_t>(o, key, command, is_int64, "an integer or null");
}

}  // namespace tirvel::args
