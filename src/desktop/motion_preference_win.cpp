// Compiled on Windows only.
#include <windows.h>

#include "desktop/motion_preference.h"

namespace tirvel::desktop {

// Settings › Accessibility › Visual effects › Animation effects (the client-area animation switch).
bool desktop_reduces_motion() {
    BOOL animations = TRUE;
    return SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0) && !animations;
}

}  // namespace tirvel::desktop
