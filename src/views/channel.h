#pragma once

#include <QObject>

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

namespace tirvel::views {

// The view host's end of its channel to the resident process: messages arrive on standard input and leave on what
// was standard output, one JSON object per line. Standard output itself is pointed at standard error, so that
// nothing else the process prints can break a message.
class Channel {
  public:
    Channel();

    // From the GUI thread.
    void send(const nlohmann::ordered_json& message);

    // Reads on a thread of its own; each message and the end of the input are delivered on `context`'s thread.
    // Lines that are not JSON objects are skipped.
    void listen(QObject* context, std::function<void(const nlohmann::ordered_json&)> on_message,
                std::function<void()> on_end);

  private:
    std::FILE* out_ = nullptr;
};

}  // namespace tirvel::views
