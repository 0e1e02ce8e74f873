/*
 * Switches the start at log-on by writing, reading and removing one desktop entry file. Nothing is
 * cached: is_enabled reads the file on each call, so a change made by the desktop counts at once.
 * enable builds the command through desktop_exec_line, which quotes each argument on its own.
 */
#include "autostart/xdg_autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tirvel {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\<>~|&;$*?#()`";

// One argument: quoted when it holds a reserved character, then the string escaping of the whole value.
std::string exec_argument(const std::string& arg) {
    // Two passes, and their order matters: the quoting adds backslashes which the value escaping
    // then doubles. The argument a$b becomes "a\$b" and then "a\\$b".
    std::string quoted;
    // An empty argument needs its quotes too, or it would vanish from the command.
    if (arg.empty() || arg.find_first_of(kReserved) != std::string::npos) {
        quoted += '"';
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = arg;
    }
    std::string escaped;
    for (char c : quoted) {
        // A percent sign starts a field code in an Exec value, so 50% is written as 50%%, with or
        // without quotes.
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

// Dropping the carriage return lets a file with CRLF line ends match too.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

}  // namespace

std::string desktop_exec_line(const std::vector<std::string>& args) {
    std::string line;
    // An empty line means the first argument, since exec_argument gives at least a pair of quotes.
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + exec_argument(arg);
    return line;
}

std::filesystem::path xdg_config_home(const char* xdg_config_home, const char* home) {
    if (xdg_config_home && *xdg_config_home == '/') return xdg_config_home;
    return std::filesystem::path(home ? home : "/") / ".config";
}

Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    if (!std::filesystem::exists(entry_, ec)) return false;
    std::ifstream in(entry_);
    if (!in) return fail("cannot read " + entry_.string() + ": " + std::strerror(errno));
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        line = trim(line);
        // Each group header sets the flag anew, so keys of other groups are not taken for the
        // entry's own.
        if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
        if (!in_entry) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

Status XdgAutostart::enable() {
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return fail("creating " + entry_.parent_path().string() + ": " + ec.message());
    // The whole file is replaced, so an earlier Hidden=true goes away as well.
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Tirvel\n"
         << "Comment=Calm reminders that glow along the screen edges\n"
         << "Exec=" << desktop_exec_line({executable_.string(), "--minimized"}) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    auto temporary = entry_;
    // Appends to the file name, giving tirvel.desktop.tmp in the same folder, so the rename stays
    // within one directory.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // The flush brings out write errors before the rename, and the end of the block closes the
        // file.
        if (!(out << text.str()) || !out.flush()) {
            return fail("writing " + temporary.string() + ": " + std::strerror(errno));
        }
    }
    std::filesystem::rename(temporary, entry_, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return fail("writing " + entry_.string() + ": " + ec.message());
    }
    return {};
}

Status XdgAutostart::disable() {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
    if (ec) return fail("removing " + entry_.string() + ": " + ec.message());
    return {};
}

}  // namespace tirvel
