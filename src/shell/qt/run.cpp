/*
 * Builds the desktop program on the GUI thread and runs its event loop. It first claims the
 * single-instance lock; a copy that finds it taken passes a show request to the running one and
 * exits. The first copy then starts the core on a worker pool, connects commands, settings window,
 * scheduler and tray to it, and enters the loop. The lambdas hold references to locals of run(),
 * which stay valid because the process ends in std::_Exit without leaving that scope.
 */
#include "shell/qt/run.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "commands/commands.h"
#include "scheduler/engine.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/global_shortcuts.h"
#include "shell/qt/platform_autostart.h"
#include "shell/qt/platform_installer.h"
#include "shell/qt/platform_launcher.h"
#include "shell/qt/qt_shell.h"
#include "shell/qt/quit_signals.h"
#include "shell/qt/single_instance.h"
#include "shell/qt/tray.h"
#include "shell/qt/web_scheme.h"
#include "support/log.h"
#include "updater/curl_http.h"

namespace tirvel::qt {

namespace {

// Gives nullopt when Qt reports no per-user data folder; run() keeps that result so that it can
// warn about the fallback later.
std::optional<std::filesystem::path> data_home() {
    QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty()) return std::nullopt;
    return std::filesystem::path(home.toStdString());
}

QString runtime_dir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// The words are part of the reply passed to the settings page. The rejected case leaves the
// switch, so a value outside the enum also reads as "rejected".
QString reply_kind(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::ok:
            return QStringLiteral("ok");
        case Reply::Kind::error:
            return QStringLiteral("error");
        case Reply::Kind::rejected:
            break;
    }
    return QStringLiteral("rejected");
}

}  // namespace

int run(int argc, char** argv, const Environment& given, const ExtraCommands& extra,
        std::optional<UpdaterConfig> updates) {
    // Qt WebEngine accepts custom URL schemes only before the application object exists, so this
    // has to stay first.
    register_web_scheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirvel"));
    QApplication::setWindowIcon(app_icon());
    // Overlay windows come and go while the settings window is hidden; the program ends only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    // The length is passed along because the identifier's data need not end in a null byte.
    SingleInstance instance(runtime_dir(), QString::fromUtf8(kIdentifier.data(), kIdentifier.size()));
    // Null until the settings window has been created; a show request before then only logs a
    // warning. The lambda captures the variable by reference and so sees the later assignment.
    QtShell* shell_for_activation = nullptr;
    auto show_settings = [&shell_for_activation] {
        if (!shell_for_activation || !shell_for_activation->show_settings_window()) {
            logging::log(logging::target::app, logging::Level::warn, "settings window missing on show request");
        }
    };
    // This comes before the data folder is opened and any thread is started, so a second copy can
    // leave with a plain return.
    switch (instance.claim(show_settings)) {
        case SingleInstance::Claim::first:
            break;
        case SingleInstance::Claim::taken:
            if (instance.hand_over()) return 0;
            std::fprintf(stderr, "tirvel: another copy is running but cannot be reached\n");
            return 1;
        case SingleInstance::Claim::failed:
            std::fprintf(stderr, "tirvel: %s\n", instance.failure().toStdString().c_str());
            return 1;
    }

    auto home = data_home();
    std::filesystem::path data_dir = resolve_data_dir(home, std::filesystem::path(QDir::tempPath().toStdString()));

    // The application owns the profile and the profile owns its scheme handler. The views use this
    // profile, so they have to be closed before it goes.
    auto* profile = new QWebEngineProfile(QStringLiteral("tirvel"), &app);
    profile->setPersistentStoragePath(QString::fromStdString((data_dir / "webengine").string()));
    profile->installUrlSchemeHandler(kScheme, new WebSchemeHandler(profile));

    ThreadPool executor(4);
    TimerThread timers(executor);
    auto clock = std::make_shared<SystemClock>();
    auto shell = std::make_unique<QtShell>(profile);

    auto state = start_core(data_dir, *shell, timers, clock);
    if (state && !home) {
        logging::log(logging::target::app, logging::Level::warn, "no per-user data folder; using the temporary folder ",
                     data_dir.string(), ", which the system may clear");
    }
    if (!state) {
        std::fprintf(stderr, "tirvel: error while running the application: %s\n", state.error().what().c_str());
        if (auto* logger = logging::current()) logger->flush();
        // The pool and timer threads exist by now, and _Exit leaves without running their
        // destructors. It also skips normal cleanup, which is why the log is flushed first.
        std::_Exit(1);
    }

    auto shortcuts = make_global_shortcuts();
    auto autostart = make_autostart();
    auto launcher = make_launcher(given);
    CurlHttpClient http(updates ? updates->ca_file : std::nullopt);
    // The installer can give up the lock and socket so that another copy may claim them, take them
    // back, or end the event loop with code 0.
    auto installer = make_installer(Handover{[&instance] { instance.release(); }, [&instance] { instance.reclaim(); },
                                             [] { QApplication::exit(0); }, given});
    CommandRouter router(executor);
    CommandContext context{
        *state, *shell, *shortcuts, *autostart, *launcher, UpdateSupport{updates, http, *installer}, executor, clock};
    register_all_commands(router, context);
    // Runs after the built-in commands are registered and before the page that calls them is
    // created. An empty function is skipped.
    if (extra) extra(router, context);
    // The page's id travels with the call and comes back with the reply, which pairs answers with
    // calls even when they finish out of order. The reply may arrive on a worker thread, which
    // send_reply allows. Closing the window posts the end of a preview to the pool, so the GUI
    // thread doesn't wait for it.
    shell->create_settings_window(
        [&router, &shell](const QString& id, const QString& name, const QString& args) {
            router.call_text(name.toStdString(), args.toStdString(), [&shell, id](Reply reply) {
                shell->send_reply(id, reply_kind(reply.kind), QString::fromStdString(reply.text()));
            });
        },
        [&executor, overlay = state->overlay] { executor.post([overlay] { overlay->stop_preview(); }); });
    shell_for_activation = shell.get();

    // The scheduler: its own thread for the program's lifetime.
    auto engine = std::make_shared<SchedulerEngine>(SchedulerEngine::Deps{state->db, state->overlay, *shell, clock});
    // The subscription is made here, before the thread starts, so it doesn't depend on when the
    // thread first runs. The detached thread shares ownership of the engine and the clock.
    std::thread([engine, receiver = state->scheduler_tx->subscribe(), clock]() mutable {
        run_scheduler(*engine, std::move(receiver), *clock);
    }).detach();

    Tray tray(TrayContext{*state, executor, clock,
                          [&shell] {
                              if (!shell->show_settings_window()) {
                                  logging::log("tirvel_lib::tray", logging::Level::warn, "settings window missing");
                              }
                          },
                          [] { QApplication::exit(0); }});
    // A missing tray is logged and the program carries on, since the settings window can still be
    // reached by starting the program again.
    if (auto r = tray.install(); !r) {
        logging::log(logging::target::app, logging::Level::error, "tray install failed: ", r.error().what());
    }

    // Registration runs on a worker, so startup doesn't wait for it; a failure costs only the
    // shortcut.
    executor.post([&shortcuts, state = *state, &executor, clock] {
        if (auto r = register_dismiss_shortcut(*shortcuts, state, executor, clock); !r) {
            logging::log(logging::target::app, logging::Level::error, "shortcut register failed: ", r.error().what());
        }
    });

    std::vector<std::string> args(argv, argv + argc);
    if (!has_minimized_flag(args)) show_settings();

    // The web engine resets signal handlers while it starts up; ours go in again once the settings page is loaded.
    quit_on_termination_signals();
    QObject::connect(
        shell->settings_view(), &QWebEngineView::loadFinished, &app, [] { quit_on_termination_signals(); },
        Qt::SingleShotConnection);
    // aboutToQuit fires as the event loop is ending, while the views and their profile both still
    // exist.
    QObject::connect(&app, &QApplication::aboutToQuit, [&shell] { shell->close_all(); });
    int code = QApplication::exec();
    if (auto* logger = logging::current()) logger->flush();
    // Worker threads may be waiting on the GUI thread; the process ends here without unwinding them.
    std::_Exit(code);
}

}  // namespace tirvel::qt
