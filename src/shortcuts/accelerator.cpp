/*
 * Reads a typed shortcut such as "ctrl+shift+a" into modifier bits plus one key, and writes it
 * back in the form the desktop expects. parse_accelerator() splits the text at the plus signs,
 * tries each part as a modifier and then as a key, and stores the key in one fixed spelling.
 * xdg_trigger() and keysym_name() rely on that spelling, since their lookup is case-sensitive. A
 * new named key therefore has to be added both to the list of names and to the keysym table.
 */
#include "shortcuts/accelerator.h"

#include <map>
#include <utility>

#include <cctype>
#include <vector>

namespace tirvel {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Expects a name already in lower case. "cmdorctrl" means control here, while plain "cmd" means
// super.
std::optional<unsigned> modifier(const std::string& name) {
    if (name == "commandorcontrol" || name == "cmdorctrl" || name == "control" || name == "ctrl") {
        return Accelerator::control;
    }
    if (name == "alt" || name == "option") return Accelerator::alt;
    if (name == "shift") return Accelerator::shift;
    if (name == "super" || name == "meta" || name == "cmd") return Accelerator::super;
    return std::nullopt;
}

constexpr std::string_view kNamedKeys[] = {
    "Up",           "Down",      "Left",  "Right",     "Space",  "Enter",    "Tab",   "Escape",   "Backspace",
    "Delete",       "Insert",    "Home",  "End",       "PageUp", "PageDown", "Minus", "Equal",    "BracketLeft",
    "BracketRight", "Semicolon", "Quote", "Backquote", "Comma",  "Period",   "Slash", "Backslash"};

// Ignores case and returns the fixed spelling: "a" becomes "A", "f5" becomes "F5" and "pageup"
// becomes "PageUp".
std::optional<std::string> key(std::string_view name) {
    std::string l = lower(name);
    if (l.size() == 1 && std::isalnum(static_cast<unsigned char>(l[0]))) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(l[0]))));
    }
    // Checking length and digits first means stoi sees one or two digits and cannot throw. A lone
    // "f" was already taken as a letter above.
    if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' && std::isdigit(static_cast<unsigned char>(l[1])) &&
        (l.size() == 2 || std::isdigit(static_cast<unsigned char>(l[2])))) {
        int n = std::stoi(l.substr(1));
        // The test for a leading zero rejects "F05", which would otherwise pass as F5; "F0" and
        // "F25" fail the range.
        if (n >= 1 && n <= 24 && l[1] != '0') return "F" + std::to_string(n);
    }
    for (auto k : kNamedKeys) {
        if (lower(k) == l) return std::string(k);
    }
    return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    if (text.empty()) return std::unexpected("the shortcut is empty");
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t plus; (plus = text.find('+', start)) != std::string_view::npos; start = plus + 1) {
        parts.push_back(text.substr(start, plus - start));
    }
    // The text after the last plus is always added, even when empty, so "Ctrl+" ends in an empty
    // part and is rejected below.
    parts.push_back(text.substr(start));

    Accelerator accelerator;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part.empty()) return std::unexpected("invalid shortcut \"" + std::string(text) + "\": empty part");
        bool last = i + 1 == parts.size();
        // Modifiers are tried first, so "Ctrl+Shift" fails for want of a key. Repeating a modifier
        // is harmless, as its bit is merely set again.
        if (auto m = modifier(lower(part))) {
            if (last)
                return std::unexpected("invalid shortcut \"" + std::string(text) + "\": no key after the modifiers");
            accelerator.modifiers |= *m;
            continue;
        }
        auto k = key(part);
        if (!k) {
            return std::unexpected("invalid shortcut \"" + std::string(text) + "\": unknown " +
                                   (last ? "key" : "modifier") + " \"" + std::string(part) + "\"");
        }
        // A valid key before the end, as in "A+B", gets its own message; an unreadable part there
        // was reported above as an unknown modifier. Only the last part can thus set the key, and
        // passing the loop means it was set.
        if (!last) {
            return std::unexpected("invalid shortcut \"" + std::string(text) +
                                   "\": only one key may follow the modifiers");
        }
        accelerator.key = std::move(*k);
    }
    return accelerator;
}

// `unset` stands in only for a missing value; a stored empty text stays empty. Quotes are stripped
// from both ends, so a value stored as a quoted JSON string reads as plain text.
std::string shortcut_text(const std::optional<std::string>& stored, std::string_view unset) {
    if (!stored) return std::string(unset);
    std::string_view s = *stored;
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return std::string(s);
}

std::string keysym_name(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> keysyms = {
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Space", "space"},
        {"Enter", "Return"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Semicolon", "semicolon"},
        {"Quote", "apostrophe"},
        {"Backquote", "grave"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Slash", "slash"},
        {"Backslash", "backslash"},
    };
    if (auto it = keysyms.find(key); it != keysyms.end()) return it->second;
    // Letters go to lower case because the keysyms "A" and "a" differ, and Shift is carried as a
    // modifier instead.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
    return key;  // digits and F1…F24 are their own keysym names
}

std::string xdg_trigger(const Accelerator& accelerator) {
    std::string out;
    // The order is fixed here, whatever order was typed: "super+shift+a" gives "SHIFT+LOGO+a".
    // Without modifiers the result is the bare keysym name.
    for (auto [bit, name] : {std::pair{Accelerator::control, "CTRL"}, std::pair{Accelerator::alt, "ALT"},
                             std::pair{Accelerator::shift, "SHIFT"}, std::pair{Accelerator::super, "LOGO"}}) {
        if (accelerator.modifiers & bit) out += std::string(name) + "+";
    }
    return out + keysym_name(accelerator.key);
}

}  // namespace tirvel
