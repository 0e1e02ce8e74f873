#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tirvel::desktop {

class Tray;

// The desktop notifications of glows on screen, one per firing: what screen readers announce. Closing one on the
// desktop leaves its glow; the glow's end withdraws it. GUI thread.
class Notifications {
  public:
    virtual ~Notifications() = default;
    virtual void show(std::int64_t firing_id, const std::string& title) = 0;
    virtual void withdraw(std::int64_t firing_id) = 0;
};

// The freedesktop notification service on the session bus (Linux); the tray icon's message on Windows, which the
// system keeps in its notification centre.
std::unique_ptr<Notifications> make_notifications(Tray& tray);

}  // namespace tirvel::desktop
