#pragma once
// The public face of the device SDK: the exported factory `createDravo` and the abstract interfaces of
// namespace Dravo, in both directions (what the SDK hands out and what it calls back).
//
// Every interface is pure: no data, and its destructor is protected and non-virtual, so no object is ever
// deleted through an interface. Objects the SDK hands out are released with IDestroyable::destroy.
// Operations come in pairs in adjacent slots: the synchronous form first, the asynchronous form second.
// The asynchronous form queues the work on the object's worker, returns 0 at once and calls the
// completion handler's OnComplete once, later, on that worker. Strings are valid only during the call.
#include <cstdint>

namespace Dravo {

// A board time stamp: seconds since 1970-01-01 00:00 UTC and a further board value, both passed on as the
// board sends them.
struct sDateTime {
  uint32_t seconds;
  uint32_t extra;
};

// Digital state: int wide in calls, one byte on the wire; the board's byte is passed on unchanged, so the
// enumeration has a fixed type and may hold values other than the two named.
enum DigitalState_t : int {
  DigitalStateOff = 0,
  DigitalStateOn = 1,
};

// The watchdog state byte the board reports, passed on unchanged; 2 means the board rebooted.
enum WatchdogState_t : int {
  WatchdogStateReboot = 2,
};

// Result codes of synchronous operations and completions.
constexpr unsigned ResultSuccess = 0;
constexpr unsigned ResultFailure = 3;

class IAsyncOperationHandler;
class IDiscoveryHandler;
class IDevice;
class IDigitalInput;
class IDigitalOutput;
class ILogger;
class IWatchdogHandler;
class IDigitalInputHandler;
class IDigitalOutputHandler;
class IDustSensorDigitalHandler;
class IDustSensorAnalogHandler;
class IHumiditySensorDigitalHandler;
class IHumiditySensorAnalogHandler;
class ITemperatureSensorDigitalHandler;
class ITemperatureSensorAnalogHandler;
class IInternalVoltageDigitalHandler;
class IInternalVoltageAnalogHandler;
class IExternalVoltageDigitalHandler;
class IExternalVoltageAnalogHandler;

// ---- Interfaces the SDK implements ----

class IDestroyable {
 public:
  virtual void destroy() = 0;

 protected:
  ~IDestroyable() = default;
};

class ILoggingService {
 public:
  virtual ILogger* GetLogger() = 0;

 protected:
  ~ILoggingService() = default;
};

class IAsyncOperationResult {
 public:
  virtual unsigned GetResult() = 0;

 protected:
  ~IAsyncOperationResult() = default;
};

class IDiscovery {
 public:
  virtual unsigned StartDiscovery(IDiscoveryHandler* handler) = 0;
  virtual unsigned StartDiscovery(IAsyncOperationHandler* completion, IDiscoveryHandler* handler) = 0;

 protected:
  ~IDiscovery() = default;
};

class IDravo : public IDiscovery, public IDestroyable {
 public:
  virtual void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch) = 0;
  virtual IDevice* createDevice(const char* manufacturer, const char* product, uint16_t release,
                                const char* serial) = 0;

 protected:
  ~IDravo() = default;
};

class IRealTimeClock {
 public:
  virtual unsigned SetupRealTimeClock(const sDateTime& time) = 0;
  virtual unsigned SetupRealTimeClock(IAsyncOperationHandler* completion, const sDateTime& time) = 0;

 protected:
  ~IRealTimeClock() = default;
};

class IWatchdog {
 public:
  virtual unsigned SetupWatchdog(IWatchdogHandler* handler, uint32_t rebootTimeout, uint32_t bootTimeout,
                                 uint8_t repeats) = 0;
  virtual unsigned SetupWatchdog(IAsyncOperationHandler* completion, IWatchdogHandler* handler,
                                 uint32_t rebootTimeout, uint32_t bootTimeout, uint8_t repeats) = 0;
  virtual unsigned RestartWatchdog() = 0;
  virtual unsigned RestartWatchdog(IAsyncOperationHandler* completion) = 0;

 protected:
  ~IWatchdog() = default;
};

class IInternalVoltage {
 public:
  virtual unsigned SetupInternalVoltage(IInternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupInternalVoltage(IAsyncOperationHandler* completion, IInternalVoltageDigitalHandler* handler,
                                        uint32_t first, uint32_t second) = 0;
  virtual unsigned SetupInternalVoltage(IInternalVoltageAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupInternalVoltage(IAsyncOperationHandler* completion, IInternalVoltageAnalogHandler* handler,
                                        uint32_t change) = 0;

 protected:
  ~IInternalVoltage() = default;
};

class IExternalVoltage {
 public:
  virtual unsigned SetupExternalVoltage(IExternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupExternalVoltage(IAsyncOperationHandler* completion, IExternalVoltageDigitalHandler* handler,
                                        uint32_t first, uint32_t second) = 0;
  virtual unsigned SetupExternalVoltage(IExternalVoltageAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupExternalVoltage(IAsyncOperationHandler* completion, IExternalVoltageAnalogHandler* handler,
                                        uint32_t change) = 0;

 protected:
  ~IExternalVoltage() = default;
};

class ITemperatureSensor {
 public:
  virtual unsigned SetupTemperatureSensor(ITemperatureSensorDigitalHandler* handler, uint32_t first,
                                          uint32_t second) = 0;
  virtual unsigned SetupTemperatureSensor(IAsyncOperationHandler* completion,
                                          ITemperatureSensorDigitalHandler* handler, uint32_t first,
                                          uint32_t second) = 0;
  virtual unsigned SetupTemperatureSensor(ITemperatureSensorAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupTemperatureSensor(IAsyncOperationHandler* completion,
                                          ITemperatureSensorAnalogHandler* handler, uint32_t change) = 0;

 protected:
  ~ITemperatureSensor() = default;
};

class IDustSensor {
 public:
  virtual unsigned SetupDustSensor(IDustSensorDigitalHandler* handler, uint32_t threshold) = 0;
  virtual unsigned SetupDustSensor(IAsyncOperationHandler* completion, IDustSensorDigitalHandler* handler,
                                   uint32_t threshold) = 0;
  virtual unsigned SetupDustSensor(IDustSensorAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupDustSensor(IAsyncOperationHandler* completion, IDustSensorAnalogHandler* handler,
                                   uint32_t change) = 0;

 protected:
  ~IDustSensor() = default;
};

class IHumiditySensor {
 public:
  virtual unsigned SetupHumiditySensor(IHumiditySensorDigitalHandler* handler, uint32_t threshold) = 0;
  virtual unsigned SetupHumiditySensor(IAsyncOperationHandler* completion, IHumiditySensorDigitalHandler* handler,
                                       uint32_t threshold) = 0;
  virtual unsigned SetupHumiditySensor(IHumiditySensorAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupHumiditySensor(IAsyncOperationHandler* completion, IHumiditySensorAnalogHandler* handler,
                                       uint32_t change) = 0;

 protected:
  ~IHumiditySensor() = default;
};

class IDevice : public IRealTimeClock,
                public IWatchdog,
                public IInternalVoltage,
                public IExternalVoltage,
                public ITemperatureSensor,
                public IDustSensor,
                public IHumiditySensor,
                public IDestroyable {
 public:
  // The release number of the model-table row the board was opened through.
  virtual uint16_t GetVersion() = 0;
  // A new channel object for `id`; one created earlier for the same id is released.
  virtual IDigitalInput* CreateDigitalInput(uint8_t id) = 0;
  virtual IDigitalOutput* CreateDigitalOutput(uint8_t id) = 0;

 protected:
  ~IDevice() = default;
};

class IDigitalInput : public IDestroyable {
 public:
  virtual unsigned SetupDigitalInput(IDigitalInputHandler* handler) = 0;
  virtual unsigned SetupDigitalInput(IAsyncOperationHandler* completion, IDigitalInputHandler* handler) = 0;

 protected:
  ~IDigitalInput() = default;
};

class IDigitalOutput : public IDestroyable {
 public:
  virtual unsigned SetupDigitalOutput(IDigitalOutputHandler* handler) = 0;
  virtual unsigned SetupDigitalOutput(IAsyncOperationHandler* completion, IDigitalOutputHandler* handler) = 0;
  virtual unsigned SetState(DigitalState_t state) = 0;
  virtual unsigned SetState(IAsyncOperationHandler* completion, DigitalState_t state) = 0;

 protected:
  ~IDigitalOutput() = default;
};

// ---- Interfaces the client implements ----

class ILogger {
 public:
  // The lowest level the client wants; lines below it are not built.
  virtual int GetLevel() = 0;
  virtual void Log(int level, const char* file, unsigned line, const char* function, const char* message) = 0;

 protected:
  ~ILogger() = default;
};

class IDiscoveryHandler {
 public:
  virtual void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                             const char* serial) = 0;

 protected:
  ~IDiscoveryHandler() = default;
};

class IAsyncOperationHandler {
 public:
  // `result` lives only during the call.
  virtual void OnComplete(IAsyncOperationResult& result) = 0;

 protected:
  ~IAsyncOperationHandler() = default;
};

class IDigitalInputHandler {
 public:
  virtual void DigitalInputStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IDigitalInputHandler() = default;
};

class IDigitalOutputHandler {
 public:
  virtual void DigitalOutputStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IDigitalOutputHandler() = default;
};

class IWatchdogHandler {
 public:
  virtual void WatchdogStateChanged(WatchdogState_t newState, sDateTime time) = 0;

 protected:
  ~IWatchdogHandler() = default;
};

class IDustSensorDigitalHandler {
 public:
  virtual void DustSensorStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IDustSensorDigitalHandler() = default;
};

class IDustSensorAnalogHandler {
 public:
  virtual void DustSensorValueChanged(unsigned value, sDateTime time) = 0;

 protected:
  ~IDustSensorAnalogHandler() = default;
};

class IHumiditySensorDigitalHandler {
 public:
  virtual void HumiditySensorStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IHumiditySensorDigitalHandler() = default;
};

class IHumiditySensorAnalogHandler {
 public:
  virtual void HumiditySensorValueChanged(unsigned value, sDateTime time) = 0;

 protected:
  ~IHumiditySensorAnalogHandler() = default;
};

class ITemperatureSensorDigitalHandler {
 public:
  virtual void TemperatureSensorStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~ITemperatureSensorDigitalHandler() = default;
};

class ITemperatureSensorAnalogHandler {
 public:
  virtual void TemperatureSensorValueChanged(unsigned value, sDateTime time) = 0;

 protected:
  ~ITemperatureSensorAnalogHandler() = default;
};

class IInternalVoltageDigitalHandler {
 public:
  virtual void InternalVoltageStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IInternalVoltageDigitalHandler() = default;
};

class IInternalVoltageAnalogHandler {
 public:
  virtual void InternalVoltageValueChanged(unsigned value, sDateTime time) = 0;

 protected:
  ~IInternalVoltageAnalogHandler() = default;
};

class IExternalVoltageDigitalHandler {
 public:
  virtual void ExternalVoltageStateChanged(DigitalState_t state, sDateTime time) = 0;

 protected:
  ~IExternalVoltageDigitalHandler() = default;
};

class IExternalVoltageAnalogHandler {
 public:
  virtual void ExternalVoltageValueChanged(unsigned value, sDateTime time) = 0;

 protected:
  ~IExternalVoltageAnalogHandler() = default;
};

}  // namespace Dravo

// The SDK's one entry point: the SDK object, or null when it cannot be built (the HID library does not
// start). `logger` may be null; it must outlive the SDK object.
extern "C" __attribute__((visibility("default"))) Dravo::IDravo* createDravo(Dravo::ILogger* logger);
