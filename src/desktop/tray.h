#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

#include "tray/menu.h"

namespace tirvel::desktop {

// The tray icon with the program's menu; a left click shows the settings window.
class Tray final : public QObject {
  public:
    explicit Tray(TrayContext context);

    // Shows the icon. Fails when the desktop has no tray yet; the icon then appears if one starts later.
    Status install();
    // Says in the tooltip why something does not work (empty: all is well).
    void set_problem(const std::string& problem);
    // Says in the tooltip that glows are held back ("Holding 2 reminders (full-screen window)"; empty: none).
    void set_holding(const std::string& holding);
    // A message from the icon, titled `title` (the system's notification where the desktop has one).
    void show_message(const std::string& title);

  private:
    void add_entries(QMenu& menu, const std::vector<TrayMenuEntry>& entries);

    TrayContext context_;
    std::unique_ptr<QMenu> menu_;
    void show_tooltip();

    QSystemTrayIcon icon_;
    std::string problem_;
    std::string holding_;
};

}  // namespace tirvel::desktop
