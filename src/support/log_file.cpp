#include "support/log_file.h"

namespace tirvel::logging {

DailyLogFile::~DailyLogFile() {
    if (file_) std::fclose(file_);
}

void DailyLogFile::write(const std::string& date, const std::string& line) {
    if (date != date_) {
        if (file_) std::fclose(file_);
        date_ = date;
        auto path = dir_ / (prefix_ + "." + date);
        file_ = std::fopen(path.c_str(), "ab");  // tried once per day; a failure drops that day's lines
    }
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
}

void DailyLogFile::flush() {
    if (file_) std::fflush(file_);
}

LogFileWriter::LogFileWriter(std::filesystem::path dir, std::string prefix, std::size_t capacity)
    : file_(std::move(dir), std::move(prefix)), capacity_(capacity), thread_([this] { run(); }) {}

LogFileWriter::~LogFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool LogFileWriter::try_push(std::string date, std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_) return false;
        queue_.push_back({std::move(date), std::move(line)});
        ++pushed_;
    }
    wake_.notify_one();
    return true;
}

void LogFileWriter::flush() {
    std::unique_lock lock(mutex_);
    auto target = pushed_;
    written_.wait(lock, [&] { return done_ >= target; });
}

void LogFileWriter::run() {
    std::deque<Item> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_) return;
        batch.swap(queue_);
        lock.unlock();
        for (const auto& item : batch) file_.write(item.date, item.line);
        file_.flush();
        auto count = batch.size();
        batch.clear();
        lock.lock();
        done_ += count;
        written_.notify_all();
    }
}

}  // namespace tirvel::logging
