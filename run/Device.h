#pragma once
// Relio::Device: a board object ("RELIO") bound to an SDK device. It owns the device (released with
// destroy) and keeps the table of the board's physical resources (channels per direction, watchdog,
// sensors) and the object id bound to each, so that one resource serves at most one object.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "DeviceObject.h"

namespace Relio {

class Device : public DeviceObject {
 public:
  Device(Dravo::ILogger* logger, IMsgSender* sender, std::string id);
  ~Device() override;

  // What names the board to the SDK, from the object's last create-like message.
  struct Identity {
    std::string brand;
    std::string model;
    std::uint16_t release = 0;
    std::string serial;
  };

  Dravo::IDevice* GetInterface() const { return m_pDevice; }
  void SetInterface(Dravo::IDevice* device) { m_pDevice = device; }
  bool IsBound() const { return m_pDevice != nullptr; }

  const Identity& GetIdentity() const { return m_identity; }
  void SetIdentity(Identity identity) { m_identity = std::move(identity); }
  // Opens the board of the identity with the SDK; true when the object is bound afterwards. When the SDK
  // gives nothing (the board is absent, or not the one named), the object waits for its board (Wait).
  bool Open(Dravo::IDravo& sdk);
  // Whether the bound board's reading ended (it was unplugged): it reports nothing more.
  bool IsGone() const { return m_pDevice != nullptr && !m_pDevice->IsConnected(); }
  // Releases the SDK device of a board that is gone; its objects must have let go of it first. The object
  // stays, unbound and waiting for its board, until the board is opened again; what it knew of the
  // board's channels is forgotten.
  void Close();
  // Marks the unbound object as waiting for its board: lost, not found at its message, or held open by
  // another board object. The timer's look after the boards tries to open it; nothing when it waits
  // already (the pauses between tries go on growing) or is bound.
  void Wait();
  bool IsLost() const { return m_lost; }
  // Whether the bound board started afresh when it was opened (it had gone away, or was absent): its outputs
  // are off and its inputs read off until it reports them, so every channel is known to be off.
  void SetStartedAfresh(bool started);
  // The last state the runner knows of channel `index` of kind `kind` (Vocabulary::kDigitalInput or
  // kDigitalOutput) on the bound board: off on a board that started afresh, then what the board reported
  // or what an output was last set to; none when nothing is known (a board that was not seen starting
  // afresh, of which the channel has not reported yet, or a channel forgotten since). Every object that
  // binds to the board tells the core that state first, whenever its message came. Any thread: the board's
  // reports come on the SDK's threads.
  std::optional<Dravo::DigitalState_t> KnownState(const std::string& kind, unsigned index) const;
  void NoteState(const std::string& kind, unsigned index, Dravo::DigitalState_t state);
  // Forgets what the runner knew of the channel, the off of a fresh start included: called when no object
  // hears the channel any more, as the SDK then drops its reports and a change would go unheard. Nothing
  // is known of it again until the board reports it.
  void ForgetState(const std::string& kind, unsigned index);
  // Whether the look after a waiting board on this tick may try to open it: at once after it started to
  // wait, then after ever longer pauses (1, 2, 4, ... ticks, at most kMaxRetryGap), as each try that fails
  // writes the SDK's error line.
  bool RetryDue();
  static constexpr unsigned kMaxRetryGap = 10;

  // Sets the board clock to the current UTC time; nothing when unbound.
  void SyncTime();

  // Records `id` as the holder of (`kind`, `index`); false, with a log line, when another id holds it.
  bool Claim(const std::string& kind, unsigned index, const std::string& id);
  // Frees (`kind`, `index`) when `id` holds it.
  void Unclaim(const std::string& kind, unsigned index, const std::string& id);

 private:
  Dravo::IDevice* m_pDevice = nullptr;
  Identity m_identity;
  bool m_lost = false;
  mutable std::mutex m_statesLock;  // guards the two below: reports note states on the SDK's threads
  bool m_startedAfresh = false;
  // A channel's entry is its known state, or none once it was forgotten (it overrides the fresh start).
  std::map<std::pair<std::string, unsigned>, std::optional<Dravo::DigitalState_t>> m_states;
  unsigned m_retryGap = 1;   // ticks between two tries to open it again
  unsigned m_retryWait = 0;  // ticks left before the next try
  std::mutex m_claimsLock;
  std::map<std::pair<std::string, unsigned>, std::string> m_claims;
};

}  // namespace Relio
