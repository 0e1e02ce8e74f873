#pragma once

#include "support/error.h"

namespace tirvel {

// Whether the program starts, with "--minimized", when the user logs on. The operating system's registration is
// the only record of the choice.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

}  // namespace tirvel
