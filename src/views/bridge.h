#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tirvel::views {

// Carries named events to one page. Overlay pages get only this: they can listen, never call.
class EventBridge : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // May be called from any thread; delivered on the bridge's thread.
    void send_event(const QString& name, const QString& payload_json);

  signals:
    void event(const QString& name, const QString& payload_json);
};

// The settings page's bridge: events, and commands called by name with a JSON argument object.
class CommandBridge final : public EventBridge {
    Q_OBJECT
  public:
    // Receives each call; the answer goes back through send_reply with the same id.
    using Handler = std::function<void(const QString& id, const QString& name, const QString& args_json)>;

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
