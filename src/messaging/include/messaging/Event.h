#pragma once
// Event: a message that is a notification: what a slave or a device reports, and the slave registration
// events. It differs from Msg only by its class.
#include <string>
#include <string_view>
#include <utility>

#include "messaging/Msg.h"

class Event : public Msg {
 public:
  static const platform::RuntimeClass kClass;  // "Event", schema 1

  Event() = default;
  Event(std::string type, std::string id, std::string action)
      : Msg(std::move(type), std::move(id), std::move(action)) {}
  // Then parses the parameters text; a null text gives no parameters.
  Event(std::string type, std::string id, std::string action, std::string_view paramsText)
      : Msg(std::move(type), std::move(id), std::move(action), paramsText) {}
  Event(std::string type, std::string id, std::string action, const char* paramsText)
      : Msg(std::move(type), std::move(id), std::move(action), paramsText) {}
  // An Event with the content of another message: count 1, no source.
  explicit Event(const Msg& other) : Msg(other) {}
  Event(const Event& other) = default;
  Event& operator=(const Event& other) = default;
  // Assigning any message keeps the class Event.
  using Msg::operator=;
  ~Event() override = default;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
};
