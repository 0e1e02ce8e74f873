/*
 * Keeps this program's entries in GNOME's custom keyboard shortcuts by running `gsettings` through
 * a supplied function and translating between its text output and C++ strings. An entry lives in
 * two places: its path in a shared list, and its name, command and binding under that path.
 * GnomeKeys reads the list first in each of read, write and remove, and writes it back whole, so
 * other programs' paths must survive the parse and print round trip. Writing fills the keys before
 * listing the path; removing unlists the path before resetting the keys.
 */
#include "shortcuts/gnome_keys.h"

#include <algorithm>
#include <map>

#include "shortcuts/action_shortcut.h"
#include "support/text.h"

namespace tirvel {

namespace {

// Relies on canonical key names: "F5" and "F24" match, while the letter "F" is too short.
bool function_key(const std::string& key) {
    return key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9';
}

// Encodes one code point in one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 gives
// 0xC3, and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one quoted string at the start of `text` and moves past it.
std::optional<std::string> read_string(std::string_view& text) {
    // `text` moves forward only on success; on failure the caller's view is unchanged.
    if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
    char quote = text[0];
    std::string out;
    std::size_t i = 1;
    // The string ends at the same kind of quote that opened it, so "it's" in double quotes keeps
    // its apostrophe.
    for (; i < text.size() && text[i] != quote; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        char e = text[i];
        static const std::map<char, char> simple = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'},
                                                    {'f', '\f'}, {'v', '\v'}, {'a', '\a'}};
        if (auto it = simple.find(e); it != simple.end()) {
            out += it->second;
        } else if (e == 'u' || e == 'U') {
            std::size_t digits = e == 'u' ? 4 : 8;
            // `i` stands on the u, so the last digit is at i + digits and must still lie inside
            // the text. The closing quote is checked after the loop.
            if (i + digits >= text.size()) return std::nullopt;
            std::string hex(text.substr(i + 1, digits));
            // Checked first because std::stoul would accept a sign or leading blanks, and throws
            // when it finds no number. At most eight hex digits fit its result.
            if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
            append_utf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
            // Stops on the last digit; the loop's own ++i then steps past it.
            i += digits;
        } else {
            out += e;  // \\, \', \" and any other character stand for themselves
        }
    }
    // The text ran out before a closing quote.
    if (i >= text.size()) return std::nullopt;
    text.remove_prefix(i + 1);
    return out;
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\n' || text[0] == '\t')) text.remove_prefix(1);
    return text;
}

}  // namespace

// Shift is masked out before asking whether the chord would take a key from typing. Shift+D has
// modifiers 4, which leaves 0 and is refused; Ctrl+Shift+D has 5, which leaves 1 and passes.
// Shift+F5 passes as a function key.
std::expected<std::string, std::string> gtk_binding(const Accelerator& accelerator) {
    const std::string& key = accelerator.key;
    unsigned typing = accelerator.modifiers & ~static_cast<unsigned>(Accelerator::shift);
    if (typing == 0 && !function_key(key)) {
        return std::unexpected(accelerator.modifiers == 0
                                   ? "a key without Ctrl, Alt or Super would no longer type"
                                   : "Shift with a key that is not a function key would no longer type");
    }
    std::string out;
    // The prefixes come in this fixed order: modifiers 5 with key "D" give "<Control><Shift>d".
    for (auto [bit, name] : {std::pair{Accelerator::control, "<Control>"}, std::pair{Accelerator::alt, "<Alt>"},
                             std::pair{Accelerator::shift, "<Shift>"}, std::pair{Accelerator::super, "<Super>"}}) {
        if (accelerator.modifiers & bit) out += name;
    }
    return out + keysym_name(key);
}

std::string gvariant_string(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        switch (c) {
            case '\'':
                out += "\\'";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out + "'";
}

// Exactly one string is accepted; anything but blanks after its closing quote gives nullopt.
std::optional<std::string> parse_gvariant_string(std::string_view text) {
    text = trim_blanks(text);
    auto s = read_string(text);
    if (!s || !trim_blanks(text).empty()) return std::nullopt;
    return s;
}

std::optional<std::vector<std::string>> parse_gvariant_strings(std::string_view text) {
    text = trim_blanks(text);
    // An empty array is printed with its type, "@as []", because no element shows what it holds.
    if (text.starts_with("@as")) text = skip_blanks(text.substr(3));
    if (text.empty() || text[0] != '[') return std::nullopt;
    text = skip_blanks(text.substr(1));
    std::vector<std::string> items;
    // The empty list is settled here. In the loop a string must follow each comma, so "['a',]" is
    // rejected.
    if (!text.empty() && text[0] == ']')
        return trim_blanks(text.substr(1)).empty() ? std::optional(items) : std::nullopt;
    for (;;) {
        auto item = read_string(text);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
        text = skip_blanks(text);
        if (text.empty()) return std::nullopt;
        if (text[0] == ']') return trim_blanks(text.substr(1)).empty() ? std::optional(items) : std::nullopt;
        if (text[0] != ',') return std::nullopt;
        text = skip_blanks(text.substr(1));
    }
}

std::string gvariant_strings(const std::vector<std::string>& items) {
    // Without the type, GVariant could not tell what a bare "[]" is an array of.
    if (items.empty()) return "@as []";
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + gvariant_string(items[i]);
    return out + "]";
}

// A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'.
std::string shell_word(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> with_path(std::vector<std::string> list, const std::string& path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    return list;
}

std::vector<std::string> without_path(std::vector<std::string> list, const std::string& path) {
    // Removes the path even where it is listed more than once.
    std::erase(list, path);
    return list;
}

// The slash at the end is required: GSettings paths begin and end with one.
std::string gnome_keys_path(ShortcutAction action) {
    return "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-" +
           std::string(action_name(action)) + "/";
}

namespace {

// One schema serves every custom shortcut, so `gsettings` needs the path after a colon to know
// which entry is meant.
std::string entry_schema(ShortcutAction action) {
    return std::string(kGnomeKeySchema) + ":" + gnome_keys_path(action);
}

}  // namespace

Result<std::vector<std::string>> GnomeKeys::list() const {
    auto text = gsettings_({"get", std::string(kGnomeKeysSchema), "custom-keybindings"});
    if (!text) return std::unexpected(std::move(text.error()).context("reading GNOME's custom shortcuts"));
    auto items = parse_gvariant_strings(*text);
    // Unreadable output is an error, not an empty list: write and remove store the list back
    // whole, and an empty one would drop the user's other shortcuts.
    if (!items)
        return fail("reading GNOME's custom shortcuts: not a list of paths: " + std::string(trim_blanks(*text)));
    return *items;
}

Result<std::optional<GnomeKeys::Entry>> GnomeKeys::read(ShortcutAction action) const {
    auto items = list();
    if (!items) return std::unexpected(items.error());
    // The list decides whether an entry exists; keys still set under an unlisted path do not
    // count.
    if (std::find(items->begin(), items->end(), gnome_keys_path(action)) == items->end()) return std::nullopt;
    Entry entry;
    // A failed `gsettings` call fails the read, but output that is not a string just leaves that
    // field empty.
    for (auto [key, into] : {std::pair{"binding", &entry.binding}, std::pair{"command", &entry.command}}) {
        auto text = gsettings_({"get", entry_schema(action), key});
        if (!text) return std::unexpected(std::move(text.error()).context("reading GNOME's shortcut"));
        *into = parse_gvariant_string(*text).value_or("");
    }
    return entry;
}

// Only the program path is quoted, so a path with spaces stays one word: '/opt/my apps/tirvel'
// --snooze.
std::string GnomeKeys::command(ShortcutAction action) const {
    return shell_word(program_) + " --" + std::string(action_name(action));
}

Status GnomeKeys::write(ShortcutAction action, const Accelerator& accelerator) {
    // Both the chord and the current list are checked before the first `set`, so a failure in
    // either changes nothing.
    auto binding = gtk_binding(accelerator);
    if (!binding) return fail("GNOME cannot bind it: " + binding.error());
    auto items = list();
    if (!items) return std::unexpected(items.error());
    // The entry's keys first, so that GNOME never sees a listed entry without its command.
    std::string name = action == ShortcutAction::dismiss ? "Tirvel: dismiss the glow" : "Tirvel: snooze the glow";
    for (auto [key, value] :
         {std::pair{"name", name}, std::pair{"command", command(action)}, std::pair{"binding", *binding}}) {
        // The command is quoted twice, for the shell and then for GVariant: '/opt/tirvel' --snooze
        // is passed as '\'/opt/tirvel\' --snooze'. A failure part way leaves the list as it was.
        if (auto r = gsettings_({"set", entry_schema(action), key, gvariant_string(value)}); !r) {
            return std::unexpected(std::move(r.error()).context("writing GNOME's shortcut"));
        }
    }
    // For an entry already listed this stores the same list again, so adding and changing share
    // one path.
    if (auto r = gsettings_({"set", std::string(kGnomeKeysSchema), "custom-keybindings",
                             gvariant_strings(with_path(*items, gnome_keys_path(action)))});
        !r) {
        return std::unexpected(std::move(r.error()).context("adding to GNOME's custom shortcuts"));
    }
    return {};
}

Status GnomeKeys::remove(ShortcutAction action) {
    auto items = list();
    if (!items) return std::unexpected(items.error());
    auto path = gnome_keys_path(action);
    // An entry that is not listed skips this step, but its keys are still reset, so removing twice
    // succeeds and leftovers of a half-finished write are cleared.
    if (std::find(items->begin(), items->end(), path) != items->end()) {
        if (auto r = gsettings_({"set", std::string(kGnomeKeysSchema), "custom-keybindings",
                                 gvariant_strings(without_path(*items, path))});
            !r) {
            return std::unexpected(std::move(r.error()).context("removing from GNOME's custom shortcuts"));
        }
    }
    for (const char* key : {"name", "command", "binding"}) {
        if (auto r = gsettings_({"reset", entry_schema(action), key}); !r) {
            return std::unexpected(std::move(r.error()).context("clearing GNOME's shortcut"));
        }
    }
    return {};
}

}  // namespace tirvel
