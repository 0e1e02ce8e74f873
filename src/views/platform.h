#pragma once

#include <string>

#include "views/view_windows.h"

namespace tirvel::views {

// Which of Qt's platforms the view host runs on, chosen before the application object exists: on a Wayland session
// whose compositor offers a layer shell, natively, with the glow windows as layer surfaces; on one without (GNOME),
// through XWayland, where the glow windows are X11 windows kept above and letting clicks through; on one with
// neither, natively, the glow windows ordinary ones (`view_host_platform`). QT_QPA_PLATFORM, when set, is honoured.
struct Platform {
    ViewWindows::Waiting waiting;  // how a window built ahead of its glow waits there
    std::string why;               // what was chosen and why, for the log
};

// Sets Qt's platform (and its Wayland shell integration) for this process from its environment.
Platform choose_platform();

}  // namespace tirvel::views
