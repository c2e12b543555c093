// The Slave's count: a delivery that throws gives back the references it took.
#include <gtest/gtest.h>

#include <stdexcept>

#include "messaging/NetFactories.h"
#include "messaging/Slave.h"
#include "messaging/Transport.h"

namespace {

// A transport that never connects; the test delivers through it.
class IdleTransport : public Transport {
 public:
  int Close() override { return 1; }
  int Connect(const std::string&, const Msg&) override { return 0; }
  std::string GetTypeName() const override { return "IDLE"; }
  std::uint32_t GetThreadId() const override { return 0; }
};

class ThrowingReceiver : public Receiver {
 public:
  void OnReceive(CNetObject*) override { throw std::runtime_error("refused"); }
};

TEST(SlaveRelease, ADeliveryThatThrowsGivesBackTheReferencesItTook) {
  const ReceiverPtr owner(new ThrowingReceiver, false);
  const SlavePtr slave = NewSlave("T", owner.get(), 0);
  const TransportPtr transport(new IdleTransport, false);
  slave->AddTransport(TransportPtr(transport).detach(), "1");
  ASSERT_EQ(slave->GetRefCount(), 2);  // its own and the transport's owner reference
  ASSERT_EQ(owner->GetRefCount(), 2);  // the test's and the Slave's
  const NetObjectPtr object = NewNetObject();
  EXPECT_THROW(transport->Deliver(object.get()), std::runtime_error);
  EXPECT_EQ(slave->GetRefCount(), 2);
  EXPECT_EQ(owner->GetRefCount(), 2);
  EXPECT_EQ(object->GetRefCount(), 1);
  slave->Close(0);
}

}  // namespace
