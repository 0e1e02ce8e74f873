// The keys the end-to-end suite's input helpers press, by the names its cases write ("ctrl+shift+d"), as evdev
// codes. Header only: each helper is one small program of its own.
#pragma once

#include <linux/input-event-codes.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

// The codes of `chord`'s keys in the order they are pressed; none if a key has no name here.
inline std::optional<std::vector<std::uint32_t>> chord_codes(const std::string& chord) {
    static const std::map<std::string, std::uint32_t> named = {{"ctrl", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT},
                                                               {"alt", KEY_LEFTALT},   {"super", KEY_LEFTMETA},
                                                               {"a", KEY_A},           {"b", KEY_B},
                                                               {"c", KEY_C},           {"d", KEY_D},
                                                               {"e", KEY_E},           {"f", KEY_F},
                                                               {"g", KEY_G},           {"h", KEY_H},
                                                               {"i", KEY_I},           {"j", KEY_J},
                                                               {"k", KEY_K},           {"l", KEY_L},
                                                               {"m", KEY_M},           {"n", KEY_N},
                                                               {"o", KEY_O},           {"p", KEY_P},
                                                               {"q", KEY_Q},           {"r", KEY_R},
                                                               {"s", KEY_S},           {"t", KEY_T},
                                                               {"u", KEY_U},           {"v", KEY_V},
                                                               {"w", KEY_W},           {"x", KEY_X},
                                                               {"y", KEY_Y},           {"z", KEY_Z},
                                                               {"escape", KEY_ESC},    {"return", KEY_ENTER}};
    std::vector<std::uint32_t> codes;
    std::stringstream parts(chord);
    for (std::string part; std::getline(parts, part, '+');) {
        auto it = named.find(part);
        if (it == named.end()) return std::nullopt;
        codes.push_back(it->second);
    }
    return codes;
}

}  // namespace e2e
