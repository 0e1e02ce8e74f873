// Compiled on Windows only.
#include <windows.h>

#include <shellapi.h>

#include "desktop/desktop_state.h"

namespace tirvel::desktop {

// The state the system itself uses to keep notifications back: a full-screen program or presentation, or nobody
// there (locked, or the screen saver runs).
DesktopState read_desktop_state() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return {};
    return DesktopState{
        .fullscreen = state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE,
        .locked = state == QUNS_NOT_PRESENT,
    };
}

}  // namespace tirvel::desktop
