#include "views/view_windows.h"

#include <algorithm>

#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "support/json_text.h"
#include "views/click_through.h"
#include "views/web_scheme.h"

namespace tirvel::views {

namespace {

constexpr char kSettingsLabel[] = "settings";
// Blank windows kept per screen, counting those given a glow (they come back when it ends): enough for a few reminders
// saved or imported in the last second before they are due. Each is a page in the one renderer process, a few MiB. Out
// of sight they wait small (a full-screen translucent window holds tens of MiB of buffers) and are given their screen's
// size when taken.
constexpr int kBlanksPerScreen = 3;
constexpr QSize kSmallBlank{16, 16};

// The settings window: closing it only hides it, so its page keeps its state.
class SettingsView final : public QWebEngineView {
  public:
    explicit SettingsView(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        hide();
        event->ignore();
        if (on_close_) on_close_();
    }

  private:
    std::function<void()> on_close_;
};

QString text(const Json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string label_of(const Json& message, const char* key = "label") {
    return text(message, key).toStdString();
}

std::optional<QRect> rect_of(const Json& message) {
    auto it = message.find("rect");
    if (it == message.end() || !it->is_array() || it->size() != 4) return std::nullopt;
    for (const auto& v : *it) {
        if (!v.is_number_integer()) return std::nullopt;
    }
    return QRect((*it)[0].get<int>(), (*it)[1].get<int>(), (*it)[2].get<int>(), (*it)[3].get<int>());
}

// A place outside every screen: a window mapped there is painted but seen by no one.
QPoint out_of_sight() {
    QRect all;
    for (const QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
    return QPoint(all.right() + 200, all.top());
}

}  // namespace

ViewWindows::ViewWindows(QWebEngineProfile* profile, Send send, std::chrono::milliseconds release_after,
                         Waiting waiting)
    : profile_(profile), send_(std::move(send)), waiting_(waiting) {
    release_.setSingleShot(true);
    release_.setInterval(release_after);
    connect(&release_, &QTimer::timeout, this, &ViewWindows::release_settings);
    replace_blanks_.setSingleShot(true);
    replace_blanks_.setInterval(std::chrono::seconds(2));
    connect(&replace_blanks_, &QTimer::timeout, this, &ViewWindows::keep_blanks);
    // The first ones too come a moment after the host starts: loaded at once, they would compete with the window it
    // was started for in the one renderer process.
    replace_blanks_.start();
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &ViewWindows::save_download);
}

// The settings page's "Export reminders…" hands its file over as a download of its own making (a blob: address):
// the user chooses where it goes. Nothing else is ever downloaded.
void ViewWindows::save_download(QWebEngineDownloadRequest* download) {
    auto it = windows_.find(kSettingsLabel);
    QWebEngineView* settings = it == windows_.end() ? nullptr : it->second.view.data();
    if (!settings || download->page() != settings->page() || download->url().scheme() != QStringLiteral("blob")) {
        download->cancel();
        return;
    }
    QString path = QFileDialog::getSaveFileName(settings, QStringLiteral("Export reminders"),
                                                QDir::home().filePath(download->suggestedFileName()),
                                                QStringLiteral("Tirvel reminders (*.json)"));
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}

ViewWindows::~ViewWindows() {
    close_all();
}

void ViewWindows::close_all() {
    for (auto& [label, window] : windows_) delete window.view;
    windows_.clear();
    for (Window& blank : blanks_) delete blank.view;
    blanks_.clear();
}

void ViewWindows::report(const std::string& problem) {
    send_(Json{{"type", "log"}, {"level", "warn"}, {"message", problem}});
}

void ViewWindows::attach_page(EventBridge* bridge, QWebEngineView* view, const QColor& background, const QUrl& url) {
    auto* page = new QWebEnginePage(profile_, view);
    auto* channel = new QWebChannel(page);
    // Property changes go to the page as they happen: batching them would keep a timer waking this process twenty
    // times a second for every page, also while nothing changes.
    channel->setPropertyUpdateInterval(-1);
    bridge->setParent(page);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    page->setBackgroundColor(background);
    const bool settings = qobject_cast<CommandBridge*>(bridge) != nullptr;
    // The settings page copies a command for the user to bind in the desktop's settings; it never reads the clipboard.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, settings);
    // A glow that brings its sound plays it when shown, with nobody having clicked the page.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, settings);
    view->setPage(page);
    // The pages share one renderer process: when it dies, every window is given a new page, loaded as the first was,
    // rather than left empty holding an open firing. An overlay page is loaded blank and takes its glow from its
    // bridge, so it comes back as it was (a glow fades in again, without its sound). A new page rather than the old
    // one loaded again: the web engine does not give the renderer's new view the old page's background colour, and a
    // glow's window turned opaque white (on Wayland every blank one waiting in place with it: the whole screen).
    connect(page, &QWebEnginePage::renderProcessTerminated, page,
            [this, page, bridge, view, background, url](auto status, int code) {
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                report("a page's renderer process ended (status " + std::to_string(static_cast<int>(status)) +
                       ", code " + std::to_string(code) + "); loading it again");
                bridge->page_lost();
                QTimer::singleShot(0, view, [this, page, bridge, view, background, url] {
                    attach_page(bridge, view, background, url);
                    page->deleteLater();
                });
            });
    page->load(url);
}

// Every overlay page is loaded blank and given each of its glows, its first too, through its bridge.
ViewWindows::Window ViewWindows::make_overlay(const QRect& place) {
    auto* view = new QWebEngineView();
    // Unmanaged by the window manager (X11): a manager's frame around the window would catch the clicks that the
    // window itself lets through, and unmanaged windows stay above managed ones. Ignored elsewhere.
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                         Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setFocusPolicy(Qt::NoFocus);
    view->setWindowTitle(QString());
    keep_clicks_passing(view);
    view->setGeometry(place);
    auto* bridge = new EventBridge();
    // A glow is on screen when its page says it has drawn it, not when its window is shown: the resident starts its
    // shown time, notification and timeout then. Said under the window's label of that moment (a prepared window is
    // taken over under another).
    bridge->on_painted = [this, bridge] {
        for (const auto& [label, w] : windows_) {
            if (w.bridge == bridge) return send_(Json{{"type", "shown"}, {"label", label}});
        }
    };
    attach_page(bridge, view, Qt::transparent, QUrl(kOrigin + QStringLiteral("/overlay/?blank=1")));
    return Window{view, bridge, place, false, false, true};
}

// A window that waits for its glow, as this desktop allows; its page draws nothing until the window is shown where it
// would be seen (its glow's query says so: `waits()`).
ViewWindows::Window ViewWindows::make_waiting(const QRect& place) {
    if (waiting_ == Waiting::OutOfSight) {
        Window w = make_overlay(QRect(out_of_sight(), place.size()));
        w.out_of_sight = true;
        w.view->show();
        return w;
    }
    Window w = make_overlay(place);
    if (waiting_ == Waiting::InPlace) w.view->show();
    return w;
}

QString ViewWindows::waits() const {
    return waiting_ == Waiting::InPlace ? QStringLiteral("prepared=in-place") : QStringLiteral("prepared=1");
}

void ViewWindows::keep_blanks() {
    if (waiting_ == Waiting::Unmapped) return;
    std::erase_if(blanks_, [](const Window& w) { return !w.view || !w.bridge; });
    for (const QScreen* screen : QGuiApplication::screens()) {
        QRect place = screen->geometry();
        // A glow's window comes back to the waiting ones when its glow ends, so it counts as one of them; one at least
        // always waits.
        auto in_use = std::count_if(windows_.begin(), windows_.end(), [this, &place](const auto& entry) {
            return entry.second.overlay && (waiting_ == Waiting::OutOfSight || place.contains(entry.second.place));
        });
        auto wanted = std::max<std::ptrdiff_t>(kBlanksPerScreen - in_use, 1);
        for (auto n = waiting_for(place); n < wanted; ++n) {
            bool small = waiting_ == Waiting::OutOfSight;
            Window blank = make_waiting(small ? QRect(place.topLeft(), kSmallBlank) : place);
            blank.place = place;
            blanks_.push_back(blank);
        }
    }
}

// A blank window out of sight fits any place; one waiting in its place, any place on its own screen. Either is given
// the place's size when taken.
bool ViewWindows::fits(const Window& blank, const QRect& place) const {
    return waiting_ == Waiting::OutOfSight || blank.place.contains(place);
}

std::ptrdiff_t ViewWindows::waiting_for(const QRect& place) const {
    return std::count_if(blanks_.begin(), blanks_.end(), [this, &place](const Window& w) { return fits(w, place); });
}

std::optional<ViewWindows::Window> ViewWindows::take_blank(const QRect& place) {
    // The one that waited least: a window that came back from a glow before one that has never been shown.
    auto it = std::find_if(blanks_.rbegin(), blanks_.rend(),
                           [this, &place](const Window& w) { return w.view && w.bridge && fits(w, place); });
    if (it == blanks_.rend()) return std::nullopt;
    Window blank = *it;
    blanks_.erase(std::next(it).base());
    return blank;
}

// A closed glow's window becomes a blank one again while fewer than the number kept wait for its screen: clearing its
// page costs the host far less than loading another one.
bool ViewWindows::recycle(Window window) {
    if (!window.overlay || !window.view || !window.bridge || waiting_ == Waiting::Unmapped) return false;
    const QScreen* screen = QGuiApplication::screenAt(window.place.center());
    if (!screen) return false;
    const QRect place = screen->geometry();
    if (waiting_for(place) >= kBlanksPerScreen) return false;
    window.bridge->clear();
    window.view->setGeometry(window.out_of_sight ? QRect(out_of_sight(), kSmallBlank) : place);
    window.place = place;
    window.spare = false;
    blanks_.push_back(window);
    return true;
}

void ViewWindows::open_settings(bool show, const QString& theme) {
    if (!windows_.count(kSettingsLabel)) {
        auto* view = new SettingsView([this] {
            send_(Json{{"type", "settings_closed"}});
            release_.start();
        });
        settings_bridge_ = new CommandBridge([this](const QString& id, const QString& name, const QString& args) {
            send_(Json{{"type", "call"},
                       {"id", id.toStdString()},
                       {"name", name.toStdString()},
                       {"args", args.toStdString()}});
        });
        windows_[kSettingsLabel] = Window{view, settings_bridge_.data(), {}, false, false, false};
        view->setWindowTitle(QStringLiteral("Tirvel"));
        view->resize(880, 620);
        view->setMinimumSize(640, 480);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            view->move(screen->availableGeometry().center() - view->rect().center());
        }
        // Drawn in the page's theme from the first frame, before the page has painted (its background, `--bg`).
        const bool dark = theme == QLatin1String("dark");
        bool known = dark || theme == QLatin1String("light");
        attach_page(settings_bridge_, view, dark ? QColor(0x14, 0x16, 0x1a) : QColor(0xf5, 0xf6, 0xf8),
                    QUrl(kOrigin + "/settings/" + (known ? "?theme=" + theme : QString())));
        release_.start();  // hidden until shown
    }
    if (!show) return;
    release_.stop();
    QWebEngineView* w = windows_[kSettingsLabel].view;
    w->show();
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->raise();
    w->activateWindow();
}

void ViewWindows::release_settings() {
    auto it = windows_.find(kSettingsLabel);
    if (it == windows_.end() || !it->second.view || it->second.view->isVisible()) return;
    if (settings_bridge_ && settings_bridge_->held()) {
        release_.start();  // an open editor: asked again later
        return;
    }
    delete it->second.view;
    windows_.erase(it);
    send_(Json{{"type", "settings_released"}, {"seq", settings_seq_}});
}

// A window for a glow or a preview: a blank one when one for its place waits, else a new one, given the glow's overlay
// query string. A prepared window, and every blank one, waits as this desktop allows until it is shown: its page fades
// in then.
void ViewWindows::place_overlay(const std::string& op, const std::string& key, const QRect& place, const QString& url) {
    bool prepared = op == "prepare";
    QString query = url.mid(url.indexOf('?') + 1);
    std::optional<Window> blank = take_blank(place);
    Window w;
    if (blank) {
        w = *blank;
        w.view->setGeometry(w.out_of_sight ? QRect(out_of_sight(), place.size()) : place);
        replace_blanks_.start();
    } else {
        w = prepared ? make_waiting(place) : make_overlay(place);
    }
    if (blank || prepared) query += (query.isEmpty() ? "" : "&") + waits();
    w.bridge->set_query(query);
    w.place = place;
    w.spare = prepared;
    windows_[key] = w;
}

void ViewWindows::handle(const Json& message) {
    std::string op = label_of(message, "op");
    std::string label = label_of(message);
    auto window = windows_.find(label);
    if (op == "settings") {
        if (auto seq = message.find("seq"); seq != message.end() && seq->is_number_unsigned()) {
            settings_seq_ = seq->get<std::uint64_t>();
        }
        auto show = message.find("show");
        open_settings(show != message.end() && show->is_boolean() && show->get<bool>(), text(message, "theme"));
    } else if (op == "create" || op == "prepare") {
        auto place = rect_of(message);
        std::string key = op == "create" ? label : label_of(message, "key");
        const QString url = text(message, "url");
        if (!place || key.empty() || key == kSettingsLabel || windows_.count(key) ||
            !url.startsWith(QStringLiteral("/overlay/?"))) {
            report("cannot build window " + json_excerpt(message));
            return;
        }
        place_overlay(op, key, *place, url);
    } else if (op == "adopt") {
        auto prepared = windows_.find(label_of(message, "key"));
        if (prepared == windows_.end() || label.empty() || windows_.count(label)) {
            report("cannot take over window " + json_excerpt(message));
            return;
        }
        Window w = prepared->second;
        w.spare = false;
        windows_.erase(prepared);
        windows_[label] = w;
    } else if (op == "show") {
        if (window == windows_.end() || !window->second.view) return report("no window labelled " + label);
        QWebEngineView* view = window->second.view;
        if (window->second.out_of_sight) {
            view->setGeometry(window->second.place);
            view->raise();
        } else {
            view->show();
        }
        // The page draws it and says so (`EventBridge::painted`): only then is it "shown" to the resident.
        if (window->second.bridge) window->second.bridge->set_shown();
    } else if (op == "close" || op == "discard") {
        std::string key = op == "close" ? label : label_of(message, "key");
        auto it = windows_.find(key);
        if (it == windows_.end()) return;
        Window closed = it->second;
        windows_.erase(it);
        if (!recycle(closed) && closed.view) closed.view->close();
    } else if (op == "event") {
        QString name = text(message, "name");
        QString payload = QString::fromStdString(json_text(message.value("payload", Json())));
        bool to_all = message.value("label", Json()).is_null();
        for (auto& [l, w] : windows_) {
            if ((to_all ? !w.spare : l == label) && w.bridge) w.bridge->send_event(name, payload);
        }
    } else if (op == "reply") {
        if (settings_bridge_)
            settings_bridge_->send_reply(text(message, "id"), text(message, "kind"), text(message, "json"));
    } else {
        report("unknown message " + json_excerpt(message));
    }
}

}  // namespace tirvel::views
