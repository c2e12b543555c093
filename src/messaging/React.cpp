#include "messaging/React.h"

namespace {

platform::RuntimeObject* CreateReact() {
  return new React;  // every member has its initialiser; "new React()" would zero the whole object first
}

}  // namespace

constinit const platform::RuntimeClass React::kClass{"React", 1, false, &Msg::kClass, &CreateReact};
