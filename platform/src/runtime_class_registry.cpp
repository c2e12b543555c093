/*
 * Keeps a fixed-capacity table of classes, appended under a mutex and read by Find without
 * locking; the release store of the count publishes each entry before Find's acquire load can see
 * it.
 */
#include <platform/runtime_class_registry.h>

#include <stdexcept>
#include <string>

namespace platform {

RuntimeClassRegistry& RuntimeClassRegistry::Instance() {
  static RuntimeClassRegistry registry;
  return registry;
}

void RuntimeClassRegistry::Register(const RuntimeClass& cls) {
  std::lock_guard lock(registerMutex_);
  // Registering the same object again does nothing; a different object under a taken name throws.
  if (const RuntimeClass* known = Find(cls.name)) {
    if (known != &cls) {
      throw std::logic_error("class name registered twice: " + std::string(cls.name));
    }
    return;
  }
  // Relaxed suffices: writers are serialised by the mutex.
  const std::size_t count = count_.load(std::memory_order_relaxed);
  if (count == kCapacity) {
    throw std::logic_error("too many registered classes");
  }
  classes_[count] = &cls;
  count_.store(count + 1, std::memory_order_release);
}

const RuntimeClass* RuntimeClassRegistry::Find(std::string_view name) const {
  const std::size_t count = count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < count; ++i) {
    if (classes_[i]->name == name) {
      return classes_[i];
    }
  }
  return nullptr;
}

}  // namespace platform
