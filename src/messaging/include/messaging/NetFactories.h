#pragma once
// Factory functions: each builds a new object and returns it in a counted handle that holds the creation
// reference (count 1). An allocation failure throws std::bad_alloc. The asynchronous sender comes in a
// shared pointer whose deleter calls its Release, which stops it and lets its thread delete it.
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "messaging/AudioFrame.h"
#include "messaging/CountedHandles.h"
#include "messaging/IAsyncSender.h"
#include "messaging/VideoFrame.h"

class AsyncSender;

using AsyncSenderPtr = boost::shared_ptr<IAsyncSender>;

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
// A frame built with the arguments of its constructor.
template <typename... Arguments>
VideoFramePtr NewVideoFrame(Arguments&&... arguments) {
  return VideoFramePtr(new VideoFrame(std::forward<Arguments>(arguments)...), false);
}
template <typename... Arguments>
AudioFramePtr NewAudioFrame(Arguments&&... arguments) {
  return AudioFramePtr(new AudioFrame(std::forward<Arguments>(arguments)...), false);
}
// A Slave (see Slave's constructor); its holder closes it before the last handle goes.
SlavePtr NewSlave(const std::string& name, Receiver* owner, int closeOnLost);
SenderPtr NewSender();
ReceiverPtr NewReceiver();

// An asynchronous sender in front of `target` (the constructors' second argument as they take it) ...
AsyncSenderPtr NewAsyncSender(Sender* target, int unused);
AsyncSenderPtr NewAsyncSender(Sender* target, CNetObject* first);
// ... or an existing one, whose Release the handle's last owner calls.
AsyncSenderPtr NewAsyncSender(AsyncSender* sender);
