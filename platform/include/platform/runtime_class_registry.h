#pragma once
// The process-wide list of classes an archive can create by name. Classes register once at start; lookups
// come from any channel thread for every object read, so they take no lock: the list only grows, and a
// lookup reads the entries published before it.
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>

#include <platform/runtime_class.h>

namespace platform {

class RuntimeClassRegistry {
 public:
  static constexpr std::size_t kCapacity = 64;

  static RuntimeClassRegistry& Instance();

  // Adds a class; registering the same class again changes nothing. The descriptor must live as long as the
  // process. A different class under a name already taken, or one class too many, is refused with
  // std::logic_error.
  void Register(const RuntimeClass& cls);
  // The class of that exact (case-sensitive) name, or null.
  const RuntimeClass* Find(std::string_view name) const;

 private:
  RuntimeClassRegistry() = default;

  std::mutex registerMutex_;
  std::array<const RuntimeClass*, kCapacity> classes_{};
  std::atomic<std::size_t> count_{0};
};

}  // namespace platform
