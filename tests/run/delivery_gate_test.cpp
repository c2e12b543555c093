// The gate between the Slave's deliveries and the console view: closing it waits out a delivery under way,
// and no delivery reaches the view afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "DeliveryGate.h"

namespace {

using namespace std::chrono_literals;

TEST(DeliveryGate, CloseWaitsForTheDeliveryUnderWayAndTurnsLaterOnesAway) {
  Relio::DeliveryGate gate;
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> viewAlive{true};
  std::thread delivery([&] {
    gate.Pass([&] {
      entered.set_value();
      release.get_future().wait();
      EXPECT_TRUE(viewAlive.load());  // the view is still there while a delivery uses it
    });
  });
  entered.get_future().wait();
  auto closed = std::async(std::launch::async, [&] {
    gate.Close();
    viewAlive = false;  // the teardown that follows the close
  });
  EXPECT_EQ(closed.wait_for(50ms), std::future_status::timeout);
  release.set_value();
  closed.wait();
  delivery.join();
  bool ran = false;
  EXPECT_FALSE(gate.Pass([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
