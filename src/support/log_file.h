#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tirvel::logging {

// Appends lines to "<dir>/<prefix>.<UTC date>", starting a new file when a line carries a new date.
// A file that cannot be opened loses its lines; the program goes on.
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

// A bounded queue in front of a DailyLogFile, drained by its own thread. A full queue drops new lines.
class LogFileWriter {
  public:
    static constexpr std::size_t kDefaultCapacity = 128'000;

    LogFileWriter(std::filesystem::path dir, std::string prefix, std::size_t capacity = kDefaultCapacity);
    ~LogFileWriter();  // writes what is queued, then stops

    // False when the queue was full and the line was dropped.
    bool try_push(std::string date, std::string line);

    // Waits until every line queued so far is written and flushed.
    void flush();

  private:
    struct Item {
        std::string date;
        std::string line;
    };
    void run();

    DailyLogFile file_;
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
