/*
 * Turns window and event requests into JSON lines for a child process, and the lines it sends back
 * into hook calls. A request that needs a host runs on this object's thread in a fixed order:
 * ensure_host(), the ledger change, then send(). The ledger remembers the windows, so a
 * replacement host can be given them again; the life object tracks the process's state and decides
 * which messages may go out now. Single-shot timers end an idle host, expire prepared windows,
 * delay restarts and kill a host that misses its deadline.
 */
#include "desktop/view_host_client.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "desktop/desktop_state.h"
#include "desktop/gui_thread.h"
#include "desktop/motion_preference.h"
#include "overlay/monitors.h"
#include "support/json_text.h"
#include "support/log.h"
#include "tirvel_version.h"

namespace tirvel::desktop {

namespace {

using logging::Level;
constexpr std::string_view kTarget = "tirvel_lib::views";
// A host that ends sooner than this after it started counts towards backing off its restarts.
constexpr auto kQuickEnd = std::chrono::seconds(10);
// A message longer than this is not one the host sends: the host is ended.
constexpr qint64 kMaxLine = 16 << 20;

// Qt reports the geometry in logical units, so the pixel ratio goes along for physical_monitor()
// to convert with. A screen without a name gets no name at all rather than an empty one.
Monitor to_monitor(const QScreen* screen) {
    QRect g = screen->geometry();
    std::string name = screen->name().toStdString();
    return physical_monitor(ToolkitScreen{name.empty() ? std::nullopt : std::optional(name), g.x(), g.y(), g.width(),
                                          g.height(), screen->devicePixelRatio()});
}

// The plan is in physical pixels; the window system is given logical ones, relative to the screen holding the area.
WindowRect window_rect(const Monitor& area) {
    // The area stands in as its own screen when no screen holds its top left corner. The right and
    // bottom edges are exclusive: with a screen at x 0 and 1920 wide, an area at x 1920 belongs to
    // the neighbour. The sums are made in 64 bits so that they cannot wrap.
    Monitor screen = area;
    for (const QScreen* s : QGuiApplication::screens()) {
        Monitor m = to_monitor(s);
        if (area.x >= m.x && area.y >= m.y && area.x < m.x + static_cast<std::int64_t>(m.width) &&
            area.y < m.y + static_cast<std::int64_t>(m.height)) {
            screen = m;
        }
    }
    LogicalRect r = logical_window_rect(area, screen);
    return WindowRect{r.x, r.y, r.width, r.height};
}

// Why the host could not start. Out of file descriptors for its pipes, Qt's own text names another error (the last
// one it met), so that case is found out first.
QString start_failure(const QProcess& process) {
#ifdef Q_OS_UNIX
    // A trial open shows whether descriptors have run out: EMFILE is this process's limit, ENFILE
    // the whole system's. Any other outcome leaves the explanation to Qt.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno == EMFILE || errno == ENFILE) {
        return QStringLiteral("too many open files");
    }
#endif
    return process.errorString();
}

// A missing key and a value that is not a string both read as empty, so on_message() can look up
// fields without checking them first.
std::string text_of(const Json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ViewHostClient::ViewHostClient(QString program, QStringList arguments, ViewHostTimings timings, Hooks hooks)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      timings_(timings),
      hooks_(std::move(hooks)),
      life_(timings_.deadlines) {
    linger_.setSingleShot(true);
    connect(&linger_, &QTimer::timeout, this, [this] {
        // The ledger is asked again at the timeout, because a window may have come since the timer
        // was started.
        if (ledger_.needs_host()) return;
        // Keeping the host only buys one more linger period; the same question is put again when
        // that runs out.
        if (needed_soon()) {
            linger_.start(timings_.linger);
            return;
        }
        stop_host(QStringLiteral("after %1 s without a window").arg(timings_.linger.count() / 1000));
    });
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] {
        // Expiring windows is no reason to have a host, hence `false`. The after_change() that
        // follows restarts this timer if prepared windows remain, and starts the linger if nothing
        // needs the host any more.
        send(ledger_.expire(std::chrono::steady_clock::now(), timings_.prepared_lifetime), false);
        after_change();
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &ViewHostClient::on_overdue);
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, [this] {
        // The windows may have been closed during the delay; then no host is started until a
        // request needs one.
        if (ledger_.has_windows_to_restore()) ensure_host();
    });
    // Windows prepared for the screens as they were are of no use once the screens change.
    auto screens_changed = [this] {
        send(ledger_.discard_prepared(), false);
        after_change();
    };
    // The lambdas hold copies of each other because they are called long after the constructor has
    // returned. A screen added later needs its own geometry connection, which is why `watch` is
    // used again below.
    auto watch = [this, screens_changed](QScreen* s) { connect(s, &QScreen::geometryChanged, this, screens_changed); };
    for (QScreen* s : QGuiApplication::screens()) watch(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, screens_changed](QScreen* s) {
        watch(s);
        screens_changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, screens_changed);
}

ViewHostClient::~ViewHostClient() {
    stop_host_now();
}

void ViewHostClient::stop_host_now() {
    // Set before anything else, so that neither ensure_host() nor the end of the process starts
    // another host during the quit.
    quitting_ = true;
    if (!host_) return;
    // on_host_ended() clears host_ if the process finishes during the wait, so the wait and the
    // kill go through a guarded pointer of their own. The calling thread blocks for up to 3
    // seconds.
    QPointer<QProcess> host = host_;
    stop_host(QStringLiteral("with the program"));
    if (host && !host->waitForFinished(3000)) host->kill();
}

qint64 ViewHostClient::host_pid() const {
    return host_ ? host_->processId() : 0;
}

void ViewHostClient::ensure_host() {
    if (life_.exists() || quitting_) return;
    start_host(ledger_.replay());
}

void ViewHostClient::start_host(const ViewLedger::Messages& first) {
    // A start for any reason replaces a delayed restart that is still pending.
    restart_.stop();
    auto* process = new QProcess(this);
    process->setProgram(program_);
    process->setArguments(arguments_ + QStringList{QStringLiteral("--release-after-ms"),
                                                   QString::number(timings_.settings_release.count())});
    // The host's error output goes straight to this program's own, so its standard output carries
    // only the message lines that on_output() reads.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, &ViewHostClient::on_output);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        on_host_ended(process, status == QProcess::CrashExit ? QStringLiteral("crashed")
                                                             : QStringLiteral("exit code %1").arg(code));
    });
    // Qt does not emit finished() for a process that never started, so this is the path for that
    // case. A crash is reported by finished() as well, and handling it here too would count it
    // twice.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            on_host_ended(process,
                          QStringLiteral("it could not start: %1 (%2)").arg(start_failure(*process), program_));
        }
    });
    // host_ and the life state must be set before start(): a failure can be reported from inside
    // that call, and on_host_ended() ignores any process that is not host_.
    host_ = process;
    life_.started();
    arm_deadline();
    started_at_ = std::chrono::steady_clock::now();
    process->start(QIODevice::ReadWrite);
    if (!host_) return;  // failed at once
    logging::log(kTarget, Level::info, "view host started (pid ", process->processId(), ")");
    send(first);
}

void ViewHostClient::on_host_ended(QProcess* process, const QString& why) {
    // The end of a process that has been dealt with already, or replaced, must not disturb the
    // current host.
    if (process != host_) return;
    host_ = nullptr;
    // This runs inside one of the process's own signals, so it cannot be deleted on the spot.
    process->deleteLater();
    linger_.stop();
    HostLife::Ended ended = life_.ended();
    arm_deadline();
    // `asked` tells an end requested through stop_host() from one the host came to by itself; only
    // the latter counts towards backing off.
    if (ended.asked) {
        logging::log(kTarget, Level::info, "view host ended ", stopping_why_.toStdString());
        if (ended.restart && !quitting_) {
            // Windows were asked for while it stopped: a new host gets exactly those.
            logging::log(kTarget, Level::info, "view host needed again while it stopped; starting a new one");
            start_host(ended.handover);
            after_change();
            return;
        }
        if (hooks_.on_quiet) hooks_.on_quiet();
        return;
    }
    // One that never became ready counts as failing to start, however long it was given.
    bool quick = ended.overdue || std::chrono::steady_clock::now() - started_at_ < kQuickEnd;
    // With two quick ends counted, a host that ends after 4 s makes it three, and one that ends
    // after 12 s sets the count back to 0 unless it was overdue.
    quick_ends_ = quick ? quick_ends_ + 1 : 0;
    logging::log(kTarget, Level::warn, "view host ended unexpectedly (",
                 ended.overdue ? std::string("killed") : why.toStdString(), "); ", ledger_.glow_count(),
                 " glow window(s) to show again");
    // Trouble is reported only when the restart has to wait; a host replaced at once goes
    // unmentioned. The next "ready" message clears the report.
    auto delay = HostLife::restart_delay(quick_ends_, ended.was_ready);
    if (delay.count() > 0 && hooks_.on_health)
        hooks_.on_health("glows cannot be shown: the window host fails to start");
    // With nothing to show again no timer is started, and the next request that needs a host
    // starts it through ensure_host().
    if (!ledger_.has_windows_to_restore()) return;
    logging::log(kTarget, Level::info, "view host: starting a new one ",
                 delay.count() == 0 ? std::string("at once") : "in " + std::to_string(delay.count()) + " ms");
    restart_.start(delay);
}

void ViewHostClient::stop_host(const QString& why) {
    // A second call while the host is stopping changes nothing, so the first reason and its
    // deadline stand.
    if (!host_ || life_.state() == HostLife::State::stopping) return;
    stopping_why_ = why;
    life_.stopping();
    arm_deadline();
    // QProcess writes out what is still pending before it closes the channel, so messages already
    // written go ahead of the end of input.
    host_->closeWriteChannel();
}

void ViewHostClient::arm_deadline() {
    if (auto deadline = life_.deadline()) {
        deadline_.start(*deadline);
    } else {
        deadline_.stop();
    }
}

void ViewHostClient::on_overdue() {
    if (!host_) return;
    auto seconds = [](std::chrono::milliseconds d) { return std::to_string(d.count() / 1000) + " s"; };
    switch (life_.overdue()) {
        case HostLife::Overdue::not_ready:
            logging::log(kTarget, Level::warn, "view host did not say it was ready within ",
                         seconds(timings_.deadlines.ready), " of its start; killing it");
            break;
        case HostLife::Overdue::not_ended:
            logging::log(kTarget, Level::warn, "view host did not end within ", seconds(timings_.deadlines.end),
                         " of being let go (", stopping_why_.toStdString(), "); killing it");
            break;
        case HostLife::Overdue::nothing:
            return;
    }
    // Nothing is cleaned up here: the kill makes the process finish, and on_host_ended() does the
    // rest.
    host_->kill();
}

void ViewHostClient::send(const ViewLedger::Messages& messages, bool needs_host) {
    for (Json& m : life_.route(messages, needs_host)) {
        // Without a process the message is dropped here. Windows the ledger holds reach a later
        // host through replay().
        if (!host_) continue;
        // The theme is looked up as the message is written and not kept in the ledger, so a
        // replayed settings window gets the theme stored now rather than the one from its first
        // opening.
        if (text_of(m, "op") == "settings" && hooks_.settings_theme) m["theme"] = hooks_.settings_theme();
        // The newline ends the message, so the JSON text itself has to stay on one line.
        host_->write(QByteArray::fromStdString(json_text(m) + "\n"));
    }
}

void ViewHostClient::after_change() {
    if (life_.state() != HostLife::State::stopping && host_ && !ledger_.needs_host()) {
        // A running linger is not started afresh: with 40 s set, a further change after 30 s still
        // leaves 10 s. Otherwise frequent small changes could keep an idle host alive.
        if (!linger_.isActive()) linger_.start(timings_.linger);
    } else {
        linger_.stop();
    }
    // A running timer is left alone here too, so preparing new windows does not put off the expiry
    // of older ones.
    if (ledger_.prepared_count() > 0 && !expiry_.isActive()) expiry_.start(timings_.prepared_lifetime);
}

void ViewHostClient::on_output() {
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process || process != host_) return;
    // One signal may bring several lines or only part of one; a partial line stays in the buffer
    // until its end arrives.
    while (process->canReadLine()) {
        QByteArray line = process->readLine();
        // The last argument turns exceptions off: broken text gives a discarded value, which fails
        // the object test just as a bare number or an array does.
        Json message = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (!message.is_object()) {
            logging::log(kTarget, Level::warn, "view host sent something that is not a message: ",
                         json_excerpt(Json(line.left(200).toStdString())));
            continue;
        }
        on_message(message);
        // A hook called by on_message() may have brought the host to its end, after which the rest
        // of its output no longer counts.
        if (process != host_) return;
    }
    // The loop has taken every complete line, so what remains has no end yet. Past 16 << 20 =
    // 16,777,216 bytes the process is killed, which keeps the buffer from growing without bound.
    if (process->bytesAvailable() > kMaxLine) {
        logging::log(kTarget, Level::error, "view host sent a message over ", kMaxLine, " bytes; ending it");
        process->kill();
    }
}

void ViewHostClient::on_message(const Json& message) {
    std::string type = text_of(message, "type");
    if (type == "ready") {
        if (life_.ready()) arm_deadline();
        if (hooks_.on_health) hooks_.on_health("");
        std::string version = text_of(message, "version");
        // A different version is only reported; the host goes on running and its messages are
        // still handled.
        if (version != kVersion && hooks_.on_other_version) hooks_.on_other_version(version);
    } else if (type == "shown") {
        if (shown_listener_) shown_listener_(text_of(message, "label"));
    } else if (type == "call") {
        // The id has to come back unchanged in send_reply(), which puts it into the answer.
        if (hooks_.on_call) hooks_.on_call(text_of(message, "id"), text_of(message, "name"), text_of(message, "args"));
    } else if (type == "settings_closed") {
        // The ledger learns of it before the hook runs, so a hook that opens the settings again
        // finds them recorded as hidden.
        ledger_.settings_hidden();
        if (hooks_.on_settings_closed) hooks_.on_settings_closed();
    } else if (type == "settings_released") {
        auto seq = message.find("seq");
        // A sequence number that is missing, negative or not an integer is passed on as 0.
        ledger_.settings_released(seq != message.end() && seq->is_number_unsigned() ? seq->get<std::uint64_t>() : 0);
        logging::log(kTarget, Level::info, "settings window released after ", timings_.settings_release.count() / 1000,
                     " s hidden");
        // This may have been the last thing that needed the host, in which case the linger starts
        // now.
        after_change();
    } else if (type == "log") {
        std::string level = text_of(message, "level");
        // A level that is missing or unknown is logged as a warning, so it is not lost among the
        // information lines.
        logging::log(kTarget,
                     level == "error"  ? Level::error
                     : level == "info" ? Level::info
                                       : Level::warn,
                     "view host: ", text_of(message, "message"));
    } else {
        logging::log(kTarget, Level::warn, "view host sent an unknown message: ", json_excerpt(message));
    }
}

void ViewHostClient::open_settings(bool show) {
    on_thread_of(this, [&] {
        ensure_host();
        send(ledger_.settings(show));
        after_change();
    });
}

void ViewHostClient::send_reply(const std::string& id, std::string_view kind, const std::string& json) {
    Json m = Json::object();
    m["op"] = "reply";
    m["id"] = id;
    m["kind"] = kind;
    // The result travels as a string inside the message and is not parsed here, so its quotes are
    // escaped once more on the way out.
    m["json"] = json;
    // Always queued, even on this object's own thread, so a reply given from within on_call is
    // written only after control returns to the event loop. A reply alone does not call for a
    // host, hence `false`.
    QMetaObject::invokeMethod(
        this, [this, m = std::move(m)] { send({m}, false); }, Qt::QueuedConnection);
}

bool ViewHostClient::has_window() {
    // Whether a window could be shown is judged by there being a screen; a running host is not
    // required.
    return on_thread_of(this, [] { return !QGuiApplication::screens().isEmpty(); });
}

Result<std::vector<Monitor>> ViewHostClient::available_monitors() {
    return on_thread_of(this, []() -> Result<std::vector<Monitor>> {
        std::vector<Monitor> out;
        for (const QScreen* s : QGuiApplication::screens()) out.push_back(to_monitor(s));
        return out;
    });
}

Result<std::optional<Monitor>> ViewHostClient::primary_monitor() {
    return on_thread_of(this, []() -> Result<std::optional<Monitor>> {
        const QScreen* s = QGuiApplication::primaryScreen();
        // Having no primary screen is a valid answer, an empty optional, and not an error.
        if (!s) return std::optional<Monitor>();
        return std::optional(to_monitor(s));
    });
}

bool ViewHostClient::reduces_motion() {
    return desktop_reduces_motion();
}

DesktopState ViewHostClient::desktop_state() {
    return on_thread_of(this, [this] { return read_desktop_state(idle_time_); });
}

void ViewHostClient::notify(std::int64_t firing_id, const std::string& title) {
    QMetaObject::invokeMethod(this, [this, firing_id, title] {
        if (hooks_.on_notify) hooks_.on_notify(firing_id, title);
    });
}

void ViewHostClient::withdraw_notification(std::int64_t firing_id) {
    QMetaObject::invokeMethod(this, [this, firing_id] {
        if (hooks_.on_withdraw_notification) hooks_.on_withdraw_notification(firing_id);
    });
}

Status ViewHostClient::create_overlay_window(const std::string& label, const std::string& url, const Monitor& area,
                                             OverlayKind kind) {
    // The lambda's result is returned from here, so the caller waits for it; that is what makes
    // capturing the arguments by reference sound.
    return on_thread_of(this, [&]() -> Status {
        ensure_host();
        auto messages = ledger_.create_overlay(label, url, window_rect(area), kind);
        // When the ledger refuses the window nothing is sent, and its error goes to the caller.
        if (!messages) return std::unexpected(messages.error());
        send(*messages);
        after_change();
        return {};
    });
}

Status ViewHostClient::prepare_overlay_window(const std::string& url, const Monitor& area) {
    return on_thread_of(this, [&]() -> Status {
        ensure_host();
        send(ledger_.prepare(url, window_rect(area), std::chrono::steady_clock::now()));
        after_change();
        return {};
    });
}

void ViewHostClient::expect_windows(std::optional<UtcTime> at) {
    // The time is only stored, for needed_soon() to consult when the linger runs out; an empty
    // value withdraws the expectation.
    QMetaObject::invokeMethod(this, [this, at] { next_windows_ = at; });
}

// Windows will be prepared again before another linger would have passed, and they will be shown (the desktop holds
// no glow back): starting the web engine for them anew would cost more than keeping it.
bool ViewHostClient::needed_soon() const {
    if (!next_windows_) return false;
    auto now = std::chrono::time_point_cast<UtcTime::duration>(std::chrono::system_clock::now());
    // With a linger of 40 s, windows due in 25 s keep the host and windows due in 40 s do not. A
    // time already past gives a negative difference and keeps it as well.
    if (*next_windows_ - now >= timings_.linger) return false;
    // `false` leaves out the time since the last input, which this decision does not use.
    DesktopState desktop = read_desktop_state(false);
    if (desktop.fullscreen || desktop.locked || desktop.do_not_disturb) return false;
    logging::log(kTarget, Level::debug, "view host kept: windows are due again in ",
                 std::chrono::duration_cast<std::chrono::seconds>(*next_windows_ - now).count(), " s");
    return true;
}

Status ViewHostClient::show_window(const std::string& label) {
    return on_thread_of(this, [&]() -> Status {
        ensure_host();
        auto messages = ledger_.show(label);
        if (!messages) return std::unexpected(messages.error());
        send(*messages);
        return {};
    });
}

void ViewHostClient::set_shown_listener(std::function<void(const std::string& label)> listener) {
    // Replaced on the thread where on_message() calls it, so no lock is needed.
    on_thread_of(this, [&] { shown_listener_ = std::move(listener); });
}

bool ViewHostClient::close_window(const std::string& label) {
    return on_thread_of(this, [&] {
        auto messages = ledger_.close(label);
        // A label the ledger cannot close gives false and sends nothing. Closing never calls
        // ensure_host(), as a new host would have no such window to close.
        if (!messages) return false;
        send(*messages, false);
        after_change();
        return true;
    });
}

Status ViewHostClient::emit_to(const std::string& label, std::string_view event, const Json& payload) {
    return on_thread_of(this, [&]() -> Status {
        auto messages = ledger_.emit_to(label, event, payload);
        if (!messages) return std::unexpected(messages.error());
        // Events go only to a host that is there already; they do not start one.
        send(*messages, false);
        return {};
    });
}

void ViewHostClient::emit_all(std::string_view event, const Json& payload) {
    on_thread_of(this, [&] { send(ledger_.emit_all(event, payload), false); });
}

bool ViewHostClient::show_settings_window() {
    open_settings(true);
    // True means that the request was passed on, not that the window is on screen yet.
    return true;
}

}  // namespace tirvel::desktop
