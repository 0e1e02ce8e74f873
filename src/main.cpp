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
    // GTK, when Qt loads it for a dialog, on X11 as this process (children are started with `given`).
    set_default("GDK_BACKEND", "x11");
    return tirvel::desktop::run(argc, argv, given);
}

#endif
