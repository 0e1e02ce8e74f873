/*
 * Translates a key's name into its Windows virtual-key code, or 0 for an unknown name. Single
 * characters are tried first, then function keys, then a table; case matters throughout.
 */
#include "win32/virtual_keys.h"

#include <windows.h>

#include <charconv>
#include <utility>

namespace tirvel::win32 {

unsigned virtual_key(std::string_view key) {
    // These codes equal the ASCII values: "A" gives 0x41. Lower case must stay out, since 'a'
    // (0x61) is the code of numpad 1.
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
        return static_cast<unsigned char>(key[0]);
    }
    if (key.size() >= 2 && key[0] == 'F') {
        unsigned n = 0;
        auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
        // The end check rejects "F5x". "F12" gives 0x70 + 12 - 1 = 0x7B.
        if (ec == std::errc() && end == key.data() + key.size() && n >= 1 && n <= 24) return VK_F1 + n - 1;
        // No name in the table starts with F, so nothing is missed by stopping here.
        return 0;
    }
    static constexpr std::pair<std::string_view, unsigned> named[] = {
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"Space", VK_SPACE},
        {"Enter", VK_RETURN},
        {"Tab", VK_TAB},
        {"Escape", VK_ESCAPE},
        {"Backspace", VK_BACK},
        {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"Minus", VK_OEM_MINUS},
        {"Equal", VK_OEM_PLUS},
        {"BracketLeft", VK_OEM_4},
        {"BracketRight", VK_OEM_6},
        {"Semicolon", VK_OEM_1},
        {"Quote", VK_OEM_7},
        {"Backquote", VK_OEM_3},
        {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},
        {"Slash", VK_OEM_2},
        {"Backslash", VK_OEM_5},
    };
    for (const auto& [name, code] : named) {
        if (name == key) return code;
    }
    return 0;
}

}  // namespace tirvel::win32
