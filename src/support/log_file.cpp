/*
 * Takes finished log lines from the threads that log and writes them on one background thread to a
 * dated file and a console callback. try_push queues an item under the mutex and wakes run, which
 * swaps the whole queue out and writes it with the mutex released, so a slow write does not hold
 * up a push. pushed_ and done_ count items under that same mutex, and flush compares the two to
 * learn when its lines are out.
 */
#include "support/log_file.h"

namespace tirvel::logging {

DailyLogFile::~DailyLogFile() {
    if (file_) std::fclose(file_);
}

void DailyLogFile::write(const std::string& date, const std::string& line) {
    if (date != date_ || !file_) {
        if (file_) std::fclose(file_);
        date_ = date;
        auto path = dir_ / (prefix_ + "." + date);
        // A failure drops this line; the next one tries again.
#ifdef _WIN32
        file_ = _wfopen(path.c_str(), L"ab");
#else
        file_ = std::fopen(path.c_str(), "ab");
#endif
    }
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
}

void DailyLogFile::flush() {
    if (file_) std::fflush(file_);
}

LogFileWriter::LogFileWriter(std::filesystem::path dir, std::string prefix, ConsoleSink console, std::size_t capacity)
    : console_(std::move(console)), capacity_(capacity) {
    if (!dir.empty()) file_.emplace(std::move(dir), std::move(prefix));
    // Started last, because run() uses file_, console_ and the queue straight away.
    thread_ = std::thread([this] { run(); });
}

LogFileWriter::~LogFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool LogFileWriter::try_push(std::string date, std::string file_line, std::string console_line) {
    {
        std::lock_guard lock(mutex_);
        // Counts waiting items only; the batch that run() has already taken does not use up
        // capacity.
        if (queue_.size() >= capacity_) return false;
        queue_.push_back({std::move(date), std::move(file_line), std::move(console_line)});
        ++pushed_;
    }
    wake_.notify_one();
    return true;
}

void LogFileWriter::flush() {
    std::unique_lock lock(mutex_);
    // A snapshot, so lines pushed during the wait do not prolong it.
    auto target = pushed_;
    written_.wait(lock, [&] { return done_ >= target; });
}

void LogFileWriter::run() {
    std::deque<Item> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stops only on an empty queue, which is how the destructor gets the remaining lines
        // written before join() returns.
        if (queue_.empty() && stopping_) return;
        batch.swap(queue_);
        lock.unlock();
        for (const auto& item : batch) {
            if (file_ && !item.file_line.empty()) file_->write(item.date, item.file_line);
            if (console_ && !item.console_line.empty()) console_(item.console_line);
        }
        if (file_) file_->flush();
        auto count = batch.size();
        batch.clear();
        lock.lock();
        // Raised after the writes and the file flush, so a waiter in flush() is not released
        // early.
        done_ += count;
        written_.notify_all();
    }
}

}  // namespace tirvel::logging
