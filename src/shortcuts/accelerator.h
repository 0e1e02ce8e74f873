#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tirvel {

// A key combination such as "CommandOrControl+Shift+D": modifiers and one key.
struct Accelerator {
    enum Modifier : unsigned { control = 1, alt = 2, shift = 4, super = 8 };
    unsigned modifiers = 0;
    std::string key;  // canonical name: "A"…"Z", "0"…"9", "F1"…"F24", "Space", "PageUp", "Minus", …

    bool operator==(const Accelerator&) const = default;
};

// Modifier and key names are matched without regard to case. Modifiers: CommandOrControl, CmdOrCtrl, Control,
// Ctrl (Control here), Alt, Option, Shift, Super, Meta, Cmd (the logo key). Keys: A–Z, 0–9, F1–F24, Up, Down, Left,
// Right, Space, Enter, Tab, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown, Minus, Equal,
// BracketLeft, BracketRight, Semicolon, Quote, Backquote, Comma, Period, Slash, Backslash.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// The chord as the freedesktop shortcuts notation writes it for the GlobalShortcuts portal's preferred trigger:
// modifiers CTRL, ALT, SHIFT, LOGO, then the key's keysym name ("CTRL+SHIFT+d", "LOGO+Page_Up").
std::string xdg_trigger(const Accelerator& accelerator);

// The X keysym name of an accelerator's key ("Space" → "space", "A" → "a", "F5" → "F5"), as X11, the portals' XDG
// triggers and GTK's accelerators write keys.
std::string keysym_name(const std::string& key);

// The shortcut text of a stored "global_shortcut_…" value: double quotes at either end removed; `unset` when
// there is no row.
std::string shortcut_text(const std::optional<std::string>& stored, std::string_view unset);

}  // namespace tirvel
