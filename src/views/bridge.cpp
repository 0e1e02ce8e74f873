#include "views/bridge.h"

#include <utility>

#include <QStringList>

namespace tirvel::views {

void EventBridge::send_event(const QString& name, const QString& payload_json) {
    emit event(name, payload_json, glow_);
}

void EventBridge::set_shown() {
    if (std::exchange(shown_, glow_) == glow_) return;
    emit shown_changed();
}

void EventBridge::painted(int glow) {
    if (glow != glow_ || glow != shown_ || std::exchange(painted_, glow) == glow) return;
    if (on_painted) on_painted();
}

void EventBridge::set_query(const QString& query) {
    if (query.isEmpty()) return;
    ++glow_;
    query_ = query;
    emit glow_changed();
}

void EventBridge::page_lost() {
    if (shown_ != glow_ || query_.isEmpty()) return;  // not shown yet: the page loaded again plays it when it is
    QStringList pairs = query_.split(u'&');
    pairs.removeAll(QStringLiteral("sound=1"));
    query_ = pairs.join(u'&');
}

void EventBridge::clear() {
    ++glow_;
    query_.clear();
    emit glow_changed();
}

void CommandBridge::invoke(const QString& id, const QString& name, const QString& args_json) {
    // The resident ends a host whose message is over 16 MiB; a call's arguments, escaped once more on the way, stay
    // well below that. Only a page could ask for more (an oversized import): it is told, and the host runs on.
    if (args_json.size() > kMaxArgs) {
        QString refusal = QStringLiteral("{\"kind\":\"error\",\"message\":\"the request is too large (over %1 MB)\"}");
        send_reply(id, QStringLiteral("error"), refusal.arg(kMaxArgs / (1 << 20)));
        return;
    }
    handler_(id, name, args_json);
}

void CommandBridge::send_reply(const QString& id, const QString& kind, const QString& json) {
    QMetaObject::invokeMethod(
        this, [this, id, kind, json] { emit reply(id, kind, json); }, Qt::QueuedConnection);
}

}  // namespace tirvel::views
