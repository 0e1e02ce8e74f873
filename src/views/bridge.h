#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tirvel::views {

// Carries named events to one page. Overlay pages get only this: they can listen, never call.
// `glow`, `query` and `shown` are the window's state rather than events: the page reads them when its channel is ready
// and is told when they change, so nothing set before the page listens is missed, and a page loaded again (after its
// renderer process died) finds them as they were. The channel sends a property's latest value, so changes close
// together may reach the page as one: a glow is therefore known by its number, never by a value passing by, and each
// event carries the number of the glow the window had when the event was sent to it.
class EventBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(int glow READ glow NOTIFY glow_changed)
    Q_PROPERTY(QString query READ query NOTIFY glow_changed)
    Q_PROPERTY(int shown READ shown NOTIFY shown_changed)
  public:
    using QObject::QObject;

    // Sends an event for the glow the window has now (an overlay page drops one that reaches it after its next glow);
    // delivered after the property changes made before it. GUI thread, as everything below.
    void send_event(const QString& name, const QString& payload_json);

    // The number of the glow the window is for: 0 for a page not yet given one; each glow given to it, and each
    // clearing of it, counts one up.
    int glow() const { return glow_; }
    // The overlay query string of the glow given to the page (loaded blank, "/overlay/?blank=1"); empty when none is.
    const QString& query() const { return query_; }
    // The number of the glow last shown on screen; -1 before any was.
    int shown() const { return shown_; }

    void set_shown();
    // The page has drawn glow number `glow` on screen. Heard once per glow, and only for the glow the window has and
    // has been told is shown: `on_painted` is then called.
    Q_INVOKABLE void painted(int glow);
    std::function<void()> on_painted;
    // Gives the page a glow; an empty query is ignored.
    void set_query(const QString& query);
    // Takes the page's glow away: the page clears itself and waits for the next one, as a page loaded blank does.
    void clear();
    // The page's renderer process died and the page is loaded again. A glow already shown has had its sound (its page
    // plays it when told the window is shown): the page loaded again is given that glow's query without `sound=1`.
    void page_lost();

  signals:
    void event(const QString& name, const QString& payload_json, int glow);
    void glow_changed();
    void shown_changed();

  private:
    int glow_ = 0;
    QString query_;
    int shown_ = -1;
    int painted_ = -1;  // the number of the glow last reported painted
};

// The settings page's bridge: events, and commands called by name with a JSON argument object.
class CommandBridge final : public EventBridge {
    Q_OBJECT
  public:
    // Receives each call; the answer goes back through send_reply with the same id.
    using Handler = std::function<void(const QString& id, const QString& name, const QString& args_json)>;

    // The largest arguments of a call, in UTF-16 code units.
    static constexpr qsizetype kMaxArgs = 6 << 20;

    explicit CommandBridge(Handler handler, QObject* parent = nullptr)
        : EventBridge(parent), handler_(std::move(handler)) {}

    Q_INVOKABLE void invoke(const QString& id, const QString& name, const QString& args_json);
    // The page says whether it holds something unsaved (an open editor): a hidden window that does is kept.
    Q_INVOKABLE void hold(bool held) { held_ = held; }
    bool held() const { return held_; }

    // kind: "ok" (json is the result), "error" (a CommandError object) or "rejected" (a JSON string).
    // May be called from any thread.
    void send_reply(const QString& id, const QString& kind, const QString& json);

  signals:
    void reply(const QString& id, const QString& kind, const QString& json);

  private:
    Handler handler_;
    bool held_ = false;
};

}  // namespace tirvel::views
