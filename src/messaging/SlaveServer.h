#pragma once
// SlaveServer: what a process that accepts slaves holds: an ordered list of server transports sharing one
// receiver. It takes no lock: its owner serialises AddTransport, SetReceiver, RemoveAll and FindSender.
#include <memory>
#include <string>
#include <vector>

#include "messaging/Receiver.h"
#include "messaging/Sender.h"
#include "messaging/ServerTransport.h"

class SlaveServer {
 public:
  SlaveServer() = default;
  SlaveServer(const SlaveServer&) = delete;
  SlaveServer& operator=(const SlaveServer&) = delete;
  // As RemoveAll.
  virtual ~SlaveServer();

  // Takes ownership of `transport`; the pointer stays valid while the server holds it.
  void AddTransport(ServerTransport* transport);
  // Attaches `receiver` to every transport in the list now (one added later has none until called again).
  void SetReceiver(Receiver* receiver);
  // The first connection of `slaveId`, transports asked in the order added, with one reference added (the
  // caller releases it); null when no transport knows the slave.
  Sender* FindSender(const std::string& slaveId);
  // Drops every transport; those no one else holds are destroyed with their endpoints and connections.
  void RemoveAll();

  const std::vector<std::shared_ptr<ServerTransport>>& GetTransports() const { return transports_; }

 private:
  std::vector<std::shared_ptr<ServerTransport>> transports_;
};
