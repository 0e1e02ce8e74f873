// Windows: the address goes to the user's handler through the shell (win32/shell_open.h). Compiled on Windows only.
#include "desktop/platform_launcher.h"
#include "win32/shell_open.h"
#include "win32/wide.h"

namespace tirvel::desktop {

namespace {

class ShellLauncher final : public Launcher {
  public:
    Status open_url(const std::string& url) override { return win32::shell_open(win32::widen(url)); }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher(const Environment&) {
    return std::make_unique<ShellLauncher>();
}

}  // namespace tirvel::desktop
