#pragma once

#include <chrono>

namespace tirvel::desktop {

// Whether the X server that DISPLAY names accepts a connection within `within` (XWayland started on demand answers
// once it has started); false when DISPLAY is unset or empty. Asked before Qt starts; one connection, closed again.
bool x11_display_answers(std::chrono::milliseconds within = std::chrono::seconds(3));

}  // namespace tirvel::desktop
