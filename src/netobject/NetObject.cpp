/*
 * Base behaviour of every net object: an atomic reference count whose last Release deletes the
 * object, a body that serialises nothing, and the factory the runtime class uses to build a bare
 * object.
 */
#include "messaging/NetObject.h"

namespace {

platform::RuntimeObject* CreateNetObject() {
  return new CNetObject;  // every member has its initialiser; "()" would zero the object first
}

}  // namespace

constinit const platform::RuntimeClass CNetObject::kClass{"CNetObject", 1, false, nullptr, &CreateNetObject};

void CNetObject::Serialize(platform::Archive&, std::uint32_t) {}

void CNetObject::AddRef() {
  count_.fetch_add(1, std::memory_order_relaxed);
}

int CNetObject::Release() {
  // fetch_sub returns the value before lowering it, so only the holder that found 1 deletes;
  // acq_rel lets that deletion see every other holder's writes.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
    return 1;
  }
  return 0;
}

void CNetObject::SetSource(ObjectSource* source) {
  source_ = source;
  // A null source clears the kept id as well, so GetSourceId then answers "".
  sourceId_ = source != nullptr ? source->GetTransportId() : std::string();
}
