#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/accelerator.h"
#include "support/error.h"

namespace tirvel {

enum class ShortcutAction;

// The chord in GTK's accelerator notation, as GNOME's keyboard settings store a binding ("<Control><Shift>d",
// "<Super>F5", "<Alt>Page_Up"). Fails for a chord that would take a key from typing: no modifier, or Shift alone,
// unless the key is a function key.
std::expected<std::string, std::string> gtk_binding(const Accelerator& accelerator);

// GVariant's text form of strings and string arrays, as `gsettings get` prints them and `gsettings set` reads them.
std::string gvariant_string(std::string_view text);
std::optional<std::vector<std::string>> parse_gvariant_strings(std::string_view text);  // "@as []", "['/a/', "b"]"
std::optional<std::string> parse_gvariant_string(std::string_view text);
std::string gvariant_strings(const std::vector<std::string>& items);

// `text` as one word of a command line that GNOME splits as a shell would (g_shell_parse_argv).
std::string shell_word(std::string_view text);

// The list of custom bindings with `path` in it once (added at the end when it was not there), or without it;
// every other entry is kept, in its order.
std::vector<std::string> with_path(std::vector<std::string> list, const std::string& path);
std::vector<std::string> without_path(std::vector<std::string> list, const std::string& path);

// The custom keyboard shortcuts of GNOME's settings (org.gnome.settings-daemon.plugins.media-keys): one entry of
// this program's own per action, at `gnome_keys_path(action)`, that runs `program --dismiss` or `program --snooze`.
// Reached through `gsettings`, given as a function that runs it with a list of arguments and returns what it printed.
// Nothing is written but by `write` and `remove`.
class GnomeKeys {
  public:
    using Gsettings = std::function<Result<std::string>(const std::vector<std::string>& args)>;
    GnomeKeys(Gsettings gsettings, std::string program)
        : gsettings_(std::move(gsettings)), program_(std::move(program)) {}

    // What GNOME's settings hold for `action`: none when its entry is not in the list of custom shortcuts. Fails
    // when the settings cannot be read (GNOME's schemas are not installed).
    struct Entry {
        std::string binding;
        std::string command;
    };
    Result<std::optional<Entry>> read(ShortcutAction action) const;
    // The command the entry of `action` runs.
    std::string command(ShortcutAction action) const;
    // Adds the entry, or changes it, to run on `accelerator`.
    Status write(ShortcutAction action, const Accelerator& accelerator);
    // Takes the entry out of the list and clears its keys; others' entries stay.
    Status remove(ShortcutAction action);

  private:
    Result<std::vector<std::string>> list() const;

    Gsettings gsettings_;
    std::string program_;
};

std::string gnome_keys_path(ShortcutAction action);

inline constexpr std::string_view kGnomeKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr std::string_view kGnomeKeySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

}  // namespace tirvel
