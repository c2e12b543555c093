#pragma once
// TransportMMF: the slave's end of the shared-memory channel to the core on the same computer. Connecting
// announces the slave ("SLAVE" / "RUNNING") through the core's mailbox of the transport id, waits for the
// core to open the slave's own pair of mappings and events, and starts the receiving thread. Each direction
// carries one object per hand-over: the writer takes the direction's token (its "next" event), writes the
// view, signals the data event and waits for the reader to give the token back as its acknowledgement.
//
// Writing and reading have separate locks, so a handler that sends from inside a delivery never waits for its
// own receiving thread. A token that does not come back in time, or a core whose process is gone, closes the
// transport; the receiving thread then reports the loss to the Slave so that its owner reconnects. A closed
// transport can be connected again once its receiving thread has ended.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <platform/kernel_objects.h>

#include "messaging/MMFChannel.h"
#include "messaging/Transport.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

class TransportMMF : public Transport, public Thread {
 public:
  TransportMMF();
  explicit TransportMMF(const mmf::Timeouts& timeouts);
  ~TransportMMF() override;

  // One hand-over from slave to core: non-zero when the core acknowledged it. The caller keeps the object.
  int Send(CNetObject* object) override;
  // Always 1. A sender or the receiving thread waiting meanwhile ends without success.
  int Close() override;
  // Both arguments are ignored: the channel is named after the transport id and the owner's full name.
  int Connect(const std::string& address, const Msg& connectionMessage) override;
  std::string GetTypeName() const override { return "MMF"; }
  std::uint32_t GetThreadId() const override { return Thread::GetThreadId(); }

  int IsClosed() const { return closed_.load() ? 1 : 0; }

 protected:
  // One pass of the receiving thread.
  int Run() override;
  // The last reference went: the receiving thread ends and deletes the object (at once when none runs).
  void DeleteTransport() override;

 private:
  // kWriter: the mailbox's writer mutex, held while connecting.
  enum Slot {
    kInput,
    kOutput,
    kServerEvent,
    kServerNext,
    kSlaveEvent,
    kSlaveNext,
    kConnected,
    kWriter,
    kSlotCount
  };

  platform::HANDLE Get(Slot slot) const { return handles_[slot].load(); }
  // Replaces the handle in `slot` (closing the old one); callers hold both locks.
  void Put(Slot slot, platform::HANDLE handle);
  void CloseHandles();
  // Waits for the thread of an earlier connection to end; false when it does not within the bound.
  bool WaitForThreadEnd();
  int OpenConnection(const std::string& fullName);
  // Sends the announcement "RUNNING" through the mailbox. The connected event is reset only once the
  // mailbox's token is taken: the core has then answered every earlier announcement it will answer, so a late
  // answer to one of them is not taken for the answer to this one.
  void Announce(const std::string& fullName);
  // One hand-over to the core, as Send; `withToken` as for mmf::HandOver; `mailbox` for the announcement.
  int HandOver(CNetObject* object, const std::function<void()>& withToken, bool mailbox);
  // The mailbox's hand-over, by the holder of its writer mutex; a mutex that was left by a writer that ended
  // holding it is taken with RecoverMailboxToken.
  mmf::HandOverResult HandOverToMailbox(const std::vector<std::uint8_t>& bytes,
                                        const std::function<void()>& withToken);
  void RecoverMailboxToken();

  const mmf::Timeouts timeouts_;
  std::atomic<platform::HANDLE> handles_[kSlotCount];
  qivmisc::CriticalSection writeLock_;  // one hand-over to the core at a time
  qivmisc::CriticalSection readLock_;   // the read of a view and its acknowledgement
  std::atomic<bool> closed_{false};
  std::atomic<bool> lost_{false};
  std::string label_;  // the channel's names for log lines; set while connecting
};
