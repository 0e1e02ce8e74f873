/*
 * Checks how shortcut chords become GNOME custom keybindings, from the text conversions up to the
 * edits of the stored settings. The conversions are plain functions tried on tables: a chord is
 * parsed and then turned into a GTK binding, GVariant text is read and written, and a path is
 * quoted for the shell. The last two tests put a GnomeKeys on top of a fake gsettings, write and
 * remove entries through it, and then look at the stored values, the calls made and the count of
 * writes.
 */
#include "shortcuts/gnome_keys.h"

#include <gtest/gtest.h>

#include "shortcuts/action_shortcut.h"
#include "support/fake_gsettings.h"

namespace tirvel {
namespace {

// Two steps are checked apart: parse_accelerator must accept each chord of the table, the refused
// ones too, so a refusal can come only from gtk_binding and carries its reason.
TEST(GnomeKeys, TurnChordsIntoGtkBindingsAndRefuseThoseThatWouldTakeTyping) {
    struct Case {
        std::string_view chord, binding, error;  // error empty: bound
    };
    // Modifiers come out in one fixed order whatever order they were typed in:
    // "Ctrl+Alt+Super+Shift+Z" gives <Control><Alt><Shift><Super>z. Letters turn lower case, named
    // keys take their GTK names, and function keys may stand alone or with Shift, since they type
    // nothing.
    const Case cases[] = {
        {"CommandOrControl+Shift+D", "<Control><Shift>d", ""},
        {"Ctrl+Alt+Super+Shift+Z", "<Control><Alt><Shift><Super>z", ""},
        {"Super+7", "<Super>7", ""},
        {"Alt+F4", "<Alt>F4", ""},
        {"F13", "F13", ""},
        {"Shift+F24", "<Shift>F24", ""},
        {"Ctrl+Space", "<Control>space", ""},
        {"Ctrl+Enter", "<Control>Return", ""},
        {"Alt+PageUp", "<Alt>Page_Up", ""},
        {"Ctrl+Backspace", "<Control>BackSpace", ""},
        {"Ctrl+Quote", "<Control>apostrophe", ""},
        {"Ctrl+Backquote", "<Control>grave", ""},
        {"Ctrl+BracketRight", "<Control>bracketright", ""},
        {"Super+Up", "<Super>Up", ""},
        {"Ctrl+Escape", "<Control>Escape", ""},
        {"D", "", "a key without Ctrl, Alt or Super would no longer type"},
        {"Escape", "", "a key without Ctrl, Alt or Super would no longer type"},
        {"Shift+D", "", "Shift with a key that is not a function key would no longer type"},
        {"Shift+Space", "", "Shift with a key that is not a function key would no longer type"},
    };
    for (const auto& c : cases) {
        auto accelerator = parse_accelerator(c.chord);
        ASSERT_TRUE(accelerator) << c.chord;
        auto binding = gtk_binding(*accelerator);
        if (c.error.empty()) {
            ASSERT_TRUE(binding) << c.chord << ": " << binding.error();
            EXPECT_EQ(*binding, c.binding) << c.chord;
        } else {
            // The message dereferences binding, which is sound here because gtest evaluates it
            // only when the assertion fails, that is, when there is a binding.
            ASSERT_FALSE(binding) << c.chord << " gave " << *binding;
            EXPECT_EQ(binding.error(), c.error) << c.chord;
        }
    }
}

TEST(GnomeKeys, ReadAndWriteGVariantTextAsGsettingsDoes) {
    using List = std::vector<std::string>;
    // No value means malformed text, which must stay distinct from an empty list: a caller that
    // mistook one for the other would write back a list without the entries it failed to read. The
    // trailing newline is accepted as part of the printed output.
    const std::pair<std::string_view, std::optional<List>> lists[] = {
        {"@as []\n", List{}},
        {"[]", List{}},
        {"['/a/']", List{"/a/"}},
        {"['/a/', '/b/']\n", List{"/a/", "/b/"}},
        {R"(["it's", 'say \"hi\"', 'back\\slash'])", List{"it's", "say \"hi\"", "back\\slash"}},
        {R"(['caf\u00e9'])", List{"caf\xc3\xa9"}},
        {R"(["'/a b/it'\\''s' --dismiss"])", List{"'/a b/it'\\''s' --dismiss"}},  // as gsettings prints it
        {"['/a/',]", std::nullopt},
        {"['/a/'", std::nullopt},
        {"['/a/'] x", std::nullopt},
        {"'/a/'", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : lists) EXPECT_EQ(parse_gvariant_strings(text), expected) << text;

    // Each string must survive being written and read back. They cover both kinds of quote, the
    // backslash, a line break, the empty string and text beyond ASCII.
    const std::string odd[] = {"", "plain", "it's", "a \"quoted\" word", "back\\slash", "line\nbreak", "caf\xc3\xa9"};
    for (const auto& s : odd) {
        EXPECT_EQ(parse_gvariant_string(gvariant_string(s)), s) << gvariant_string(s);
    }
    // The round trip alone would pass with any matching pair of functions, so the written form is
    // pinned too: single quotes outside, a backslash before one inside.
    EXPECT_EQ(gvariant_string("it's"), R"('it\'s')");
    List all(std::begin(odd), std::end(odd));
    EXPECT_EQ(parse_gvariant_strings(gvariant_strings(all)), all);
    // An empty array has no element to tell its type, so it is written with the annotation @as,
    // array of strings.
    EXPECT_EQ(gvariant_strings({}), "@as []");
}

TEST(GnomeKeys, TheCommandNamesTheProgramAsOneWordWhateverItsPath) {
    EXPECT_EQ(shell_word("/usr/bin/tirvel"), "'/usr/bin/tirvel'");
    // Nothing can be escaped within single quotes in a shell, so a quote in the path ends the
    // word's quoting, adds \' and opens it again: it's becomes 'it'\''s'.
    EXPECT_EQ(shell_word("/opt/my apps/it's/tirvel"), R"('/opt/my apps/it'\''s/tirvel')");
    EXPECT_EQ(shell_word("/a/$(rm -rf ~)/`x`"), "'/a/$(rm -rf ~)/`x`'");
    testing::FakeGsettings settings;
    GnomeKeys keys(settings.runner(), "/opt/my apps/it's/tirvel");
    EXPECT_EQ(keys.command(ShortcutAction::snooze), R"('/opt/my apps/it'\''s/tirvel' --snooze)");
    ASSERT_TRUE(keys.write(ShortcutAction::dismiss, {Accelerator::control | Accelerator::shift, "D"}));
    // gsettings is given the value as one argument, in GVariant's text form, which reads back as the command.
    EXPECT_EQ(parse_gvariant_string(settings.entry(ShortcutAction::dismiss, "command")),
              R"('/opt/my apps/it'\''s/tirvel' --dismiss)");
    // A command split at its blanks would show as a call with more than four parts.
    for (const auto& call : settings.calls) EXPECT_LE(call.size(), 4u);
}

TEST(GnomeKeys, TheListEditKeepsOthersEntriesAndReplacesOrRemovesOurs) {
    using List = std::vector<std::string>;
    const std::string others0 = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    const std::string others1 = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/";
    const std::string dismiss = gnome_keys_path(ShortcutAction::dismiss);
    const std::string snooze = gnome_keys_path(ShortcutAction::snooze);
    EXPECT_EQ(dismiss, "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tirvel-dismiss/");

    EXPECT_EQ(with_path({others0, others1}, dismiss), (List{others0, others1, dismiss}));
    // A path already listed keeps its place; a missing one goes to the end.
    EXPECT_EQ(with_path({others0, dismiss, others1}, dismiss), (List{others0, dismiss, others1}));
    EXPECT_EQ(without_path({others0, dismiss, others1}, dismiss), (List{others0, others1}));
    EXPECT_EQ(without_path({others0}, dismiss), (List{others0}));

    testing::FakeGsettings settings;
    // A reference to the stored value itself, so the checks of list below see what GnomeKeys
    // wrote.
    auto& list = settings.values[std::string(kGnomeKeysSchema) + " custom-keybindings"];
    list = gvariant_strings({others0, others1});
    GnomeKeys keys(settings.runner(), "/usr/bin/tirvel");
    // The result has two layers: the outer one says whether the settings could be read, the inner
    // one whether the action has an entry.
    EXPECT_EQ(keys.read(ShortcutAction::dismiss).value(), std::nullopt);

    ASSERT_TRUE(keys.write(ShortcutAction::dismiss, {Accelerator::control | Accelerator::shift, "D"}));
    EXPECT_EQ(parse_gvariant_strings(list), (List{others0, others1, dismiss}));
    auto entry = keys.read(ShortcutAction::dismiss).value();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->binding, "<Control><Shift>d");
    EXPECT_EQ(entry->command, "'/usr/bin/tirvel' --dismiss");
    EXPECT_EQ(settings.entry(ShortcutAction::dismiss, "name"), "'Tirvel: dismiss the glow'");

    ASSERT_TRUE(keys.write(ShortcutAction::dismiss, {Accelerator::alt, "F5"}));
    EXPECT_EQ(parse_gvariant_strings(list), (List{others0, others1, dismiss})) << "ours replaced, not added twice";
    EXPECT_EQ(keys.read(ShortcutAction::dismiss).value()->binding, "<Alt>F5");
    ASSERT_TRUE(keys.write(ShortcutAction::snooze, {Accelerator::super, "S"}));
    EXPECT_EQ(parse_gvariant_strings(list), (List{others0, others1, dismiss, snooze}));

    ASSERT_TRUE(keys.remove(ShortcutAction::dismiss));
    EXPECT_EQ(parse_gvariant_strings(list), (List{others0, others1, snooze}));
    EXPECT_EQ(settings.entry(ShortcutAction::dismiss, "command"), "") << "its keys cleared";
    EXPECT_EQ(keys.read(ShortcutAction::dismiss).value(), std::nullopt);
    EXPECT_EQ(keys.read(ShortcutAction::snooze).value()->command, "'/usr/bin/tirvel' --snooze");
    ASSERT_TRUE(keys.remove(ShortcutAction::snooze));
    EXPECT_EQ(parse_gvariant_strings(list), (List{others0, others1}));

    // A chord GNOME cannot bind writes nothing; settings that cannot be read (no GNOME schemas) write nothing.
    int writes = settings.writes;
    // No modifier at all, so the chord is refused. The count of writes taken just before is
    // compared after the failed calls below, which shows that none of them left a half-made entry.
    auto refused = keys.write(ShortcutAction::dismiss, {0, "D"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "GNOME cannot bind it: a key without Ctrl, Alt or Super would no longer type");
    settings.broken = true;
    EXPECT_FALSE(keys.read(ShortcutAction::dismiss));
    EXPECT_FALSE(keys.write(ShortcutAction::dismiss, {Accelerator::control, "D"}));
    EXPECT_FALSE(keys.remove(ShortcutAction::dismiss));
    EXPECT_EQ(settings.writes, writes);
    // A list that is not one is not overwritten.
    settings.broken = false;
    // Valid GVariant text, but a string and not an array. Since the edit adds to what it reads,
    // going on from here would replace a value it did not understand.
    list = "'nonsense'";
    EXPECT_FALSE(keys.write(ShortcutAction::dismiss, {Accelerator::control, "D"}));
    EXPECT_EQ(list, "'nonsense'");
}

}  // namespace
}  // namespace tirvel
