/*
 * Implements the Windows-style calls for events, mutexes, memory-backed file mappings, waits and
 * handle closing, on top of the detail object classes and the process-wide handle table. Each
 * create call checks the name length, builds the object through its class's Create or Open, and
 * inserts it into the table, with the last error telling whether a named object already existed.
 * Each other call looks the handle up and checks its kind with a dynamic cast. It then works on a
 * shared pointer, so a CloseHandle racing with it only removes the table entry while the running
 * call keeps the object alive.
 */
#include <platform/kernel_objects.h>

#include <cerrno>
#include <string>

#include "event_object.h"
#include "handle_table.h"
#include "mapping_object.h"
#include "mutex_object.h"
#include "namespace_lock.h"

namespace platform {
namespace {

using detail::EventObject;
using detail::HandleTable;
using detail::KernelObject;
using detail::MappingObject;
using detail::MutexObject;

// Windows keeps object names to MAX_PATH characters.
constexpr std::size_t kMaxName = 260;

// A null name means unnamed and always fits; a 260-character name passes and a 261-character one
// fails.
bool NameFits(const char* name) {
  if (name != nullptr && std::char_traits<char>::length(name) > kMaxName) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// An unnamed object becomes the empty string, which MappingObject::Create, for one, takes as
// anonymous.
std::string NameOf(const char* name) {
  return name == nullptr ? std::string() : std::string(name);
}

// A created object becomes a handle; errno tells whether it existed before.
template <typename Object>
HANDLE HandleFor(std::unique_ptr<Object> object, bool existed) {
  // A failed Create returns null and leaves the errno it set; the last error is not touched.
  if (!object) return nullptr;
  // Shared ownership lets running calls and mapped views keep the object after its handle is
  // removed.
  HANDLE handle = HandleTable::Instance().Insert(std::shared_ptr<KernelObject>(std::move(object)));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

template <typename Object>
std::shared_ptr<Object> Find(HANDLE handle) {
  // An unknown handle returns null without this function setting errno.
  std::shared_ptr<KernelObject> object = HandleTable::Instance().Find(handle);
  if (!object) return nullptr;
  auto typed = std::dynamic_pointer_cast<Object>(object);
  // A handle of another kind, such as a mutex handle given to SetEvent, fails with EINVAL.
  if (!typed) errno = EINVAL;
  return typed;
}

// Creates or opens the object of `name` (unnamed when null) through `create(name, existed)`.
template <typename Create>
HANDLE CreateNamed(const char* name, Create create) {
  if (!NameFits(name)) return nullptr;
  bool existed = false;
  auto object = create(NameOf(name), existed);
  return HandleFor(std::move(object), existed);
}

// Opens the existing object of `name`; an Open call needs a name to look for.
template <typename Object>
HANDLE OpenNamed(const char* name) {
  // Null and empty names are refused before the length check.
  if (name == nullptr || *name == '\0') {
    errno = EINVAL;
    return nullptr;
  }
  if (!NameFits(name)) return nullptr;
  // Opening never creates, so the last error never reports an existing object.
  return HandleFor(Object::Open(name), false);
}

}  // namespace

HANDLE CreateEventA(void*, bool manualReset, bool initialState, const char* name) {
  // The lambda captures by reference, which holds only because CreateNamed calls it before
  // returning.
  return CreateNamed(name, [&](const std::string& objectName, bool& existed) {
    return EventObject::Create(objectName, manualReset, initialState, existed);
  });
}

HANDLE OpenEventA(std::uint32_t, bool, const char* name) {
  return OpenNamed<EventObject>(name);
}

bool SetEvent(HANDLE event) {
  auto object = Find<EventObject>(event);
  if (!object) return false;
  object->Set();
  return true;
}

bool ResetEvent(HANDLE event) {
  auto object = Find<EventObject>(event);
  if (!object) return false;
  object->Reset();
  return true;
}

// False both for an unsignalled event and for a handle that cannot be used.
bool PeekEvent(HANDLE event) {
  auto object = Find<EventObject>(event);
  return object && object->Peek();
}

HANDLE CreateMutexA(void*, bool initialOwner, const char* name) {
  return CreateNamed(name, [&](const std::string& objectName, bool& existed) {
    return MutexObject::Create(objectName, initialOwner, existed);
  });
}

HANDLE OpenMutexA(std::uint32_t, bool, const char* name) {
  return OpenNamed<MutexObject>(name);
}

bool ReleaseMutex(HANDLE mutex) {
  auto object = Find<MutexObject>(mutex);
  return object && object->Release();
}

std::uint32_t WaitForSingleObject(HANDLE object, std::uint32_t milliseconds) {
  // Any kind is accepted; a mapping has no Wait of its own, so waiting on one gives WAIT_FAILED
  // with EINVAL.
  std::shared_ptr<KernelObject> found = HandleTable::Instance().Find(object);
  return found ? found->Wait(milliseconds) : WAIT_FAILED;
}

HANDLE CreateFileMappingA(HANDLE file, void*, std::uint32_t, std::uint32_t sizeHigh, std::uint32_t sizeLow,
                          const char* name) {
  // Only mappings backed by memory exist here, not views of files.
  if (file != INVALID_HANDLE_VALUE && file != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (!NameFits(name)) return nullptr;
  // For example, sizeHigh 1 and sizeLow 16 give 0x100000010 bytes.
  const std::uint64_t size = static_cast<std::uint64_t>(sizeHigh) << 32 | sizeLow;
  // A zero size is refused even when the name belongs to an existing mapping, which would keep its
  // own size.
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  bool existed = false;
  auto mapping = MappingObject::Create(NameOf(name), size, existed);
  return HandleFor(std::move(mapping), existed);
}

HANDLE OpenFileMappingA(std::uint32_t, bool, const char* name) {
  return OpenNamed<MappingObject>(name);
}

void* MapViewOfFile(HANDLE mapping, std::uint32_t, std::uint32_t offsetHigh, std::uint32_t offsetLow,
                    std::size_t bytes) {
  auto object = Find<MappingObject>(mapping);
  if (!object) return nullptr;
  // The shared pointer goes into the view table, so the view outlives a later CloseHandle.
  return MappingObject::MapView(object, static_cast<std::uint64_t>(offsetHigh) << 32 | offsetLow, bytes);
}

bool UnmapViewOfFile(const void* view) {
  return MappingObject::UnmapView(view);
}

bool IsHeldByOthers(HANDLE object) {
  std::shared_ptr<KernelObject> found = HandleTable::Instance().Find(object);
  return found && found->Segment().IsHeldByOthers();
}

bool CloseHandle(HANDLE object) {
  // The entry is removed first, so no new call can find the handle, and only then are its waiters
  // released.
  std::shared_ptr<KernelObject> removed = HandleTable::Instance().Remove(object);
  if (!removed) return false;
  removed->Close();
  return true;  // the object itself goes when the last call using it returns
}

void RemoveAbandonedObjects() {
  detail::SharedSegment::RemoveAbandoned();
}

void SetNamedObjectLockWait(std::uint32_t milliseconds) {
  detail::NamespaceLock::SetWait(milliseconds);
}

}  // namespace platform
