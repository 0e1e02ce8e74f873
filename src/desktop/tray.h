#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <atomic>
#include <map>
#include <memory>

#include "app/now.h"
#include "tray/menu.h"

namespace tirvel::desktop {

// The tray icon with the program's menu; a left click shows the settings window. Its menu's labels and check marks
// and its tooltip follow the program's state (NowBoard).
class Tray final : public QObject {
  public:
    explicit Tray(TrayContext context);

    // Shows the icon. Fails when the desktop has no tray yet; the icon then appears if one starts later.
    Status install();
    // Whether the desktop shows the icon, as tray_presence() names it; on any thread.
    std::string presence() const;
    // Says in the tooltip why something does not work (empty: all is well).
    void set_problem(const std::string& problem);
    // The program's state, from any thread: the menu and the tooltip show it.
    void show_now(const NowState& state);
    // A message from the icon, titled `title` (the system's notification where the desktop has one).
    void show_message(const std::string& title);

  private:
    void add_entries(QMenu& menu, const std::vector<TrayMenuEntry>& entries);
    void apply(const std::vector<TrayMenuEntry>& entries);
    void show_tooltip();

    TrayContext context_;
    std::unique_ptr<QMenu> menu_;
    std::map<std::string, QAction*> actions_;  // by entry id; sub-menus by their own id
    QSystemTrayIcon icon_;
    std::string problem_;
    NowState now_;
    std::atomic<bool> available_ = false;
};

}  // namespace tirvel::desktop
