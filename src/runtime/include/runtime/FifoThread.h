#pragma once
// A first-in-first-out task queue served by one worker thread. What the worker does with the queue is the
// handler given to Start; FifoThreadProcessor's handler runs the queued tasks in order.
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
#include <boost/thread/thread.hpp>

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
    if (worker_.joinable()) return;
    {
      Lock lock(mutex_);
      running_ = true;
      handler_ = std::move(handler);
    }
    worker_ = boost::thread([this] { Run(); });
  }

  // Ends the worker after the batch under way and waits for it.
  void Stop() {
    boost::lock_guard<boost::mutex> control(controlMutex_);
    if (!worker_.joinable()) return;
    {
      Lock lock(mutex_);
      running_ = false;
      handler_.clear();
    }
    condition_.notify_one();
    worker_.join();
  }

  // Fired on the worker when it begins and when it ends, without the mutex held.
  boost::signals2::signal<void(FifoThread&)> started;
  boost::signals2::signal<void(FifoThread&)> stopped;

 private:
  bool ShouldWake() const { return !queue_.empty() || !running_; }

  void Run() {
    started(*this);
    Lock lock(mutex_);
    while (running_) {
      condition_.wait(lock, [this] { return ShouldWake(); });
      if (handler_) handler_(lock, queue_);
    }
    lock.unlock();
    stopped(*this);
  }

  Queue queue_;
  Handler handler_;
  bool running_ = false;
  boost::mutex mutex_;
  boost::condition_variable condition_;
  // Serialises Start and Stop, so that a worker being stopped is joined before another one starts.
  boost::mutex controlMutex_;
  boost::thread worker_;
};

}  // namespace ThreadRoutines
