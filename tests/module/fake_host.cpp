/*
 * Implements the test host as a map from (type, id) to parameters and a state, filled by AddObject
 * and by the module's "CORE" "CREATE_OBJECT" events. Every query the module makes is answered from
 * that map, and lookups of absent objects or parameters give empty strings rather than errors.
 * Every react and event sent is copied into a list until ClearSent. One mutex guards all members,
 * so the module may call in from any thread.
 */
#include "fake_host.h"

namespace relio::test {

void FakeHost::AddObject(const std::string& type, const std::string& id, const ParamMap& params,
                         const std::string& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding an existing (type, id) replaces both its parameters and its state.
  objects_[{type, id}] = Object{params, state};
}

void FakeHost::SetTypeParamAvailable(bool available) {
  std::lock_guard<std::mutex> lock(mutex_);
  typeParamAvailable_ = available;
}

std::vector<Msg> FakeHost::Reacts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy is returned, so the caller can inspect it after the lock is released.
  return reacts_;
}

std::vector<Msg> FakeHost::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

void FakeHost::ClearSent() {
  std::lock_guard<std::mutex> lock(mutex_);
  reacts_.clear();
  events_.clear();
}

std::int32_t FakeHost::SendReact(React& react) {
  std::lock_guard<std::mutex> lock(mutex_);
  reacts_.push_back(react);
  // Every react is accepted and answered with 1.
  return 1;
}

std::int32_t FakeHost::SendEvent(Event& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  if (event.GetObjType() == "CORE" && event.GetAction() == "CREATE_OBJECT") {
    // The new object takes all of the event's parameters, including parent_id and chan, with an
    // empty state. Children made during one generation are therefore visible to the next lookup,
    // which is why a second Generate sends nothing.
    objects_[{GetParam(event, "objtype"), GetParam(event, "objid")}] = Object{event.GetParams(), ""};
  }
  return 1;
}

vorn::CString FakeHost::GetObjectState(const char* type, const char* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = objects_.find({type, id});
  // A missing object and an object stored without a state both give "".
  return found == objects_.end() ? "" : found->second.state;
}

vorn::CString FakeHost::GetObjectParam(const char* type, const char* id, const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto object = objects_.find({type, id});
  if (object == objects_.end()) return "";
  const auto param = object->second.params.find(name);
  return param == object->second.params.end() ? "" : param->second;
}

vorn::CString FakeHost::FindObjectByParam(const char* type, const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, object] : objects_) {
    const auto param = object.params.find(name);
    // The map is ordered by (type, id), so the first match is the match with the smallest id as
    // text; "" means none.
    if (key.first == type && param != object.params.end() && param->second == value) return key.second;
  }
  return "";
}

// The flags are ignored. Ids are appended to `ids` without clearing it, in text order.
std::int32_t FakeHost::GetObjectIds(const char* type, vorn::CStringArray& ids, std::int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : objects_) {
    if (entry.first.first == type) ids.push_back(entry.first.second);
  }
  return 1;
}

// The parent's type is ignored: any object of `childType` whose parent_id text equals `parentId`
// is listed.
std::int32_t FakeHost::GetChildObjectIds(const char*, const char* parentId, const char* childType,
                                         vorn::CStringArray& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [key, object] : objects_) {
    const auto parent = object.params.find("parent_id");
    if (key.first == childType && parent != object.params.end() && parent->second == parentId) {
      ids.push_back(key.second);
    }
  }
  return 1;
}

std::int32_t FakeHost::IsTypeParamAvailable(const char*, const char*, std::uint64_t*) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The stored flag is the only answer; `value` is never written.
  return typeParamAvailable_ ? 1 : 0;
}

}  // namespace relio::test
