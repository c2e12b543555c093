// The Slave's count: its holder waits until the transports' threads let go, and a delivery that throws gives
// back the references it took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "messaging/NetFactories.h"
#include "messaging/Slave.h"
#include "messaging/Transport.h"

namespace {

using namespace std::chrono_literals;

// A transport that never connects; the test delivers through it.
class IdleTransport : public Transport {
 public:
  int Close() override { return 1; }
  int Connect(const std::string&, const Msg&) override { return 0; }
  std::string GetTypeName() const override { return "IDLE"; }
  std::uint32_t GetThreadId() const override { return 0; }
};

// An idle transport that counts the live objects of its kind.
class CountedTransport : public IdleTransport {
 public:
  explicit CountedTransport(std::atomic<int>& live) : live_(live) { live_.fetch_add(1); }
  ~CountedTransport() override { live_.fetch_sub(1); }

 private:
  std::atomic<int>& live_;
};

class ThrowingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject*) override { throw std::runtime_error("refused"); }
};

TEST(SlaveRelease, TheWaitEndsWhenConcurrentHoldersLetGo) {
  constexpr int kHolders = 8;
  Slave* slave = new Slave("W", nullptr, 0);
  for (int i = 0; i < kHolders; ++i) slave->AddRef();
  std::atomic<bool> go{false};
  std::vector<std::thread> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.emplace_back([slave, &go] {
      while (!go.load()) std::this_thread::yield();
      slave->Release();
    });
  }
  go.store(true);
  EXPECT_TRUE(slave->WaitUntilReleasedTo(1, 30s));
  EXPECT_EQ(slave->GetRefCount(), 1);
  slave->Close(0);
  slave->Release();
  for (std::thread& holder : holders) holder.join();
}

TEST(SlaveRelease, TheWaitGivesUpWhileAHolderKeepsItsReference) {
  const SlavePtr slave = NewSlave("W", nullptr, 0);
  slave->AddRef();
  EXPECT_FALSE(slave->WaitUntilReleasedTo(1, 0ms));
  EXPECT_EQ(slave->GetRefCount(), 2);
  slave->Release();
  EXPECT_TRUE(slave->WaitUntilReleasedTo(1, 0ms));
  slave->Close(0);
}

TEST(SlaveRelease, ADeliveryThatThrowsGivesBackTheReferencesItTook) {
  const ReceiverPtr owner(new ThrowingReceiver, false);
  const SlavePtr slave = NewSlave("T", owner.get(), 0);
  const TransportPtr transport(new IdleTransport, false);
  slave->AddTransport(TransportPtr(transport), "1");
  ASSERT_EQ(slave->GetRefCount(), 2);  // its own and the transport's owner reference
  ASSERT_EQ(owner->GetRefCount(), 2);  // the test's and the Slave's
  const NetObjectPtr object = NewNetObject();
  EXPECT_THROW(transport->Deliver(object.get()), std::runtime_error);
  EXPECT_EQ(slave->GetRefCount(), 2);
  EXPECT_EQ(owner->GetRefCount(), 2);
  EXPECT_EQ(object->GetRefCount(), 1);
  slave->Close(0);
}

// The transport list holds a reference of its own: the caller's handle and the Slave let go independently,
// in either order, and the transport goes with the last of them.
TEST(SlaveRelease, TheTransportListHoldsItsOwnReference) {
  for (const bool callerFirst : {true, false}) {
    SCOPED_TRACE(callerFirst ? "the caller lets go first" : "the Slave closes first");
    std::atomic<int> live{0};
    const SlavePtr slave = NewSlave("H", nullptr, 0);
    TransportPtr transport = NewTransport<CountedTransport>(live);
    slave->AddTransport(transport, "1");
    EXPECT_EQ(transport->GetRefCount(), 2);
    EXPECT_EQ(transport->GetId(), "1");
    if (callerFirst) {
      transport.reset();
      EXPECT_EQ(live.load(), 1);
      slave->Close(0);
    } else {
      slave->Close(0);
      EXPECT_EQ(live.load(), 1);
      EXPECT_EQ(transport->GetRefCount(), 1);
      transport.reset();
    }
    EXPECT_EQ(live.load(), 0);
  }
  // A null handle adds nothing: there is no transport to connect.
  const SlavePtr slave = NewSlave("H", nullptr, 0);
  slave->AddTransport(TransportPtr(), "1");
  EXPECT_EQ(slave->Connect("127.0.0.1", 10), 0);
  slave->Close(0);
}

}  // namespace
