#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "views/bridge.h"

namespace tirvel::views {

using Json = nlohmann::ordered_json;

// The view host's windows: the settings window and the overlay windows as web views with their bridges, driven by
// the resident process's messages (handle()) and answering it through `send`. GUI thread only.
class ViewWindows final : public QObject {
  public:
    using Send = std::function<void(const Json&)>;

    // How a window built ahead of its glow waits: mapped outside every screen (X11); mapped in its place, drawing
    // nothing, above everything and letting clicks through (a Wayland layer surface); or not mapped until shown
    // (elsewhere on Wayland, where a mapped window would take the focus and clicks).
    enum class Waiting { OutOfSight, InPlace, Unmapped };

    // `release_after`: how long the settings window may stay hidden, holding nothing unsaved, before it is let go.
    ViewWindows(QWebEngineProfile* profile, Send send, std::chrono::milliseconds release_after, Waiting waiting);
    ~ViewWindows() override;

    // Carries out one message of the resident process; unknown or malformed ones are reported back.
    void handle(const Json& message);

    // Closes every window (at quit, before the web engine's profile goes away).
    void close_all();

    // Keeps a few blank overlay windows loaded and waiting, for each screen: a glow asked for at short notice takes one
    // and is given its style, instead of waiting for a page to load; when that glow ends, its window is cleared and
    // waits again. Kept from a moment after the host starts, and topped up a moment after one is taken (at least one
    // waits), so that loading them slows neither the host's first window nor the glows that took them. None where
    // windows wait unmapped.
    void keep_blanks();

  private:
    struct Window {
        QPointer<QWebEngineView> view;
        QPointer<EventBridge> bridge;
        QRect place;
        bool out_of_sight = false;  // prepared: mapped outside every screen, moved to `place` when shown
        bool spare = false;         // prepared and not yet taken over by a firing
        bool overlay = false;       // an overlay page, loaded blank and given each glow through its bridge
    };

    // Gives `view` a new page that talks to `bridge`, drawn on `background` until it paints, and loads `url` in it.
    void attach_page(EventBridge* bridge, QWebEngineView* view, const QColor& background, const QUrl& url);
    Window make_overlay(const QRect& place);
    void place_overlay(const std::string& op, const std::string& key, const QRect& place, const QString& url);
    bool fits(const Window& blank, const QRect& place) const;
    std::ptrdiff_t waiting_for(const QRect& place) const;  // blank windows that would fit `place`
    std::optional<Window> take_blank(const QRect& place);
    bool recycle(Window window);
    Window make_waiting(const QRect& place);
    QString waits() const;  // how a glow's query says that its window waits until shown
    // Builds the settings window when missing, in `theme` ("light" or "dark"; else as the page finds), and shows it
    // when asked.
    void open_settings(bool show, const QString& theme);
    void release_settings();
    void report(const std::string& problem);
    void save_download(QWebEngineDownloadRequest* download);

    QWebEngineProfile* profile_;
    Send send_;
    Waiting waiting_;
    std::map<std::string, Window> windows_;  // by label, "settings" included; prepared windows by their key
    std::vector<Window> blanks_;             // loaded without a glow, waiting to be given one
    QPointer<CommandBridge> settings_bridge_;
    std::uint64_t settings_seq_ = 0;  // of the newest settings message, echoed when the window is let go
    QTimer release_;
    QTimer replace_blanks_;
};

}  // namespace tirvel::views
