/*
 * Splits the process's output in two: a private duplicate of the original standard output carries
 * messages, while descriptor 1 is redirected to standard error. Sending writes on the caller's
 * thread; a detached reader parses input and queues work to the context's event loop.
 */
#include "views/channel.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <iostream>
#include <string>
#include <thread>

#include "support/json_text.h"

namespace tirvel::views {

Channel::Channel() {
    // Anything already buffered must leave before the descriptor changes underneath it.
    std::fflush(stdout);
#ifdef _WIN32
    // Bytes as they are, no "\r\n" for "\n", in both directions.
    _setmode(_fileno(stdin), _O_BINARY);
    int fd = _dup(_fileno(stdout));
    if (fd >= 0) {
        _setmode(fd, _O_BINARY);
        out_ = _fdopen(fd, "wb");
    }
    _dup2(_fileno(stderr), _fileno(stdout));
#else
    int fd = ::dup(STDOUT_FILENO);
    if (fd >= 0) out_ = ::fdopen(fd, "w");
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
}

void Channel::send(const nlohmann::ordered_json& message) {
    // Null when duplication or opening the stream failed; messages are then dropped.
    if (!out_) return;
    std::string line = json_text(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void Channel::listen(QObject* context, std::function<void(const nlohmann::ordered_json&)> on_message,
                     std::function<void()> on_end) {
    std::thread([context, on_message = std::move(on_message), on_end = std::move(on_end)] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // With exceptions off, malformed text gives a discarded value, which fails the object
            // test below.
            auto message = nlohmann::ordered_json::parse(line, nullptr, false);
            if (!message.is_object()) continue;
            QMetaObject::invokeMethod(
                context, [on_message, message = std::move(message)] { on_message(message); }, Qt::QueuedConnection);
        }
        // Posted after every message, so on_end runs last.
        QMetaObject::invokeMethod(context, on_end, Qt::QueuedConnection);
    }).detach();
}

}  // namespace tirvel::views
