#pragma once

#include <string>

#include "support/error.h"

namespace tirvel {

// Hands an http or https address to the desktop's browser: one argument, no shell, no waiting.
class Launcher {
  public:
    virtual ~Launcher() = default;
    // Fails only when the helper program cannot be started, with the system's text.
    virtual Status open_url(const std::string& url) = 0;
};

}  // namespace tirvel
