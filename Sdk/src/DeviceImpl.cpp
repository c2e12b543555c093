/*
 * Drives one board: the constructor opens the HID device and starts a pull thread that reads
 * reports and posts each one to the worker, where it is unpacked and routed to a channel object or
 * a sensor signal. Every board operation, synchronous or not, is queued on that same worker, so
 * operations and report handling run one at a time in queue order. Channel objects live in two
 * id-keyed maps, each behind its own mutex, and are released outside those mutexes. Destruction
 * stops the pull thread and the worker before the HID handle and the channels go.
 */
#include "DeviceImpl.h"

#include <boost/thread/thread.hpp>

#include <sstream>
#include <stdexcept>
#include <utility>

#include "DigitalInputImpl.h"
#include "DigitalOutputImpl.h"
#include "Log.h"
#include "ModelTable.h"
#include "Operation.h"
#include "SyncOperationHandlerImpl.h"

namespace Dravo {

using detail::LevelError;
using detail::LevelInfo;
using protocol::Command;

DeviceImpl::DeviceImpl(std::shared_ptr<hidapi::Library> library, ILogger* logger, uint16_t vendorId,
                       uint16_t productId, uint16_t release, const std::wstring& serial)
    : m_library(std::move(library)),
      m_vendorId(vendorId),
      m_productId(productId),
      m_release(release),
      m_worker(std::make_unique<Worker>()),
      m_logger(logger) {
  // The pull thread starts only when the open worked, and m_reading is set first so IsConnected()
  // is already true once the thread runs; a board that failed to open keeps a null handle, and
  // send() throws.
  m_hid = hidapi::Device::open(m_vendorId, m_productId, serial);
  if (m_hid) {
    m_reading = true;
    m_pullThread = boost::thread([this] { pullThread(); });
  }
}

DeviceImpl::~DeviceImpl() {
  // Interrupting first lets the pull thread leave at its next interruption point or out of its
  // idle sleep; it is joined before m_hid is reset, since it reads through that handle.
  m_pullThread.interrupt();
  m_worker->finish();
  m_worker->stop();
  if (m_pullThread.joinable()) {
    m_pullThread.join();
  }
  // A board that could not be opened was never handed out; its release is silent.
  if (isOpen()) {
    DRAVO_LOG(*this, LevelInfo, "Dravo::DeviceImpl::~DeviceImpl", "device destroyed");
  }
  // The worker goes before the HID handle so no queued operation can call send() on a released
  // handle; the channels go last, once nothing can deliver to them.
  m_worker.reset();
  m_hid.reset();
  releaseChannels();
}

void DeviceImpl::releaseChannels() {
  // The maps are swapped out under their mutexes and emptied afterwards, so the channel
  // destructors, which log, run with neither mutex held.
  OutputMap outputs;
  InputMap inputs;
  {
    std::lock_guard<std::mutex> lock(m_outputsMutex);
    outputs.swap(m_outputs);
  }
  {
    std::lock_guard<std::mutex> lock(m_inputsMutex);
    inputs.swap(m_inputs);
  }
  // Outputs first, then inputs, each in id order.
  for (auto& entry : outputs) {
    entry.second.reset();
  }
  for (auto& entry : inputs) {
    entry.second.reset();
  }
}

// ---- Channels ----

namespace {

// Puts `channel` in `map` under its id; the channel it replaces is released after the mutex is let go.
template <typename Map>
typename Map::mapped_type::element_type* PutEntry(std::mutex& mutex, Map& map,
                                                  typename Map::mapped_type channel) {
  // `replaced` lives outside the lock: when the id was already taken, std::exchange hands back the
  // earlier channel, which is released only at function exit, after the mutex is let go. For a new
  // id it is null. The returned raw pointer stays valid while the map holds the channel.
  typename Map::mapped_type replaced;
  {
    std::lock_guard<std::mutex> lock(mutex);
    replaced = std::exchange(map[channel->id()], channel);
  }
  return channel.get();
}

// Moves the entry of `channel`'s id out of `map` when it holds that very object.
template <typename Map, typename Channel>
typename Map::mapped_type TakeEntry(std::mutex& mutex, Map& map, const Channel* channel) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto entry = map.find(channel->id());
  // The identity check keeps a channel whose id was since taken by a newer one from erasing that
  // newer entry; such a call removes nothing.
  if (entry == map.end() || entry->second.get() != channel) {
    return nullptr;
  }
  // Returned rather than dropped here, so the release happens in the caller's statement, after
  // this lock is let go.
  typename Map::mapped_type taken = std::move(entry->second);
  map.erase(entry);
  return taken;
}

// Returns a copy of the shared pointer, keeping the channel alive for the caller even if it leaves
// the map meanwhile; null for an unknown id.
template <typename Map>
typename Map::mapped_type FindEntry(std::mutex& mutex, const Map& map, uint8_t id) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto entry = map.find(id);
  return entry == map.end() ? nullptr : entry->second;
}

}  // namespace

IDigitalInput* DeviceImpl::CreateDigitalInput(uint8_t id) {
  // The channel must be owned by a shared pointer before any operation is queued on it, because
  // its queue uses weak_from_this(), which is empty otherwise.
  std::shared_ptr<DigitalInputImpl> input(new DigitalInputImpl(*this, id));
  return PutEntry(m_inputsMutex, m_inputs, std::move(input));
}

IDigitalOutput* DeviceImpl::CreateDigitalOutput(uint8_t id) {
  std::shared_ptr<DigitalOutputImpl> output(new DigitalOutputImpl(*this, id));
  return PutEntry(m_outputsMutex, m_outputs, std::move(output));
}

void DeviceImpl::removeInput(const DigitalInputImpl* channel) {
  TakeEntry(m_inputsMutex, m_inputs, channel);
}

void DeviceImpl::removeOutput(const DigitalOutputImpl* channel) {
  TakeEntry(m_outputsMutex, m_outputs, channel);
}

std::shared_ptr<DigitalInputImpl> DeviceImpl::findInput(uint8_t id) {
  return FindEntry(m_inputsMutex, m_inputs, id);
}

std::shared_ptr<DigitalOutputImpl> DeviceImpl::findOutput(uint8_t id) {
  return FindEntry(m_outputsMutex, m_outputs, id);
}

// ---- Sending ----

void DeviceImpl::send(const Command& command) {
  if (!m_hid) {
    throw std::runtime_error("Report sending error: device not found");
  }
  // Any count other than the report's size, a negative one included, throws.
  const protocol::Report report = protocol::FrameOutputReport(command.bytes());
  const int sent = m_hid->write(report.data(), report.size());
  if (sent != static_cast<int>(report.size())) {
    std::ostringstream text;
    text << "Report sending error: sent [" << sent << "], expected [" << report.size() << "]";
    throw std::runtime_error(text.str());
  }
}

// ---- Reading ----

void DeviceImpl::pullThread() {
  try {
    for (;;) {
      boost::this_thread::interruption_point();
      uint8_t buffer[protocol::ReportSize];
      const hidapi::Device::ReadResult read = m_hid->read(buffer, sizeof buffer);
      // A read error ends the thread through the std::exception handler below, which clears
      // m_reading; an interrupt ends it without touching m_reading.
      if (read.count < 0) {
        throw std::runtime_error(
            read.hasErrorMessage
                ? "hidapi error"
                : "hidapi error, but could not retrieve HIDAPI error message - should not happen");
      }
      if (read.count == 0) {
        // No report was waiting: pause 10 ms before polling again; this sleep is also an
        // interruption point, so a stop need not wait it out.
        boost::this_thread::sleep_for(boost::chrono::milliseconds(m_idlePeriodMs));
        continue;
      }
      // The report is unpacked into a heap buffer held by a shared pointer, because the lambda
      // posted to the worker outlives this stack buffer.
      std::shared_ptr<bb::ByteBuffer> event =
          protocol::UnpackInputReport(buffer, static_cast<uint32_t>(read.count));
      m_worker->post([this, event] { processReport(*event); });
    }
  } catch (const boost::thread_interrupted&) {
    DRAVO_LOG(*this, LevelInfo, "Dravo::DeviceImpl::pullThread", "Pull thread finished");
  } catch (const std::exception& error) {
    m_reading = false;
    DRAVO_LOG(*this, LevelError, "Dravo::DeviceImpl::pullThread", "Pull thread read error " << error.what());
  } catch (...) {
    m_reading = false;
    DRAVO_LOG(*this, LevelError, "Dravo::DeviceImpl::pullThread", "Pull thread read error unknown exception");
  }
}

void DeviceImpl::processReport(bb::ByteBuffer& eventBuffer) {
  // Caught here so one failing report is logged and does not escape into the worker task.
  try {
    route(protocol::ReadEvent(eventBuffer));
  } catch (const std::exception& error) {
    DRAVO_LOG(*this, LevelError, "Dravo::DeviceImpl::processReport",
              "Report processing error " << error.what());
  } catch (...) {
    DRAVO_LOG(*this, LevelError, "Dravo::DeviceImpl::processReport",
              "Report processing error unknown exception");
  }
}

void DeviceImpl::route(const protocol::Event& event) {
  // Cast once for all codes, though value events use event.value; a code not listed below is
  // ignored.
  const auto state = static_cast<DigitalState_t>(event.state);
  IoObservers& signals = observers();
  switch (event.code) {
    case protocol::EventInputState:
      // Only a channel still in the map under event.channel gets the event; the found shared
      // pointer keeps it alive through deliver() even if the client destroys it meanwhile.
      if (const std::shared_ptr<DigitalInputImpl> input = findInput(event.channel)) {
        input->deliver(state, event.time);
      }
      break;
    case protocol::EventOutputState:
      if (const std::shared_ptr<DigitalOutputImpl> output = findOutput(event.channel)) {
        output->deliver(state, event.time);
      }
      break;
    case protocol::EventWatchdogState:
      signals.watchdogState(static_cast<WatchdogState_t>(event.state), event.time);
      break;
    case protocol::EventDustState:
      signals.dustState(state, event.time);
      break;
    case protocol::EventDustValue:
      signals.dustValue(event.value, event.time);
      break;
    case protocol::EventHumidityState:
      signals.humidityState(state, event.time);
      break;
    case protocol::EventHumidityValue:
      signals.humidityValue(event.value, event.time);
      break;
    case protocol::EventTemperatureState:
      signals.temperatureState(state, event.time);
      break;
    case protocol::EventTemperatureValue:
      signals.temperatureValue(event.value, event.time);
      break;
    case protocol::EventInternalVoltageState:
      signals.internalVoltageState(state, event.time);
      break;
    case protocol::EventInternalVoltageValue:
      signals.internalVoltageValue(event.value, event.time);
      break;
    case protocol::EventExternalVoltageState:
      signals.externalVoltageState(state, event.time);
      break;
    case protocol::EventExternalVoltageValue:
      signals.externalVoltageValue(event.value, event.time);
      break;
  }
}

// ---- Board operations ----

unsigned DeviceImpl::queueOperation(IAsyncOperationHandler* completion, const char* function,
                                    std::function<void()> work) {
  // Returns ResultSuccess as soon as the work is posted; the work's own outcome is handled later
  // on the worker by RunOperation.
  PostOperation(*m_worker, completion, [this, completion, function, work = std::move(work)] {
    RunOperation(completion, work,
                 [this, function](const char* text) { DRAVO_LOG(*this, LevelInfo, function, text); });
  });
  return ResultSuccess;
}

unsigned DeviceImpl::SetupRealTimeClock(const sDateTime& time) {
  // Passes RunSynchronously a callback that calls the asynchronous form with the handler it is
  // given, and returns what RunSynchronously returns.
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return SetupRealTimeClock(c, time); });
}

unsigned DeviceImpl::SetupRealTimeClock(IAsyncOperationHandler* completion, const sDateTime& time) {
  // Copied out now because `time` is a reference that may be gone when the work runs.
  const uint32_t seconds = time.seconds;
  return queueOperation(completion, "Dravo::DeviceImpl::SetupRealTimeClock",
                        [this, seconds] { send(Command(protocol::CommandSetClock).u32(seconds)); });
}

unsigned DeviceImpl::SetupWatchdog(IWatchdogHandler* handler, uint32_t rebootTimeout, uint32_t bootTimeout,
                                   uint8_t repeats) {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) {
    return SetupWatchdog(c, handler, rebootTimeout, bootTimeout, repeats);
  });
}

unsigned DeviceImpl::SetupWatchdog(IAsyncOperationHandler* completion, IWatchdogHandler* handler,
                                   uint32_t rebootTimeout, uint32_t bootTimeout, uint8_t repeats) {
  // Chosen at queue time from product id and release: the long form sends reboot timeout, boot
  // timeout and repeats (4 + 4 + 1 = 9 payload bytes), the short form only the reboot timeout (4
  // bytes), ignoring the other two.
  const bool longForm = ModelTable::hasLongWatchdogForm(m_productId, m_release);
  return queueOperation(completion, "Dravo::DeviceImpl::SetupWatchdog", [=, this] {
    // Bound on the worker before the command goes out, so any report handled after this work in
    // the same queue already reaches the handler.
    BindHandler(observers().watchdogState, handler, &IWatchdogHandler::WatchdogStateChanged);
    Command command(protocol::CommandSetupWatchdog);
    command.u32(rebootTimeout);
    if (longForm) {
      command.u32(bootTimeout).u8(repeats);
    }
    send(command);
  });
}

unsigned DeviceImpl::RestartWatchdog() {
  return RunSynchronously(m_logger, [&](IAsyncOperationHandler* c) { return RestartWatchdog(c); });
}

unsigned DeviceImpl::RestartWatchdog(IAsyncOperationHandler* completion) {
  return queueOperation(completion, "Dravo::DeviceImpl::RestartWatchdog",
                        [this] { send(Command(protocol::CommandRestartWatchdog)); });
}

// The sensor setups: bind the handler to the sensor's signal, then send the command with the arguments.
#define DRAVO_SENSOR_SETUP_2(Operation, Handler, Slot, SignalMember, Code)                             \
  unsigned DeviceImpl::Operation(Handler* handler, uint32_t first, uint32_t second) {                  \
    return RunSynchronously(                                                                           \
        m_logger, [&](IAsyncOperationHandler* c) { return Operation(c, handler, first, second); });    \
  }                                                                                                    \
  unsigned DeviceImpl::Operation(IAsyncOperationHandler* completion, Handler* handler, uint32_t first, \
                                 uint32_t second) {                                                    \
    return queueOperation(completion, "Dravo::DeviceImpl::" #Operation, [=, this] {                    \
      BindHandler(observers().SignalMember, handler, &Handler::Slot);                                  \
      send(Command(protocol::Code).u32(first).u32(second));                                            \
    });                                                                                                \
  }

// Dust and humidity use this form for their digital setups too, sending the threshold as the
// single u32.
#define DRAVO_SENSOR_SETUP_1(Operation, Handler, Slot, SignalMember, Code)                                  \
  unsigned DeviceImpl::Operation(Handler* handler, uint32_t argument) {                                     \
    return RunSynchronously(m_logger,                                                                       \
                            [&](IAsyncOperationHandler* c) { return Operation(c, handler, argument); });    \
  }                                                                                                         \
  unsigned DeviceImpl::Operation(IAsyncOperationHandler* completion, Handler* handler, uint32_t argument) { \
    return queueOperation(completion, "Dravo::DeviceImpl::" #Operation, [=, this] {                         \
      BindHandler(observers().SignalMember, handler, &Handler::Slot);                                       \
      send(Command(protocol::Code).u32(argument));                                                          \
    });                                                                                                     \
  }

// Each expansion defines the synchronous and asynchronous overloads for one handler type; the
// digital voltage and temperature setups send two u32 values (8 payload bytes).
DRAVO_SENSOR_SETUP_2(SetupInternalVoltage, IInternalVoltageDigitalHandler, InternalVoltageStateChanged,
                     internalVoltageState, CommandInternalVoltageState)
DRAVO_SENSOR_SETUP_1(SetupInternalVoltage, IInternalVoltageAnalogHandler, InternalVoltageValueChanged,
                     internalVoltageValue, CommandInternalVoltageValue)
DRAVO_SENSOR_SETUP_2(SetupExternalVoltage, IExternalVoltageDigitalHandler, ExternalVoltageStateChanged,
                     externalVoltageState, CommandExternalVoltageState)
DRAVO_SENSOR_SETUP_1(SetupExternalVoltage, IExternalVoltageAnalogHandler, ExternalVoltageValueChanged,
                     externalVoltageValue, CommandExternalVoltageValue)
DRAVO_SENSOR_SETUP_2(SetupTemperatureSensor, ITemperatureSensorDigitalHandler, TemperatureSensorStateChanged,
                     temperatureState, CommandTemperatureState)
DRAVO_SENSOR_SETUP_1(SetupTemperatureSensor, ITemperatureSensorAnalogHandler, TemperatureSensorValueChanged,
                     temperatureValue, CommandTemperatureValue)
DRAVO_SENSOR_SETUP_1(SetupDustSensor, IDustSensorDigitalHandler, DustSensorStateChanged, dustState,
                     CommandDustState)
DRAVO_SENSOR_SETUP_1(SetupDustSensor, IDustSensorAnalogHandler, DustSensorValueChanged, dustValue,
                     CommandDustValue)
DRAVO_SENSOR_SETUP_1(SetupHumiditySensor, IHumiditySensorDigitalHandler, HumiditySensorStateChanged,
                     humidityState, CommandHumidityState)
DRAVO_SENSOR_SETUP_1(SetupHumiditySensor, IHumiditySensorAnalogHandler, HumiditySensorValueChanged,
                     humidityValue, CommandHumidityValue)

#undef DRAVO_SENSOR_SETUP_1
#undef DRAVO_SENSOR_SETUP_2

}  // namespace Dravo
