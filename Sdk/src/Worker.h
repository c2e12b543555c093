#pragma once
// A serial worker: one thread running an io_context kept alive by a work guard. Work runs one item at a
// time in the order it was posted. An exception that escapes a work item does not end the thread.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <utility>

namespace Dravo {

class Worker {
 public:
  Worker();
  // Finishes the worker; work that was never run is destroyed unrun.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `work`. Once the worker has finished, `work` is destroyed at once, unrun.
  template <typename Work>
  void post(Work work) {
    if (m_finished.load(std::memory_order_acquire)) {
      return;
    }
    boost::asio::post(m_context, std::move(work));
  }

  // Drops the work guard and joins the thread: work queued so far runs to its end first; work posted
  // afterwards never runs. Idempotent.
  void finish();
  // Stops the io_context, so that nothing runs on it any more.
  void stop() { m_context.stop(); }

 private:
  void run();

  boost::asio::io_context m_context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
  std::atomic<bool> m_finished{false};
  boost::thread m_thread;
};

}  // namespace Dravo
