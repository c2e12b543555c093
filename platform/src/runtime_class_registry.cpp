#include <platform/runtime_class_registry.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace platform {

RuntimeClassRegistry& RuntimeClassRegistry::Instance() {
  static RuntimeClassRegistry registry;
  return registry;
}

void RuntimeClassRegistry::Register(const RuntimeClass& cls) {
  std::unique_lock lock(mutex_);
  for (const RuntimeClass* known : classes_) {
    if (known->name == cls.name) {
      if (known != &cls) {
        throw std::logic_error("class name registered twice: " + std::string(cls.name));
      }
      return;
    }
  }
  classes_.push_back(&cls);
}

const RuntimeClass* RuntimeClassRegistry::Find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (const RuntimeClass* cls : classes_) {
    if (cls->name == name) {
      return cls;
    }
  }
  return nullptr;
}

}  // namespace platform
