#pragma once
// What every device object of the runner has: the SDK logger it traces to, the sender its events go
// through and the platform's object id; plus the trace line of constructors and destructors.
#include <dravo/dravo.h>

#include <string>

#include "IMsgSender.h"

namespace Relio {

class DeviceObject {
 public:
  DeviceObject(const DeviceObject&) = delete;
  DeviceObject& operator=(const DeviceObject&) = delete;
  virtual ~DeviceObject() = default;

  virtual Dravo::ILogger* GetLogger() { return m_pLogger; }
  const std::string& GetId() const { return m_sId; }

 protected:
  DeviceObject(Dravo::ILogger* logger, IMsgSender* sender, std::string id);

  // Writes "[id] " followed by `text` at level 0 when the logger wants level 0; `function` is the
  // qualified name of the caller. A failure while building the text writes the three replacement lines.
  void Trace(unsigned line, const char* function, const std::string& text = "") const;
  // Sends an Event of `type` with this object's id and `action`, with one parameter when a name is given.
  void SendEvent(const char* type, const char* action, const char* name = nullptr,
                 const std::string& value = "") const;

  Dravo::ILogger* m_pLogger;
  IMsgSender* m_pSender;
  const std::string m_sId;
};

}  // namespace Relio
