#pragma once
// The runner's maps of device objects: platform object id (ordered byte-wise) to a shared device object.
#include <map>
#include <memory>
#include <string>

namespace Relio {

template <class T>
using ObjectMap = std::map<std::string, std::shared_ptr<T>>;

// A new reference to the object stored under `id`; null for an empty id (even when the map holds an entry
// under it) and for an id that is not in the map.
template <class T>
std::shared_ptr<T> FindObject(const ObjectMap<T>& map, const std::string& id) {
  if (id.empty()) return nullptr;
  const auto found = map.find(id);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace Relio
