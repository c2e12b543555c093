#include "messaging/NetClasses.h"

#include <platform/runtime_class_registry.h>

#include "messaging/AudioFrame.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/MsgFile.h"
#include "messaging/NetObject.h"
#include "messaging/React.h"
#include "messaging/VideoFrame.h"
#include "messaging/VideoFrameEx.h"

void RegisterNetClasses() {
  // Called for every object read: after the first call this is one check of the initialised static.
  static const bool registered = [] {
    auto& registry = platform::RuntimeClassRegistry::Instance();
    for (const platform::RuntimeClass* cls :
         {&CNetObject::kClass, &Msg::kClass, &Event::kClass, &React::kClass, &MsgFile::kClass,
          &VideoFrame::kClass, &VideoFrameEx::kClass, &AudioFrame::kClass}) {
      registry.Register(*cls);
    }
    return true;
  }();
  static_cast<void>(registered);
}
