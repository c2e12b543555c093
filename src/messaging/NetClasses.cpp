#include "messaging/NetClasses.h"

#include <mutex>

#include <platform/runtime_class_registry.h>

#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/NetObject.h"
#include "messaging/React.h"

void RegisterNetClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = platform::RuntimeClassRegistry::Instance();
    for (const platform::RuntimeClass* cls :
         {&CNetObject::kClass, &Msg::kClass, &Event::kClass, &React::kClass}) {
      registry.Register(*cls);
    }
  });
}
