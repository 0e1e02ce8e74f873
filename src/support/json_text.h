#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tirvel {

// The compact JSON text of `value`. Text that is not valid UTF-8 (a file path in an error message, say) has its bad
// bytes replaced by U+FFFD instead of throwing, so that every reply and event can be sent.
template <class BasicJson>
std::string json_text(const BasicJson& value) {
    return value.dump(-1, ' ', false, BasicJson::error_handler_t::replace);
}

// json_text cut to a message's length: a huge value never makes a huge message.
template <class BasicJson>
std::string json_excerpt(const BasicJson& value) {
    std::string text = json_text(value);
    return text.size() > 60 ? text.substr(0, 57) + "..." : text;
}

}  // namespace tirvel
