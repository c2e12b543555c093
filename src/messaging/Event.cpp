#include "messaging/Event.h"

namespace {

platform::RuntimeObject* CreateEvent() {
  return new Event;  // every member has its initialiser; "new Event()" would zero the whole object first
}

}  // namespace

constinit const platform::RuntimeClass Event::kClass{"Event", 1, false, &Msg::kClass, &CreateEvent};
