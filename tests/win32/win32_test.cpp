// The Win32 helpers, on Windows (or under Wine: scripts/windows-check.sh builds this with MinGW-w64 and runs it).
// A small runner of its own: GoogleTest is not among the MinGW libraries this project can install.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shortcuts/accelerator.h"
#include "support/log_file.h"
#include "support/path_text.h"
#include "win32/known_folders.h"
#include "win32/shell_open.h"
#include "win32/startup_registration.h"
#include "win32/virtual_keys.h"
#include "win32/wide.h"

namespace {

using namespace tirvel;

// Shared by all cases and never reset: main compares it before and after a case to tell whether
// that case failed.
int failures = 0;

// A failed check is counted and the case goes on, so code that needs the checked value has to test
// it again itself. The do-while wrapper makes the macro a single statement, which lets it follow
// an if without braces.
#define CHECK(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::printf("  %s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                 \
        }                                                                               \
    } while (false)

// Every key the accelerator parser accepts has a virtual key of its own; names it refuses have none.
void key_table() {
    // The list comes to 86 names: 26 letters, 10 digits, 24 function keys and 26 named keys.
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'Z'; ++c) keys.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) keys.emplace_back(1, c);
    for (int n = 1; n <= 24; ++n) keys.push_back("F" + std::to_string(n));
    for (const char* name :
         {"Up",           "Down",      "Left",  "Right",     "Space",  "Enter",    "Tab",   "Escape",   "Backspace",
          "Delete",       "Insert",    "Home",  "End",       "PageUp", "PageDown", "Minus", "Equal",    "BracketLeft",
          "BracketRight", "Semicolon", "Quote", "Backquote", "Comma",  "Period",   "Slash", "Backslash"}) {
        keys.emplace_back(name);
    }
    std::set<unsigned> codes;
    for (const auto& key : keys) {
        // The code is looked up under the key name the parser returns, not the one typed here, so
        // the parser and the key table have to agree on spelling.
        auto parsed = parse_accelerator("Ctrl+" + key);
        CHECK(parsed.has_value());
        if (!parsed) continue;
        unsigned code = win32::virtual_key(parsed->key);
        if (code == 0) std::printf("  no virtual key for %s\n", key.c_str());
        CHECK(code != 0);
        codes.insert(code);
    }
    // The set drops repeats, so two keys sharing one code would leave fewer than 86 entries.
    CHECK(codes.size() == keys.size());
    // Zero means no such key. F0 and F25 lie just outside the range 1 to 24, a lower-case letter
    // is refused, and "F" alone is the letter, not an incomplete function key.
    const std::pair<const char*, unsigned> rows[] = {
        {"A", 'A'},      {"7", '7'},           {"F1", VK_F1},       {"F12", VK_F12},
        {"F24", VK_F24}, {"PageUp", VK_PRIOR}, {"Slash", VK_OEM_2}, {"Equal", VK_OEM_PLUS},
        {"F0", 0},       {"F25", 0},           {"F1x", 0},          {"a", 0},
        {"", 0},         {"Nope", 0},          {"F", 'F'},
    };
    for (const auto& [name, code] : rows) {
        // CHECK prints the same expression for every row, so the name is printed first to show
        // which row failed.
        if (win32::virtual_key(name) != code) std::printf("  virtual_key(\"%s\")\n", name);
        CHECK(win32::virtual_key(name) == code);
    }
}

// A round trip through a scratch key, with the user's switch in the system's start-up list.
void startup_registration() {
    // The process id keeps runs at the same time apart and leaves the user's real start-up entries
    // alone.
    const std::wstring scratch = L"Software\\TirvelTest" + std::to_wstring(GetCurrentProcessId());
    win32::StartupKeys keys{scratch + L"\\Run", scratch + L"\\StartupApproved\\Run", L"Tirvel"};
    const std::wstring program = L"C:\\Users\\J\u00f6rg\\AppData\\Local\\Programs\\Tirvel\\tirvel.exe";

    // Two layers: the outer one says the read worked, the inner one whether a value was there. A
    // missing key is an empty answer, not an error.
    auto absent = win32::read_run_command(keys);
    CHECK(absent && !*absent);
    // With no entry in the approval list the program counts as approved; value_or(false) makes a
    // failed read fail the check too.
    CHECK(win32::approved_at_startup(keys).value_or(false));
    CHECK(win32::delete_run_command(keys).has_value());  // nothing to remove is not a failure

    CHECK(win32::write_run_command(keys, win32::run_command_for(program)).has_value());
    auto stored = win32::read_run_command(keys);
    CHECK(stored && *stored && **stored == L"\"" + program + L"\" --minimized");
    CHECK(stored && *stored && win32::command_starts(**stored, program));

    // Switched off in Task Manager: the first byte of the binary value is odd.
    const BYTE off[12] = {3};
    CHECK(RegSetKeyValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str(), REG_BINARY, off, sizeof off) ==
          ERROR_SUCCESS);
    auto approved = win32::approved_at_startup(keys);
    CHECK(approved && !*approved);
    // An even first byte means switched on; the other bytes stay zero.
    const BYTE on[12] = {2};
    RegSetKeyValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str(), REG_BINARY, on, sizeof on);
    CHECK(win32::approved_at_startup(keys).value_or(false));
    // Switched off once more, because after the "on" value above the check below would pass even
    // if writing the command left the approval untouched.
    RegSetKeyValueW(HKEY_CURRENT_USER, keys.approved.c_str(), keys.value.c_str(), REG_BINARY, off, sizeof off);
    // Turned on again from Tirvel: the user's earlier "off" no longer holds.
    CHECK(win32::write_run_command(keys, win32::run_command_for(program)).has_value());
    CHECK(win32::approved_at_startup(keys).value_or(false));

    CHECK(win32::delete_run_command(keys).has_value());
    auto removed = win32::read_run_command(keys);
    CHECK(removed && !*removed);

    // A value the registry refuses (names are at most 16,383 characters) is reported, not taken as done.
    win32::StartupKeys refused = keys;
    // Only the value name differs from the working keys, so the refusal can come from nothing
    // else.
    refused.value = std::wstring(17000, L'x');
    auto written = win32::write_run_command(refused, L"x");
    CHECK(!written);
    // Position 0 means the message starts with this text; the process id and the rest of the path
    // follow it.
    if (!written) CHECK(written.error().what().find("could not write HKEY_CURRENT_USER\\Software\\TirvelTest") == 0);

    // Both the Run and the approval key lie under the scratch key, so one call removes everything
    // the test wrote.
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch.c_str());
}

// The program is the quoted part, or the text up to the first space when there are no quotes, and
// it is compared without regard to case.
void command_matching() {
    const std::wstring program = L"C:\\Program Files\\Tirvel\\tirvel.exe";
    const std::pair<std::wstring, bool> rows[] = {
        {L"\"C:\\Program Files\\Tirvel\\tirvel.exe\" --minimized", true},
        {L"\"c:\\program files\\tirvel\\TIRVEL.EXE\" --minimized", true},
        {L"\"C:\\Old\\Tirvel\\tirvel.exe\" --minimized", false},
        {L"C:\\Program Files\\Tirvel\\tirvel.exe --minimized", false},    // unquoted: "C:\Program" is the program
        {L"\"C:\\Program Files\\Tirvel\\tirvel.exe --minimized", false},  // quote never closed
        {L"", false},
    };
    for (const auto& [command, starts] : rows) CHECK(win32::command_starts(command, program) == starts);
    // Unquoted works here because this path has no space: the first one comes right before the
    // option.
    CHECK(win32::command_starts(L"C:\\Tirvel\\tirvel.exe --minimized", L"C:\\Tirvel\\tirvel.exe"));
}

// This hands a real address to the system, so a run may open a browser and needs something
// registered for https.
void opening_addresses() {
    auto opened = win32::shell_open(L"https://tirvel.app/feedback");
    if (!opened) std::printf("  shell_open: %s\n", opened.error().what().c_str());
    CHECK(opened.has_value());
    auto missing = win32::shell_open(L"C:\\no\\such\\folder\\file.tirvel-test");
    CHECK(!missing);
    if (!missing) CHECK(!missing.error().what().empty());
}

// Text and paths outside ASCII survive every conversion, and a log file lands in a folder spelled that way.
void paths_and_text() {
    // The narrow literal holds UTF-8 only if the compiler's execution character set is UTF-8;
    // otherwise the comparisons below fail.
    const std::string utf8 = "C:\\Users\\J\u00f6rg \u5c71\u7530\\AppData";
    CHECK(win32::widen(utf8) == L"C:\\Users\\J\u00f6rg \u5c71\u7530\\AppData");
    CHECK(win32::narrow(win32::widen(utf8)) == utf8);
    auto path = path_from_utf8(utf8);
    CHECK(path.native() == L"C:\\Users\\J\u00f6rg \u5c71\u7530\\AppData");
    CHECK(path_text(path) == utf8);
    // Only checked for being non-empty, because the wording depends on the system's language.
    CHECK(win32::error_text(ERROR_FILE_NOT_FOUND).size() > 0);

    auto folder = std::filesystem::temp_directory_path() / path_from_utf8("tirvel J\u00f6rg \u5c71\u7530");
    // Clears what an interrupted run may have left, so the file read back holds this run's line
    // alone.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner block destroys the log object before the file is read and its folder removed;
        // Windows normally refuses to delete a file that is still open.
        logging::DailyLogFile file(folder, "tirvel.log");
        file.write("2026-12-15", "a line");
        file.flush();
    }
    // The date given to write becomes the suffix of the file name. Binary mode keeps line ends as
    // stored, so a carriage return would break the comparison below.
    std::FILE* written = _wfopen((folder / "tirvel.log.2026-12-15").c_str(), L"rb");
    CHECK(written != nullptr);
    if (written) {
        char buffer[32] = {};
        std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, written);
        std::fclose(written);
        CHECK(std::string(buffer, n) == "a line\n");
    }
    std::filesystem::remove_all(folder);

    auto roaming = win32::roaming_app_data();
    CHECK(roaming.has_value());
    if (roaming) {
        CHECK(std::filesystem::is_directory(*roaming));
        CHECK(roaming->filename() == L"Roaming");
    }
}

}  // namespace

// Runs the cases in order, each one even if an earlier one failed, and returns 1 on any failure so
// that a calling script can notice.
int main() {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"key table", key_table},
        {"startup registration", startup_registration},
        {"command matching", command_matching},
        {"opening addresses", opening_addresses},
        {"paths and text", paths_and_text},
    };
    for (const auto& [name, run] : cases) {
        int before = failures;
        run();
        std::printf("%s %s\n", failures == before ? "ok  " : "FAIL", name);
    }
    std::printf("%s\n", failures == 0 ? "all Win32 helper tests passed" : "Win32 helper tests failed");
    return failures == 0 ? 0 : 1;
}
