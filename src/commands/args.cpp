#include "commands/args.h"

#include <limits>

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

}  // namespace

template <>
std::expected<Json, std::string> get<Json>(const Json& o, std::string_view key, std::string_view command) {
    auto it = o.find(key);
    if (it == o.end()) return invalid(key, command, "missing required key " + std::string(key));
    return *it;
}

template <>
std::expected<std::int64_t, std::string> get<std::int64_t>(const Json& o, std::string_view key,
                                                           std::string_view command) {
    auto v = get<Json>(o, key, command);
    if (!v) return std::unexpected(v.error());
    if (!is_int64(*v)) return invalid(key, command, "expected an integer, found " + v->dump());
    return v->get<std::int64_t>();
}

template <>
std::expected<bool, std::string> get<bool>(const Json& o, std::string_view key, std::string_view command) {
    auto v = get<Json>(o, key, command);
    if (!v) return std::unexpected(v.error());
    if (!v->is_boolean()) return invalid(key, command, "expected a boolean, found " + v->dump());
    return v->get<bool>();
}

template <>
std::expected<double, std::string> get<double>(const Json& o, std::string_view key, std::string_view command) {
    auto v = get<Json>(o, key, command);
    if (!v) return std::unexpected(v.error());
    if (!v->is_number()) return invalid(key, command, "expected a number, found " + v->dump());
    return v->get<double>();
}

template <>
std::expected<std::string, std::string> get<std::string>(const Json& o, std::string_view key,
                                                         std::string_view command) {
    auto v = get<Json>(o, key, command);
    if (!v) return std::unexpected(v.error());
    if (!v->is_string()) return invalid(key, command, "expected a string, found " + v->dump());
    return v->get<std::string>();
}

template <>
std::expected<std::optional<std::string>, std::string> get<std::optional<std::string>>(const Json& o,
                                                                                       std::string_view key,
                                                                                       std::string_view command) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return invalid(key, command, "expected a string or null, found " + it->dump());
    return it->get<std::string>();
}

template <>
std::expected<std::optional<std::int64_t>, std::string> get<std::optional<std::int64_t>>(const Json& o,
                                                                                         std::string_view key,
                                                                                         std::string_view command) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!is_int64(*it)) return invalid(key, command, "expected an integer or null, found " + it->dump());
    return it->get<std::int64_t>();
}

template <>
std::expected<std::vector<std::string>, std::string> get<std::vector<std::string>>(const Json& o, std::string_view key,
                                                                                   std::string_view command) {
    auto v = get<Json>(o, key, command);
    if (!v) return std::unexpected(v.error());
    std::vector<std::string> out;
    if (!v->is_array()) return invalid(key, command, "expected an array of strings, found " + v->dump());
    for (const auto& item : *v) {
        if (!item.is_string()) return invalid(key, command, "expected an array of strings, found " + v->dump());
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace tirvel::args
