/*
 * Formats log lines and queues them for a file writer and a console writer, each present only if
 * the options ask for it. One process-wide pointer names the current logger: install sets it once
 * for good, and ScopedLogger replaces it for a while.
 */
#include "support/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tirvel::logging {

namespace {

// Does not own its target: an installed logger is never freed, and a scoped one belongs to the
// caller.
std::atomic<Logger*> process_logger{nullptr};

std::string_view colour_of(Level level) {
    switch (level) {
        case Level::error:
            return "\x1b[31m";
        case Level::warn:
            return "\x1b[33m";
        case Level::info:
            return "\x1b[32m";
        case Level::debug:
            return "\x1b[34m";
        default:
            return "\x1b[35m";
    }
}

}  // namespace

void write_to_stdout(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An empty NO_COLOR counts as unset, and any other value turns colour off, even "0".
bool console_colour(const char* no_color) {
    return no_color == nullptr || *no_color == '\0';
}

std::string format_log_time(UtcTime t) {
    using namespace std::chrono;
    auto day = floor<days>(t);
    // Microseconds since midnight UTC, split by division and remainder: 3,723,000,004 gives
    // "T01:02:03.000004Z".
    auto us = duration_cast<microseconds>(t - day).count();
    char buf[32];
    std::snprintf(buf, sizeof buf, "T%02lld:%02lld:%02lld.%06lldZ", static_cast<long long>(us / 3'600'000'000),
                  static_cast<long long>(us / 60'000'000 % 60), static_cast<long long>(us / 1'000'000 % 60),
                  static_cast<long long>(us % 1'000'000));
    return format_utc_date(t) + buf;
}

Logger::Logger(Options options) : options_(std::move(options)) {
    if (!options_.log_dir.empty()) file_ = std::make_unique<LogFileWriter>(options_.log_dir, "tirvel.log");
    if (options_.console) console_ = std::make_unique<LogFileWriter>("", "", options_.console);
}

void Logger::write(std::string_view target, Level level, std::string_view message) {
    // Read once, so that the file line's stamp and the date passed with it cannot fall on
    // different days.
    UtcTime now = options_.clock->utc_now();
    std::string stamp = format_log_time(now);
    std::string_view name = level_name(level);
    // Written by the writers' threads; a full queue drops the line.
    if (file_) {
        std::string line = stamp;
        line.append(" ").append(name).append(" ").append(target).append(": ").append(message);
        file_->try_push(format_utc_date(now), std::move(line));
    }
    // The console line leaves out the target, which only the file line carries.
    if (console_) {
        std::string line = stamp + " ";
        if (options_.colour) {
            line.append(colour_of(level)).append(name).append("\x1b[0m");
        } else {
            line.append(name);
        }
        line.append(" ").append(message);
        console_->try_push({}, {}, std::move(line));
    }
}

void Logger::flush() {
    if (file_) file_->flush();
    if (console_) console_->flush();
}

Status init(const std::filesystem::path& log_dir) {
    Logger::Options options;
    options.filter = Filter::from_environment(std::getenv("TIRVEL_LOG"));
    options.log_dir = log_dir;
    options.colour = console_colour(std::getenv("NO_COLOR"));
    return install(std::make_unique<Logger>(std::move(options)));
}

Status install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    // The exchange succeeds only from null, so of two threads installing at once one fails. Its
    // logger is still owned by the unique_ptr and is destroyed on return.
    if (!process_logger.compare_exchange_strong(expected, logger.get())) {
        return fail("a process-wide logger is installed already");
    }
    logger.release();  // lives until the process ends, so that any thread may log at any time
    return {};
}

Logger* current() {
    return process_logger.load(std::memory_order_acquire);
}

// Remembers the pointer it replaces, so nested scopes must end in reverse order. `logger` must
// outlive the scope and any use other threads make of it.
ScopedLogger::ScopedLogger(Logger& logger) : previous_(process_logger.exchange(&logger)) {}

ScopedLogger::~ScopedLogger() {
    process_logger.store(previous_);
}

}  // namespace tirvel::logging
