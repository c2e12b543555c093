#pragma once
// The stand-in core's object tree: typed objects keyed by (type, id), each with a parent, a name, a
// disabled flag, its last reported state and its stored parameters. Thread-safe: every operation takes the
// tree's mutex for its own duration and hands out copies, so no caller ever holds it while it calls on.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Msg.h"

namespace host {

struct HostObject {
  std::string type;
  std::string id;
  std::string parentType;
  std::string parentId;
  std::string name;
  bool disabled = false;
  std::string state;      // the last "ON" or "OFF" the runner reported; "" before any
  std::string lastEvent;  // the action of the last event the runner reported for it; "" before any
  std::string value;      // the last "value" the runner reported (a sensor's reading); "" before any
  ParamMap params;        // the stored parameters; the parent travels as "parent_id", not among them
};

class ObjectTree {
 public:
  // The parameter through which an object message names its parent.
  static constexpr const char* kParentParam = "parent_id";

  // False (and nothing changes) when an object with the same type and id exists.
  bool Add(HostObject object);
  // False when there was no such object.
  bool Remove(const std::string& type, const std::string& id);

  std::optional<HostObject> Find(const std::string& type, const std::string& id) const;
  bool Contains(const std::string& type, const std::string& id) const;

  // Stores the parameters of `saved` (all but "parent_id") over the object's; false when it is gone.
  bool StoreParams(const std::string& type, const std::string& id, const ParamMap& saved);
  bool SetState(const std::string& type, const std::string& id, const std::string& state);
  // Keeps what an event of the runner told: its action, and its "value" when it has one.
  bool SetLastEvent(const std::string& type, const std::string& id, const std::string& action,
                    const std::string* value);
  bool SetDisabled(const std::string& type, const std::string& id, bool disabled);
  bool SetName(const std::string& type, const std::string& id, const std::string& name);

  // The ids of every object of `type`, in ascending order (ids of digits by their number).
  std::vector<std::string> Ids(const std::string& type) const;
  std::vector<std::string> ChildIds(const std::string& parentType, const std::string& parentId,
                                    const std::string& childType) const;
  // Every object, boards first (parents before their children), then by type and id.
  std::vector<HostObject> All() const;
  // The first id, in ascending order, of an object of `type` whose parameter `name` equals `value`
  // (the parent counts as "parent_id"); "" when none does.
  std::string FindIdByParam(const std::string& type, const std::string& name, const std::string& value) const;
  // A stored parameter, or the parent id for "parent_id"; "" when absent.
  std::string Param(const std::string& type, const std::string& id, const std::string& name) const;

  // The object's message: its type and id, `action`, its parameters and "parent_id".
  static Msg MessageOf(const HostObject& object, const std::string& action);

 private:
  using Key = std::pair<std::string, std::string>;
  // Types as text; then the empty id, then ids of digits by their number, then other ids as text.
  struct KeyOrder {
    bool operator()(const Key& a, const Key& b) const;
  };

  static std::string ParamOf(const HostObject& object, const std::string& name);
  // Runs `change` on the object under the lock; false when there is none.
  template <typename Change>
  bool Update(const std::string& type, const std::string& id, Change change);

  mutable std::mutex mutex_;
  std::map<Key, HostObject, KeyOrder> objects_;
};

}  // namespace host
