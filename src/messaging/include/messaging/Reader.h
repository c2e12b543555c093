#pragma once
// Reader: a thread that reads one TCP connection (its own NetSocket) and hands every object to its owner
// receiver, after copying the "TRANSPORT_ID" of its own message into the "_TRANSPORT_ID" of each message.
// A loss of the stream is passed on to the owner. Slaves use one per connect; the server one per accepted
// connection, whose own message then holds the slave's registration.
//
// Two counts: the Sender count (the server's reader table holds it) and the Receiver count (a slave's
// transport holds it). The end of either disposes of the reader: its channel is closed by its own side and
// the object is handed to its thread, which deletes it when its loop ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "messaging/CountedHandles.h"
#include "messaging/Msg.h"
#include "messaging/NetSocket.h"
#include "messaging/Receiver.h"
#include "messaging/Sender.h"
#include "messaging/ThreadedSender.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

// The Receiver part of a Reader names its end differently from the thread's own Delete, as ThreadedSender
// does for the Sender part.
class ReaderReceiverPart : public Receiver {
 public:
  void Delete() final { OnReceiverEnd(); }

 protected:
  virtual void OnReceiverEnd() = 0;
};

class Reader;

// An owner that serves many readers (the server's listening port) learns which reader lost its stream.
class ReaderLossListener {
 public:
  virtual void OnReaderLost(Reader& reader) = 0;

 protected:
  ~ReaderLossListener() = default;
};

class Reader : public Thread, public ThreadedSender, public ReaderReceiverPart {
 public:
  // `owner` gets every object and the loss notice; a reference is taken.
  explicit Reader(Receiver* owner);
  ~Reader() override;

  NetSocket& Channel() { return *channel_; }
  const NetSocket& Channel() const { return *channel_; }

  int Send(CNetObject* object) override;
  void OnReceive(CNetObject* object) override;
  void OnDisconnected() override;
  int IsLastObject(CNetObject* object) override;
  // Closes the channel by its own side and hands the object to its thread.
  void Dispose();
  // Closes the channel by its own side, stops the thread and waits for it, then empties the peer cache.
  void Stop();

  // Server side: takes an accepted socket (the thread is created suspended); 1 on success.
  int Open(qivmisc::SOCKET handle);
  // Server side: closes the channel, stops the thread, empties the peer cache and drops the Sender reference.
  void Close();
  // Whether the channel still has an open socket.
  int IsConnected() const;
  // The peer's address and port, asked once and cached; always 1.
  int GetPeerName(std::string& address, std::uint32_t& port);

  // The own message (the connection message on the server side).
  Msg GetMessage() const;
  void SetMessage(const Msg& message);
  void SetMessageParam(const std::string& name, const std::string& value);
  bool IsMessageEmpty() const;

 protected:
  int Run() override;
  void OnLastRelease() override { Dispose(); }
  void OnReceiverEnd() override { Dispose(); }

 private:
  void EmptyPeerCache();

  std::unique_ptr<NetSocket> channel_;
  mutable qivmisc::CriticalSection messageLock_;
  Msg message_;
  const ReceiverPtr owner_;
  qivmisc::CriticalSection peerLock_;
  std::string peerAddress_;
  std::uint32_t peerPort_ = 0;
  std::atomic<bool> disposed_{false};
};

// A Reader held by its Sender count (as the server's tables hold it) or by its Receiver count (as a slave's
// transport holds it).
using ReaderSenderPtr = CountedAs<Reader, ThreadedSender>;
using ReaderReceiverPtr = CountedAs<Reader, ReaderReceiverPart>;
