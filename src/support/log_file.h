#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tirvel::logging {

// Appends lines to "<dir>/<prefix>.<UTC date>", starting a new file when a line carries a new date.
// A file that cannot be opened loses that line and is tried again with the next; the program goes on.
class DailyLogFile {
  public:
    DailyLogFile(std::filesystem::path dir, std::string prefix) : dir_(std::move(dir)), prefix_(std::move(prefix)) {}
    DailyLogFile(DailyLogFile&&) = delete;
    ~DailyLogFile();

    void write(const std::string& date, const std::string& line);
    void flush();

  private:
    std::filesystem::path dir_;
    std::string prefix_;
    std::string date_;
    std::FILE* file_ = nullptr;
};

// Receives each console line, without its newline.
using ConsoleSink = std::function<void(std::string_view line)>;

// A bounded queue in front of the daily files and the console, drained by its own thread, so that a slow disk or a
// console nobody reads (a pipe that is full) never holds up the thread that logs. A full queue drops new lines.
class LogFileWriter {
  public:
    static constexpr std::size_t kDefaultCapacity = 128'000;

    // An empty `dir` writes no files; an empty `console` no console copy.
    LogFileWriter(std::filesystem::path dir, std::string prefix, ConsoleSink console = {},
                  std::size_t capacity = kDefaultCapacity);
    ~LogFileWriter();  // writes what is queued, then stops

    // One event: its line for the file (dated) and its line for the console; either may be empty for none.
    // False when the queue was full and the event was dropped.
    bool try_push(std::string date, std::string file_line, std::string console_line = {});

    // Waits until every line queued so far is written and flushed.
    void flush();

  private:
    struct Item {
        std::string date;
        std::string file_line;
        std::string console_line;
    };
    void run();

    std::optional<DailyLogFile> file_;
    ConsoleSink console_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<Item> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tirvel::logging
