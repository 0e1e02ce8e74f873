#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

inline constexpr std::string_view kTrayId = "tirvel-tray";
inline constexpr std::string_view kTrayTooltip = "Tirvel";

// One entry of the tray menu; a sub-menu carries its items in `children`.
struct TrayMenuEntry {
    enum class Kind { item, separator, submenu } kind;
    std::string id;
    std::string label;
    std::vector<TrayMenuEntry> children;
};

// The tray menu, top to bottom. It never changes: every item is always enabled.
const std::vector<TrayMenuEntry>& tray_menu();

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
