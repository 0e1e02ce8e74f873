#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace tirvel::desktop {

// Runs `f` on `context`'s thread (the GUI thread) and returns its result: directly when already there, otherwise
// by waiting for that thread. Never call it while holding a lock the GUI thread may want.
template <class F>
auto on_thread_of(QObject* context, F&& f) -> decltype(f()) {
    if (QThread::currentThread() == context->thread()) return f();
    if constexpr (std::is_void_v<decltype(f())>) {
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        std::optional<decltype(f())> result;
        QMetaObject::invokeMethod(
            context, [&] { result.emplace(f()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

}  // namespace tirvel::desktop
