#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tirvel {

using Task = std::function<void()>;

// Runs short tasks away from the caller's thread.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;
};

// "Sleep N, then act": the action is posted to an executor when due. Entries are never cancelled; the action
// must tolerate its target being gone.
class Timers {
  public:
    virtual ~Timers() = default;
    virtual void after(std::chrono::milliseconds delay, Task action) = 0;
};

// A fixed set of worker threads. A task that throws is logged with `name` and does not end its worker.
class ThreadPool final : public Executor {
  public:
    explicit ThreadPool(std::size_t threads, std::string_view name = "executor");
    ~ThreadPool() override;  // runs what is queued, then joins

    void post(Task task) override;

  private:
    void work();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// One thread that waits for the earliest deadline (steady clock) and posts the due actions to an executor.
class TimerThread final : public Timers {
  public:
    explicit TimerThread(Executor& executor);
    ~TimerThread() override;  // pending actions are dropped

    void after(std::chrono::milliseconds delay, Task action) override;

  private:
    void run();

    Executor& executor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, Task> due_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tirvel
