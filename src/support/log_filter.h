#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirvel::logging {

enum class Level { off = 0, error, warn, info, debug, trace };

std::string_view level_name(Level level);  // "ERROR", " WARN", " INFO", "DEBUG", "TRACE": five characters

// Which events are written: a level per target prefix, the most specific prefix winning.
class Filter {
  public:
    // Comma-separated directives, each a level ("warn") or target=level ("tirvel_lib::db=debug").
    // Absent on any malformed directive.
    static std::optional<Filter> parse(std::string_view directives);

    // info for everything, debug for the program's own targets, warn for SQLite's own messages.
    static Filter defaults();

    // TIRVEL_LOG's value (null when unset): its directives, or the defaults when it is absent or unparsable.
    static Filter from_environment(const char* value);

    bool enabled(std::string_view target, Level level) const;

  private:
    struct Directive {
        std::string target;  // empty: every target
        Level level;
    };
    std::vector<Directive> directives_;  // longest target first
};

}  // namespace tirvel::logging
