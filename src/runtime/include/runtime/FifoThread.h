#pragma once
// A first-in-first-out task queue served by one worker thread (a Thread of the runtime). What the worker
// does with the queue is the handler given to Start; FifoThreadProcessor's handler runs the queued tasks in
// order.
//
// Post may be called from any thread, in every state: tasks posted while no worker runs wait for the next
// Start. Start and Stop may be called from any thread but never from the worker itself (Stop joins it).
// Tasks still queued when the object is destroyed are destroyed without being run.
#include <list>
#include <utility>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "runtime/Thread.h"

namespace ThreadRoutines {

template <typename Task>
class FifoThread {
 public:
  using Queue = std::list<Task>;
  using Lock = boost::unique_lock<boost::mutex>;
  // Called by the worker with the mutex held; it may release the lock while it works but holds it again
  // when it returns.
  using Handler = boost::function<void(Lock&, Queue&)>;

  FifoThread() = default;
  FifoThread(const FifoThread&) = delete;
  FifoThread& operator=(const FifoThread&) = delete;
  virtual ~FifoThread() { Stop(); }

  void Post(Task task) {
    {
      Lock lock(mutex_);
      queue_.push_back(std::move(task));
    }
    condition_.notify_one();
  }

  // Starts the worker with `handler`; while a worker runs, does nothing and drops `handler`.
  void Start(Handler handler) {
    boost::lock_guard<boost::mutex> control(controlMutex_);
    if (worker_.IsRunning() != 0) return;
    {
      Lock lock(mutex_);
      running_ = true;
      handler_ = std::move(handler);
    }
    if (worker_.Create(0, kStackSize) == 0) {
      Lock lock(mutex_);
      running_ = false;
      handler_.clear();
    }
  }

  // Ends the worker after the batch under way and waits for it. The handler is let go only once the worker
  // has left it: a handler that releases the lock while it works may own what it works on.
  void Stop() {
    boost::lock_guard<boost::mutex> control(controlMutex_);
    if (worker_.IsRunning() == 0) return;
    {
      Lock lock(mutex_);
      running_ = false;
    }
    condition_.notify_one();
    worker_.Stop(0);
    Handler released;
    {
      Lock lock(mutex_);
      released.swap(handler_);
    }
  }

  // Fired on the worker when it begins and when it ends, without the mutex held.
  boost::signals2::signal<void(FifoThread&)> started;
  boost::signals2::signal<void(FifoThread&)> stopped;

 private:
  // The stack a thread of the system gets by default, so that tasks have the room they had before.
  static constexpr std::uint32_t kStackSize = 8u << 20;

  // The worker: each step waits for work or for the end and hands the queue to the handler.
  class Worker final : public Thread {
   public:
    explicit Worker(FifoThread& owner) : owner_(owner) {}
    ~Worker() override { Stop(0); }

   protected:
    int Run() override { return owner_.Serve() ? 1 : 0; }
    void OnStart() override { owner_.started(owner_); }
    void OnExit() override { owner_.stopped(owner_); }

   private:
    FifoThread& owner_;
  };

  bool ShouldWake() const { return !queue_.empty() || !running_; }

  // One round of the worker: false once it is to end.
  bool Serve() {
    Lock lock(mutex_);
    condition_.wait(lock, [this] { return ShouldWake(); });
    if (!running_) return false;
    if (handler_) handler_(lock, queue_);
    return running_;
  }

  Queue queue_;
  Handler handler_;
  bool running_ = false;
  boost::mutex mutex_;
  boost::condition_variable condition_;
  // Serialises Start and Stop, so that a worker being stopped is joined before another one starts.
  boost::mutex controlMutex_;
  Worker worker_{*this};
};

}  // namespace ThreadRoutines
