#include "Worker.h"

namespace Dravo {

Worker::Worker() : m_guard(boost::asio::make_work_guard(m_context)), m_thread([this] { run(); }) {}

Worker::~Worker() {
  finish();
}

void Worker::finish() {
  m_guard.reset();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  m_finished.store(true, std::memory_order_release);
}

void Worker::run() {
  for (;;) {
    try {
      m_context.run();
      return;
    } catch (...) {
      // Work items report their own failures; one that still throws must not end the worker.
    }
  }
}

}  // namespace Dravo
