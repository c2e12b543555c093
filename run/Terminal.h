#pragma once
// CTerminal: the runner's console view. It owns the device SDK object, the SDK's logger adapter and the nine
// maps of device objects; it is the dispatcher of every platform message the core sends (OnMessage) and
// the send path of every event the runner sends (Send): log line, console line, then the link to the core.
#include <dravo/dravo.h>

#include <string>
#include <vector>

#include "ConsoleBuffer.h"
#include "Device.h"
#include "DigitalInput.h"
#include "DigitalOutput.h"
#include "FindObject.h"
#include "IMsgSender.h"
#include "LoggerAdapter.h"
#include "Sensor.h"
#include "Watchdog.h"

class CNetObject;
class Msg;

class CTerminal : private Dravo::IDiscoveryHandler, public Relio::IMsgSender {
 public:
  using SdkFactory = Dravo::IDravo* (*)(Dravo::ILogger* logger);

  // `link` takes the events after the log and console lines (the Slave's send); it may be null.
  CTerminal(Relio::ConsoleBuffer& console, Relio::IMsgSender* link, SdkFactory factory = &createDravo);
  virtual ~CTerminal();
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  // Creates the SDK object when there is none yet ("Loaded Dravo", or "Failed to load Dravo").
  void OnInitialUpdate();
  // The dispatcher: one platform message, borrowed for the call.
  void OnMessage(CNetObject* message);
  // The send path: "SEND: %s" to the log and the console, then the link. Any thread.
  int Send(CNetObject* message) override;
  // Looks after the boards between messages: a board whose reading ended (unplugged) is released, its
  // objects unbound, and "DISCONNECTED" sent; a board lost that way, or not opened at its message (absent,
  // or held by another board object then), is opened once it can be, its objects bound, and "CONNECTED"
  // sent. Called on the window thread, never during a dispatch.
  void CheckBoards();
  // Releases every device object (channels, watchdogs and sensors before the boards) and the SDK object,
  // then shuts the process logger down.
  void OnDestroy();

  bool HasSdk() const { return m_pDravo != nullptr; }
  Relio::LoggerAdapter& GetLoggerAdapter() { return m_loggerAdapter; }

  // The maps, for inspection.
  const Relio::ObjectMap<Relio::Device>& Boards() const { return m_boards; }
  const Relio::ObjectMap<Relio::Watchdog>& Watchdogs() const { return m_watchdogs; }

 private:
  void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                     const char* serial) override;

  void HandleBoard(const Msg& msg);
  // A create-like or removal message of a channel, the watchdog or a sensor: `settings` stores the
  // message's settings in the object, which is then bound when it can be and has them applied. It answers
  // false when it refused them: a bound object then stays as it is on the board.
  template <class T, class Settings>
  void HandleChild(Relio::ObjectMap<T>& map, const Msg& msg, Settings settings);
  template <class T>
  void HandleChannel(Relio::ObjectMap<T>& map, const Msg& msg);
  void HandleWatchdog(const Msg& msg);
  template <class T>
  void HandleSensor(Relio::ObjectMap<T>& map, const Msg& msg, double scale);

  // Erases the object a removal message names; true when the message creates (or refreshes) one.
  template <class T>
  static bool CreatesObject(Relio::ObjectMap<T>& map, const Msg& msg);
  // The object stored under `id`, created (after the entry under the same id is destroyed) when absent.
  template <class T>
  std::shared_ptr<T> Ensure(Relio::ObjectMap<T>& map, const std::string& id);
  // The bound board named by the message's "parent_id", or null.
  std::shared_ptr<Relio::Device> ParentBoard(const Msg& msg) const;
  // Erases a board entry after unbinding every object bound through it.
  void RemoveBoard(const std::string& id);
  // Unbinds every object bound through `board`; each then waits for a board of that id.
  void DetachChildrenOf(const Relio::Device* board);
  // Binds, with their last settings, the objects that wait for `board`. Each channel tells the core the
  // state the board object knows of it ("OFF" on a board that started afresh; nothing when none is known)
  // before it handles the board's reports, so that every report comes after it; the board's "CONNECTED"
  // follows, once all are bound.
  void BindChildrenOf(Relio::Device& board);
  // The other board object that holds `board`'s board open, or null.
  const Relio::Device* OpenHolder(const Relio::Device& board) const;
  // Opens the board unless another board object holds it open, then binds the objects that wait for it.
  // Not opened, the board object waits for its board (the timer tries it). A board that the discovery
  // before the open did not list is noted as restarting.
  bool OpenBoard(Relio::Device& board);
  // Unbinds the objects of a board that is gone and releases its SDK device.
  void LoseBoard(Relio::Device& board);
  // Whether the board of `serial` is away now: a discovery of the SDK succeeded and did not list it. False
  // when it is listed, and when the discovery failed.
  bool IsAway(const std::string& serial);
  // A board seen away (its reading ended, or a discovery that succeeded did not list it) starts afresh
  // when it comes back: outputs off, inputs read off until it reports them. Kept by serial, for whichever
  // board object opens it next.
  void NoteRestarting(const std::string& serial);
  bool IsRestarting(const std::string& serial) const;
  // Whether the board of `serial` comes back started; the note is used up.
  bool TakeRestarting(const std::string& serial);
  // "CONNECTED" while the board is bound, else "DISCONNECTED".
  void SendBoardState(const Relio::Device& board);
  // Calls `apply` with each map of objects that live on a board: every map but the boards'.
  template <class F>
  void ForEachChildMap(F apply);
  void ClearMaps();

  Relio::LoggerAdapter m_loggerAdapter;
  Dravo::IDravo* m_pDravo = nullptr;
  Relio::ObjectMap<Relio::Device> m_boards;
  Relio::ObjectMap<Relio::DigitalInput> m_inputs;
  Relio::ObjectMap<Relio::DigitalOutput> m_outputs;
  Relio::ObjectMap<Relio::Watchdog> m_watchdogs;
  Relio::ObjectMap<Relio::DustSensor> m_dustSensors;
  Relio::ObjectMap<Relio::HumiditySensor> m_humiditySensors;
  Relio::ObjectMap<Relio::TemperatureSensor> m_temperatureSensors;
  Relio::ObjectMap<Relio::InternalVoltage> m_internalVoltages;
  Relio::ObjectMap<Relio::ExternalVoltage> m_externalVoltages;

  // Serials of the boards noted as restarting, oldest first; at most kMaxRestarting (a core naming ever new
  // absent serials cannot grow it).
  static constexpr std::size_t kMaxRestarting = 64;
  std::vector<std::string> m_restarting;

  Relio::ConsoleBuffer& m_console;
  Relio::IMsgSender* const m_pLink;
  const SdkFactory m_factory;
};
