/*
 * Stands in for the desktop in tests by keeping windows, events and notifications in memory
 * instead of drawing anything. A test scripts the answers through public members, the core calls
 * the Shell overrides, and the test reads the results through accessors that return copies. A
 * window must be created before it can be shown, and showing it normally reports it to the shown
 * listener straight away. One mutex guards the recorded state, but the callbacks run with it
 * released, so they may call back into this object.
 */
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace tirvel::testing {

// Records what the core asks of the desktop; monitors are scripted by the test.
class FakeShell final : public Shell {
  public:
    struct Window {
        std::string url;
        Monitor area;
        // Set once show_window() has been called for the window, even if the host has not yet
        // confirmed it.
        bool shown = false;
    };
    struct Event {
        std::string to;  // a label, or "*" for every window
        std::string name;
        Json payload;
    };

    // Scripted answers.
    bool window_exists = true;
    // A Result, so a test can also assign a failure. By default the only monitor is also the
    // primary one.
    Result<std::vector<Monitor>> monitors = std::vector<Monitor>{{"DP-1", 0, 0, 1920, 1080, 1.0}};
    Result<std::optional<Monitor>> primary = std::optional<Monitor>(Monitor{"DP-1", 0, 0, 1920, 1080, 1.0});
    // Atomic because it is read without the mutex, so a test may change it while another thread
    // asks.
    std::atomic<bool> desktop_reduces_motion = false;
    void set_desktop(DesktopState state) {
        std::lock_guard lock(mutex_);
        desktop_ = state;
    }
    std::optional<std::string> fail_create_label;                 // creating this label fails
    std::function<void(const std::string& label)> before_create;  // runs outside the lock, e.g. to race a call

    bool has_window() override { return window_exists; }
    Result<std::vector<Monitor>> available_monitors() override { return monitors; }
    Result<std::optional<Monitor>> primary_monitor() override { return primary; }
    bool reduces_motion() override { return desktop_reduces_motion; }
    DesktopState desktop_state() override {
        std::lock_guard lock(mutex_);
        return desktop_;
    }

    Status create_overlay_window(const std::string& label, const std::string& url, const Monitor& area,
                                 OverlayKind) override {
        // The mutex is not recursive: a hook that called, say, close_window() with it held would
        // deadlock. The hook runs even when the creation is then made to fail.
        if (before_create) before_create(label);
        std::lock_guard lock(mutex_);
        // An unset optional equals no label, so by default nothing fails. A refused creation
        // leaves no trace in windows() or created().
        if (fail_create_label == label) return fail("window system refused");
        // Creating a label again replaces its window with a hidden one, while created() lists the
        // label twice.
        windows_[label] = {url, area, false};
        created_.push_back(label);
        return {};
    }
    Status prepare_overlay_window(const std::string& url, const Monitor& area) override {
        std::lock_guard lock(mutex_);
        // Prepared windows have no label and are kept apart, so they never appear in windows() and
        // cannot be shown or closed.
        prepared_.push_back({url, area, false});
        return {};
    }
    void expect_windows(std::optional<UtcTime> at) override {
        std::lock_guard lock(mutex_);
        expected_windows_.push_back(at);
    }
    // Whether a window shown is on screen at once, as a running window host has it; false: a host that never
    // shows it, until confirm_shown().
    std::atomic<bool> confirms_shows = true;
    Status show_window(const std::string& label) override {
        {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(label);
            if (it == windows_.end()) return fail("no window " + label);
            it->second.shown = true;
        }
        // The lock's scope has ended, as confirm_shown() takes the mutex itself. With
        // confirms_shows off, the call still succeeds and marks the window shown, but the listener
        // hears nothing.
        if (confirms_shows) confirm_shown(label);
        return {};
    }
    void set_shown_listener(std::function<void(const std::string& label)> listener) override {
        std::lock_guard lock(mutex_);
        shown_listener_ = std::move(listener);
    }
    // The host's word that the window is on screen (outside the lock, as the real one arrives).
    void confirm_shown(const std::string& label) {
        std::function<void(const std::string&)> listener;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and called after it, so that replacing the listener meanwhile
            // cannot destroy the one being run. The label is passed on without checking that such
            // a window exists.
            listener = shown_listener_;
        }
        if (listener) listener(label);
    }
    bool close_window(const std::string& label) override {
        std::lock_guard lock(mutex_);
        // True only if the window was open: closing the same label twice gives true, then false.
        return windows_.erase(label) > 0;
    }
    Status emit_to(const std::string& label, std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        // Recorded even if no window has this label, so a test can see events sent to a closed
        // window.
        events_.push_back({label, std::string(event), payload});
        return {};
    }
    void emit_all(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        // One entry stands for the whole broadcast, however many windows are open.
        events_.push_back({"*", std::string(event), payload});
    }
    void notify(std::int64_t firing_id, const std::string& title) override {
        std::lock_guard lock(mutex_);
        notifications_.push_back("notify " + std::to_string(firing_id) + " " + title);
    }
    void withdraw_notification(std::int64_t firing_id) override {
        std::lock_guard lock(mutex_);
        // Appended rather than removing the earlier "notify" entry, so both calls remain visible.
        notifications_.push_back("withdraw " + std::to_string(firing_id));
    }
    bool show_settings_window() override {
        std::lock_guard lock(mutex_);
        ++settings_shown_;
        return true;
    }

    // Open windows by label.
    std::map<std::string, Window> windows() const {
        std::lock_guard lock(mutex_);
        return windows_;
    }
    std::vector<Window> prepared() const {
        std::lock_guard lock(mutex_);
        return prepared_;
    }
    std::vector<std::string> created() const {
        std::lock_guard lock(mutex_);
        return created_;
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // What expect_windows() was told, in order.
    std::vector<std::optional<UtcTime>> expected_windows() const {
        std::lock_guard lock(mutex_);
        return expected_windows_;
    }
    // What notify() and withdraw_notification() were told, in order: "notify 7 Tea", "withdraw 7".
    std::vector<std::string> notifications() const {
        std::lock_guard lock(mutex_);
        return notifications_;
    }
    int settings_shown() const {
        std::lock_guard lock(mutex_);
        return settings_shown_;
    }

  private:
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    DesktopState desktop_;
    std::map<std::string, Window> windows_;
    // Labels in order of creation; closing a window does not remove its label.
    std::vector<std::string> created_;
    std::vector<std::optional<UtcTime>> expected_windows_;
    std::vector<Window> prepared_;
    std::vector<Event> events_;
    std::vector<std::string> notifications_;
    int settings_shown_ = 0;
    std::function<void(const std::string&)> shown_listener_;
};

}  // namespace tirvel::testing
