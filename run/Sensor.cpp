/*
 * Binds the sensor objects to a board and handles their values. AttachTo reserves the sensor's
 * type on the board and takes the SDK device as its interface. ApplySettings replays the stored
 * settings through Configure. Detach removes the handler before it leaves the board. Each reported
 * value is scaled by the divisor, sent as a change, and checked against the limits under the lock
 * to decide on an alarm.
 */
#include "Sensor.h"

#include <cmath>
#include <limits>

#include "Device.h"
#include "Vocabulary.h"

namespace Relio {

std::uint32_t MinimumChange(double deviation, double scale) {
  // Example: deviation 0.1 at scale 1000 gives 100. A product of 5e9 fits in 64 bits, and its low
  // 32 bits give 705032704.
  const double product = std::trunc(deviation * scale);
  if (std::isnan(product)) return 0;
  std::int64_t whole;
  // The range is checked before the cast, because converting a double outside the int64 range is
  // undefined behaviour.
  if (product >= 9223372036854775807.0) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (product <= -9223372036854775808.0) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(product);
  }
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

Sensor::Sensor(Dravo::ILogger* logger, IMsgSender* sender, std::string id, const char* type, double divisor)
    : BoardChild(logger, sender, std::move(id)), m_type(type), m_divisor(divisor) {}

void Sensor::Configure(double deviation, double maximum, double minimum, double scale) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_maximum = maximum;
    m_minimum = minimum;
    m_alarm = false;
  }
  // An unbound sensor only keeps the limits and the cleared alarm; the SDK is not called.
  if (IsBound()) Setup(true, MinimumChange(deviation, scale));
}

void Sensor::SetSettings(double deviation, double maximum, double minimum, double scale) {
  m_setDeviation = deviation;
  m_setMaximum = maximum;
  m_setMinimum = minimum;
  m_setScale = scale;
  m_hasSettings = true;
}

bool Sensor::AttachTo(Device& board) {
  // A sensor that is already bound, or a failed Reserve, leaves the interface untouched and
  // returns false.
  if (IsBound() || !Reserve(board, m_type, 0)) return false;
  TakeInterface(*board.GetInterface());
  return true;
}

void Sensor::ApplySettings() {
  if (IsBound() && m_hasSettings) Configure(m_setDeviation, m_setMaximum, m_setMinimum, m_setScale);
}

void Sensor::Detach() {
  if (IsBound()) {
    // The handler is removed before the interface is dropped, so the SDK is not left calling back
    // into this object.
    Setup(false, 0);
    ForgetInterface();
  }
  LeaveBoard();
}

void Sensor::OnValue(unsigned value) {
  double x = static_cast<double>(value);
  // Example: an internal voltage reported as 3300, with divisor 1000, gives 3.3.
  if (m_divisor != 1.0) x /= m_divisor;
  bool alarm = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only a value strictly between the limits clears the flag. Example with minimum 0 and maximum
    // 60: 61 alarms, 65 does not alarm again, 59 clears, and 60 alarms again.
    if ((x <= m_minimum || x >= m_maximum) && !m_alarm) {
      m_alarm = true;
      alarm = true;
    } else if (m_minimum < x && x < m_maximum) {
      m_alarm = false;
    }
  }
  SendEvent(m_type, Vocabulary::kChange, Vocabulary::kParamValue, Vocabulary::ValueText(x));
  if (alarm) SendEvent(m_type, Vocabulary::kAlarm);
}

}  // namespace Relio
