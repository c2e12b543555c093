#pragma once
// One open board: its HID handle, a worker that runs every operation and every report in queue order, a
// pull thread that reads the board's reports without blocking, and the maps of its channel objects.
#include <dravo/dravo.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HidDevice.h"
#include "HidLibrary.h"
#include "IoObservers.h"
#include "Observable.h"
#include "ReportProtocol.h"
#include "Worker.h"

namespace Dravo {

class DigitalInputImpl;
class DigitalOutputImpl;

class DeviceImpl : public IDevice, public ILoggingService, private Observable<IoObservers> {
 public:
  // Opens the board with this vendor id, product id and serial; isOpen() tells whether that worked.
  DeviceImpl(std::shared_ptr<hidapi::Library> library, ILogger* logger, uint16_t vendorId, uint16_t productId,
             uint16_t release, const std::wstring& serial);
  virtual ~DeviceImpl();
  DeviceImpl(const DeviceImpl&) = delete;
  DeviceImpl& operator=(const DeviceImpl&) = delete;

  bool isOpen() const { return m_hid != nullptr; }

  // IRealTimeClock
  unsigned SetupRealTimeClock(const sDateTime& time) override;
  unsigned SetupRealTimeClock(IAsyncOperationHandler* completion, const sDateTime& time) override;
  // IDevice
  uint16_t GetVersion() override { return m_release; }
  IDigitalInput* CreateDigitalInput(uint8_t id) override;
  IDigitalOutput* CreateDigitalOutput(uint8_t id) override;
  bool IsConnected() override { return m_reading.load(); }
  // IWatchdog
  unsigned SetupWatchdog(IWatchdogHandler* handler, uint32_t rebootTimeout, uint32_t bootTimeout,
                         uint8_t repeats) override;
  unsigned SetupWatchdog(IAsyncOperationHandler* completion, IWatchdogHandler* handler,
                         uint32_t rebootTimeout, uint32_t bootTimeout, uint8_t repeats) override;
  unsigned RestartWatchdog() override;
  unsigned RestartWatchdog(IAsyncOperationHandler* completion) override;
  // IInternalVoltage
  unsigned SetupInternalVoltage(IInternalVoltageDigitalHandler* handler, uint32_t first,
                                uint32_t second) override;
  unsigned SetupInternalVoltage(IAsyncOperationHandler* completion, IInternalVoltageDigitalHandler* handler,
                                uint32_t first, uint32_t second) override;
  unsigned SetupInternalVoltage(IInternalVoltageAnalogHandler* handler, uint32_t change) override;
  unsigned SetupInternalVoltage(IAsyncOperationHandler* completion, IInternalVoltageAnalogHandler* handler,
                                uint32_t change) override;
  // IExternalVoltage
  unsigned SetupExternalVoltage(IExternalVoltageDigitalHandler* handler, uint32_t first,
                                uint32_t second) override;
  unsigned SetupExternalVoltage(IAsyncOperationHandler* completion, IExternalVoltageDigitalHandler* handler,
                                uint32_t first, uint32_t second) override;
  unsigned SetupExternalVoltage(IExternalVoltageAnalogHandler* handler, uint32_t change) override;
  unsigned SetupExternalVoltage(IAsyncOperationHandler* completion, IExternalVoltageAnalogHandler* handler,
                                uint32_t change) override;
  // ITemperatureSensor
  unsigned SetupTemperatureSensor(ITemperatureSensorDigitalHandler* handler, uint32_t first,
                                  uint32_t second) override;
  unsigned SetupTemperatureSensor(IAsyncOperationHandler* completion,
                                  ITemperatureSensorDigitalHandler* handler, uint32_t first,
                                  uint32_t second) override;
  unsigned SetupTemperatureSensor(ITemperatureSensorAnalogHandler* handler, uint32_t change) override;
  unsigned SetupTemperatureSensor(IAsyncOperationHandler* completion,
                                  ITemperatureSensorAnalogHandler* handler, uint32_t change) override;
  // IDustSensor
  unsigned SetupDustSensor(IDustSensorDigitalHandler* handler, uint32_t threshold) override;
  unsigned SetupDustSensor(IAsyncOperationHandler* completion, IDustSensorDigitalHandler* handler,
                           uint32_t threshold) override;
  unsigned SetupDustSensor(IDustSensorAnalogHandler* handler, uint32_t change) override;
  unsigned SetupDustSensor(IAsyncOperationHandler* completion, IDustSensorAnalogHandler* handler,
                           uint32_t change) override;
  // IHumiditySensor
  unsigned SetupHumiditySensor(IHumiditySensorDigitalHandler* handler, uint32_t threshold) override;
  unsigned SetupHumiditySensor(IAsyncOperationHandler* completion, IHumiditySensorDigitalHandler* handler,
                               uint32_t threshold) override;
  unsigned SetupHumiditySensor(IHumiditySensorAnalogHandler* handler, uint32_t change) override;
  unsigned SetupHumiditySensor(IAsyncOperationHandler* completion, IHumiditySensorAnalogHandler* handler,
                               uint32_t change) override;
  // IDestroyable
  void destroy() override { delete this; }
  // ILoggingService
  ILogger* GetLogger() override { return m_logger; }

  // Used by the channel objects.
  Worker& worker() { return *m_worker; }
  // Writes the command as one output report; throws std::runtime_error when that fails.
  void send(const protocol::Command& command);
  // Erase the map entry of `channel`'s id when it is still that object; the object is released after the
  // map's mutex is let go.
  void removeInput(const DigitalInputImpl* channel);
  void removeOutput(const DigitalOutputImpl* channel);

 private:
  using InputMap = std::map<uint8_t, std::shared_ptr<DigitalInputImpl>>;
  using OutputMap = std::map<uint8_t, std::shared_ptr<DigitalOutputImpl>>;

  // Queues `work` in the operation frame; a failure is logged under `function` at level 0.
  unsigned queueOperation(IAsyncOperationHandler* completion, const char* function,
                          std::function<void()> work);
  void pullThread();
  void processReport(bb::ByteBuffer& eventBuffer);
  void route(const protocol::Event& event);
  std::shared_ptr<DigitalInputImpl> findInput(uint8_t id);
  std::shared_ptr<DigitalOutputImpl> findOutput(uint8_t id);
  void releaseChannels();

  const std::shared_ptr<hidapi::Library> m_library;
  const uint32_t m_idlePeriodMs = 10;
  // True from the open until the pull thread ends on a read failure (not on a stop).
  std::atomic<bool> m_reading{false};
  const uint16_t m_vendorId;
  const uint16_t m_productId;
  const uint16_t m_release;
  std::mutex m_inputsMutex;
  InputMap m_inputs;
  std::mutex m_outputsMutex;
  OutputMap m_outputs;
  std::unique_ptr<hidapi::Device> m_hid;
  boost::thread m_pullThread;
  std::unique_ptr<Worker> m_worker;
  ILogger* const m_logger;
};

}  // namespace Dravo
