/*
 * Fills the date and time parameters from the local clock, keeping any value already set and
 * non-empty.
 */
#include "messaging/Msg.h"
#include "runtime/TimeStamp.h"

void Msg::StampDateTime() {
  TimeStamp now;
  now.SetLocalNow();
  StampDateTime(now);
}

void Msg::StampDateTime(const TimeStamp& now) {
  const std::string* date = FindParam("date");
  if (date == nullptr || date->empty()) SetParam("date", now.FormatDate(1));
  const std::string* time = FindParam("time");
  if (time == nullptr || time->empty()) SetParam("time", now.FormatTime(0));
}
