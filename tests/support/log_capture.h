#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/log.h"

namespace tirvel::testing {

// Collects the program's own log lines ("<time> <LEVEL> <message>") at every level while it lives.
class LogCapture {
  public:
    LogCapture() : logger_(options()), scope_(logger_) {}

    // The messages at `level` logged so far, without time stamps.
    std::vector<std::string> messages(logging::Level level) {
        logger_.flush();
        std::string tag = std::string(logging::level_name(level)) + " ";
        std::vector<std::string> out;
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            auto at = line.find(tag);
            if (at != std::string::npos) out.push_back(line.substr(at + tag.size()));
        }
        return out;
    }

  private:
    logging::Logger::Options options() {
        logging::Logger::Options o;
        o.filter = *logging::Filter::parse("off,tirvel_lib=trace");
        o.console = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
        return o;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;  // filled by the logger's writer thread
    logging::Logger logger_;
    logging::ScopedLogger scope_;
};

}  // namespace tirvel::testing
