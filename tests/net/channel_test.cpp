// The object channel over real loopback sockets: objects back to back, the error codes of a failing
// stream, loss reports, the send gate, the flush before an own-side close, and a close racing a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/NetSocket.h"
#include "net_support.h"
#include "stream_support.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::ThreadWait;
using relio::test::WaitUntil;
using streamtest::Bytes;
using streamtest::Concat;
using streamtest::Encode;
using streamtest::Hex;
using streamtest::TextBytes;

// A client channel connected to a channel opened on the accepted socket.
class ChannelPair : public NetTest {
 protected:
  void Connect(std::chrono::milliseconds sendGate = qivmisc::RecursiveMutex::kDefaultTimedLockLimit,
               bool raw = false) {
    client = std::make_unique<NetSocket>(sendGate);
    server = std::make_unique<NetSocket>();
    client->SetRaw(raw);
    server->SetRaw(raw);
    client->SetReceiver(&clientReceiver);
    server->SetReceiver(&serverReceiver);
    ASSERT_EQ(client->Connect("127.0.0.1", listener.port()), 1);
    serverSocket = listener.Accept();
    ASSERT_EQ(server->Open(serverSocket), 1);
  }

  // Both channels' flushers have made the flush at their start and wait for a send: with a flush period
  // longer than the case, what is sent next stays buffered until the channel closes.
  static bool WaitUntilFlushersIdle() {
    return WaitUntil([] {
      const std::vector<pid_t> flushers = relio::test::ThreadsNamed("CArchiveFlusher");
      return flushers.size() >= 2 && std::all_of(flushers.begin(), flushers.end(), [](pid_t flusher) {
               return relio::test::WaitOf(flusher) == ThreadWait::event;
             });
    });
  }

  LoopbackListener listener;
  RecordingReceiver clientReceiver;
  RecordingReceiver serverReceiver;
  std::unique_ptr<NetSocket> client;
  std::unique_ptr<NetSocket> server;
  int serverSocket = -1;  // the server channel's socket, owned by it
};

TEST_F(ChannelPair, ObjectsTravelBothWaysInOrderAndABurstIsDeliveredByOneCall) {
  Connect();
  std::size_t bytes = 0;
  for (int i = 0; i < 3; ++i) {
    Event event("SENSOR", std::to_string(i), "CHANGE");
    event.SetParam("value", i);
    ASSERT_EQ(client->Send(&event), 1);
    bytes += Encode(&event).size();
  }
  // The flusher sends them within its period; once all bytes are there, one call delivers them all.
  ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(serverSocket) >= bytes; }));
  ASSERT_EQ(server->ReceivePending(), 1);
  EXPECT_EQ(serverReceiver.Texts(),
            (std::vector<std::string>{"SENSOR|0|CHANGE|value<0>", "SENSOR|1|CHANGE|value<1>",
                                      "SENSOR|2|CHANGE|value<2>"}));

  Event back("RELIO", "5", "SET");
  ASSERT_EQ(server->Send(&back), 1);
  ASSERT_EQ(client->ReceivePending(), 1);
  EXPECT_EQ(clientReceiver.Texts(), std::vector<std::string>{"RELIO|5|SET|"});
}

// Raw mode: bare bodies on the wire, without class header, and every object read is an Event.
TEST_F(ChannelPair, RawModeSendsBareBodiesAndReadsEveryObjectAsAnEvent) {
  std::vector<std::string> classes;
  serverReceiver.onReceive = [&](CNetObject* object) {
    classes.emplace_back(object->GetRuntimeClass().name);
  };
  Connect(qivmisc::RecursiveMutex::kDefaultTimedLockLimit, true);
  ReadLoop reading(*server);
  Event event("SENSOR", "4", "CHANGE");
  event.SetParam("value", 7);
  Msg plain("RELIO", "5", "SET");
  plain.SetParam("k", "v");
  ASSERT_EQ(client->Send(&event), 1);
  ASSERT_EQ(client->Send(&plain), 1);
  ASSERT_TRUE(serverReceiver.WaitForCount(2));
  EXPECT_EQ(serverReceiver.Texts(),
            (std::vector<std::string>{"SENSOR|4|CHANGE|value<7>", "RELIO|5|SET|k<v>"}));
  EXPECT_EQ(classes, (std::vector<std::string>{"Event", "Event"}));
  client->Disconnect(NetTransport::kClosingOwnSide);
  reading.Join();

  // On the wire: the bodies alone, back to back (the object form without its class record).
  LoopbackListener peer;
  NetSocket sender;
  sender.SetRaw(true);
  ASSERT_EQ(sender.Connect("127.0.0.1", peer.port()), 1);
  const int accepted = peer.Accept();
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(sender.Send(&event), 1);
  ASSERT_EQ(sender.Send(&plain), 1);
  const Bytes eventForm = Encode(&event);
  const Bytes plainForm = Encode(&plain);
  const Bytes expected = Concat({Bytes(eventForm.begin() + 11, eventForm.end()),   // FF FF, schema, "Event"
                                 Bytes(plainForm.begin() + 9, plainForm.end())});  // FF FF, schema, "Msg"
  Bytes received(expected.size());
  for (std::size_t done = 0; done < received.size();) {
    const long got = platform::ReceiveBytes(accepted, received.data() + done, received.size() - done);
    ASSERT_GT(got, 0);
    done += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(received, expected);
  platform::CloseSocket(accepted);
}

TEST_F(ChannelPair, TheFlusherPeriodComesFromTheRegistryAndIsWrittenBack) {
  Connect();
  EXPECT_EQ(GetRootValue("FLUSH_TIMER_TIMEOUT"), "10");
}

// The flusher's ticks are counted from its creation: a moment between two ticks waits for the next one, a
// moment on a tick for the following one, whatever number of periods passed meanwhile.
TEST(FlusherRhythm, TheWaitEndsAtTheNextTickOfThePeriod) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds sinceStart;
    milliseconds period;
    nanoseconds expected;
  };
  const Case cases[] = {
      {nanoseconds(0), milliseconds(10), milliseconds(10)},
      {milliseconds(3), milliseconds(10), milliseconds(7)},
      {milliseconds(10), milliseconds(10), milliseconds(10)},
      {milliseconds(19) + nanoseconds(999999), milliseconds(10), nanoseconds(1)},
      {std::chrono::hours(240) + milliseconds(4), milliseconds(10), milliseconds(6)},
      {milliseconds(1), milliseconds(1), milliseconds(1)},
      {nanoseconds(-5), milliseconds(10), milliseconds(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sinceStart.count()) + " ns, period " + std::to_string(c.period.count()));
    EXPECT_EQ(NetTransport::CArchiveFlusher::UntilNextTick(c.sinceStart, c.period), c.expected);
  }
}

// A send that wakes the sleeping flusher goes out at the next tick it would have had awake, not a whole
// period after the send. The period is long so that the two rules lie far apart: the send comes half a
// period after the client's flusher began (the pause places it there; it waits for nothing), its bytes
// reach the peer about half a period later, where waking for a whole period would take a whole one.
TEST_F(ChannelPair, ASendThatWakesTheFlusherGoesOutAtItsNextTick) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kPeriod = std::chrono::milliseconds(1600);
  SetRootValue("FLUSH_TIMER_TIMEOUT", std::to_string(kPeriod.count()));
  Connect();
  // The client's flusher was made inside Connect, so its first tick lies before this moment.
  const Clock::time_point connected = Clock::now();
  ReadLoop reading(*server);
  ASSERT_TRUE(WaitUntilFlushersIdle());
  std::this_thread::sleep_until(connected + kPeriod / 2);
  Event event("SENSOR", "1", "CHANGE");
  const Clock::time_point sent = Clock::now();
  ASSERT_EQ(client->Send(&event), 1);
  ASSERT_TRUE(serverReceiver.WaitForCount(1));
  const auto took = Clock::now() - sent;
  EXPECT_LT(took, kPeriod * 4 / 5) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                   << " ms after the send";
}

TEST_F(ChannelPair, ThePeersEndIsReportedOnceAsEndOfStream) {
  relio::test::LogCapture log;
  Connect();
  ReadLoop reading(*server);
  client->Disconnect(NetTransport::kClosingOwnSide);
  ASSERT_TRUE(serverReceiver.WaitForLoss());
  reading.Join();
  EXPECT_EQ(log.Count("NetTransport::OnError type=11002"), 1);
  EXPECT_EQ(serverReceiver.Losses(), 1);
  EXPECT_FALSE(server->IsAttached());
  EXPECT_EQ(server->IsOpen(), 0);
  Event late("A", "1", "B");
  EXPECT_EQ(server->Send(&late), 0);
}

TEST_F(ChannelPair, AnOwnSideCloseEndsABlockedReadWithoutReportingALoss) {
  relio::test::LogCapture log;
  Connect();
  ReadLoop reading(*client);
  ASSERT_TRUE(reading.WaitUntilBlocked());
  client->Disconnect(NetTransport::kClosingOwnSide);
  reading.Join();
  EXPECT_TRUE(log.WaitFor("NetTransport::OnError type=11003"));
  EXPECT_EQ(clientReceiver.Losses(), 0);
}

TEST_F(ChannelPair, AnOwnSideCloseFlushesWhatIsStillBuffered) {
  SetRootValue("FLUSH_TIMER_TIMEOUT", "600000");  // the flusher runs once at its start, then never
  Connect();
  ASSERT_TRUE(WaitUntilFlushersIdle());
  Event last("SLAVE", "HOST.X", "DISCONNECTED");
  ASSERT_EQ(client->Send(&last), 1);
  client->Disconnect(NetTransport::kClosingOwnSide);
  ReadLoop reading(*server);
  ASSERT_TRUE(serverReceiver.WaitForCount(1));
  EXPECT_EQ(serverReceiver.Texts()[0], "SLAVE|HOST.X|DISCONNECTED|");
  ASSERT_TRUE(serverReceiver.WaitForLoss());
}

TEST_F(ChannelPair, AnErrorCloseDoesNotFlush) {
  SetRootValue("FLUSH_TIMER_TIMEOUT", "600000");
  Connect();
  ASSERT_TRUE(WaitUntilFlushersIdle());
  Event dropped("A", "1", "B");
  ASSERT_EQ(client->Send(&dropped), 1);
  client->Disconnect(0);
  ReadLoop reading(*server);
  ASSERT_TRUE(serverReceiver.WaitForLoss());
  EXPECT_EQ(serverReceiver.Count(), 0u);
}

TEST_F(ChannelPair, ASendErrorDuringADeliveryStillReportsTheLoss) {
  Connect();
  std::atomic<int> failedSends{0};
  // While the client delivers, the server's socket goes with a reset and the client's sends fail.
  clientReceiver.onReceive = [&](CNetObject*) {
    server.reset();
    Event big("BIG", "1", "X");
    big.SetParam("data", std::string(20000, 'x'));
    if (WaitUntil([&] { return client->Send(&big) == 0; })) failedSends.fetch_add(1);
  };
  Event trigger("GO", "1", "NOW");
  ASSERT_EQ(server->Send(&trigger), 1);
  ReadLoop reading(*client);
  ASSERT_TRUE(clientReceiver.WaitForLoss());
  reading.Join();
  EXPECT_EQ(failedSends.load(), 1);
  EXPECT_EQ(clientReceiver.Losses(), 1);
}

TEST_F(ChannelPair, TheSendGateGivesUpAfterItsLimitWhenThePeerDoesNotRead) {
  relio::test::LogCapture log;
  Connect(std::chrono::milliseconds(200));
  Event big("BIG", "1", "X");
  big.SetParam("data", std::string(60000, 'x'));
  std::string address;
  std::uint32_t own = 0;
  ASSERT_EQ(client->GetLocalName(address, own), 1);
  const std::vector<int> clientSocket = ConnectedSocketsOnPort(static_cast<int>(own));
  ASSERT_EQ(clientSocket.size(), 1u);
  // The peer never reads: the sender ends up blocked in the socket, holding the gate.
  std::atomic<pid_t> fillerThread{0};
  std::thread filler([&] {
    fillerThread.store(relio::test::CurrentThreadId());
    while (client->Send(&big) != 0) {
    }
  });
  EXPECT_TRUE(WaitUntil([&] {
    return SendBufferFull(clientSocket[0]) && relio::test::WaitOf(fillerThread.load()) == ThreadWait::poll;
  }));
  Event small("A", "1", "B");
  EXPECT_EQ(client->Send(&small), 0);
  EXPECT_EQ(log.Count("NetTransport::Send timeout transport_id:" + std::to_string(listener.port())), 1);
  client->Disconnect(0);  // ends the blocked send
  filler.join();
}

// A channel connected to a raw socket the test writes to, accepted on a listener of its own.
struct ChannelToRawPeer {
  // The channel's connect result; the peer is accepted once the channel is connected.
  int Connect() {
    channel.SetReceiver(&receiver);
    const int connected = channel.Connect("127.0.0.1", listener.port());
    if (connected == 1) peer = listener.Accept();
    return connected;
  }

  LoopbackListener listener;
  RecordingReceiver receiver;
  NetSocket channel;  // goes before its receiver
  int peer = -1;
};

struct MalformedCase {
  const char* name;
  Bytes bytes;
  bool closePeer;
  int code;
};

Bytes Header(const std::string& name, std::uint16_t schema = 1) {
  return Concat({Hex("FF FF"),
                 {static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8)},
                 {static_cast<std::uint8_t>(name.size()), 0},
                 TextBytes(name)});
}

using Channel = NetTest;

TEST_F(Channel, MalformedStreamsCloseTheChannelWithTheirCode) {
  const Bytes good = Concat({Header("Event"), Hex("01 54 01 31 01 41 00 00")});
  const MalformedCase cases[] = {
      {"unknown class", Concat({Header("NoSuchClass"), Hex("00 00 00 00 00")}), false, 11006},
      {"bad schema", Concat({Header("Msg", 2), Hex("00 00 00 00 00")}), false, 11006},
      {"huge string length", Concat({Header("Event"), Hex("FF FF FF F0 FF FF FF")}), false, 11006},
      {"corrupt compressed body",
       Concat({Header("Event"), TextBytes("\x07zip_msg"), Hex("05 00 00 00"), TextBytes("plain")}), false,
       11005},
      {"truncated object then end of stream", Concat({Header("Event"), Hex("01 54 01")}), true, 11002},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    relio::test::LogCapture log;
    ChannelToRawPeer link;
    ASSERT_EQ(link.Connect(), 1);
    WriteAll(link.peer, Concat({good, item.bytes}));
    if (item.closePeer) platform::ShutdownSocket(link.peer);
    ReadLoop reading(link.channel);
    reading.Join();
    EXPECT_EQ(link.receiver.Texts(), std::vector<std::string>{"T|1|A|"});
    EXPECT_EQ(log.Count("NetTransport::OnError type=" + std::to_string(item.code)), 1);
    EXPECT_EQ(link.receiver.Losses(), 1);
    EXPECT_EQ(link.channel.IsOpen(), 0);
    platform::CloseSocket(link.peer);
  }
}

TEST_F(Channel, ADisconnectBeforeOrDuringAConnectMeansItNeverConnects) {
  LoopbackListener listener;
  NetSocket early;
  early.Disconnect(0);
  EXPECT_EQ(early.Connect("127.0.0.1", listener.port()), 0);
  EXPECT_EQ(early.IsOpen(), 0);
}

// A reader failing while another thread disconnects: neither holds a lock the other needs. Each round
// orders the peer's reset and the disconnect one way: the reader's failure reported before the disconnect,
// the disconnect before the reset, or both let go at once from two threads, so that they overlap.
TEST_F(Channel, ConcurrentDisconnectAndReaderFailureNeverDeadlock) {
  enum Order { failureFirst, disconnectFirst, together };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Order order = round % 5 == 0 ? failureFirst : round % 5 == 1 ? disconnectFirst : together;
    const int flags = round % 2 == 0 ? NetTransport::kClosingOwnSide : 0;
    ChannelToRawPeer link;
    ASSERT_EQ(link.Connect(), 1);
    ReadLoop reading(link.channel);
    ASSERT_TRUE(reading.WaitUntilBlocked());
    if (order == failureFirst) {
      ResetAndClose(link.peer);
      EXPECT_TRUE(link.receiver.WaitForLoss());
      link.channel.Disconnect(flags);
    } else if (order == disconnectFirst) {
      link.channel.Disconnect(flags);
      ResetAndClose(link.peer);
    } else {
      std::atomic<bool> go{false};
      std::thread dropper([&] {
        while (!go.load()) {
        }
        ResetAndClose(link.peer);
      });
      go.store(true);
      link.channel.Disconnect(flags);
      dropper.join();
    }
    reading.Join();
    EXPECT_LE(link.receiver.Losses(), 1);
  }
}

}  // namespace
