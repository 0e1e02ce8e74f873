// Compiled on Windows only.
#include <windows.h>

#include <shellapi.h>

#include "desktop/desktop_state.h"

namespace tirvel::desktop {

// The state the system itself uses to keep notifications back: a full-screen program or presentation, nobody there
// (locked, or the screen saver runs), or quiet time.
DesktopState read_desktop_state(bool with_idle) {
    std::optional<std::chrono::milliseconds> idle;
    LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
    if (with_idle && GetLastInputInfo(&last)) idle = std::chrono::milliseconds(GetTickCount() - last.dwTime);
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return DesktopState{.idle = idle};
    return DesktopState{
        .fullscreen = state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE,
        .locked = state == QUNS_NOT_PRESENT,
        .do_not_disturb = state == QUNS_QUIET_TIME,
        .idle = idle,
    };
}

}  // namespace tirvel::desktop
