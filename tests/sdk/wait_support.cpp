#include "wait_support.h"

#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace sdktest {

void Gate::Hold() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_held = true;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_open; });
}

bool Gate::WaitUntilHeld(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, patience, [&] { return m_held; });
}

void Gate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

std::optional<unsigned> CallWithin(std::function<unsigned()> call, std::chrono::milliseconds patience) {
  auto result = std::make_shared<std::promise<unsigned>>();
  std::future<unsigned> returned = result->get_future();
  std::thread([call = std::move(call), result] { result->set_value(call()); }).detach();
  if (returned.wait_for(patience) != std::future_status::ready) {
    return std::nullopt;
  }
  return returned.get();
}

}  // namespace sdktest
