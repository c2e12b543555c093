/*
 * Runs a call on a detached thread and gives up on its result once the patience has passed.
 */
#include "wait_support.h"

#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace sdktest {

std::optional<unsigned> CallWithin(std::function<unsigned()> call, std::chrono::milliseconds patience) {
  auto result = std::make_shared<std::promise<unsigned>>();
  std::future<unsigned> returned = result->get_future();
  // Shared ownership keeps the promise alive for a call that returns after CallWithin has given
  // up.
  std::thread([call = std::move(call), result] { result->set_value(call()); }).detach();
  if (returned.wait_for(patience) != std::future_status::ready) {
    return std::nullopt;
  }
  return returned.get();
}

}  // namespace sdktest
