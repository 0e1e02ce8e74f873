#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "desktop/quit_signals.h"

namespace tirvel::desktop {

namespace {

int signal_pipe[2] = {-1, -1};

// Async-signal-safe: only writes one byte for the event loop to read.
void on_signal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
}

bool open_pipe() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return false;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte;
        [[maybe_unused]] auto read = ::read(signal_pipe[0], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::exit(0);  // not quit(): that asks the windows, and the settings window refuses to close
    });
    return true;
}

}  // namespace

void quit_on_termination_signals() {
    if (signal_pipe[0] < 0 && !open_pipe()) return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace tirvel::desktop
