/*
 * Writes net objects to an archive and reads them back. A read refuses a required class outside
 * CNetObject's hierarchy and registers the net classes first.
 */
#include "messaging/ObjectStream.h"

#include <stdexcept>

#include "messaging/NetClasses.h"

void WriteObject(platform::Archive& archive, CNetObject* object) {
  archive.WriteObject(object);
}

CNetObject* ReadObject(platform::Archive& archive, const platform::RuntimeClass& required) {
  if (!required.IsDerivedFrom(CNetObject::kClass)) {
    throw std::invalid_argument("required class is not a net object class");
  }
  RegisterNetClasses();
  // Every registered class derived from CNetObject's descriptor is a CNetObject.
  return static_cast<CNetObject*>(archive.ReadObject(required));
}
