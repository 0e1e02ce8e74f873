#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/now.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

inline constexpr std::string_view kTrayId = "tirvel-tray";

// One entry of the tray menu; a sub-menu carries its items in `children`. A checked entry shows a check mark.
struct TrayMenuEntry {
    enum class Kind { item, separator, submenu } kind;
    std::string id;
    std::string label;
    std::vector<TrayMenuEntry> children;
    bool checked = false;
};

// The tray menu, top to bottom, for the program's state at `now`: the same entries whatever the state, every item
// always enabled; "Pause reminders" and "Quiet" are checked and say until when ("until 15:00", on the computer's
// wall clock) while they last, and so is "Pause indefinitely" while it does.
std::vector<TrayMenuEntry> tray_menu(const NowState& now_state, UtcTime now, const TimeZone& computer);

// What the tray needs from the desktop besides the shared state.
struct TrayContext {
    AppState state;
    Executor& executor;
    std::shared_ptr<const Clock> clock;
    std::function<void()> show_settings;  // show, focus and unminimise the settings window
    std::function<void()> quit;           // end the program now, exit code 0
};

// Carries out the menu item with this id; unknown ids (the sub-menu's own id too) do nothing.
void handle_tray_menu(std::string_view id, const TrayContext& tray);

}  // namespace tirvel
