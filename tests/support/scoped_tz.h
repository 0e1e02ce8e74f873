#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tirvel::testing {

// TZ set to `zone` for a scope (the computer's zone, as the program and the C library read it), then put back.
class ScopedTz {
  public:
    explicit ScopedTz(const std::string& zone) {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        set(zone);
    }
    ~ScopedTz() { set(before_.value_or("")); }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    static void set(const std::string& zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone.c_str());
        _tzset();
#else
        zone.empty() ? unsetenv("TZ") : setenv("TZ", zone.c_str(), 1);
        tzset();
#endif
    }

    std::optional<std::string> before_;
};

}  // namespace tirvel::testing
