#include "mapping_object.h"

#include <map>
#include <mutex>

#include "fork_handlers.h"

namespace platform::detail {
namespace {

// Every view handed out, with the mapping it keeps alive. The same address may be handed out more than
// once; each needs its own unmap.
struct ViewTable {
  std::mutex mutex;
  std::multimap<const void*, std::shared_ptr<MappingObject>> views;
};

// Never destroyed, so that views unmapped during process exit stay safe. Its lock is held across every fork:
// a child forked while another thread maps or unmaps a view would otherwise find it held by a thread it does
// not have, and wait for it for good at its first view call.
ViewTable& Views() {
  return TableHeldAcrossForks<ViewTable, &ViewTable::mutex>();
}

// Made when the library is loaded, before any thread can fork.
[[maybe_unused]] const bool g_viewsReady = (Views(), true);

}  // namespace

std::unique_ptr<MappingObject> MappingObject::Create(const std::string& name, std::uint64_t size,
                                                     bool& existed) {
  existed = false;
  std::unique_ptr<SharedSegment> segment =
      name.empty() ? SharedSegment::Anonymous(ObjectKind::kMapping, size, {})
                   : SharedSegment::Open(name, ObjectKind::kMapping, size, SharedSegment::Mode::kCreateOrOpen,
                                         existed, {});
  if (!segment) return nullptr;
  return std::unique_ptr<MappingObject>(new MappingObject(std::move(segment)));
}

std::unique_ptr<MappingObject> MappingObject::Open(const std::string& name) {
  bool existed = false;
  std::unique_ptr<SharedSegment> segment =
      SharedSegment::Open(name, ObjectKind::kMapping, 0, SharedSegment::Mode::kOpenOnly, existed, {});
  if (!segment) return nullptr;
  return std::unique_ptr<MappingObject>(new MappingObject(std::move(segment)));
}

void* MappingObject::MapView(const std::shared_ptr<MappingObject>& mapping, std::uint64_t offset,
                             std::size_t bytes) {
  const std::uint64_t size = mapping->Segment().PayloadSize();
  if (offset > size || bytes > size - offset) {
    errno = EINVAL;
    return nullptr;
  }
  void* view = static_cast<char*>(mapping->Segment().Payload()) + offset;
  ViewTable& table = Views();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.views.emplace(view, mapping);
  return view;
}

bool MappingObject::UnmapView(const void* view) {
  std::shared_ptr<MappingObject> released;  // destroyed after the table's lock is let go
  ViewTable& table = Views();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.views.find(view);
  if (found == table.views.end()) {
    errno = EINVAL;
    return false;
  }
  released = std::move(found->second);
  table.views.erase(found);
  return true;
}

}  // namespace platform::detail
