/*
 * Keeps the logger, sender and id that every board object has, and offers tracing to the logger
 * and events through the sender; each does nothing when its pointer is null.
 */
#include "DeviceObject.h"

#include <exception>
#include <utility>

#include "messaging/Event.h"
#include "messaging/NetFactories.h"

namespace Relio {

namespace {
constexpr const char* kTraceFile = "Sdk";
}

DeviceObject::DeviceObject(Dravo::ILogger* logger, IMsgSender* sender, std::string id)
    : m_pLogger(logger), m_pSender(sender), m_sId(std::move(id)) {}

void DeviceObject::Trace(unsigned line, const char* function, const std::string& text) const {
  // A level above 0 means level 0 is not wanted, so the text is never built.
  if (m_pLogger == nullptr || m_pLogger->GetLevel() > 0) return;
  // Building the string can throw, for instance when memory runs out; the fixed lines then take
  // its place.
  try {
    const std::string message = "[" + m_sId + "] " + text;
    m_pLogger->Log(0, kTraceFile, line, function, message.c_str());
  } catch (const std::exception& error) {
    m_pLogger->Log(0, kTraceFile, line, function, "Formatting message error");
    m_pLogger->Log(0, kTraceFile, line, function, error.what());
    m_pLogger->Log(0, kTraceFile, line, function, "\"[\" + m_sId + \"] \" + text");
  }
}

void DeviceObject::SendEvent(const char* type, const char* action, const char* name,
                             const std::string& value) const {
  if (m_pSender == nullptr) return;
  const EventPtr event = NewEvent(type, m_sId, action);
  // With no name, the event goes without parameters and `value` is not used.
  if (name != nullptr) event->SetParam(name, value);
  m_pSender->Send(event.get());
}

}  // namespace Relio
