#include "messaging/Msg.h"

#include <tuple>
#include <utility>

#include "messaging/NumberText.h"

namespace {

platform::RuntimeObject* CreateMsg() {
  return new Msg();
}

}  // namespace

constinit const platform::RuntimeClass Msg::kClass{"Msg", 1, false, &CNetObject::kClass, &CreateMsg};

Msg::Msg(std::string type, std::string id, std::string action)
    : type_(std::move(type)), id_(std::move(id)), action_(std::move(action)) {}

Msg::Msg(std::string type, std::string id, std::string action, std::string_view paramsText)
    : Msg(std::move(type), std::move(id), std::move(action)) {
  ParseParams(paramsText);
}

Msg::Msg(std::string type, std::string id, std::string action, const char* paramsText)
    : Msg(std::move(type), std::move(id), std::move(action),
          paramsText != nullptr ? std::string_view(paramsText) : std::string_view()) {}

Msg::Msg(const Msg& other)
    : CNetObject(other), type_(other.type_), id_(other.id_), action_(other.action_), params_(other.params_) {}

Msg& Msg::operator=(const Msg& other) {
  if (this != &other) {
    type_ = other.type_;
    id_ = other.id_;
    action_ = other.action_;
    params_ = other.params_;
  }
  return *this;
}

int Msg::IsEqual(const Msg& other) const {
  return type_ == other.type_ && id_ == other.id_ && action_ == other.action_ && params_ == other.params_ ? 1
                                                                                                          : 0;
}

const std::string* Msg::FindParam(std::string_view name) const {
  const auto found = params_.find(name);
  return found != params_.end() ? &found->second : nullptr;
}

void Msg::SetParam(std::string_view name, std::string_view value) {
  const auto found = params_.lower_bound(name);
  if (found != params_.end() && found->first == name) {
    found->second.assign(value);
  } else {
    params_.emplace_hint(found, std::string(name), std::string(value));
  }
}

void Msg::SetParam(std::string_view name, std::int32_t value) {
  SetParam(name, FormatInt(value));
}

void Msg::MergeParams(const ParamMap& params) {
  for (const auto& [name, value] : params) {
    SetParam(name, value);
  }
}

void Msg::AppendParam(std::string&& name, std::string_view value) {
  const std::size_t sizeBefore = params_.size();
  const auto pair = params_.emplace_hint(params_.end(), std::piecewise_construct,
                                         std::forward_as_tuple(std::move(name)), std::forward_as_tuple(value));
  if (params_.size() == sizeBefore) {
    pair->second.assign(value);  // the name was there: the later value wins
  }
}

void Msg::AppendParam(ParamMap::node_type&& pair) {
  // A node the map refuses stays with its handle, and the iterator shows the pair of that name.
  const auto position = params_.insert(params_.end(), std::move(pair));
  if (!pair.empty()) {
    position->second = std::move(pair.mapped());  // the name was there: the later value wins
  }
}

void Msg::SetAction(std::string_view action) {
  action_.assign(action);
}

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
