#pragma once
// MMF: one server-side shared-memory connection: the shared mailbox of a transport id (empty suffix), or the
// channel of one slave (the slave's full name as suffix). Its thread reads what the slave writes and hands it
// to the listening object; MMF::Send writes to the slave.
//
// Reading and sending have separate locks: the reading thread acknowledges before it delivers and delivers
// under the read lock; a send holds the write lock for the whole hand-over, acknowledgement included, so only
// one writer at a time uses the connection's token. A send that cannot take the token in time, or a
// registered slave whose process is gone, is reported to the listening object as a "DISCONNECTED" copy of the
// slave's registration. A connection whose slave announced itself and is gone before it registered (it no
// longer holds its connected event) is handed back to the listening object to be dropped, with no report: the
// receiver never heard of it. The mailbox never checks for a slave: it lives until it is closed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <platform/kernel_objects.h>

#include "messaging/MMFChannel.h"
#include "messaging/Msg.h"
#include "messaging/ThreadedSender.h"
#include "runtime/CriticalSection.h"
#include "runtime/Thread.h"

class ListeningMMF;

class MMF : public Thread, public ThreadedSender {
 public:
  explicit MMF(const mmf::Timeouts& timeouts = {});
  MMF(const std::string& baseName, const std::string& suffix, ListeningMMF* owner, std::uint32_t inSize,
      std::uint32_t outSize, const mmf::Timeouts& timeouts = {});
  ~MMF() override;

  // Creates the connection's mappings and events, starts its thread and signals the slave's connected event.
  // 0 when the objects cannot be created or the thread cannot start.
  int OpenServer(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                 std::uint32_t inSize, std::uint32_t outSize);
  enum class OpenResult { kOpened, kInUse, kFailed };
  // As OpenServer, for a slave's new connection: its six objects must all be new. kInUse (nothing kept open)
  // when one of them still exists, held by another process: the slave of an earlier connection of that name,
  // which lets go of them once it notices that its core closed them.
  OpenResult OpenNew(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                     std::uint32_t inSize, std::uint32_t outSize);
  // One hand-over to the slave: 1 when the slave acknowledged it. The caller keeps the object.
  int Send(CNetObject* object) override;
  // Closes the connection; waiting senders and the reading thread end without success.
  void Close();
  // Closes the connection for a newer one of the same slave name; a registered slave's end is reported to
  // the owner first, as if it had gone.
  void Displace();

  int IsOpen() const { return closed_.load() ? 0 : 1; }
  // For the mailbox, once it answered an announcement of `slaveId` from inside its delivery: when a writer
  // has already taken the mailbox's token, its object was begun before the answer, and if it announces
  // `slaveId` again it is dropped without reaching the owner. It comes from a slave that gave up waiting for
  // the answer and announced again; the slave takes this answer for both announcements, and opening the
  // connection anew would take it from under the slave as soon as it registered.
  void DropWaitingAnnouncementOf(const std::string& slaveId);
  // A copy of the slave's registration ("CONNECTED"), empty before it arrived.
  Msg GetConnectionMessage() const;
  const std::string& GetSuffix() const { return suffix_; }

  // For tests: every mailbox's reading thread calls `hook` once it has taken an announcement's data event,
  // before it reads or acknowledges it, so that a test can stop or kill a core right there. Null: none.
  static void SetMailboxReadHook(void (*hook)());

 protected:
  // One reading step of the connection's thread.
  int Run() override;
  // The last Sender reference went: closed, then deleted by its thread (at once when none runs).
  void OnLastRelease() override;

 private:
  // kWriter: the mailbox's writer mutex (a mailbox only).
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
  void CloseHandles();
  OpenResult Open(const std::string& baseName, const std::string& suffix, ListeningMMF* owner,
                  std::uint32_t inSize, std::uint32_t outSize, bool requireNew);
  // Acknowledges the hand-over the reading thread took and has not acknowledged, if any (under the read
  // lock): a reader that took one gives the token back, also when it closes instead of reading it.
  void AcknowledgeTaken();
  // For a mailbox whose objects existed before it opened them: a core killed after it took an announcement
  // and before it acknowledged it took the token with it. Once the writers' mutex is free (no writer is in
  // the middle of a hand-over), a token that is not free, with no object waiting for this reader, is given
  // back. Waits up to `milliseconds` for the mutex; false when a writer still holds it: the check is made
  // again at the next pass.
  bool RestoreMailboxToken(std::uint32_t milliseconds);
  // Whether the slave's process is gone: a registered slave no longer holds its input mapping, an announced
  // one no longer holds its connected event.
  bool SlaveGone() const;
  // Whether the mailbox's object just read is the announcement that DropWaitingAnnouncementOf marked; the
  // mark holds for that one read only.
  bool IsStaleAnnouncement(CNetObject* object);
  // Hands a "DISCONNECTED" copy of the registration to the owner, unless the connection is closed already.
  void ReportLost();
  // Hands a connection whose slave never registered back to the owner, unless the connection is closed
  // already.
  void ReportGone();

  const mmf::Timeouts timeouts_;
  std::string baseName_;
  std::string suffix_;
  ListeningMMF* owner_ = nullptr;
  std::uint32_t inSize_ = 0;
  std::uint32_t outSize_ = 0;
  std::atomic<platform::HANDLE> handles_[kSlotCount];
  qivmisc::CriticalSection readLock_;
  qivmisc::CriticalSection writeLock_;
  // Held by the reading thread while it waits for a hand-over (or for the writers' mutex); a close takes it
  // once before it closes the handles, so it knows whether the reading thread took one, and a pass that takes
  // it after that sees the close and waits for nothing.
  std::mutex waitLock_;
  std::atomic<bool> taken_{false};         // a hand-over taken and not yet acknowledged
  std::atomic<bool> tokenToCheck_{false};  // a mailbox whose token RestoreMailboxToken has yet to check
  std::atomic<bool> closed_{true};
  std::atomic<bool> registered_{false};
  std::atomic<bool> lostReported_{false};  // the registration's end is reported once
  bool mailbox_ = false;  // opened with an empty suffix: the shared mailbox of the transport id
  mutable std::mutex messageLock_;
  Msg connectionMessage_;
  std::string staleAnnouncement_;  // the mailbox's next object is dropped if it announces this name
};
