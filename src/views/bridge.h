#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tirvel::views {

// Carries named events to one page. Overlay pages get only this: they can listen, never call.
// `shown` and `query` are the window's state rather than events: the page reads them when its channel is ready and is
// told when they change, so nothing set before the page listens is missed.
class EventBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shown_changed)
    Q_PROPERTY(QString query READ query NOTIFY query_changed)
  public:
    using QObject::QObject;

    // May be called from any thread; delivered on the bridge's thread.
    void send_event(const QString& name, const QString& payload_json);

    bool shown() const { return shown_; }
    // The window is on screen; once set it stays set. GUI thread.
    void set_shown();

    // The overlay query string of a window loaded blank ("/overlay/?blank=1") and given its glow later; empty until
    // then. Set once. GUI thread.
    const QString& query() const { return query_; }
    void set_query(const QString& query);

  signals:
    void event(const QString& name, const QString& payload_json);
    void shown_changed();
    void query_changed();

  private:
    bool shown_ = false;
    QString query_;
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
