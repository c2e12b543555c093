#include "Terminal.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "SettingValues.h"
#include "Vocabulary.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/NetFactories.h"
#include "runtime/Debug.h"

namespace V = Relio::Vocabulary;

namespace {

QivLog::CDebug* Logger() {
  return QivLog::GetProcessLogger();
}

const char* Text(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

CTerminal::CTerminal(Relio::ConsoleBuffer& console, Relio::IMsgSender* link, SdkFactory factory)
    : m_console(console), m_pLink(link), m_factory(factory) {}

CTerminal::~CTerminal() {
  ClearMaps();
  if (m_pDravo != nullptr) m_pDravo->destroy();
}

void CTerminal::OnInitialUpdate() {
  if (m_pDravo != nullptr) return;
  try {
    m_pDravo = m_factory(&m_loggerAdapter);
  } catch (const std::exception&) {
    m_pDravo = nullptr;
    if (QivLog::CDebug* logger = Logger()) {
      logger->LogErrorV("run/Terminal", __LINE__, QivLog::BuildStamp(), "%s", "Failed to load Dravo");
    }
  }
  if (m_pDravo == nullptr) return;
  uint8_t major = 0, minor = 0, patch = 0;
  m_pDravo->GetVersion(&major, &minor, &patch);
  if (QivLog::CDebug* logger = Logger()) logger->LogInfo("Loaded Dravo %u:%u:%u", major, minor, patch);
}

int CTerminal::Send(CNetObject* message) {
  const Msg* msg = AsMsg(message);
  const std::string text = msg != nullptr ? msg->ToString() : std::string();
  if (QivLog::CDebug* logger = Logger()) logger->LogInfo("SEND: %s", text.c_str());
  m_console.Insert("SEND: " + text + "\r\n");
  return m_pLink != nullptr ? m_pLink->Send(message) : 0;
}

void CTerminal::OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                              const char* serial) {
  if (QivLog::CDebug* logger = Logger()) {
    logger->LogInfo("DeviceFound %s:%s:%X:%s", Text(manufacturer), Text(product),
                    static_cast<unsigned>(release), Text(serial));
  }
  const EventPtr event = NewEvent(V::kRelio, "", V::kFound);
  event->SetParam(V::kParamBrand, Text(manufacturer));
  event->SetParam(V::kParamModel, Text(product));
  event->SetParam(V::kParamFirmware, V::FirmwareText(release));
  event->SetParam(V::kParamSerial, Text(serial));
  Send(event.get());
}

void CTerminal::OnMessage(CNetObject* message) {
  const Msg* msg = AsMsg(message);
  if (msg == nullptr) return;
  const std::string text = msg->ToString();
  if (QivLog::CDebug* logger = Logger()) logger->LogInfo("RECV: %s", text.c_str());
  m_console.Insert("RECV: " + text + "\r\n");
  if (m_pDravo == nullptr) return;

  const std::string& type = msg->GetObjType();
  if (type == V::kRelio) {
    HandleBoard(*msg);
  } else if (type == V::kDigitalInput) {
    HandleChannel(m_inputs, *msg);
  } else if (type == V::kDigitalOutput) {
    HandleChannel(m_outputs, *msg);
    const std::string& action = msg->GetAction();
    if (action == V::kOn || action == V::kOff) {
      if (auto output = Relio::FindObject(m_outputs, msg->GetObjId()))
        output->SetState(action == V::kOn ? 1 : 0);
    }
  } else if (type == V::kWatchdog) {
    HandleWatchdog(*msg);
  } else if (type == V::kDustSensor) {
    HandleSensor(m_dustSensors, *msg, 1.0);
  } else if (type == V::kTemperatureSensor) {
    HandleSensor(m_temperatureSensors, *msg, 1.0);
  } else if (type == V::kHumiditySensor) {
    HandleSensor(m_humiditySensors, *msg, 1.0);
  } else if (type == V::kInternalVoltage) {
    HandleSensor(m_internalVoltages, *msg, 1000.0);
  } else if (type == V::kExternalVoltage) {
    HandleSensor(m_externalVoltages, *msg, 1000.0);
  }
}

template <class T>
std::shared_ptr<T> CTerminal::Ensure(Relio::ObjectMap<T>& map, const std::string& id) {
  if (auto found = Relio::FindObject(map, id)) return found;
  // Only the empty id can be stored and not found: its old object goes before the new one binds, so that
  // its unbinding cannot undo the new binding.
  map.erase(id);
  auto created = std::make_shared<T>(&m_loggerAdapter, this, id);
  map[id] = created;
  return created;
}

template <class T>
bool CTerminal::CreatesObject(Relio::ObjectMap<T>& map, const Msg& msg) {
  const std::string& id = msg.GetObjId();
  const std::string& action = msg.GetAction();
  if (V::IsRemoval(action)) {
    if (Relio::FindObject(map, id) != nullptr) map.erase(id);
    return false;
  }
  return V::IsCreateLike(action);
}

std::shared_ptr<Relio::Device> CTerminal::ParentBoard(const Msg& msg) const {
  auto board = Relio::FindObject(m_boards, GetParam(msg, V::kParamParentId));
  return board != nullptr && board->IsBound() ? board : nullptr;
}

void CTerminal::HandleBoard(const Msg& msg) {
  const std::string& id = msg.GetObjId();
  const std::string& action = msg.GetAction();
  if (V::IsCreateLike(action)) {
    auto board = Relio::FindObject(m_boards, id);
    if (board == nullptr) {
      RemoveBoard(id);
      board = std::make_shared<Relio::Device>(&m_loggerAdapter, this, id);
      m_boards[id] = board;
    }
    if (board->IsGone()) LoseBoard(*board);
    if (!board->IsBound()) {
      // A bound board keeps the identity it was opened with: it is never moved to another board.
      board->SetIdentity({GetParam(msg, V::kParamBrand), GetParam(msg, V::kParamModel),
                          static_cast<uint16_t>(GetParamUInt(msg, V::kParamFirmware)),
                          GetParam(msg, V::kParamSerial)});
      OpenBoard(*board);
    }
    SendBoardState(*board);
  } else if (V::IsRemoval(action)) {
    if (Relio::FindObject(m_boards, id) != nullptr) RemoveBoard(id);
  } else if (action == V::kDiscover) {
    m_pDravo->StartDiscovery(static_cast<Dravo::IDiscoveryHandler*>(this));
  }
}

void CTerminal::SendBoardState(const Relio::Device& board) {
  const EventPtr event =
      NewEvent(V::kRelio, board.GetId(), board.IsBound() ? V::kConnected : V::kDisconnected);
  Send(event.get());
}

const Relio::Device* CTerminal::OpenHolder(const Relio::Device& board) const {
  for (const auto& [id, other] : m_boards) {
    if (other.get() != &board && other->IsBound() &&
        other->GetIdentity().serial == board.GetIdentity().serial)
      return other.get();
  }
  return nullptr;
}

bool CTerminal::OpenBoard(Relio::Device& board) {
  // One board, one board object: a second object for a board that is open stays unbound, and waits.
  if (const Relio::Device* holder = OpenHolder(board)) {
    if (QivLog::CDebug* logger = Logger()) {
      logger->LogWarning("board %s is open for [%s]; [%s] stays unbound", board.GetIdentity().serial.c_str(),
                         holder->GetId().c_str(), board.GetId().c_str());
    }
    board.Wait();
    return false;
  }
  // The board is looked for before it is opened, unless it is known to come back afresh already. Seen away
  // then, it comes as a board that has just started whenever it is opened: also when it is plugged in
  // right after the look. Listed, or when the discovery failed, nothing is learnt, and neither is it from
  // an open that fails (a failure that passes, no access, an identity that is not the board's): a board
  // of which nothing is known is not taken for a fresh one, and its channels are told nothing.
  const std::string& serial = board.GetIdentity().serial;
  if (!IsRestarting(serial) && IsAway(serial)) NoteRestarting(serial);
  if (!board.Open(*m_pDravo)) return false;
  board.SetStartedAfresh(TakeRestarting(serial));
  BindChildrenOf(board);
  return true;
}

bool CTerminal::IsAway(const std::string& serial) {
  // Collects nothing but the answer; called on the SDK's worker, before the synchronous discovery returns.
  class SerialSearch : public Dravo::IDiscoveryHandler {
   public:
    explicit SerialSearch(const std::string& serial) : m_serial(serial) {}
    void OnDeviceFound(const char*, const char*, uint16_t, const char* serial) override {
      if (serial != nullptr && m_serial == serial) found = true;
    }
    bool found = false;

   private:
    const std::string& m_serial;
  };
  SerialSearch search(serial);
  // A failed discovery lists nothing, and says nothing of the board.
  return m_pDravo->StartDiscovery(&search) == Dravo::ResultSuccess && !search.found;
}

void CTerminal::NoteRestarting(const std::string& serial) {
  if (std::find(m_restarting.begin(), m_restarting.end(), serial) != m_restarting.end()) return;
  if (m_restarting.size() >= kMaxRestarting) m_restarting.erase(m_restarting.begin());
  m_restarting.push_back(serial);
}

bool CTerminal::IsRestarting(const std::string& serial) const {
  return std::find(m_restarting.begin(), m_restarting.end(), serial) != m_restarting.end();
}

bool CTerminal::TakeRestarting(const std::string& serial) {
  const auto found = std::find(m_restarting.begin(), m_restarting.end(), serial);
  if (found == m_restarting.end()) return false;
  m_restarting.erase(found);
  return true;
}

void CTerminal::LoseBoard(Relio::Device& board) {
  if (QivLog::CDebug* logger = Logger()) {
    logger->LogWarning("board %s of [%s] is gone", board.GetIdentity().serial.c_str(), board.GetId().c_str());
  }
  DetachChildrenOf(&board);
  board.Close();
  NoteRestarting(board.GetIdentity().serial);
}

void CTerminal::CheckBoards() {
  if (m_pDravo == nullptr) return;
  for (const auto& [id, board] : m_boards) {
    if (board->IsGone()) {
      LoseBoard(*board);
      SendBoardState(*board);
    } else if (!board->IsBound() && board->IsLost() && OpenHolder(*board) == nullptr && board->RetryDue() &&
               OpenBoard(*board)) {
      SendBoardState(*board);
    }
  }
}

template <class T, class Settings>
void CTerminal::HandleChild(Relio::ObjectMap<T>& map, const Msg& msg, Settings settings) {
  if (!CreatesObject(map, msg)) return;
  auto parent = ParentBoard(msg);
  auto object = Ensure(map, msg.GetObjId());
  // Settings the message asks for and the object refused leave a bound object as it was on the board.
  const bool accepted = settings(*object);
  if (object->IsBound() && !accepted) return;
  if (!object->IsBound()) {
    // Unbound, it waits for the parent its message names, bound or not: when that board binds, so does it.
    object->AwaitBoard(GetParam(msg, V::kParamParentId));
    if (parent == nullptr || !object->AttachTo(*parent)) return;
    object->AwaitBoard("");
    // Before the object handles the board's reports, so that a report after it is the newer state.
    object->ReportKnownState();
  }
  object->ApplySettings();
}

template <class T>
void CTerminal::HandleChannel(Relio::ObjectMap<T>& map, const Msg& msg) {
  HandleChild(map, msg, [&msg](T& channel) {
    // A bound channel keeps its number: it is never moved to another one.
    if (channel.IsBound()) return true;
    // A number the board has no channel for, or a value that is not a number, leaves it unbound: read to
    // its low 8 bits, "256" would take channel 0 and "-1" channel 255.
    std::optional<uint8_t> number;
    const std::string& text = GetParam(msg, V::kParamChan);
    if (!text.empty()) {
      const std::optional<uint32_t> value = V::ChannelNumber(text);
      if (value && *value < T::kChannels) {
        number = static_cast<uint8_t>(*value);
      } else if (QivLog::CDebug* logger = Logger()) {
        logger->LogWarning("[%s] chan \"%s\" is not a channel of its board (0 to %u); it stays unbound",
                           channel.GetId().c_str(), text.c_str(), T::kChannels - 1);
      }
    }
    channel.SetChannel(number);
    return true;
  });
}

void CTerminal::HandleWatchdog(const Msg& msg) {
  HandleChild(m_watchdogs, msg, [&msg](Relio::Watchdog& watchdog) {
    const auto settings = Relio::Settings::ReadWatchdogSettings(msg);
    if (settings) watchdog.SetSettings(settings->reboot, settings->boot, settings->repeat);
    return settings.has_value();
  });
}

template <class T>
void CTerminal::HandleSensor(Relio::ObjectMap<T>& map, const Msg& msg, double scale) {
  HandleChild(map, msg, [&msg, scale](T& sensor) {
    const auto settings = Relio::Settings::ReadSensorSettings(msg, scale);
    if (settings) sensor.SetSettings(settings->deviation, settings->maximum, settings->minimum, scale);
    return settings.has_value();
  });
}

void CTerminal::BindChildrenOf(Relio::Device& board) {
  ForEachChildMap([&board](auto& map) {
    for (auto& entry : map) {
      auto& child = *entry.second;
      if (child.IsBound() || child.AwaitedBoard().empty() || child.AwaitedBoard() != board.GetId()) continue;
      if (!child.AttachTo(board)) continue;
      child.AwaitBoard("");
      // Before the object handles the board's reports, so that a report after it is the newer state.
      child.ReportKnownState();
      child.ApplySettings();
    }
  });
}

template <class F>
void CTerminal::ForEachChildMap(F apply) {
  apply(m_inputs);
  apply(m_outputs);
  apply(m_watchdogs);
  apply(m_dustSensors);
  apply(m_humiditySensors);
  apply(m_temperatureSensors);
  apply(m_internalVoltages);
  apply(m_externalVoltages);
}

void CTerminal::DetachChildrenOf(const Relio::Device* board) {
  ForEachChildMap([board](auto& map) {
    for (auto& entry : map) {
      if (entry.second->GetBoard() != board) continue;
      entry.second->Detach();
      // Bound again, with its last settings, when the board is.
      entry.second->AwaitBoard(board->GetId());
    }
  });
}

void CTerminal::RemoveBoard(const std::string& id) {
  const auto entry = m_boards.find(id);
  if (entry == m_boards.end()) return;
  // The board's channels, watchdog and sensors let go of it before it is released: the SDK releases the
  // board's channel objects with it, and a kick or setup on a released board would reach freed memory.
  DetachChildrenOf(entry->second.get());
  m_boards.erase(entry);
}

void CTerminal::ClearMaps() {
  ForEachChildMap([](auto& map) { map.clear(); });
  m_boards.clear();
}

void CTerminal::OnDestroy() {
  if (m_pDravo != nullptr) {
    ClearMaps();
    m_pDravo->destroy();
    m_pDravo = nullptr;
  }
  if (QivLog::CDebug* logger = Logger()) logger->Shutdown();
}
