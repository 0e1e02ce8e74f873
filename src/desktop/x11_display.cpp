/*
 * Tries the X connection on a detached thread, so that a silent server costs the caller no more
 * than the given time.
 */
#include "desktop/x11_display.h"

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tirvel::desktop {

bool x11_display_answers(std::chrono::milliseconds within) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<bool> answers;
    };
    // Shared with the thread, which may outlive this call; references to locals would dangle then.
    auto answer = std::make_shared<Answer>();
    // A server that neither answers nor refuses (a remote display gone quiet) is left to its thread.
    std::thread([answer, name = std::string(display)] {
        xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
        bool answers = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        std::lock_guard lock(answer->mutex);
        answer->answers = answers;
        answer->arrived.notify_all();
    }).detach();
    std::unique_lock lock(answer->mutex);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups;
    // on timeout the value is still unset and counts as false.
    answer->arrived.wait_for(lock, within, [&] { return answer->answers.has_value(); });
    return answer->answers.value_or(false);
}

}  // namespace tirvel::desktop
