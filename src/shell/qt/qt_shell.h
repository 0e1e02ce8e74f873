#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <string>

#include "shell/qt/bridge.h"
#include "shell/shell.h"

namespace tirvel::qt {

// The desktop side of the program: the settings window and the overlay windows as web views, their bridges, and
// the screens. Lives on the GUI thread; its Shell methods may be called from any thread and wait for the GUI thread.
class QtShell final : public QObject, public Shell {
  public:
    explicit QtShell(QWebEngineProfile* profile);
    ~QtShell() override;

    // The settings window, created hidden. `on_close` runs when the user closes it; the window is then hidden.
    void create_settings_window(CommandBridge::Handler commands, std::function<void()> on_close);
    // Answers a call of the settings page, from any thread; dropped if the page's bridge is gone (at shutdown).
    void send_reply(const QString& id, const QString& kind, const QString& json);
    QWebEngineView* settings_view() const;

    // Closes every window (at quit, before the web engine's profile goes away).
    void close_all();

    bool has_window() override;
    Result<std::vector<Monitor>> available_monitors() override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Status create_overlay_window(const std::string& label, const std::string& url, const Monitor& area) override;
    Status show_window(const std::string& label) override;
    bool close_window(const std::string& label) override;
    Status emit_to(const std::string& label, std::string_view event, const Json& payload) override;
    void emit_all(std::string_view event, const Json& payload) override;
    bool show_settings_window() override;

  private:
    struct Window {
        QPointer<QWebEngineView> view;
        QPointer<EventBridge> bridge;
    };

    QWebEngineView* make_view(const std::string& label, EventBridge* bridge, QWidget* view_or_null);

    QWebEngineProfile* profile_;
    std::map<std::string, Window> windows_;  // GUI thread only; includes "settings"
    QPointer<CommandBridge> settings_bridge_;
};

}  // namespace tirvel::qt
