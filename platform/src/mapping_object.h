#pragma once
// A file mapping backed by memory: a zero-filled block of shared memory of a fixed size. Views point into
// the handle's own mapping of the block; each view keeps the object alive until it is unmapped, also after
// the handle is closed.
#include <cstdint>
#include <memory>
#include <string>

#include "kernel_object.h"

namespace platform::detail {

class MappingObject : public KernelObject {
 public:
  // Creates or opens the mapping `name` (unnamed when empty); an existing mapping keeps its own size.
  static std::unique_ptr<MappingObject> Create(const std::string& name, std::uint64_t size, bool& existed);
  static std::unique_ptr<MappingObject> Open(const std::string& name);

  ObjectKind Kind() const override { return ObjectKind::kMapping; }

  // A view of `bytes` (0: up to the end) from `offset`; null (errno EINVAL) when it does not fit.
  static void* MapView(const std::shared_ptr<MappingObject>& mapping, std::uint64_t offset,
                       std::size_t bytes);
  // Releases a view; false (errno EINVAL) for an address that is no view.
  static bool UnmapView(const void* view);

 private:
  using KernelObject::KernelObject;
};

}  // namespace platform::detail
