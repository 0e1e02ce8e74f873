#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/log_file.h"
#include "support/log_filter.h"
#include "support/path_text.h"
#include "support/time.h"

namespace tirvel::logging {

// The module targets of the program's own code.
namespace target {
inline constexpr std::string_view app = "tirvel_lib";
inline constexpr std::string_view db = "tirvel_lib::db";
inline constexpr std::string_view sqlite = "sqlite";  // SQLite's own diagnostics
}  // namespace target

void write_to_stdout(std::string_view line);

// Colour unless NO_COLOR (given as its value, null when unset) is set to a non-empty text.
bool console_colour(const char* no_color);

// "2026-05-07T09:30:00.250000Z": UTC with microseconds.
std::string format_log_time(UtcTime t);

class Logger {
  public:
    struct Options {
        Filter filter = Filter::defaults();
        std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
        std::filesystem::path log_dir;          // daily files "tirvel.log.<date>" here; empty: no file
        ConsoleSink console = write_to_stdout;  // empty: no console copy
        bool colour = false;
    };
    explicit Logger(Options options);

    bool enabled(std::string_view target, Level level) const { return options_.filter.enabled(target, level); }
    void write(std::string_view target, Level level, std::string_view message);
    void flush();  // waits until queued lines are written to the file and the console

  private:
    Options options_;
    // Each with its own thread and queue: a console that blocks holds up neither the caller nor the file.
    std::unique_ptr<LogFileWriter> file_;
    std::unique_ptr<LogFileWriter> console_;
};

// Start-up's set-up: daily files in `log_dir`, a console copy coloured unless NO_COLOR is set, the filter from
// TIRVEL_LOG; installed as the process-wide logger.
Status init(const std::filesystem::path& log_dir);

// Makes `logger` the process-wide logger for the rest of the process. Fails when one is installed already.
Status install(std::unique_ptr<Logger> logger);
Logger* current();

// Replaces the process-wide logger while it lives (tests and tools), restoring the previous one after.
class ScopedLogger {
  public:
    explicit ScopedLogger(Logger& logger);
    ~ScopedLogger();
    ScopedLogger(const ScopedLogger&) = delete;
    ScopedLogger& operator=(const ScopedLogger&) = delete;

  private:
    Logger* previous_;
};

namespace detail {
inline void append(std::string& out, std::string_view s) {
    out += s;
}
inline void append(std::string& out, const char* s) {
    out += s;
}
inline void append(std::string& out, const std::string& s) {
    out += s;
}
template <class P>
requires std::same_as<P, std::filesystem::path>
void append(std::string& out, const P& p) {
    out += path_text(p);
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void append(std::string& out, T v) {
    out += std::to_string(v);
}
}  // namespace detail

// Logs the concatenation of `parts` when the filter lets target and level through; nothing is formatted otherwise.
template <class... Parts>
void log(std::string_view target, Level level, const Parts&... parts) {
    Logger* logger = current();
    if (logger == nullptr || !logger->enabled(target, level)) return;
    std::string message;
    (detail::append(message, parts), ...);
    logger->write(target, level, message);
}

}  // namespace tirvel::logging
