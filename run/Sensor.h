#pragma once
// The five sensor objects of a board ("DUST_SENSOR", "TEMPERATURE_SENSOR", "HUMIDITY_SENSOR",
// "INTERNAL_VOLTAGE", "EXTERNAL_VOLTAGE"), each bound to its sensor of the board (borrowed from the board's
// SDK device). Every value the board reports goes out as "CHANGE" with the value, and a value at or
// beyond a limit as one "ALARM" per excursion.
//
// The limits and the alarm flag are set by Configure on the dispatcher's thread and used by the value
// handler on the board's worker: each sensor guards them with its own lock, held only to decide, never
// while calling the SDK or sending.
#include <cstdint>
#include <mutex>
#include <string>

#include "BoardChild.h"

namespace Relio {

// The minimum change the board is given for `deviation` in the sensor's unit: deviation × scale truncated
// towards zero, taken as a 64-bit integer (saturated; not-a-number gives 0), of which the low 32 bits count.
std::uint32_t MinimumChange(double deviation, double scale);

class Sensor : public BoardChild {
 public:
  // Stores the limits, clears the alarm and, when bound, sets this object up as the sensor's value handler
  // with the minimum change for `deviation`.
  void Configure(double deviation, double maximum, double minimum, double scale);
  void Detach() override;
  const char* GetType() const { return m_type; }

  // The limits of the last settings, which ApplySettings configures with; a sensor never given settings
  // is not set up by ApplySettings.
  void SetSettings(double deviation, double maximum, double minimum, double scale);
  bool AttachTo(Device& board) override;
  void ApplySettings() override;

 protected:
  Sensor(Dravo::ILogger* logger, IMsgSender* sender, std::string id, const char* type, double divisor);
  // One value report of the board.
  void OnValue(unsigned value);
  // The SDK's analog setup with this object as handler, or with none.
  virtual void Setup(bool asHandler, std::uint32_t change) = 0;
  virtual void ForgetInterface() = 0;
  // Takes the sensor's interface of the board's SDK device.
  virtual void TakeInterface(Dravo::IDevice& board) = 0;

 private:
  const char* const m_type;
  const double m_divisor;
  std::mutex m_lock;  // guards the three below
  double m_maximum = 0.0;
  double m_minimum = 0.0;
  bool m_alarm = false;
  // The last settings (dispatcher's thread only).
  double m_setDeviation = 0.0;
  double m_setMaximum = 0.0;
  double m_setMinimum = 0.0;
  double m_setScale = 1.0;
  bool m_hasSettings = false;
};

// One sensor class per kind; Kind supplies the SDK interface, the handler slot and the names.
template <class Kind>
class AnalogSensor final : private Kind::Slot, public Sensor {
 public:
  using Interface = typename Kind::Interface;

  AnalogSensor(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
      : Sensor(logger, sender, std::move(id), Kind::kType, Kind::kDivisor) {
    Trace(__LINE__, Kind::kConstructor);
  }
  ~AnalogSensor() override {
    Detach();
    Trace(__LINE__, Kind::kDestructor);
  }

  Interface* GetInterface() const { return m_pSensor; }
  void SetInterface(Interface* sensor) { m_pSensor = sensor; }
  bool IsBound() const override { return m_pSensor != nullptr; }

 private:
  void Value(unsigned value) override { OnValue(value); }
  void Setup(bool asHandler, std::uint32_t change) override {
    typename Kind::Handler* handler = nullptr;
    if (asHandler) handler = this;
    Kind::Setup(*m_pSensor, handler, change);
  }
  void ForgetInterface() override { m_pSensor = nullptr; }
  void TakeInterface(Dravo::IDevice& board) override { m_pSensor = &board; }

  Interface* m_pSensor = nullptr;
};

#define RELIO_SENSOR_KIND(KindName, ClassName, TypeText, Divisor, InterfaceName, HandlerName, SetupName, \
                          ChangedName)                                                                   \
  struct KindName {                                                                                      \
    using Interface = Dravo::InterfaceName;                                                              \
    using Handler = Dravo::HandlerName;                                                                  \
    static constexpr const char* kType = TypeText;                                                       \
    static constexpr double kDivisor = Divisor;                                                          \
    static constexpr const char* kConstructor = "Relio::" #ClassName "::" #ClassName;                    \
    static constexpr const char* kDestructor = "Relio::" #ClassName "::~" #ClassName;                    \
    class Slot : public Handler {                                                                        \
     public:                                                                                             \
      void ChangedName(unsigned value, Dravo::sDateTime) override { Value(value); }                      \
                                                                                                         \
     protected:                                                                                          \
      ~Slot() = default;                                                                                 \
      virtual void Value(unsigned value) = 0;                                                            \
    };                                                                                                   \
    static void Setup(Interface& sensor, Handler* handler, std::uint32_t change) {                       \
      sensor.SetupName(handler, change);                                                                 \
    }                                                                                                    \
  };                                                                                                     \
  using ClassName = AnalogSensor<KindName>;

RELIO_SENSOR_KIND(DustKind, DustSensor, "DUST_SENSOR", 1.0, IDustSensor, IDustSensorAnalogHandler,
                  SetupDustSensor, DustSensorValueChanged)
RELIO_SENSOR_KIND(HumidityKind, HumiditySensor, "HUMIDITY_SENSOR", 1.0, IHumiditySensor,
                  IHumiditySensorAnalogHandler, SetupHumiditySensor, HumiditySensorValueChanged)
RELIO_SENSOR_KIND(TemperatureKind, TemperatureSensor, "TEMPERATURE_SENSOR", 1.0, ITemperatureSensor,
                  ITemperatureSensorAnalogHandler, SetupTemperatureSensor, TemperatureSensorValueChanged)
RELIO_SENSOR_KIND(InternalVoltageKind, InternalVoltage, "INTERNAL_VOLTAGE", 1000.0, IInternalVoltage,
                  IInternalVoltageAnalogHandler, SetupInternalVoltage, InternalVoltageValueChanged)
RELIO_SENSOR_KIND(ExternalVoltageKind, ExternalVoltage, "EXTERNAL_VOLTAGE", 1000.0, IExternalVoltage,
                  IExternalVoltageAnalogHandler, SetupExternalVoltage, ExternalVoltageValueChanged)

#undef RELIO_SENSOR_KIND

}  // namespace Relio
