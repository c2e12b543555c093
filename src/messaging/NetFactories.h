#pragma once
// Factory functions: each builds a new object and returns it in a counted handle that holds the creation
// reference (count 1). An allocation failure throws std::bad_alloc.
#include <string>

#include "messaging/CountedHandles.h"

NetObjectPtr NewNetObject();
MsgPtr NewMsg(const std::string& type, const std::string& id, const std::string& action);
MsgPtr NewMsg(const std::string& type, const std::string& id, const std::string& action,
              const char* paramsText);
EventPtr NewEvent(const std::string& type, const std::string& id, const std::string& action);
EventPtr NewEvent(const std::string& type, const std::string& id, const std::string& action,
                  const char* paramsText);
ReactPtr NewReact(const std::string& type, const std::string& id, const std::string& action);
ReactPtr NewReact(const std::string& type, const std::string& id, const std::string& action,
                  const char* paramsText);
SenderPtr NewSender();
ReceiverPtr NewReceiver();
