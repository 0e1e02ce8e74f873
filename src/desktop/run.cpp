#include "desktop/run.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/display_platform.h"
#include "app/now.h"
#include "app/startup.h"
#include "cli/command_line.h"
#include "cli/remote_control.h"
#include "commands/commands.h"
#include "db/settings.h"
#include "desktop/app_icon.h"
#include "desktop/global_shortcuts.h"
#include "desktop/helper_http.h"
#include "desktop/notifications.h"
#include "desktop/platform_autostart.h"
#include "desktop/platform_installer.h"
#include "desktop/platform_launcher.h"
#include "desktop/quit_signals.h"
#include "desktop/single_instance.h"
#include "desktop/tray.h"
#include "desktop/view_host_client.h"
#ifdef __linux__
#include "desktop/x11_display.h"
#endif
#include "scheduler/engine.h"
#include "scheduler/time_zone.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/memory.h"
#include "support/path_text.h"

#ifndef Q_OS_WIN
#include "support/spawn_posix.h"
#endif

#ifdef Q_OS_WIN
#include <windows.h>

#include "win32/known_folders.h"
#endif

namespace tirvel::desktop {

namespace {

std::filesystem::path to_path(const QString& text) {
    return path_from_utf8(text.toStdString());
}

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdString(path_text(path));
}

// The per-user folder the data directory goes in: the roaming application-data folder on Windows (not Qt's local
// one, so that a roaming profile carries it), the data home ($XDG_DATA_HOME, ~/.local/share) elsewhere.
std::optional<std::filesystem::path> data_home() {
#ifdef Q_OS_WIN
    return win32::roaming_app_data();
#else
    QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty()) return std::nullopt;
    return to_path(home);
#endif
}

// Where the single-instance lock and socket live: the data directory, so that one copy runs per database whatever
// the environment says (a shell without $XDG_RUNTIME_DIR would otherwise look in another folder), and the command
// line finds it the same way. On Windows its path also makes the pipe's name the user's own.
QString instance_dir(const std::filesystem::path& data_dir) {
    QDir().mkpath(to_qstring(data_dir));
    return to_qstring(data_dir);
}

std::string_view reply_kind(Reply::Kind kind) {
    switch (kind) {
        case Reply::Kind::ok:
            return "ok";
        case Reply::Kind::error:
            return "error";
        case Reply::Kind::rejected:
            break;
    }
    return "rejected";
}

// Carries out a command-line request in the running copy, if there is one, and prints its answer: 0 done, 1 not
// done or not running. Never starts the program.
int ask_running_copy(int argc, char** argv, const RemoteRequest& request) {
    // The answer is the only output: Qt's own notes (such as a missing runtime folder) would stand in its way.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication app(argc, argv);
    auto dir = instance_dir(resolve_data_dir(data_home(), to_path(QDir::tempPath())));
    SingleInstance instance(dir, QString::fromUtf8(kIdentifier.data(), kIdentifier.size()));
    RemoteRequest sent = request;
    sent.time_zone = TimeZone::system_zone_name();
    if (request.op == RemoteRequest::Op::remind) {
        auto zone = TimeZone::named(sent.time_zone);
        auto at =
            parse_remind_time(request.when, SystemClock().utc_now(), zone ? *zone : TimeZone::named("UTC").value());
        if (!at) {
            std::fprintf(stderr, "tirvel: %s\n", at.error().c_str());
            return 2;
        }
        sent.remind_at = *at;
    }
    auto asked = instance.ask(json_text(to_json(sent)));
    bool status = request.op == RemoteRequest::Op::status;
    if (!asked.reached) {
        if (status && request.json)
            std::puts(R"({"running":false})");
        else if (status)
            std::puts("Tirvel is not running.");
        else
            std::fputs("tirvel: Tirvel is not running.\n", stderr);
        return 1;
    }
    if (asked.too_long) {
        std::fprintf(stderr, "tirvel: the running Tirvel's answer is longer than %lld MiB; it was not read\n",
                     static_cast<long long>(SingleInstance::kMaxAnswer >> 20));
        return 1;
    }
    if (!asked.line) {
        std::fputs("tirvel: the running Tirvel did not answer (it may be an older version, or busy)\n", stderr);
        return 1;
    }
    auto printed = printed_answer(*asked.line, request.json);
    if (!printed) {
        std::fprintf(stderr, "tirvel: %s\n", printed.error().c_str());
        return 1;
    }
    std::puts(printed->c_str());
    return 0;
}

// Whether the user asked the program to end (the tray's Quit, the page's, `tirvel --quit`): only then do the glows on
// screen go with it; ended otherwise (a signal at log-out, a crash) they come back at the next start.
bool quit_asked = false;

// Ends the program with exit status 0, as the user asked, after what the GUI thread was asked to do first (a
// command-line answer written, a page's reply sent).
void quit_after_answers() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            quit_asked = true;
            QApplication::exit(0);
        },
        Qt::QueuedConnection);
}

// The view host's executable: beside this one (a build, the portable folder, Windows), else in the installed
// program's private folder (<prefix>/libexec/tirvel/ beside <prefix>/bin/).
QString view_host_program() {
    QString name = QStringLiteral("tirvel-views");
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    QDir here(QApplication::applicationDirPath());
    QString beside = here.filePath(name);
    QString installed = QDir::cleanPath(here.filePath(QStringLiteral("../libexec/tirvel/") + name));
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

// A program built for the desktop has no console on Windows: what the command line prints goes to the console it was
// started from, unless its output is already going somewhere (a pipe, a file).
void use_starting_console() {
#ifdef Q_OS_WIN
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
    }
#endif
}

// The program was updated on disk while it ran (a package upgrade): the new view host's pages may call commands
// this older program lacks. Once no glow is on screen the program hands over to its new self, which is told the
// host's version, so that a host that will never match (a broken installation) costs one restart, not a loop.
void restart_for_new_version(const std::string& host_version, const Handover& handover, const OverlayManager& overlay,
                             QTimer& when_quiet) {
    const std::string restarted_for = "TIRVEL_RESTARTED_FOR_VIEWS=";
    const auto& target = logging::target::app;
    for (const std::string& variable : handover.environment) {
        if (variable == restarted_for + host_version) {
            logging::log(target, logging::Level::warn, "the view host is version ", host_version, " and this program ",
                         kVersion, ", also after a restart for it; running on");
            return;
        }
    }
    if (when_quiet.isActive()) return;
    logging::log(target, logging::Level::warn, "the view host is version ", host_version, " and this program ",
                 kVersion,
                 ": the program was updated while it ran; starting the new version once no glow is on screen");
#ifdef Q_OS_WIN
    (void)overlay;  // the installer replaces and restarts both programs together
#else
    QObject::disconnect(&when_quiet, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&when_quiet, &QTimer::timeout, [&handover, &overlay, &when_quiet, host_version, restarted_for] {
        if (overlay.on_screen()) return;
        when_quiet.stop();
        Environment environment;
        for (const std::string& variable : handover.environment) {
            if (!variable.starts_with(restarted_for)) environment.push_back(variable);
        }
        environment.push_back(restarted_for + host_version);
        QString self = QCoreApplication::applicationFilePath();
        self.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));  // replaced on disk
        auto started = hand_over(
            handover, [&] { return spawn_detached(self.toStdString(), {"--minimized"}, environment); },
            [] { logging::log(logging::target::app, logging::Level::info, "started the new version"); });
        if (!started) {
            logging::log(logging::target::app, logging::Level::error,
                         "starting the new version failed: ", started.error().what());
        }
    });
    when_quiet.start(2000);
#endif
}

}  // namespace

int run(int argc, char** argv, const Environment& given, const RunOptions& options) {
    if (argc > 1 && std::string_view(argv[1]) == kHttpHelperOption) return run_http_helper(argc, argv);
    CommandLine command_line = parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (command_line.kind != CommandLine::Kind::run) use_starting_console();
    switch (command_line.kind) {
        case CommandLine::Kind::run:
            break;
        case CommandLine::Kind::help:
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        case CommandLine::Kind::version:
            std::printf("tirvel %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
            return 0;
        case CommandLine::Kind::usage_error:
            std::fprintf(stderr, "tirvel: %s\n\n%s", command_line.error.c_str(), usage_text().c_str());
            return 2;
        case CommandLine::Kind::remote:
            return ask_running_copy(argc, argv, command_line.request);
    }

    const auto& updates = options.updates;
    // This process runs on X11 (through XWayland in a Wayland session) where an X server answers: the chords' key
    // grabs and the hold checks need it. Without one (a compositor without XWayland) it runs natively on Wayland
    // rather than not at all. That is asked of Qt by its own option, not the environment, so that the view host
    // started from here chooses for itself from the session's environment.
    std::vector<char*> qt_args(argv, argv + argc);
#ifdef __linux__
    const ResidentPlatform platform =
        resident_platform({qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(),
                           qEnvironmentVariableIsSet("WAYLAND_DISPLAY"), [] { return x11_display_answers(); }});
    static char platform_option[] = "-platform";
    std::string platform_name = platform.platform;  // outlives the application, as Qt wants of its arguments
    if (!platform_name.empty()) qt_args.insert(qt_args.end(), {platform_option, platform_name.data()});
    // GTK, should Qt load it for a dialog, on the same windowing system (children are started with `given`).
    if (!platform.native_wayland) setenv("GDK_BACKEND", "x11", 0);
#endif
    int qt_argc = static_cast<int>(qt_args.size());
    qt_args.push_back(nullptr);
    QApplication app(qt_argc, qt_args.data());
    QApplication::setApplicationName(QStringLiteral("Tirvel"));
    QApplication::setWindowIcon(app_icon());
    // Overlay windows come and go while the settings window is hidden; the program ends only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    auto home = data_home();
    std::filesystem::path data_dir = resolve_data_dir(home, to_path(QDir::tempPath()));

    SingleInstance instance(instance_dir(data_dir), QString::fromUtf8(kIdentifier.data(), kIdentifier.size()));
    ViewHostClient* shell_for_activation = nullptr;
    auto show_settings = [&shell_for_activation] {
        if (!shell_for_activation || !shell_for_activation->show_settings_window()) {
            logging::log(logging::target::app, logging::Level::warn, "settings window missing on show request");
        }
    };
    ThreadPool executor(4);
    // Command-line requests arrive on the GUI thread (which alone sets the state) and are answered on a worker
    // thread, as the tray's and the pages' requests are.
    std::optional<AppState> state_for_requests;
    auto clock = std::make_shared<SystemClock>();
    auto on_request = [&executor, &state_for_requests, clock](std::string line,
                                                              std::function<void(std::string)> reply) {
        executor.post([state = state_for_requests, clock, line = std::move(line), reply = std::move(reply)] {
            auto answer = answer_request_line(line, state ? &*state : nullptr, *clock);
            reply(answer.line);
            if (answer.quit) quit_after_answers();  // --quit: the answer is written first
        });
    };
    switch (instance.claim(show_settings, on_request)) {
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

    TimerThread timers(executor);
    CommandRouter router(executor);
    Tray* tray_for_health = nullptr;
    std::shared_ptr<OverlayManager> overlay_for_close;
    ViewHostClient::Hooks hooks;
    hooks.on_call = [&router, &shell_for_activation](const std::string& id, const std::string& name,
                                                     const std::string& args) {
        router.call_text(name, args, [client = shell_for_activation, id](Reply reply) {
            client->send_reply(id, reply_kind(reply.kind), reply.text());
        });
    };
    hooks.on_settings_closed = [&executor, &overlay_for_close] {
        if (auto overlay = overlay_for_close) executor.post([overlay] { overlay->stop_preview(); });
    };
    hooks.on_health = [&tray_for_health](const std::string& problem) {
        if (tray_for_health) tray_for_health->set_problem(problem);
    };
    std::unique_ptr<Notifications> notifications;  // made with the tray
    hooks.on_notify = [&notifications](std::int64_t firing_id, const std::string& title) {
        if (notifications) notifications->show(firing_id, title);
    };
    hooks.on_withdraw_notification = [&notifications](std::int64_t firing_id) {
        if (notifications) notifications->withdraw(firing_id);
    };
    // What the settings page's work opened (database connections, allocator arenas) does not stay resident.
    std::shared_ptr<db::Pool> pool_for_hooks;
    hooks.on_quiet = [&executor, &pool_for_hooks] {
        if (auto pool = pool_for_hooks)
            executor.post([pool] {
                pool->shrink();
                return_free_memory();
            });
    };
    hooks.settings_theme = [&pool_for_hooks]() -> std::string {
        auto pool = pool_for_hooks;
        if (!pool) return {};
        auto c = pool->acquire();
        if (!c) return {};
        auto theme = db::read_setting(**c, "theme");
        return theme && theme->is_string() ? theme->get<std::string>() : std::string();
    };
    // Set once everything it needs exists.
    std::function<void(const std::string&)> on_other_version;
    hooks.on_other_version = [&on_other_version](const std::string& version) {
        if (on_other_version) on_other_version(version);
    };
    auto shell = std::make_unique<ViewHostClient>(
        view_host_program(), QStringList{QStringLiteral("--profile-dir"), to_qstring(data_dir / "webengine")},
        options.views, std::move(hooks));
    shell->read_idle_time(options.idle_time);

    auto state = start_core(data_dir, *shell, executor, timers, clock);
    if (state && !home) {
        logging::log(logging::target::app, logging::Level::warn, "no per-user data folder; using the temporary folder ",
                     data_dir, ", which the system may clear");
    }
    if (!state) {
        std::fprintf(stderr, "tirvel: error while running the application: %s\n", state.error().what().c_str());
        if (auto* logger = logging::current()) logger->flush();
        std::_Exit(1);
    }

#ifdef __linux__
    logging::log(logging::target::app, logging::Level::info, platform.why);
#endif
    state_for_requests = *state;
    auto dismiss_chord = make_global_shortcuts(ShortcutAction::dismiss);
    auto snooze_chord = make_global_shortcuts(ShortcutAction::snooze);
    auto gnome_keys = make_gnome_keys();
    ActionShortcuts shortcuts{*dismiss_chord, *snooze_chord, gnome_keys.get()};
    auto autostart = make_autostart();
    auto launcher = make_launcher(given);
    HelperHttpClient http(QCoreApplication::applicationFilePath(), updates ? updates->ca_file : std::nullopt);
    // The new version starts while this one still runs: it gets the claim and the system-wide chords, which this one
    // takes back if the new one cannot start.
    Handover handover{[&instance, shortcuts] {
                          instance.release();
                          (void)shortcuts.dismiss.unregister_all();
                          (void)shortcuts.snooze.unregister_all();
                      },
                      [&instance, shortcuts, state = *state, &executor, clock] {
                          instance.reclaim();
                          for (ShortcutAction action : kShortcutActions) {
                              (void)register_action_shortcut(shortcuts, action, state, executor, clock);
                          }
                      },
                      quit_after_answers, given};
    auto installer = make_installer(handover);
    CommandContext context{*state,     *shell,    shortcuts,
                           *autostart, *launcher, UpdateSupport{updates, http, *installer},
                           executor,   clock,     quit_after_answers};
    register_all_commands(router, context);
    if (options.extra) options.extra(router, context);
    overlay_for_close = state->overlay;
    pool_for_hooks = state->db;
    shell_for_activation = shell.get();

    // The scheduler: its own thread for the program's lifetime.
    auto engine = std::make_shared<SchedulerEngine>(SchedulerEngine::Deps{
        state->db, state->overlay, *shell, clock, options.prewarm, [now = state->now] { now->changed(); }});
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
    tray_for_health = &tray;
    state->now->set_listener([&tray](const NowState& now) { tray.show_now(now); });
    state->now->set_tray_presence([&tray] { return tray.presence(); });
    notifications = make_notifications(tray);
    if (auto r = tray.install(); !r) {
        logging::log(logging::target::app, logging::Level::error, "tray install failed: ", r.error().what());
    }
    state->now->changed();  // the tray and the page start from the state as it is

    // A previous copy handing over to this one lets its chords go a moment after this one starts.
    executor.post([shortcuts, state = *state, &executor, clock] {
        for (ShortcutAction action : kShortcutActions) {
            if (auto r = register_action_shortcut_at_start(shortcuts, action, state, executor, clock, 10,
                                                           std::chrono::milliseconds(500));
                !r) {
                logging::log(logging::target::app, logging::Level::error, action_name(action),
                             " shortcut register failed: ", r.error().what());
            }
        }
    });

    QTimer restart_when_quiet;
    on_other_version = [&](const std::string& host_version) {
        restart_for_new_version(host_version, handover, *state->overlay, restart_when_quiet);
    };

    if (!command_line.minimized) {
        show_settings();
    } else if (options.settings_at_start) {
        shell->open_settings(false);
    }

    quit_on_termination_signals();
    QObject::connect(&app, &QApplication::aboutToQuit, [&shell, &notifications, overlay = state->overlay] {
        if (quit_asked) {
            if (auto closed = overlay->close_on_quit(); !closed) {
                logging::log(logging::target::app, logging::Level::warn,
                             "closing the glows on screen at quit failed: ", closed.error().what());
            }
        }
        shell->stop_host_now();
        notifications.reset();  // withdraws those of glows still on screen
        // At log-off Windows may end the process right after this signal: what the log holds is written now.
        if (auto* logger = logging::current()) logger->flush();
    });
    int code = QApplication::exec();
    if (auto* logger = logging::current()) logger->flush();
    // Worker threads may be waiting on the GUI thread; the process ends here without unwinding them.
    std::_Exit(code);
}

}  // namespace tirvel::desktop
