#include "desktop/notifications.h"
#include "desktop/tray.h"

namespace tirvel::desktop {

namespace {

// The tray icon's message: Windows shows it as a toast and keeps it in the notification centre, where Narrator reads
// it. Qt cannot take a shown message back, so a dismissed glow's message stays until the system lets it go.
class TrayNotifications final : public Notifications {
  public:
    explicit TrayNotifications(Tray& tray) : tray_(tray) {}
    void show(std::int64_t, const std::string& title) override { tray_.show_message(title); }
    void withdraw(std::int64_t) override {}

  private:
    Tray& tray_;
};

}  // namespace

std::unique_ptr<Notifications> make_notifications(Tray& tray) {
    return std::make_unique<TrayNotifications>(tray);
}

}  // namespace tirvel::desktop
