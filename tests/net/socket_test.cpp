// The socket wrapper: bounded and abortable connects, reads ended by a close from another thread, sends to
// a peer that has gone, refused ports, names and options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "messaging/Socket.h"
#include "net_support.h"
#include "reserved_port.h"
#include "thread_state.h"
#include "wait_until.h"

namespace {

using namespace nettest;
using relio::test::WaitUntil;
using Socket = NetTest;
using SocketHelpers = NetTest;

// Reads the descriptor's flags with F_GETFD and tests the FD_CLOEXEC bit, so it is only meaningful
// for a descriptor that is open.
bool IsCloseOnExec(int descriptor) {
  return (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) != 0;
}

// Each port outside 1 to 65535 must fail before any socket is made: the call answers 0, errno is
// EINVAL and the handle stays INVALID_SOCKET, for connecting and listening alike.
TEST_F(Socket, PortsOutsideOneTo65535AreRefused) {
  for (int port : {0, -1, 65536, 100000}) {
    qivmisc::Socket socket;
    errno = 0;
    EXPECT_EQ(socket.Connect("127.0.0.1", port), 0) << port;
    EXPECT_EQ(errno, EINVAL) << port;
    EXPECT_EQ(socket.GetHandle(), qivmisc::INVALID_SOCKET) << port;
    // Listening too: port 0 would listen on a port the system picks, which no slave can know.
    qivmisc::Socket listening;
    errno = 0;
    EXPECT_EQ(listening.Listen(port), 0) << port;
    EXPECT_EQ(errno, EINVAL) << port;
    EXPECT_EQ(listening.GetHandle(), qivmisc::INVALID_SOCKET) << port;
  }
}

// The registry's CONNECT_TIMEOUT of 200 bounds the wait on a listener that never completes the
// handshake, and the failure is reported as ETIMEDOUT rather than as a generic error.
TEST_F(Socket, ConnectToAnAddressThatDoesNotAnswerEndsAtTheConfiguredTimeOut) {
  SilentListener silent;
  SetRootValue("CONNECT_TIMEOUT", "200");
  qivmisc::Socket socket;
  errno = 0;
  EXPECT_EQ(socket.Connect("127.0.0.1", silent.port()), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
}

// The timeout is set far beyond the test's run, so only the close from the other thread can end
// this connect; the "created" signal fires with the socket's abort handle, which is why published
// ends at zero or more.
TEST_F(Socket, CloseFromAnotherThreadAbortsAConnectAndTheCreationSignalPublishesItsAbortHandle) {
  SilentListener silent;
  SetRootValue("CONNECT_TIMEOUT", "600000");
  qivmisc::Socket socket;
  int published = -1;
  socket.created.connect([&](int handle) { published = handle; });
  // Closes once the connect waits for the answer that never comes.
  const pid_t connecting = relio::test::CurrentThreadId();
  std::thread closer([&] {
    WaitUntilPolling(connecting);
    socket.Close();
  });
  errno = 0;
  EXPECT_EQ(socket.Connect("127.0.0.1", silent.port()), 0);
  EXPECT_EQ(errno, ECANCELED);
  closer.join();
  EXPECT_GE(published, 0);

  // Signalling the published handle alone aborts a connect just as well.
  qivmisc::Socket second;
  // This handler signals the abort handle as soon as the socket exists, so the connect is
  // cancelled with ECANCELED without any call to Close.
  second.created.connect([](int handle) { platform::SignalAbortHandle(handle); });
  EXPECT_EQ(second.Connect("127.0.0.1", silent.port()), 0);
  EXPECT_EQ(errno, ECANCELED);
}

// SetUp gives a connected client wrapper and the accepted raw descriptor of the other end;
// TearDown closes that descriptor, so a test that closes it itself sets peer to -1.
class ConnectedSocket : public NetTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port()), 1);
    peer = listener.Accept();
    ASSERT_GE(peer, 0);
  }
  void TearDown() override { platform::CloseSocket(peer); }

  LoopbackListener listener;
  qivmisc::Socket client;
  int peer = -1;
};

// A first Close answers 1 and wakes the blocked read with -1; a second Close answers 0, and reads
// and writes on the closed wrapper answer -1.
TEST_F(ConnectedSocket, ReadEndsWithFailureWhenAnotherThreadCloses) {
  int result = 0;
  std::atomic<pid_t> reading{0};
  std::thread reader([&] {
    reading.store(relio::test::CurrentThreadId());
    char buffer[16];
    result = client.Read(buffer, sizeof buffer);
  });
  // The id must be stored before it is polled for: until then reading holds 0, so the first wait
  // orders the two checks.
  EXPECT_TRUE(WaitUntil([&] { return reading.load() != 0; }) && WaitUntilPolling(reading.load()));
  EXPECT_EQ(client.Close(), 1);
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(client.Close(), 0);
  char buffer[4];
  EXPECT_EQ(client.Read(buffer, sizeof buffer), -1);
  EXPECT_EQ(client.Write("x", 1), -1);
}

// Three bytes written and then a shutdown by the peer: the first read returns exactly those 3, the
// next returns 0 for the end of stream.
TEST_F(ConnectedSocket, ReadsDataThenZeroAtThePeersEnd) {
  WriteAll(peer, {1, 2, 3});
  platform::ShutdownSocket(peer);
  char buffer[8];
  EXPECT_EQ(client.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(client.Read(buffer, sizeof buffer), 0);
}

// After the peer is reset, up to 100 writes of 64 KiB are tried until one fails; a write that
// raised SIGPIPE would end the process instead of returning -1.
TEST_F(ConnectedSocket, WritingToAPeerThatHasGoneFailsWithoutSignal) {
  ResetAndClose(peer);
  peer = -1;
  const std::vector<char> block(65536, 'x');
  int result = 0;
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = client.Write(block.data(), static_cast<int>(block.size()));
  }
  EXPECT_EQ(result, -1);  // and the process is still here
}

TEST_F(ConnectedSocket, NamesOptionsAndCloseOnExec) {
  std::string text;
  std::uint32_t port = 0;
  ASSERT_EQ(client.GetPeerName(text, port), 1);
  EXPECT_EQ(text, "127.0.0.1");
  EXPECT_EQ(port, static_cast<std::uint32_t>(listener.port()));
  ASSERT_EQ(client.GetLocalName(text, port), 1);
  EXPECT_EQ(text, qivmisc::GetHostAddress());  // the host-name address, not the socket's own
  EXPECT_NE(port, 0u);
  EXPECT_TRUE(IsCloseOnExec(client.GetHandle()));
  EXPECT_TRUE(IsCloseOnExec(peer));
  // The buffer sizes come from the registry and are not written back when missing.
  EXPECT_EQ(client.GetReceiveBufferSize(), qivmisc::Socket::kDefaultBufferSize);
  EXPECT_EQ(GetRootValue("SocketReadSize"), "");

  client.Close();
  // After Close, a failed name lookup also clears the outputs to "" and 0 rather than leaving the
  // earlier values.
  EXPECT_EQ(client.GetPeerName(text, port), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(port, 0u);
}

TEST_F(Socket, BufferSizesFromTheRegistryAreApplied) {
  SetRootValue("SocketReadSize", "65536");
  SetRootValue("SocketWriteSize", "65536");
  LoopbackListener listener;
  qivmisc::Socket client;
  ASSERT_EQ(client.Connect("127.0.0.1", listener.port()), 1);
  int size = 0;
  ASSERT_EQ(platform::GetSocketOption(client.GetHandle(), platform::SocketOption::receiveBuffer, size), 0);
  EXPECT_GE(size, 65536);  // the system doubles what it is given
  ASSERT_EQ(platform::GetSocketOption(client.GetHandle(), platform::SocketOption::sendBuffer, size), 0);
  EXPECT_GE(size, 65536);
}

// Close on another thread must end a blocked Accept with INVALID_SOCKET and ECANCELED.
TEST_F(Socket, AcceptIsEndedByACloseFromAnotherThread) {
  relio::test::ReservedPort port;
  qivmisc::Socket server;
  ASSERT_EQ(server.Listen(port.port()), 1);
  qivmisc::SOCKET accepted = 0;
  int error = 0;
  std::atomic<pid_t> accepting{0};
  std::thread acceptor([&] {
    accepting.store(relio::test::CurrentThreadId());
    accepted = server.Accept();
    // Read here, since errno belongs to the thread that made the call.
    error = errno;
  });
  EXPECT_TRUE(WaitUntil([&] { return accepting.load() != 0; }) && WaitUntilPolling(accepting.load()));
  server.Close();
  acceptor.join();
  EXPECT_EQ(accepted, qivmisc::INVALID_SOCKET);
  EXPECT_EQ(error, ECANCELED);
}

// A burst of clients connecting before the server takes any: every connect completes and the server then
// takes every one of them. A short accept queue would leave clients whose requests the system drops, or
// whose connection it completes on their side only, so that what they send never arrives.
TEST_F(Socket, AListenerTakesABurstOfAHundredConnections) {
  constexpr int kClients = 100;
  const relio::test::ReservedPort reserved;
  const int port = reserved.port();
  qivmisc::Socket server;
  ASSERT_EQ(server.Listen(port), 1);
  // The destructor closes every client handle even when an ASSERT returns from the test early.
  struct Clients {
    std::vector<int> handles;
    ~Clients() {
      for (int client : handles) platform::CloseSocket(client);
    }
  } clients;
  for (int i = 0; i < kClients; ++i) {
    const int client = platform::OpenStreamSocket(platform::AF_INET_FAMILY);
    ASSERT_GE(client, 0);
    clients.handles.push_back(client);
    ASSERT_EQ(
        platform::ConnectBounded(client, htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port), -1, 5000),
        0)
        << "client " << i;
    // Each client sends its own index at once, so the accept loop can tell which connections
    // actually carried data to the server.
    ASSERT_EQ(::send(client, &i, sizeof i, MSG_NOSIGNAL), static_cast<long>(sizeof i));
  }
  std::vector<bool> seen(kClients, false);
  for (int i = 0; i < kClients; ++i) {
    // A bounded accept, so a connection the system dropped makes the test fail instead of hang.
    const qivmisc::SOCKET accepted = server.Accept(5000);
    ASSERT_NE(accepted, qivmisc::INVALID_SOCKET) << "accepted " << i;
    int number = -1;
    EXPECT_EQ(::recv(accepted, &number, sizeof number, MSG_WAITALL), static_cast<long>(sizeof number));
    // Indexes outside 0 to 99 are ignored; a client whose index never arrives stays unmarked and
    // fails below.
    if (number >= 0 && number < kClients) seen[static_cast<std::size_t>(number)] = true;
    platform::CloseSocket(accepted);
  }
  for (int i = 0; i < kClients; ++i) EXPECT_TRUE(seen[static_cast<std::size_t>(i)]) << "client " << i;
}

// Startup and cleanup both answer 1; CloseSocketHandle on a raw descriptor closes it and the peer
// reads end of stream, and on INVALID_SOCKET it does nothing.
TEST_F(SocketHelpers, StartupAndCleanupAnswerOneAndARawHandleIsShutDownAndClosed) {
  EXPECT_EQ(qivmisc::SocketStartup(), 1);
  EXPECT_EQ(qivmisc::SocketCleanup(), 1);
  LoopbackListener listener;
  const int client = ConnectRaw(listener.port());
  ASSERT_GE(client, 0);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  qivmisc::CloseSocketHandle(client);
  EXPECT_EQ(::fcntl(client, F_GETFD), -1);  // the descriptor is gone
  char byte = 0;
  EXPECT_EQ(platform::ReceiveBytes(peer, &byte, 1), 0);  // and the peer sees the end
  qivmisc::CloseSocketHandle(qivmisc::INVALID_SOCKET);   // nothing to close
  platform::CloseSocket(peer);
}

// The result is the text's length only when the text and its terminating zero fit: for a text of n
// characters, size n+1 answers n, size n answers 0 with an empty buffer; unknown or negative codes
// answer 0 and a null buffer answers 0.
TEST_F(SocketHelpers, FormatSystemMessage) {
  const std::string refused = std::strerror(ECONNREFUSED);
  const struct {
    const char* what;
    int code;
    int size;
    int result;
    std::string text;
  } cases[] = {
      {"a known number", ECONNREFUSED, 256, static_cast<int>(refused.size()), refused},
      {"exactly room for the text and its zero", ECONNREFUSED, static_cast<int>(refused.size()) + 1,
       static_cast<int>(refused.size()), refused},
      {"one byte short", ECONNREFUSED, static_cast<int>(refused.size()), 0, ""},
      {"a number the system does not know", 123456, 256, 0, ""},
      {"a negative number", -1, 256, 0, ""},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // Prefilled with 'x', so an empty result proves a zero was written at the start; without it
    // the string would run into the x's.
    std::vector<char> buffer(static_cast<std::size_t>(item.size), 'x');
    EXPECT_EQ(qivmisc::FormatSystemMessage(item.code, buffer.data(), item.size), item.result);
    EXPECT_EQ(std::string(buffer.data()), item.text);
  }
  EXPECT_EQ(qivmisc::FormatSystemMessage(ECONNREFUSED, nullptr, 16), 0);
}

}  // namespace
