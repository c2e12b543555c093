/*
 * Keeps host objects in a map keyed by type and id behind one mutex, each public method holding
 * the lock for its whole body. The key order groups objects by type and orders ids within a type,
 * which the per-type scans rely on when they start at the empty id. Setters all go through Update,
 * which changes an existing object in place under the lock; readers return copies, and All orders
 * them by how many ancestors each has.
 */
#include "host/ObjectTree.h"

#include <algorithm>

namespace host {
namespace {

// 0 for the empty id, 1 for digits only, 2 for any other.
int IdRank(const std::string& id) {
  if (id.empty()) return 0;
  return id.find_first_not_of("0123456789") == std::string::npos ? 1 : 2;
}

}  // namespace

// Orders by type, then within a type the empty id first, then all-digit ids by length and then
// bytes, then other ids in byte order. Example ids: "", "2", "10", "a1"; plain byte order would
// put "10" before "2". Leading zeros break the numeric reading: "02" and "10" share a length, so
// compare as bytes.
bool ObjectTree::KeyOrder::operator()(const Key& a, const Key& b) const {
  if (a.first != b.first) return a.first < b.first;
  const int rankA = IdRank(a.second);
  const int rankB = IdRank(b.second);
  if (rankA != rankB) return rankA < rankB;
  if (rankA == 1 && a.second.size() != b.second.size()) return a.second.size() < b.second.size();
  return a.second < b.second;
}

bool ObjectTree::Add(HostObject object) {
  std::lock_guard lock(mutex_);
  Key key{object.type, object.id};
  // emplace never overwrites: a key already present leaves the stored object unchanged and returns
  // false.
  return objects_.emplace(std::move(key), std::move(object)).second;
}

bool ObjectTree::Remove(const std::string& type, const std::string& id) {
  std::lock_guard lock(mutex_);
  return objects_.erase(Key{type, id}) != 0;
}

std::optional<HostObject> ObjectTree::Find(const std::string& type, const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(Key{type, id});
  if (found == objects_.end()) return std::nullopt;
  return found->second;
}

bool ObjectTree::Contains(const std::string& type, const std::string& id) const {
  std::lock_guard lock(mutex_);
  return objects_.count(Key{type, id}) != 0;
}

template <typename Change>
bool ObjectTree::Update(const std::string& type, const std::string& id, Change change) {
  // The change runs while the lock is held, so it sees and leaves the object consistent for other
  // threads.
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(Key{type, id});
  if (found == objects_.end()) return false;
  change(found->second);
  return true;
}

bool ObjectTree::StoreParams(const std::string& type, const std::string& id, const ParamMap& saved) {
  return Update(type, id, [&](HostObject& object) {
    for (const auto& [name, value] : saved) {
      // Merges into the existing params, so names absent from saved are kept. The parent param is
      // skipped because the parent lives in parentId, which ParamOf and MessageOf read instead.
      if (name != kParentParam) object.params.insert_or_assign(name, value);
    }
  });
}

bool ObjectTree::SetState(const std::string& type, const std::string& id, const std::string& state) {
  return Update(type, id, [&](HostObject& object) { object.state = state; });
}

bool ObjectTree::SetLastEvent(const std::string& type, const std::string& id, const std::string& action,
                              const std::string* value) {
  return Update(type, id, [&](HostObject& object) {
    object.lastEvent = action;
    if (value != nullptr) object.value = *value;
  });
}

bool ObjectTree::SetDisabled(const std::string& type, const std::string& id, bool disabled) {
  return Update(type, id, [&](HostObject& object) { object.disabled = disabled; });
}

bool ObjectTree::SetName(const std::string& type, const std::string& id, const std::string& name) {
  return Update(type, id, [&](HostObject& object) { object.name = name; });
}

std::vector<std::string> ObjectTree::Ids(const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  // The empty id ranks first in KeyOrder, so lower_bound lands on the first key of this type; the
  // walk stops at the next type, giving the ids in key order.
  for (auto it = objects_.lower_bound(Key{type, ""}); it != objects_.end() && it->first.first == type; ++it) {
    ids.push_back(it->first.second);
  }
  return ids;
}

std::vector<std::string> ObjectTree::ChildIds(const std::string& parentType, const std::string& parentId,
                                              const std::string& childType) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (auto it = objects_.lower_bound(Key{childType, ""});
       it != objects_.end() && it->first.first == childType; ++it) {
    // Every object of childType is scanned and filtered by its recorded parent type and id.
    if (it->second.parentType == parentType && it->second.parentId == parentId)
      ids.push_back(it->first.second);
  }
  return ids;
}

std::vector<HostObject> ObjectTree::All() const {
  std::lock_guard lock(mutex_);
  // Depth = number of ancestors present in the tree (bounded, so a cycle cannot loop).
  const auto depthOf = [&](const HostObject& object) {
    // Walks up through parents present in the tree: an object whose parent is absent has depth 0,
    // one under such an object depth 1. The bound on objects_.size() ends the walk on a parent
    // cycle.
    std::size_t depth = 0;
    for (const HostObject* at = &object; depth <= objects_.size(); ++depth) {
      const auto parent = objects_.find(Key{at->parentType, at->parentId});
      if (parent == objects_.end()) break;
      at = &parent->second;
    }
    return depth;
  };
  std::vector<std::pair<std::size_t, const HostObject*>> ordered;
  for (const auto& [key, object] : objects_) ordered.emplace_back(depthOf(object), &object);
  // The stable sort keeps key order among objects of equal depth, so the result is by depth first
  // and by key second.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HostObject> all;
  for (const auto& entry : ordered) all.push_back(*entry.second);
  return all;
}

std::string ObjectTree::ParamOf(const HostObject& object, const std::string& name) {
  // The parent param is answered from parentId, not from params.
  if (name == kParentParam) return object.parentId;
  const auto found = object.params.find(name);
  return found == object.params.end() ? std::string() : found->second;
}

std::string ObjectTree::FindIdByParam(const std::string& type, const std::string& name,
                                      const std::string& value) const {
  std::lock_guard lock(mutex_);
  for (auto it = objects_.lower_bound(Key{type, ""}); it != objects_.end() && it->first.first == type; ++it) {
    const HostObject& object = it->second;
    // The presence test keeps an empty value from matching objects that lack the param; the first
    // match in key order wins, and "" is returned when none matches.
    if ((name == kParentParam || object.params.count(name) != 0) && ParamOf(object, name) == value) {
      return object.id;
    }
  }
  return {};
}

std::string ObjectTree::Param(const std::string& type, const std::string& id, const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(Key{type, id});
  return found == objects_.end() ? std::string() : ParamOf(found->second, name);
}

Msg ObjectTree::MessageOf(const HostObject& object, const std::string& action) {
  Msg message(object.type, object.id, action);
  message.MergeParams(object.params);
  // Set after the merge, so parentId overrides any stored param of the parent name.
  message.SetParam(kParentParam, object.parentId);
  return message;
}

}  // namespace host
