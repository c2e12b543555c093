#pragma once
// The process-wide list of classes an archive can create by name. Classes register once at start; lookups
// come from any channel thread.
#include <shared_mutex>
#include <string_view>
#include <vector>

#include <platform/runtime_class.h>

namespace platform {

class RuntimeClassRegistry {
 public:
  static RuntimeClassRegistry& Instance();

  // Adds a class; registering the same class again changes nothing. The descriptor must live as long as the
  // process. A different class under a name already taken is refused with std::logic_error.
  void Register(const RuntimeClass& cls);
  // The class of that exact (case-sensitive) name, or null.
  const RuntimeClass* Find(std::string_view name) const;

 private:
  RuntimeClassRegistry() = default;

  mutable std::shared_mutex mutex_;
  std::vector<const RuntimeClass*> classes_;
};

}  // namespace platform
