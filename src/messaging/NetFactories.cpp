/*
 * Creates each messaging object with new and wraps it in its counted handle. The false argument
 * makes the handle adopt the creation reference, so the count stays at one. Async senders are
 * handled differently: they go into a handle whose deleter calls Release on the sender instead of
 * deleting it. Both constructing overloads funnel through the overload that takes an existing
 * AsyncSender.
 */
#include "messaging/NetFactories.h"

#include "messaging/AsyncSender.h"
#include "messaging/Event.h"
#include "messaging/Msg.h"
#include "messaging/React.h"
#include "messaging/Slave.h"

namespace {

// The shared pointer's deleter: the sender ends itself.
void ReleaseAsyncSender(IAsyncSender* sender) {
  // A shared pointer built from a null sender still runs its deleter, so this check keeps Release
  // from being called through null.
  if (sender != nullptr) sender->Release();
}

}  // namespace

// Each handle adopts the creation reference instead of adding one.
NetObjectPtr NewNetObject() {
  return NetObjectPtr(new CNetObject, false);
}

MsgPtr NewMsg(const std::string& type, const std::string& id, const std::string& action) {
  return MsgPtr(new Msg(type, id, action), false);
}

MsgPtr NewMsg(const std::string& type, const std::string& id, const std::string& action,
              const char* paramsText) {
  return MsgPtr(new Msg(type, id, action, paramsText), false);
}

EventPtr NewEvent(const std::string& type, const std::string& id, const std::string& action) {
  return EventPtr(new Event(type, id, action), false);
}

EventPtr NewEvent(const std::string& type, const std::string& id, const std::string& action,
                  const char* paramsText) {
  return EventPtr(new Event(type, id, action, paramsText), false);
}

ReactPtr NewReact(const std::string& type, const std::string& id, const std::string& action) {
  return ReactPtr(new React(type, id, action), false);
}

ReactPtr NewReact(const std::string& type, const std::string& id, const std::string& action,
                  const char* paramsText) {
  return ReactPtr(new React(type, id, action, paramsText), false);
}

SlavePtr NewSlave(const std::string& name, Receiver* owner, int closeOnLost) {
  return SlavePtr(new Slave(name, owner, closeOnLost), false);
}

SenderPtr NewSender() {
  return SenderPtr(new Sender, false);
}

ReceiverPtr NewReceiver() {
  return ReceiverPtr(new Receiver, false);
}

AsyncSenderPtr NewAsyncSender(Sender* target, int unused) {
  return NewAsyncSender(new AsyncSender(target, unused));
}

AsyncSenderPtr NewAsyncSender(Sender* target, CNetObject* first) {
  return NewAsyncSender(new AsyncSender(target, first));
}

// Takes over one reference of the given sender; the upcast to IAsyncSender matches the parameter
// type of the deleter.
AsyncSenderPtr NewAsyncSender(AsyncSender* sender) {
  return AsyncSenderPtr(static_cast<IAsyncSender*>(sender), &ReleaseAsyncSender);
}
