/*
 * Records the addresses it is asked to open, in order; while broken is set it returns an error and
 * records nothing.
 */
#pragma once

#include <string>
#include <vector>

#include "commands/launcher.h"

namespace tirvel::testing {

class FakeLauncher final : public Launcher {
  public:
    bool broken = false;
    std::vector<std::string> opened;

    Status open_url(const std::string& url) override {
        if (broken) return fail("No such file or directory");
        opened.push_back(url);
        return {};
    }
};

}  // namespace tirvel::testing
