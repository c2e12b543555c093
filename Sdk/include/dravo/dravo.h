#pragma once
// The public face of the device SDK: the exported factory `createDravo` and the abstract interfaces of
// namespace Dravo, in both directions (what the SDK hands out and what it calls back).
//
// Every interface is pure: no data, and its destructor is protected and non-virtual, so no object is ever
// deleted through an interface. Objects the SDK hands out are released with IDestroyable::destroy.
// Operations come in pairs in adjacent slots: the synchronous form first, the asynchronous form second.
// The asynchronous form queues the work on the object's worker, returns 0 at once and calls the
// completion handler's OnComplete once, later, on that worker. Strings are valid only during the call.
//
// Errors: every operation that returns `unsigned` gives ResultSuccess (0) or ResultFailure (3). A
// synchronous form returns the result of its work; an asynchronous form returns 0 and hands the work's
// result to IAsyncOperationHandler::OnComplete. Failures are not told apart by code: the SDK writes their
// text to the client's ILogger (board operations at level 0). A synchronous call blocks without a time-out
// until its work ran, so it must not be made from inside a handler or completion of the same board.
//
// Threads: handlers and completions of a board are called on that board's worker thread, one at a time,
// in the order the board's reports and the queued work came; discovery handlers on the SDK object's
// worker. Everything a client passes in (handlers, completions, the logger) must outlive its use.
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
  /** @brief Releases the object. The pointer is invalid afterwards.

      For a board: stops reading, lets the work queued so far run (its completions still arrive), closes
      the board and releases its remaining channel objects. For the SDK object: lets queued discoveries
      finish; the HID library ends once every board is released too. For a channel: work of the channel
      not yet run is dropped without a completion. Never call it from a handler or completion.
  */
  virtual void destroy() = 0;

 protected:
  ~IDestroyable() = default;
};

class ILoggingService {
 public:
  /** @brief The client's logger the object writes to; null when the SDK object was made without one. */
  virtual ILogger* GetLogger() = 0;

 protected:
  ~ILoggingService() = default;
};

class IAsyncOperationResult {
 public:
  /** @brief The operation's result: ResultSuccess (0) or ResultFailure (3). */
  virtual unsigned GetResult() = 0;

 protected:
  ~IAsyncOperationResult() = default;
};

class IDiscovery {
 public:
  /** @brief Lists the boards attached now, calling @p handler once per board.

      Boards of the model table (vendor 0xA0A0) with a serial number are reported, each once, with the
      board's own strings and release. Discoveries run on the SDK object's worker in the order started;
      the synchronous form returns after the last OnDeviceFound.

      @param completion (asynchronous form) called once when the discovery ended.
      @param handler Receives the boards found; must not be null.
      @returns 0 on success, also when no board is attached; 3 when @p handler is null or threw (the
               boards after that one are not reported), or when the system's device list could not be
               read (nothing is reported: a failed discovery does not say that no board is attached).
  */
  virtual unsigned StartDiscovery(IDiscoveryHandler* handler) = 0;
  virtual unsigned StartDiscovery(IAsyncOperationHandler* completion, IDiscoveryHandler* handler) = 0;

 protected:
  ~IDiscovery() = default;
};

class IDravo : public IDiscovery, public IDestroyable {
 public:
  /** @brief The SDK's version.

      @param major, minor, patch Receive the three parts; none may be null.
  */
  virtual void GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch) = 0;

  /** @brief Opens a board as a board object.

      The board is looked up by its model-table row (manufacturer, product and release, all equal) and
      its serial number. The row decides the board's watchdog form and IDevice::GetVersion. Runs on the
      caller's thread.

      @param manufacturer The row's manufacturer, e.g. "TMSL".
      @param product The row's product, e.g. "RELIO-A2".
      @param release The row's release, e.g. 0x0111 (binary-coded decimal, compared exactly).
      @param serial The board's serial number as discovery reported it.
      @returns The board object, to be released with destroy(); null when no row matches, a string is
               null, or the board cannot be opened (absent, or no access to its device node).
  */
  virtual IDevice* createDevice(const char* manufacturer, const char* product, uint16_t release,
                                const char* serial) = 0;

 protected:
  ~IDravo() = default;
};

class IRealTimeClock {
 public:
  /** @brief Sets the board's clock, which stamps every event the board reports.

      @param completion (asynchronous form) called once with the result.
      @param time The time to set; only `seconds` (since 1970-01-01 00:00 UTC) is sent.
      @returns 0 when the command was written to the board; 3 when writing failed.
  */
  virtual unsigned SetupRealTimeClock(const sDateTime& time) = 0;
  virtual unsigned SetupRealTimeClock(IAsyncOperationHandler* completion, const sDateTime& time) = 0;

 protected:
  ~IRealTimeClock() = default;
};

class IWatchdog {
 public:
  /** @brief Arms (or disarms) the board's watchdog and binds its handler.

      Armed, the board reboots the host when @p rebootTimeout passes without RestartWatchdog, and reports
      it to the handler (state 2). Boards of the newer releases then wait @p bootTimeout for the first
      kick after the reboot, up to @p repeats times in a row; older releases take only the reboot time-out
      (the form follows the board's row). All times are milliseconds.

      @param completion (asynchronous form) called once with the result.
      @param handler Receives the watchdog's reports; null unbinds the previous handler.
      @param rebootTimeout Milliseconds without a kick before the reboot; 0xFFFFFFFF disarms.
      @param bootTimeout Milliseconds to wait for the first kick after a reboot (newer releases).
      @param repeats How many reboots in a row the board performs (newer releases).
      @returns 0 when the command was written to the board; 3 when writing failed (the handler stays
               bound).
  */
  virtual unsigned SetupWatchdog(IWatchdogHandler* handler, uint32_t rebootTimeout, uint32_t bootTimeout,
                                 uint8_t repeats) = 0;
  virtual unsigned SetupWatchdog(IAsyncOperationHandler* completion, IWatchdogHandler* handler,
                                 uint32_t rebootTimeout, uint32_t bootTimeout, uint8_t repeats) = 0;

  /** @brief Kicks the watchdog: its reboot time-out starts again.

      @param completion (asynchronous form) called once with the result.
      @returns 0 when the command was written to the board; 3 when writing failed.
  */
  virtual unsigned RestartWatchdog() = 0;
  virtual unsigned RestartWatchdog(IAsyncOperationHandler* completion) = 0;

 protected:
  ~IWatchdog() = default;
};

// The five sensors each have two setups, with a handler each:
// - the state form binds a ...DigitalHandler, which gets DigitalState_t 1 while the value is beyond the
//   limits set and 0 otherwise, on each change. Voltages and temperature take two limits, `first` and
//   `second` (the simulated board reads them as low and high: state 1 below the first or above the
//   second); dust and humidity one, `threshold` (state 1 above it).
// - the value form binds a ...AnalogHandler, which gets the value whenever it moved at least `change`
//   away from the value reported last.
// Limits and values are the board's own numbers (voltages in millivolts), passed on unchanged.
// Each setup: `completion` (asynchronous form) is called once with the result; a null handler unbinds
// that form's handler; returns 0 when the command was written to the board, 3 when writing failed (the
// handler stays bound).

class IInternalVoltage {
 public:
  virtual unsigned SetupInternalVoltage(IInternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupInternalVoltage(IAsyncOperationHandler* completion,
                                        IInternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupInternalVoltage(IInternalVoltageAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupInternalVoltage(IAsyncOperationHandler* completion,
                                        IInternalVoltageAnalogHandler* handler, uint32_t change) = 0;

 protected:
  ~IInternalVoltage() = default;
};

class IExternalVoltage {
 public:
  virtual unsigned SetupExternalVoltage(IExternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupExternalVoltage(IAsyncOperationHandler* completion,
                                        IExternalVoltageDigitalHandler* handler, uint32_t first,
                                        uint32_t second) = 0;
  virtual unsigned SetupExternalVoltage(IExternalVoltageAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupExternalVoltage(IAsyncOperationHandler* completion,
                                        IExternalVoltageAnalogHandler* handler, uint32_t change) = 0;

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
  virtual unsigned SetupHumiditySensor(IAsyncOperationHandler* completion,
                                       IHumiditySensorDigitalHandler* handler, uint32_t threshold) = 0;
  virtual unsigned SetupHumiditySensor(IHumiditySensorAnalogHandler* handler, uint32_t change) = 0;
  virtual unsigned SetupHumiditySensor(IAsyncOperationHandler* completion,
                                       IHumiditySensorAnalogHandler* handler, uint32_t change) = 0;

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
  /** @brief The release number of the model-table row the board was opened through, e.g. 0x0111. */
  virtual uint16_t GetVersion() = 0;

  /** @brief A channel object for input @p id (0-15) or output @p id (0-7).

      Nothing is sent to the board until the channel's setup. An object created earlier for the same id
      is released (the pointer to it becomes invalid). Reports for ids without an object are dropped.

      @param id The channel's number on the board.
      @returns The channel object, to be released with destroy() (or with the board).
  */
  virtual IDigitalInput* CreateDigitalInput(uint8_t id) = 0;
  virtual IDigitalOutput* CreateDigitalOutput(uint8_t id) = 0;

  /** @brief Whether the board's reading still runs.

      The reading ends for good when a read fails, which is what happens when the board is unplugged: from
      then on the board reports nothing and its operations fail with 3, also once the board is plugged in
      again. Release such a board with destroy() (its channels first) and open it again with
      IDravo::createDevice once it is back. Any thread; it does not touch the board.

      @returns true while the board is read; false once its reading ended.
  */
  virtual bool IsConnected() = 0;

 protected:
  ~IDevice() = default;
};

class IDigitalInput : public IDestroyable {
 public:
  /** @brief Binds the input's handler and has the board report the input's changes.

      @param completion (asynchronous form) called once with the result.
      @param handler Receives each change of the input; null unbinds.
      @returns 0 when the command was written to the board; 3 when writing failed.
  */
  virtual unsigned SetupDigitalInput(IDigitalInputHandler* handler) = 0;
  virtual unsigned SetupDigitalInput(IAsyncOperationHandler* completion, IDigitalInputHandler* handler) = 0;

 protected:
  ~IDigitalInput() = default;
};

class IDigitalOutput : public IDestroyable {
 public:
  /** @brief Binds the output's handler, which receives the state the board reports after each switch.

      @param completion (asynchronous form) called once with the result.
      @param handler Receives the output's confirmed states; null unbinds.
      @returns 0 when the command was written to the board; 3 when writing failed.
  */
  virtual unsigned SetupDigitalOutput(IDigitalOutputHandler* handler) = 0;
  virtual unsigned SetupDigitalOutput(IAsyncOperationHandler* completion, IDigitalOutputHandler* handler) = 0;

  /** @brief Switches the output.

      Success means the command was written; the board confirms the switch through the output's handler.

      @param completion (asynchronous form) called once with the result.
      @param state DigitalStateOn or DigitalStateOff (its low byte is sent).
      @returns 0 when the command was written to the board; 3 when writing failed.
  */
  virtual unsigned SetState(DigitalState_t state) = 0;
  virtual unsigned SetState(IAsyncOperationHandler* completion, DigitalState_t state) = 0;

 protected:
  ~IDigitalOutput() = default;
};

// ---- Interfaces the client implements ----

class ILogger {
 public:
  /** @brief The lowest level the client wants: 0 (all, the detailed lines) to 3 (errors only).
      Lines below it are not built. Called from any of the SDK's threads. */
  virtual int GetLevel() = 0;

  /** @brief One line of the SDK's log, from any of its threads (serialise in the logger if needed).

      @param level 0 detail, 1 information, 2 warning, 3 error.
      @param file The SDK source file's name without folders, e.g. "DeviceImpl.cpp".
      @param line The line in that file.
      @param function The qualified function, e.g. "Dravo::DeviceImpl::SetupDustSensor".
      @param message The text. All strings are valid only during the call. What the logger throws is
             ignored.
  */
  virtual void Log(int level, const char* file, unsigned line, const char* function, const char* message) = 0;

 protected:
  ~ILogger() = default;
};

class IDiscoveryHandler {
 public:
  /** @brief One board found, on the SDK object's worker.

      @param manufacturer, product The board's own strings ("" when it has none).
      @param release The board's release number.
      @param serial The board's serial number, never empty; pass it to IDravo::createDevice.
      Strings are valid only during the call. An exception ends the discovery with result 3.
  */
  virtual void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                             const char* serial) = 0;

 protected:
  ~IDiscoveryHandler() = default;
};

class IAsyncOperationHandler {
 public:
  /** @brief The end of an asynchronous operation, once, on the worker that ran it.

      @param result The operation's result (0 or 3); it lives only during the call.
  */
  virtual void OnComplete(IAsyncOperationResult& result) = 0;

 protected:
  ~IAsyncOperationHandler() = default;
};

// ---- Handlers of the board's reports ----
// Each is called on the board's worker, in the order the board sent its reports. `state` is the board's
// byte (0 off, 1 on; other values passed on unchanged); `value` the board's number (see the sensors
// above); `time` the board's clock when the change happened. An exception is logged (level 3) and the
// report dropped.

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
  /** @brief The watchdog's state changed; WatchdogStateReboot (2): the board rebooted the host because
      the reboot time-out passed without a kick. */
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

/** @brief The SDK's one entry point: starts the HID library and builds the SDK object.

    @param logger Receives the SDK's log lines; may be null (nothing is logged). It must outlive the SDK
           object and every board opened through it.
    @returns The SDK object, to be released with destroy(); null when the HID library does not start
             (logged at level 3 as "Load HID error: ...") or the object cannot be built.
*/
extern "C" __attribute__((visibility("default"))) Dravo::IDravo* createDravo(Dravo::ILogger* logger);
