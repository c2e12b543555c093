// Slave against in-process fake transports: names, stamping, registration, transport order, loss and close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/computer_name.h>

#include "gate.h"
#include "messaging/Event.h"
#include "messaging/React.h"
#include "messaging/Slave.h"
#include "messaging/SlaveServer.h"
#include "runtime/Debug.h"
#include "runtime/RegistryKey.h"
#include "runtime/TimeStamp.h"
#include "test_env.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

// Reads the host name with the Slave's own room size, so that names built from it can be compared
// with the names the Slave builds.
std::string ComputerName() {
  std::string name;
  platform::GetComputerNameA(name, Slave::kComputerNameRoom);
  return name;
}

// A transport that records what it is asked to do.
class FakeTransport : public Transport {
 public:
  // connectResults is what every Connect returns. It is atomic so a test can change it while the
  // Slave's own thread connects.
  FakeTransport(std::string type, int connectResults, std::string localAddress = "")
      : connects(connectResults), type_(std::move(type)), localAddress_(std::move(localAddress)) {}

  int Close() override {
    ++closes;
    return 1;
  }
  // Addresses are recorded under the mutex because Connect may run on the Slave's reconnect thread
  // while the test reads them.
  int Connect(const std::string& address, const Msg&) override {
    std::lock_guard<std::mutex> guard(mutex);
    addresses.push_back(address);
    return connects.load();
  }
  // Only messages are recorded, as a copy plus their runtime class name. Other net objects are
  // still sent and still get sendResult.
  int Send(CNetObject* object) override {
    std::lock_guard<std::mutex> guard(mutex);
    if (const Msg* message = AsMsg(object)) {
      sent.push_back(*message);
      classes.emplace_back(object->GetRuntimeClass().name);
    }
    return sendResult.load();
  }
  std::string GetTypeName() const override { return type_; }
  std::string GetLocalAddress() const override { return localAddress_; }
  std::uint32_t GetThreadId() const override { return 77; }
  // Lets a test raise this transport's loss report from outside.
  void Lose() { ReportLost(); }

  std::mutex mutex;
  std::vector<Msg> sent;
  std::vector<std::string> classes;
  std::vector<std::string> addresses;
  std::atomic<int> sendResult{1};
  std::atomic<int> connects;
  int closes = 0;

 private:
  std::string type_;
  std::string localAddress_;
};

// Counts what reaches it; with a gate set, the first delivery is held there until the test opens it.
class RecordingReceiver : public Receiver {
 public:
  // The counter is raised before the gate is checked, so the held delivery is already counted.
  // fetch_add returns 0 only for the first delivery.
  void OnReceive(CNetObject* object) override {
    if (received.fetch_add(1) == 0 && gate != nullptr) gate->Hold();
    (void)object;
  }
  void OnConnected(const std::string&) override { connected.fetch_add(1); }
  void OnDisconnected() override { disconnected.fetch_add(1); }
  std::atomic<int> received{0};
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  // Set by a test after connecting; while it is null, no delivery is held.
  relio::test::Gate* gate = nullptr;
};

// Counts OnMessage calls. The tests use this to tell messages from other delivered objects and to
// spot deliveries that never reached the Slave.
class CountingSlave : public Slave {
 public:
  using Slave::Slave;
  void OnMessage(Msg*) override { messages.fetch_add(1); }
  std::atomic<int> messages{0};
};

TEST(SlaveNames, SlaveIdAndFullName) {
  struct Case {
    const char* name;
    const char* slaveId;
    const char* fullName;
  };
  // A plain name is its own id and follows the host after a dot, and an empty name leaves just the
  // host. For a tagged name, the id runs from after "[slave_id:" to the last "]", which gives "7]
  // a", and that id is also the full name. An empty tag counts as no tag.
  const Case cases[] = {
      {"ABC", "ABC", "HOST.ABC"},
      {"", "", "HOST"},
      {"x [slave_id:42] y", "42", "42"},
      {"[slave_id:7] a]", "7] a", "7] a"},
      {"[slave_id:]", "[slave_id:]", "HOST.[slave_id:]"},
  };
  for (const Case& c : cases) {
    std::string slaveId, fullName;
    Slave::BuildNames(c.name, "HOST", slaveId, fullName);
    EXPECT_EQ(slaveId, c.slaveId) << c.name;
    EXPECT_EQ(fullName, c.fullName) << c.name;
  }
}

// Gives the last path component in lower case; a bare file name without a directory and an empty
// path both give an empty name.
TEST(SlaveNames, ModuleNameIsTheLowerCaseFileName) {
  EXPECT_EQ(Slave::ModuleNameOf("/opt/vantorel/Relio.run"), "relio.run");
  EXPECT_EQ(Slave::ModuleNameOf("Relio.run"), "");
  EXPECT_EQ(Slave::ModuleNameOf(""), "");
}

TEST(MsgStampDateTime, FillsOnlyAbsentOrEmptyFields) {
  // The arguments are day, month, year, hour, minute, second and millisecond, as "05-03-24" and
  // "14:07:09" show.
  const TimeStamp when(5, 3, 2024, 14, 7, 9, 250);
  Msg both("A", "1", "B");
  both.StampDateTime(when);
  EXPECT_EQ(GetParam(both, "date"), "05-03-24");
  EXPECT_EQ(GetParam(both, "time"), "14:07:09");

  // A given date is kept, while the empty time is filled, so an empty field is treated as absent.
  Msg dated("A", "1", "B", "date<01-01-99>,time<>");
  dated.StampDateTime(when);
  EXPECT_EQ(GetParam(dated, "date"), "01-01-99");
  EXPECT_EQ(GetParam(dated, "time"), "14:07:09");

  struct Case {
    TimeStamp stamp;
    const char* date;
    const char* time;
  };
  // 1999 gives a two-digit year and 1950 a four-digit one. Year 9999 gives no date, and 31
  // February at hour 24 gives neither field. A default TimeStamp gets midnight but no date.
  const Case cases[] = {
      {TimeStamp(5, 3, 1999, 0, 0, 0), "05-03-99", "00:00:00"},
      {TimeStamp(5, 3, 1950, 23, 59, 59), "05-03-1950", "23:59:59"},
      {TimeStamp(5, 3, 9999, 1, 2, 3), "", "01:02:03"},
      {TimeStamp(31, 2, 2024, 24, 0, 0), "", ""},
      {TimeStamp(), "", "00:00:00"},
  };
  for (const Case& c : cases) {
    Msg message("A", "1", "B");
    message.StampDateTime(c.stamp);
    EXPECT_EQ(GetParam(message, "date"), c.date);
    EXPECT_EQ(GetParam(message, "time"), c.time);
    // The date field is present even when stamping leaves it empty.
    ASSERT_NE(message.FindParam("date"), nullptr);
  }
}

// A Slave with two fake transports, owned by the fixture.
class SlaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = new RecordingReceiver;
    slave_ = new CountingSlave("ABC", owner_, 0);
  }
  // Close runs before the fixture drops its references to the Slave and to its owner.
  void TearDown() override {
    slave_->Close(0);
    slave_->Release();
    owner_->Release();
  }
  // Adds a transport; the fixture keeps a reference of its own for inspection.
  FakeTransport* Add(const char* type, int connects, const char* localAddress = "") {
    // The extra AddRef is the fixture's own, dropped in its destructor after TearDown. It keeps
    // the returned pointer valid after held goes out of scope and after the Slave closes.
    const TransportPtr held(new FakeTransport(type, connects, localAddress), false);
    auto* transport = static_cast<FakeTransport*>(held.get());
    transport->AddRef();
    kept_.push_back(transport);
    // Every transport gets the id "1204", which registration reports as TRANSPORT_ID.
    slave_->AddTransport(held, "1204");
    return transport;
  }
  ~SlaveFixture() override {
    for (FakeTransport* transport : kept_) transport->Release();
  }

  RecordingReceiver* owner_ = nullptr;
  CountingSlave* slave_ = nullptr;
  std::vector<FakeTransport*> kept_;
};

// Transports are tried in the order added, and only the first that connects is used. Registration
// goes out as an Event with eleven parameters: version, ver_type, TRANSPORT_TYPE, TRANSPORT_ID,
// each added transport's local address under its type name (empty for MMF), local_connection,
// module, slave_id, date and time.
TEST_F(SlaveFixture, FirstTransportThatConnectsRegistersWithEveryParameter) {
  FakeTransport* mmf = Add("MMF", 1);
  FakeTransport* socket = Add("SOCKET", 1, "10.1.2.3");
  ASSERT_EQ(slave_->Connect("127.0.0.1", 3000), 1);
  EXPECT_TRUE(socket->addresses.empty()) << "a later transport is not tried";
  EXPECT_EQ(mmf->addresses, std::vector<std::string>{"127.0.0.1"});
  ASSERT_EQ(mmf->sent.size(), 1u);
  const Msg& registration = mmf->sent[0];
  EXPECT_EQ(mmf->classes[0], "Event");
  EXPECT_EQ(registration.GetObjType(), "SLAVE");
  EXPECT_EQ(registration.GetObjId(), ComputerName() + ".ABC");
  EXPECT_EQ(registration.GetAction(), "CONNECTED");
  EXPECT_EQ(GetParam(registration, "version"), "1,0,0,0");
  EXPECT_EQ(GetParam(registration, "ver_type"), "0");
  EXPECT_EQ(GetParam(registration, "TRANSPORT_TYPE"), "MMF");
  EXPECT_EQ(GetParam(registration, "TRANSPORT_ID"), "1204");
  EXPECT_EQ(GetParam(registration, "MMF"), "");
  EXPECT_EQ(GetParam(registration, "SOCKET"), "10.1.2.3");
  EXPECT_EQ(GetParam(registration, "local_connection"), "1");
  EXPECT_EQ(GetParam(registration, "module"), slave_->GetModuleName());
  EXPECT_EQ(GetParam(registration, "slave_id"), slave_->GetFullName());
  // Both are eight characters, so the date uses a two-digit year.
  EXPECT_EQ(GetParam(registration, "date").size(), 8u);
  EXPECT_EQ(GetParam(registration, "time").size(), 8u);
  EXPECT_EQ(registration.GetParams().size(), 11u);
  EXPECT_EQ(owner_->connected.load(), 1);
  // The transport in use is the MMF one; IsSharedMemory reports 1 and the thread id is the fake's
  // 77.
  EXPECT_EQ(slave_->IsSharedMemory(), 1);
  EXPECT_EQ(slave_->GetThreadId(), 77u);

  // Connected already: nothing more is sent.
  EXPECT_EQ(slave_->Connect("127.0.0.1", 3000), 1);
  EXPECT_EQ(mmf->sent.size(), 1u);
}

TEST_F(SlaveFixture, LocalConnectionDependsOnTheExactSocketAddress) {
  Add("SOCKET", 1);
  std::string other = ComputerName();
  for (char& c : other)
    c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  struct Case {
    std::string address;
    const char* expected;
  };
  const Case cases[] = {{"127.0.0.1", "1"},
                        {ComputerName(), "1"},
                        {"127.0.0.2", "0"},
                        {other, other == ComputerName() ? "1" : "0"}};
  for (const Case& c : cases) {
    ASSERT_EQ(slave_->Connect(c.address.c_str(), 10), 1);
    EXPECT_EQ(GetParam(kept_[0]->sent.back(), "local_connection"), c.expected) << c.address;
    // Disconnecting between cases makes each Connect register again and append a fresh
    // registration.
    slave_->Disconnect(0);
  }
}

// An MMF transport that connects but fails to send its registration is closed, and SOCKET is tried
// next. Only SOCKET's registration is announced to the owner. When every registration fails,
// Connect returns 0 and the Slave stays unconnected.
TEST_F(SlaveFixture, FailedRegistrationCountsAsAFailedConnect) {
  FakeTransport* mmf = Add("MMF", 1);
  FakeTransport* socket = Add("SOCKET", 1);
  mmf->sendResult = 0;
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  EXPECT_EQ(mmf->closes, 1);
  ASSERT_EQ(socket->sent.size(), 1u);
  EXPECT_EQ(GetParam(socket->sent[0], "TRANSPORT_TYPE"), "SOCKET");
  EXPECT_EQ(owner_->connected.load(), 1) << "only the transport that registered is announced";

  socket->sendResult = 0;
  slave_->Disconnect(0);
  EXPECT_EQ(slave_->Connect("127.0.0.1", 10), 0);
  EXPECT_EQ(slave_->IsConnected(), 0);
}

// Sending before any Connect fails with 0. Once connected, each event's slave_id is set to the
// full name, replacing any given one. module is replaced too, except in the two RELIO cases with
// CONNECTED and DISCONNECTED, which keep a given module and gain none. The lower-case "connected"
// on another type is still stamped.
TEST_F(SlaveFixture, SendStampsSlaveIdAndModuleUnlessConnectionAction) {
  FakeTransport* mmf = Add("MMF", 1);
  Event noTransport("DIGITAL_INPUT", "3", "ON");
  EXPECT_EQ(slave_->Send(&noTransport), 0);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  struct Case {
    const char* type;
    const char* action;
    const char* params;
    bool module;
  };
  const Case cases[] = {
      {"RELIO", "CONNECTED", "module<old>", false},
      {"RELIO", "DISCONNECTED", "", false},
      {"DIGITAL_INPUT", "ON", "module<old>,slave_id<x>", true},
      {"DIGITAL_INPUT", "connected", "", true},
  };
  for (const Case& c : cases) {
    Event event(c.type, "5", c.action, c.params);
    ASSERT_EQ(slave_->Send(&event), 1);
    EXPECT_EQ(GetParam(event, "slave_id"), slave_->GetFullName()) << c.action;
    if (c.module) {
      EXPECT_EQ(GetParam(event, "module"), slave_->GetModuleName()) << c.action;
    } else {
      EXPECT_EQ(event.FindParam("module") != nullptr,
                std::string(c.params).find("module") != std::string::npos);
      // The transport's copy agrees: it shows "old" where a module was given and an empty value
      // otherwise.
      EXPECT_EQ(GetParam(mmf->sent.back(), "module"), std::string(c.params).empty() ? "" : "old");
    }
  }
}

// A failed send returns 0 and marks the Slave lost, but it still counts as connected.
TEST_F(SlaveFixture, FailedSendKeepsTheTransportAndMarksLost) {
  FakeTransport* mmf = Add("MMF", 1);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  mmf->sendResult = 0;
  Event event("DIGITAL_INPUT", "3", "ON");
  EXPECT_EQ(slave_->Send(&event), 0);
  EXPECT_EQ(slave_->IsLost(), 1);
  EXPECT_EQ(slave_->IsConnected(), 1);
}

// Deliver leaves the caller's reference alone, so the caller releases afterwards. Both objects
// reach the owner, but OnMessage runs only for the React, not for the plain CNetObject.
TEST_F(SlaveFixture, DeliveryReachesOwnerAndOnMessageOnlyForMessages) {
  FakeTransport* mmf = Add("MMF", 1);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  auto* react = new React("DIGITAL_OUTPUT", "7", "ON");
  mmf->Deliver(react);
  react->Release();
  auto* plain = new CNetObject;
  mmf->Deliver(plain);
  plain->Release();
  EXPECT_EQ(owner_->received.load(), 2);
  EXPECT_EQ(slave_->messages.load(), 1);
}

// MMF never connects, so SOCKET is the current transport. MMF's loss report is ignored. SOCKET's
// report disconnects, tells the owner once, closes SOCKET and sends no unregistration. The next
// Connect registers again, even with a null address.
TEST_F(SlaveFixture, LossIsHeardOnlyFromTheCurrentTransport) {
  FakeTransport* mmf = Add("MMF", 0);
  FakeTransport* socket = Add("SOCKET", 1);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  mmf->Lose();
  EXPECT_EQ(slave_->IsConnected(), 1);
  EXPECT_EQ(owner_->disconnected.load(), 0);
  socket->Lose();
  EXPECT_EQ(slave_->IsConnected(), 0);
  EXPECT_EQ(owner_->disconnected.load(), 1);
  EXPECT_EQ(socket->closes, 1);
  EXPECT_EQ(socket->sent.size(), 1u) << "no unregistration after a loss";
  // The next connect registers again.
  ASSERT_EQ(slave_->Connect(nullptr, 10), 1);
  EXPECT_EQ(socket->sent.size(), 2u);
}

TEST_F(SlaveFixture, CloseUnregistersAndNothingReachesAClosedSlave) {
  FakeTransport* mmf = Add("MMF", 1);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  relio::test::Gate gate;
  owner_->gate = &gate;
  auto deliver = [mmf](const char* id) {
    auto* event = new Event("X", id, "Y");
    mmf->Deliver(event);
    event->Release();
  };
  // The first delivery holds the delivery lock while Close runs; the second took its owner reference before
  // Close and waits for that lock. Close waits for the first; the second then finds the Slave closed.
  std::thread first(deliver, "1");
  relio::test::WaitPoint secondWaits;
  std::thread second;
  std::atomic<bool> closed{false};
  relio::test::WaitPoint closing;
  std::thread closer;
  // Everything below waits on the first delivery being held; if it never is, a failure is
  // recorded, and the joins after Open still run.
  if (gate.WaitUntilHeld()) {
    second = std::thread([&] {
      secondWaits.Reach();
      deliver("2");
    });
    // Nothing on the way to the delivery lock sleeps: asleep, it waits there.
    EXPECT_TRUE(secondWaits.WaitUntilBlocked());
    closer = std::thread([&] {
      closing.Reach();
      slave_->Close(1);
      closed = true;
    });
    // Close sleeps only in its wait for the delivery under way.
    EXPECT_TRUE(closing.WaitUntilBlocked());
    // Close is still blocked while the first delivery is held.
    EXPECT_FALSE(closed.load());
  } else {
    ADD_FAILURE() << "the first delivery never reached the receiver";
  }
  // Opening the gate lets the first delivery finish, which lets Close finish. The second delivery
  // then finds the Slave closed, so the owner and OnMessage each see only one delivery.
  gate.Open();
  if (closer.joinable()) closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(owner_->received.load(), 1);
  first.join();
  if (second.joinable()) second.join();
  EXPECT_EQ(slave_->messages.load(), 1);
  ASSERT_EQ(mmf->sent.size(), 2u);
  const Msg& unregistration = mmf->sent[1];
  EXPECT_EQ(unregistration.GetAction(), "DISCONNECTED");
  EXPECT_EQ(unregistration.GetParams().size(), 5u);  // TRANSPORT_TYPE, TRANSPORT_ID, MMF, module, slave_id
  EXPECT_EQ(GetParam(unregistration, "module"), slave_->GetModuleName());
  // After Close the transport has no owner, so a later delivery reaches nothing, and Connect and
  // Send both return 0.
  EXPECT_EQ(mmf->GetOwner(), nullptr);

  deliver("3");
  EXPECT_EQ(slave_->messages.load(), 1);
  EXPECT_EQ(slave_->Connect("127.0.0.1", 10), 0);
  Event event("DIGITAL_INPUT", "3", "ON");
  EXPECT_EQ(slave_->Send(&event), 0);
}

// SendAsync takes its own reference, so the caller may release at once. The two sent messages are
// the registration and the event.
TEST_F(SlaveFixture, SendAsyncHoldsItsOwnReferenceUntilTheWorkerSent) {
  FakeTransport* mmf = Add("MMF", 1);
  ASSERT_EQ(slave_->Connect("127.0.0.1", 10), 1);
  auto* event = new Event("DIGITAL_INPUT", "3", "ON");
  slave_->SendAsync(event);
  event->Release();  // the caller's reference
  EXPECT_TRUE(relio::test::WaitUntil([&] {
    std::lock_guard<std::mutex> guard(mmf->mutex);
    return mmf->sent.size() >= 2;
  }));
  std::lock_guard<std::mutex> guard(mmf->mutex);
  ASSERT_EQ(mmf->sent.size(), 2u);
  EXPECT_EQ(mmf->sent[1].GetObjId(), "3");
  EXPECT_EQ(mmf->sent[1].FindParam("slave_id"), nullptr) << "sent unchanged, without stamping";
}

// The Slave's own log lines keep their exact texts ("registred", "unregistred").
TEST(SlaveLog, LinesOfConnectRegistrationAndClose) {
  const std::string folder = relio::test::MakeTempDir("slave-log");
  {
    // The settings go under the logger's registry root before the logger is created. They point
    // its file at the temporary folder at level 3, with a very long flush period, so the explicit
    // FlushQueue below writes the lines out.
    RegistryKey settings(std::string(QivLog::kDefaultRegistryRoot) + "\\Debug", true);
    settings.WriteString("Path", folder);
    settings.WriteString("DebugLevel", "3");
    settings.WriteString("DebugFlushPeriod", "1000000000");
  }
  auto* logger = new QivLog::CDebug("", QivLog::kDefaultRegistryRoot);
  QivLog::SetProcessLogger(logger);
  {
    auto* slave = new Slave("ABC", nullptr, 0);
    const TransportPtr good(new FakeTransport("SOCKET", 1), false);
    const TransportPtr refusing(new FakeTransport("MMF", 1), false);
    static_cast<FakeTransport*>(refusing.get())->sendResult = 0;
    // The refusing MMF transport is added first, so the log records its failed registration before
    // SOCKET registers.
    slave->AddTransport(refusing, "1204");
    slave->AddTransport(good, "1204");
    ASSERT_EQ(slave->Connect("127.0.0.1", 10), 1);
    slave->Close(1);
    slave->Release();
  }
  logger->FlushQueue();
  std::ifstream file(logger->GetLogFilePath());
  std::stringstream text;
  text << file.rdbuf();
  const std::string log = text.str();
  const std::string F = ComputerName() + ".ABC";
  // Lines are matched as substrings, and the two spaces after " -" are part of the expected text.
  for (const std::string& line : {
           "Slave constructed with ComputerName " + ComputerName(),
           "SL: connected Slave " + F + " - ",
           "SL: slave " + F + " -  registred SLAVE|" + F + "|CONNECTED|",
           "SL: slave " + F + " -  registration failed over MMF",
           "SL: slave " + F + " -  unregistred SLAVE|" + F + "|DISCONNECTED|",
           "SL: disconnected slave " + F + " - ",
           "SL: closed slave " + F + " - ",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The process logger is replaced before the test's logger is deleted, so it never refers to a
  // deleted logger.
  QivLog::SetProcessLogger(QivLog::CreateProcessLogger());
  delete logger;
}

TEST_F(SlaveFixture, OwnReconnectThreadRetriesWithTheStoredMessageUntilClosed) {
  FakeTransport* mmf = Add("MMF", 0);
  ASSERT_EQ(slave_->Connect("10.0.0.9", 5), 0);  // stores the address and a 5 ms period
  mmf->connects = 1;
  // Create starts the Slave's own thread, which retries with the stored address until the fake
  // connects and the owner hears of it.
  ASSERT_EQ(slave_->Create(), 1);
  EXPECT_TRUE(relio::test::WaitUntil([&] { return owner_->connected.load() == 1; }));
  EXPECT_EQ(slave_->IsConnected(), 1);
  {
    std::lock_guard<std::mutex> guard(mmf->mutex);
    EXPECT_EQ(mmf->addresses.back(), "10.0.0.9");
  }
  slave_->Close(0);  // signals the close event and waits for the thread
  EXPECT_EQ(slave_->IsRunning(), 0);
}

// FindSender asks transports in the order added and returns the first match, with a reference
// added for the caller, who releases it. SetReceiver reaches only the transports present at that
// moment, not one added later. RemoveAll empties the list.
TEST(SlaveServerTest, FindSenderAsksTransportsInOrderAndSetReceiverReachesPresentOnes) {
  class FixedTransport : public ServerTransport {
   public:
    explicit FixedTransport(std::string known) : known_(std::move(known)) {}
    // The sender is a member, so each match hands out a pointer into the transport with one more
    // reference on it.
    Sender* FindSender(const std::string& slaveId) override {
      if (slaveId != known_) return nullptr;
      sender_.AddRef();
      return &sender_;
    }
    std::string GetTypeName() const override { return "MMF"; }
    Sender sender_;

   private:
    std::string known_;
  };
  SlaveServer server;
  // With no transports there is nothing to find.
  EXPECT_EQ(server.FindSender("A"), nullptr);
  auto* first = new FixedTransport("A");
  auto* second = new FixedTransport("A");
  server.AddTransport(first);
  server.AddTransport(second);
  Sender* found = server.FindSender("A");
  EXPECT_EQ(found, &first->sender_);
  EXPECT_EQ(first->sender_.GetRefCount(), 2);
  found->Release();
  EXPECT_EQ(server.FindSender("B"), nullptr);

  Receiver receiver;
  server.SetReceiver(&receiver);
  auto* late = new FixedTransport("C");
  server.AddTransport(late);
  EXPECT_EQ(first->GetReceiver(), &receiver);
  EXPECT_EQ(late->GetReceiver(), nullptr);
  server.RemoveAll();
  EXPECT_TRUE(server.GetTransports().empty());
}

}  // namespace
