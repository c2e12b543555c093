#pragma once
// Net objects on an object archive: what the channels call to write and read one object.
#include <platform/archive.h>

#include "messaging/NetObject.h"

// Writes the object (class header and body), a reference to it when this archive wrote it already, or a
// null tag.
void WriteObject(platform::Archive& archive, CNetObject* object);
// Reads one object of class `required` (CNetObject or a class derived from it); null for a null tag. The
// caller owns one reference. Content the process cannot build raises platform::ArchiveError.
CNetObject* ReadObject(platform::Archive& archive,
                       const platform::RuntimeClass& required = CNetObject::kClass);
