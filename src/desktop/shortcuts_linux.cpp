#include <QtGlobal>

#include "desktop/global_shortcuts.h"
#include "desktop/shortcuts_portal.h"
#include "desktop/shortcuts_x11.h"
#include "support/log.h"

namespace tirvel::desktop {

// In a Wayland session no program may grab keys: the desktop binds them through its portal, where it offers that.
// Elsewhere, and where the portal refuses, X11 key grabs: through XWayland they hear keys only while an X11 window
// has the focus, which the settings page says (offering, on GNOME, a shortcut of GNOME's own keyboard settings).
std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutAction action) {
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && PortalShortcuts::available()) {
        logging::log(kShortcutsTarget, logging::Level::info, "the ", action_name(action),
                     " shortcut goes through the desktop's GlobalShortcuts portal");
        bool dismiss = action == ShortcutAction::dismiss;
        return std::make_unique<PortalShortcuts>(QString::fromUtf8(action_name(action)),
                                                 dismiss ? QStringLiteral("Dismiss the glow on screen")
                                                         : QStringLiteral("Snooze the glow on screen for 10 minutes"),
                                                 std::make_unique<X11Shortcuts>());
    }
    return std::make_unique<X11Shortcuts>();
}

}  // namespace tirvel::desktop
