#pragma once
// The host core as the module calls it. The module keeps the pointer it was given and never releases it.
#include <cstdint>

#include "vorn/VornTypes.h"

namespace vorn {

class IVornHost {
 public:
  // Routes a react to the runner that serves its type. The react lives only during the call.
  virtual std::int32_t SendReact(React& react) = 0;
  // An event for the core itself; type "CORE", action "CREATE_OBJECT" creates the object its parameters
  // describe. The event lives only during the call.
  virtual std::int32_t SendEvent(Event& event) = 0;
  // The object's current state text ("ON" or "OFF" for digital channels).
  virtual CString GetObjectState(const char* type, const char* id) = 0;
  // A stored parameter of an object, empty when absent.
  virtual CString GetObjectParam(const char* type, const char* id, const char* name) = 0;
  // The id of an object of `type` whose parameter `name` equals `value`, empty when there is none.
  virtual CString FindObjectByParam(const char* type, const char* name, const char* value) = 0;
  // Fills `ids` with the ids of all objects of `type`; the module passes 0 as `flags`.
  virtual std::int32_t GetObjectIds(const char* type, CStringArray& ids, std::int32_t flags) = 0;
  // Fills `ids` with the ids of the children of type `childType` of the given parent.
  virtual std::int32_t GetChildObjectIds(const char* parentType, const char* parentId, const char* childType,
                                         CStringArray& ids) = 0;
  // 0 when the type's parameter is not available; the module does not read `value`.
  virtual std::int32_t IsTypeParamAvailable(const char* type, const char* name, std::uint64_t* value) = 0;

 protected:
  ~IVornHost() = default;
};

}  // namespace vorn
