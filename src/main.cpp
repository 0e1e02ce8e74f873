/*
 * Hands the arguments and the process environment to run(), whose result becomes the exit code.
 */
#include <cstdlib>

#include "desktop/run.h"

#ifdef _WIN32

int main(int argc, char** argv) {
    return tirvel::desktop::run(argc, argv, tirvel::environment_of(_environ));
}

#else

#include <unistd.h>

int main(int argc, char** argv) {
    return tirvel::desktop::run(argc, argv, tirvel::environment_of(environ));
}

#endif
