#include "desktop/gnome_settings.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "support/spawn_posix.h"
#include "support/text.h"

extern char** environ;

namespace tirvel::desktop {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFresh = std::chrono::seconds(2);
// An answer older than this is not given at all: nothing asked for a while, and the next ask waits for a new one.
constexpr auto kStale = std::chrono::minutes(1);

std::optional<bool> ask_gsettings(const std::string& schema, const std::string& key) {
    auto printed = run_captured("gsettings", {"get", schema, key}, environment_of(environ));
    if (!printed) return std::nullopt;
    auto answer = trim_blanks(*printed);
    if (answer == "true") return true;
    if (answer == "false") return false;
    return std::nullopt;
}

struct Reading {
    std::optional<bool> value;
    Clock::time_point at;
    bool renewing = false;
};

}  // namespace

std::optional<bool> gnome_setting(const char* schema, const char* key) {
    // Never destroyed: a reading in the background may end after the program's statics are gone.
    static auto* mutex = new std::mutex;
    static auto* readings = new std::map<std::pair<std::string, std::string>, Reading>;
    std::pair<std::string, std::string> id{schema, key};
    std::unique_lock lock(*mutex);
    auto it = readings->find(id);
    if (it == readings->end() || (Clock::now() - it->second.at > kStale && !it->second.renewing)) {
        lock.unlock();
        auto value = ask_gsettings(id.first, id.second);
        lock.lock();
        (*readings)[id] = Reading{value, Clock::now()};
        return value;
    }
    if (Clock::now() - it->second.at > kFresh && !std::exchange(it->second.renewing, true)) {
        std::thread([id] {
            auto value = ask_gsettings(id.first, id.second);
            std::lock_guard relock(*mutex);
            (*readings)[id] = Reading{value, Clock::now()};
        }).detach();
    }
    return it->second.value;
}

}  // namespace tirvel::desktop
