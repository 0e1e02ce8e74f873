/*
 * Owns the program's web windows, the settings window and the overlays, in one map by label, and
 * carries events and replies to their pages. Each window is a view whose page talks to the program
 * through a bridge object on a web channel. Most public calls go through on_thread_of(), so that
 * the map and the widgets are touched on the shell's own thread, and they hand back the result
 * from there. Replies are queued instead, without waiting.
 */
#include "shell/qt/qt_shell.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWebChannel>
#include <QWebEnginePage>

#include <cmath>

#include "overlay/monitors.h"
#include "shell/qt/gui_thread.h"
#include "shell/qt/web_scheme.h"
#include "support/json_text.h"
#include "support/log.h"

namespace tirvel::qt {

namespace {

constexpr char kSettingsLabel[] = "settings";

// The settings window: closing it only hides it, so its page keeps its state.
class SettingsView final : public QWebEngineView {
  public:
    explicit SettingsView(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (on_close_) on_close_();
        hide();
        // An ignored close event leaves the window alive, so show_settings_window() can show the
        // same view again.
        event->ignore();
    }

  private:
    std::function<void()> on_close_;
};

Monitor to_monitor(const QScreen* screen) {
    QRect g = screen->geometry();
    std::string name = screen->name().toStdString();
    // A screen without a name is passed on as having none, rather than as an empty string.
    return physical_monitor(ToolkitScreen{name.empty() ? std::nullopt : std::optional(name), g.x(), g.y(), g.width(),
                                          g.height(), screen->devicePixelRatio()});
}

QString to_qstring(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

QtShell::QtShell(QWebEngineProfile* profile) : profile_(profile) {}

QtShell::~QtShell() {
    close_all();
}

// Wires a view up and records it under its label. The page is a child of the view, and the channel
// and bridge are children of the page, so deleting the view frees them all. An entry already under
// that label would be overwritten.
QWebEngineView* QtShell::make_view(const std::string& label, EventBridge* bridge, QWidget* view) {
    auto* web = static_cast<QWebEngineView*>(view);
    auto* page = new QWebEnginePage(profile_, web);
    auto* channel = new QWebChannel(page);
    bridge->setParent(page);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    web->setPage(page);
    windows_[label] = Window{web, bridge};
    return web;
}

void QtShell::create_settings_window(CommandBridge::Handler commands, std::function<void()> on_close) {
    auto* view = new SettingsView(std::move(on_close));
    settings_bridge_ = new CommandBridge(std::move(commands));
    // The bridge is registered before the URL is set below, so it is there when the page loads.
    make_view(kSettingsLabel, settings_bridge_, view);
    view->setWindowTitle(QStringLiteral("Tirvel"));
    view->resize(880, 620);
    view->setMinimumSize(640, 480);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window in the area that panels leave free: with 1920 by 1040 at the origin,
        // (959, 519) minus (439, 309) puts the corner at (520, 210).
        view->move(screen->availableGeometry().center() - view->rect().center());
    }
    view->setUrl(QUrl(kOrigin + "/settings/"));
}

QWebEngineView* QtShell::settings_view() const {
    auto it = windows_.find(kSettingsLabel);
    return it == windows_.end() ? nullptr : it->second.view.data();
}

void QtShell::close_all() {
    // A view that is already gone reads as null here, and deleting null does nothing.
    for (auto& [label, window] : windows_) delete window.view;
    windows_.clear();
}

bool QtShell::has_window() {
    return on_thread_of(this, [this] { return !windows_.empty(); });
}

Result<std::vector<Monitor>> QtShell::available_monitors() {
    return on_thread_of(this, []() -> Result<std::vector<Monitor>> {
        std::vector<Monitor> out;
        for (const QScreen* s : QGuiApplication::screens()) out.push_back(to_monitor(s));
        return out;
    });
}

Result<std::optional<Monitor>> QtShell::primary_monitor() {
    return on_thread_of(this, []() -> Result<std::optional<Monitor>> {
        const QScreen* s = QGuiApplication::primaryScreen();
        // Having no screen is a successful, empty answer, not an error.
        if (!s) return std::optional<Monitor>();
        return std::optional(to_monitor(s));
    });
}

Status QtShell::create_overlay_window(const std::string& label, const std::string& url, const Monitor& area) {
    return on_thread_of(this, [&]() -> Status {
        // make_view() would replace the entry, and the older window could no longer be reached by
        // its label.
        if (windows_.count(label)) return fail("a window labelled " + label + " exists already");
        auto* view = new QWebEngineView();
        // Unmanaged by the window manager (X11): a manager's frame around the window would catch the clicks that
        // the window itself lets through, and unmanaged windows stay above managed ones. Ignored elsewhere.
        view->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                             Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus);
        view->setAttribute(Qt::WA_TranslucentBackground);
        // Showing an overlay must not take the focus from the window the person is working in.
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        // close_window() relies on this: it only closes the view, and Qt then deletes it.
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setFocusPolicy(Qt::NoFocus);
        view->setWindowTitle(QString());
        make_view(label, new EventBridge(), view);
        // The page paints a background of its own, so a translucent window alone would not let the
        // desktop through. It is set after make_view(), which installs the page.
        view->page()->setBackgroundColor(Qt::transparent);

        // The plan is in physical pixels; the window system is given logical ones, relative to the screen that
        // holds the area.
        Monitor screen = area;
        for (const QScreen* s : QGuiApplication::screens()) {
            Monitor m = to_monitor(s);
            // The area's top left corner decides the screen. Right and bottom edges are exclusive:
            // with two 1920-wide screens side by side, x = 1920 belongs to the second. If no
            // screen holds the corner, the area itself stands in for the screen.
            if (area.x >= m.x && area.y >= m.y && area.x < m.x + static_cast<std::int64_t>(m.width) &&
                area.y < m.y + static_cast<std::int64_t>(m.height)) {
                screen = m;
            }
        }
        LogicalRect r = logical_window_rect(area, screen);
        view->setGeometry(r.x, r.y, r.width, r.height);
        view->setUrl(QUrl(kOrigin + to_qstring(url)));
        return {};
    });
}

Status QtShell::show_window(const std::string& label) {
    return on_thread_of(this, [&]() -> Status {
        auto it = windows_.find(label);
        if (it == windows_.end() || !it->second.view) return fail("no window labelled " + label);
        it->second.view->show();
        return {};
    });
}

// Returns whether the label was known, even if its view was already gone.
bool QtShell::close_window(const std::string& label) {
    return on_thread_of(this, [&] {
        auto it = windows_.find(label);
        if (it == windows_.end()) return false;
        // Copied because erasing the entry destroys the map's own pointer. The entry goes first,
        // so the label is already free while the view closes.
        QPointer<QWebEngineView> view = it->second.view;
        windows_.erase(it);
        if (view) view->close();
        return true;
    });
}

Status QtShell::emit_to(const std::string& label, std::string_view event, const Json& payload) {
    // The payload is turned into text on the calling thread, leaving only the sending to the
    // shell's thread.
    QString name = to_qstring(event), json = to_qstring(json_text(payload));
    return on_thread_of(this, [&]() -> Status {
        auto it = windows_.find(label);
        if (it == windows_.end() || !it->second.bridge) return fail("no window labelled " + label);
        it->second.bridge->send_event(name, json);
        return {};
    });
}

void QtShell::emit_all(std::string_view event, const Json& payload) {
    QString name = to_qstring(event), json = to_qstring(json_text(payload));
    on_thread_of(this, [&] {
        for (auto& [label, window] : windows_) {
            if (window.bridge) window.bridge->send_event(name, json);
        }
    });
}

// Can be called from another thread and returns before the reply is sent, so the lambda holds
// copies of the strings. The bridge is checked when the lambda runs; without one the reply is
// dropped.
void QtShell::send_reply(const QString& id, const QString& kind, const QString& json) {
    QMetaObject::invokeMethod(
        this,
        [this, id, kind, json] {
            if (settings_bridge_) settings_bridge_->send_reply(id, kind, json);
        },
        Qt::QueuedConnection);
}

bool QtShell::show_settings_window() {
    return on_thread_of(this, [this] {
        auto it = windows_.find(kSettingsLabel);
        if (it == windows_.end() || !it->second.view) return false;
        QWebEngineView* w = it->second.view;
        w->show();
        // Clears only the minimized bit, so a maximized window comes back maximized.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->raise();
        w->activateWindow();
        return true;
    });
}

}  // namespace tirvel::qt
