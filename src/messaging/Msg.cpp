/*
 * Builds and compares messages made of a type, an id, an action and a map of named text
 * parameters, with typed getters and casts from the network base class. kClass registers Msg with
 * the runtime, giving CNetObject's class as its base and CreateMsg as its factory. The
 * constructors that take a parameter text parse it after the three fields are set.
 */
#include "messaging/Msg.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "messaging/NumberText.h"

namespace {

platform::RuntimeObject* CreateMsg() {
  return new Msg;  // every member has its initialiser; "new Msg()" would zero the whole object first
}

}  // namespace

constinit const platform::RuntimeClass Msg::kClass{"Msg", 1, false, &CNetObject::kClass, &CreateMsg};

Msg::Msg(std::string type, std::string id, std::string action)
    : type_(std::move(type)), id_(std::move(id)), action_(std::move(action)) {}

Msg::Msg(std::string type, std::string id, std::string action, std::string_view paramsText)
    : Msg(std::move(type), std::move(id), std::move(action)) {
  ParseParams(paramsText);
}

// A null pointer becomes an empty view, since building a string_view from null is undefined.
Msg::Msg(std::string type, std::string id, std::string action, const char* paramsText)
    : Msg(std::move(type), std::move(id), std::move(action),
          paramsText != nullptr ? std::string_view(paramsText) : std::string_view()) {}

Msg::Msg(const Msg& other)
    : CNetObject(other), type_(other.type_), id_(other.id_), action_(other.action_), params_(other.params_) {}

// Assigns only Msg's own fields and leaves the base part of *this as it was, unlike the copy
// constructor, which copies it.
Msg& Msg::operator=(const Msg& other) {
  if (this != &other) {
    type_ = other.type_;
    id_ = other.id_;
    action_ = other.action_;
    params_ = other.params_;
  }
  return *this;
}

// Base-class state plays no part here.
int Msg::IsEqual(const Msg& other) const {
  return type_ == other.type_ && id_ == other.id_ && action_ == other.action_ && params_ == other.params_ ? 1
                                                                                                          : 0;
}

void Msg::SetParam(std::string_view name, std::string_view value) {
  // A name already present takes the new value.
  params_.insert_or_assign(name, value);
}

void Msg::SetParam(std::string_view name, std::int32_t value) {
  SetParam(name, FormatInt(value));
}

void Msg::MergeParams(const ParamMap& params) {
  for (const auto& [name, value] : params) {
    SetParam(name, value);
  }
}

// True when text starts inside the storage of one of the message's strings, so that parsing it
// would overwrite its own input. std::less gives an order for pointers into unrelated objects,
// which plain < does not. An empty text is never held.
bool Msg::HoldsText(std::string_view text) const {
  const auto within = [text](const std::string& own) {
    const std::less<const char*> before;
    return !text.empty() && !before(text.data(), own.data()) && before(text.data(), own.data() + own.size());
  };
  if (within(type_) || within(id_) || within(action_)) {
    return true;
  }
  return std::any_of(params_.begin(), params_.end(), [&](const ParamMap::value_type& pair) {
    return within(pair.first) || within(pair.second);
  });
}

void Msg::SetAction(std::string_view action) {
  action_.assign(action);
}

// A missing parameter and an empty value both give an empty string; the numeric getters below give
// 0 for a missing one.
std::string GetParam(const Msg& msg, std::string_view name) {
  const std::string* value = msg.FindParam(name);
  return value != nullptr ? *value : std::string();
}

std::uint32_t GetParamUInt(const Msg& msg, std::string_view name) {
  const std::string* value = msg.FindParam(name);
  return value != nullptr ? ParseUInt32(*value) : 0;
}

double GetParamDouble(const Msg& msg, std::string_view name) {
  const std::string* value = msg.FindParam(name);
  return value != nullptr ? ParseDecimal(*value) : 0.0;
}

bool IsMsg(const CNetObject* object) {
  return AsMsg(object) != nullptr;
}

const Msg* AsMsg(const CNetObject* object) {
  return dynamic_cast<const Msg*>(object);
}

Msg* AsMsg(CNetObject* object) {
  return dynamic_cast<Msg*>(object);
}
