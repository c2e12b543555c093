#include "messaging/React.h"

namespace {

platform::RuntimeObject* CreateReact() {
  return new React();
}

}  // namespace

constinit const platform::RuntimeClass React::kClass{"React", 1, false, &Msg::kClass, &CreateReact};
