/*
 * Keeps the autostart setting in a plain bool that enabling and disabling write through one
 * helper; while broken is set, calls return an error and leave the setting unchanged.
 */
#pragma once

#include "autostart/autostart.h"

namespace tirvel::testing {

class FakeAutostart final : public Autostart {
  public:
    bool enabled = false;
    bool broken = false;  // every call fails

    Result<bool> is_enabled() override {
        if (broken) return fail("registry unavailable");
        return enabled;
    }
    Status enable() override { return set(true); }
    Status disable() override { return set(false); }

  private:
    Status set(bool on) {
        if (broken) return fail("registry unavailable");
        enabled = on;
        return {};
    }
};

}  // namespace tirvel::testing
