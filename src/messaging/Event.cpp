#include "messaging/Event.h"

namespace {

platform::RuntimeObject* CreateEvent() {
  return new Event();
}

}  // namespace

constinit const platform::RuntimeClass Event::kClass{"Event", 1, false, &Msg::kClass, &CreateEvent};
