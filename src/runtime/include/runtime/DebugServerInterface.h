#pragma once
// The logger's debug server as the logger sees it: a server end that remote viewers (slaves) register with,
// and to which the logger publishes its lines. The server is built in the messaging library; the logger
// reaches it only through this interface and the factory that messaging installs.
#include <memory>
#include <string>

class CNetObject;

namespace QivLog {

class CDebug;

class IDebugServer {
 public:
  virtual ~IDebugServer() = default;

  // Stops what runs, then listens on the port atoi(portText) + 3000.
  virtual void Start(const std::string& portText) = 0;
  // Drops every slave's sender, then every transport. Returns once no transport delivers any more.
  virtual void Stop() = 0;
  // An object one of the server's transports handed to the logger (slave registrations).
  virtual void OnReceive(CNetObject* object) = 0;
  // Whether any slave is registered; no line is built otherwise.
  virtual bool HasSlaves() const = 0;
  // Queues a finished log line for every registered slave whose queue has room.
  virtual void Publish(const std::string& line) = 0;
};

// Makes the debug server of a logger. Null: none (starting the debug server does nothing).
using DebugServerFactory = std::unique_ptr<IDebugServer> (*)(CDebug& logger);

void SetDebugServerFactory(DebugServerFactory factory);
DebugServerFactory GetDebugServerFactory();

}  // namespace QivLog
