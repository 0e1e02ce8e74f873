#include <cstdlib>

#include "desktop/run.h"

#ifdef _WIN32

int main(int argc, char** argv) {
    return tirvel::desktop::run(argc, argv, tirvel::environment_of(_environ));
}

#else

#include <unistd.h>

namespace {

// Sets `name` only when the environment does not have it at all (an empty value counts as set).
void set_default(const char* name, const char* value) {
    setenv(name, value, 0);
}

}  // namespace

int main(int argc, char** argv) {
    auto given = tirvel::environment_of(environ);
    set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    set_default("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    set_default("GDK_BACKEND", "x11");
    // Overlays need global coordinates and the dismiss shortcut needs X11: under Wayland run through XWayland.
    set_default("QT_QPA_PLATFORM", "xcb");
    return tirvel::desktop::run(argc, argv, given);
}

#endif
