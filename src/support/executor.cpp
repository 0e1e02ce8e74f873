/*
 * Runs tasks on worker threads and hands delayed ones over when they fall due. ThreadPool workers
 * share one queue under a mutex; TimerThread keeps its actions sorted by deadline and posts them
 * to an executor instead of running them.
 */
#include "support/executor.h"

#include <exception>

#include "support/log.h"

namespace tirvel {

ThreadPool::ThreadPool(std::size_t threads, std::string_view name) : name_(name) {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void ThreadPool::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // An empty queue after the wait means the pool is stopping. Testing the queue and not
        // `stopping_` lets the workers finish what is queued first.
        if (queue_.empty()) return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        // Released while the task runs, so that other workers can proceed and the task itself may
        // call post.
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            logging::log(logging::target::app, logging::Level::error, name_, ": task failed: ", e.what());
        } catch (...) {
            logging::log(logging::target::app, logging::Level::error, name_, ": task failed");
        }
        lock.lock();
    }
}

// `thread_` is declared last, so the mutex and the map exist before run() uses them.
TimerThread::TimerThread(Executor& executor) : executor_(executor), thread_([this] { run(); }) {}

TimerThread::~TimerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
}

void TimerThread::after(std::chrono::milliseconds delay, Task action) {
    {
        std::lock_guard lock(mutex_);
        due_.emplace(std::chrono::steady_clock::now() + delay, std::move(action));
    }
    changed_.notify_one();
}

void TimerThread::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto next = due_.begin()->first;
        if (std::chrono::steady_clock::now() < next) {
            // An earlier deadline added meanwhile wakes this wait, and the loop then looks at the
            // first entry afresh.
            changed_.wait_until(lock, next);
            continue;
        }
        Task action = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        executor_.post(std::move(action));
    }
}

}  // namespace tirvel
