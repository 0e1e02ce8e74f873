#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include "shell/host_life.h"
#include "shell/shell.h"
#include "shell/view_ledger.h"

namespace tirvel::desktop {

// How long the view host and its windows live.
struct ViewHostTimings {
    // With no window and no prepared window for this long, the host is ended.
    std::chrono::milliseconds linger{40'000};
    // A prepared window not taken over by a firing within this long is discarded.
    std::chrono::milliseconds prepared_lifetime{30'000};
    // A hidden settings window whose page holds nothing unsaved is let go after this long.
    std::chrono::milliseconds settings_release{5 * 60'000};
    // A host not ready this long after its start, or not ended this long after it was let go, is killed.
    HostDeadlines deadlines;
};

// The Shell of the resident process: monitors come from its own screens; windows and events go to the view host,
// a child process started when a view is needed and spoken to over its standard input and output, one JSON
// message per line. The settings page's command calls come back the same way and go to `on_call`.
class ViewHostClient final : public QObject, public Shell {
  public:
    struct Hooks {
        // A command call from the settings page: id, name, arguments as JSON text.
        std::function<void(const std::string&, const std::string&, const std::string&)> on_call;
        // The user closed the settings window (it is hidden).
        std::function<void()> on_settings_closed;
        // Whether a host can run: empty when it can, else why not (shown by the tray).
        std::function<void(const std::string&)> on_health;
        // The host ended after its linger: the program has gone quiet.
        std::function<void()> on_quiet;
        // A desktop notification for a glow on screen, and its withdrawal (GUI thread).
        std::function<void(std::int64_t, const std::string&)> on_notify;
        std::function<void(std::int64_t)> on_withdraw_notification;
        // The host is another version than this program (it was updated on disk while this one ran): its version.
        std::function<void(const std::string&)> on_other_version;
        // The stored theme of the settings page ("light", "dark", or empty when none is stored), asked whenever the
        // host is told to build or show the settings window: the window is drawn in it from its first frame.
        std::function<std::string()> settings_theme;
    };

    ViewHostClient(QString program, QStringList arguments, ViewHostTimings timings, Hooks hooks);
    // Whether the desktop's state includes the time since the user's last input (on unless switched off).
    void read_idle_time(bool on) { idle_time_ = on; }
    ~ViewHostClient() override;

    // Starts the host (if needed) and has it build the settings window, hidden unless `show`.
    void open_settings(bool show);
    // Answers a command call of the settings page; from any thread.
    void send_reply(const std::string& id, std::string_view kind, const std::string& json);
    // Ends the host (at quit): it ends with its channel, and is given a moment to let its pages go.
    void stop_host_now();
    // The running host's process id, 0 when none runs.
    qint64 host_pid() const;

    bool has_window() override;
    Result<std::vector<Monitor>> available_monitors() override;
    Result<std::optional<Monitor>> primary_monitor() override;
    bool reduces_motion() override;
    DesktopState desktop_state() override;
    Status create_overlay_window(const std::string& label, const std::string& url, const Monitor& area,
                                 OverlayKind kind) override;
    Status prepare_overlay_window(const std::string& url, const Monitor& area) override;
    void expect_windows(std::optional<UtcTime> at) override;

    Status show_window(const std::string& label) override;
    void set_shown_listener(std::function<void(const std::string& label)> listener) override;
    bool close_window(const std::string& label) override;
    Status emit_to(const std::string& label, std::string_view event, const Json& payload) override;
    void emit_all(std::string_view event, const Json& payload) override;
    bool show_settings_window() override;
    void notify(std::int64_t firing_id, const std::string& title) override;
    void withdraw_notification(std::int64_t firing_id) override;

  private:
    // Sends to the host as its life allows (see HostLife); `needs_host`: the messages are about windows. Callers
    // that need a host call ensure_host() first, before they change the ledger, so that a new host's replay does not
    // already hold the change.
    void send(const ViewLedger::Messages& messages, bool needs_host = true);
    // Starts a host when none exists (a stopping one is followed by a new one once it has ended).
    void ensure_host();
    // Starts a host process and gives it `first`.
    void start_host(const ViewLedger::Messages& first);
    void on_output();
    void on_message(const Json& message);
    void on_host_ended(QProcess* process, const QString& why);
    // Starts the deadline of the host's new state (HostLife::deadline), or stops the one of the state it left.
    void arm_deadline();
    // The host's deadline passed: it is killed, and its end met as HostLife says.
    void on_overdue();
    void after_change();
    // Closes the host's input, which ends it; `why` goes into the log.
    void stop_host(const QString& why);
    bool needed_soon() const;

    QString program_;
    QStringList arguments_;
    ViewHostTimings timings_;
    Hooks hooks_;
    std::function<void(const std::string&)> shown_listener_;  // GUI thread only
    ViewLedger ledger_;                                       // GUI thread only
    HostLife life_;                                           // GUI thread only
    QPointer<QProcess> host_;
    bool quitting_ = false;
    bool idle_time_ = true;
    QTimer linger_;
    QTimer expiry_;
    QTimer restart_;
    QTimer deadline_;
    int quick_ends_ = 0;  // hosts in a row that ended soon after they started
    std::chrono::steady_clock::time_point started_at_{};
    QString stopping_why_;                 // for the log, once the stopping host has ended
    std::optional<UtcTime> next_windows_;  // when windows will next be prepared
};

}  // namespace tirvel::desktop
