#pragma once
// React: a message that is a command or object notification sent to a slave. It differs from Msg only by its
// class.
#include <string>
#include <string_view>
#include <utility>

#include "messaging/Msg.h"

class React : public Msg {
 public:
  static const platform::RuntimeClass kClass;  // "React", schema 1

  React() = default;
  React(std::string type, std::string id, std::string action)
      : Msg(std::move(type), std::move(id), std::move(action)) {}
  // Then parses the parameters text; a null text gives no parameters.
  React(std::string type, std::string id, std::string action, std::string_view paramsText)
      : Msg(std::move(type), std::move(id), std::move(action), paramsText) {}
  React(std::string type, std::string id, std::string action, const char* paramsText)
      : Msg(std::move(type), std::move(id), std::move(action), paramsText) {}
  // A React with the content of another message: count 1, no source.
  explicit React(const Msg& other) : Msg(other) {}
  React(const React& other) = default;
  React& operator=(const React& other) = default;
  // Assigning any message keeps the class React.
  using Msg::operator=;
  ~React() override = default;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
};
