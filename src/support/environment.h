#pragma once

#include <string>
#include <vector>

namespace tirvel {

// Environment variables as "NAME=value" texts.
using Environment = std::vector<std::string>;

// A copy of a null-terminated array of variables (the process's `environ`).
inline Environment environment_of(char** variables) {
    Environment out;
    for (char** v = variables; v && *v; ++v) out.emplace_back(*v);
    return out;
}

}  // namespace tirvel
