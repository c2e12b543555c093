#pragma once
// ServerTransportSocket: the TCP server transport. One listening port per transport id (the same port a
// slave's TCP transport computes for that id), one Reader per accepted connection, connections kept by slave
// id once registered.
//
// The endpoint map takes no lock: Listen must not run concurrently with the other operations.
#include <cstdint>
#include <map>
#include <string>

#include "messaging/CountedHandles.h"
#include "messaging/ServerTransport.h"

class ListeningSocket;

class ServerTransportSocket : public ServerTransport {
 public:
  // The endpoint that Disconnect by slave id alone leaves alone.
  static constexpr std::uint32_t kKeptEndpoint = 1111;

  ServerTransportSocket();
  // Closes every endpoint and every connection.
  ~ServerTransportSocket() override;

  int Listen(const std::string& transportId) override;
  int IsConnected(const std::string& transportId, const std::string& slaveId) override;
  int Disconnect(const std::string& slaveId, EndpointList& endpoints) override;
  int Disconnect(const std::string& transportId, const std::string& slaveId) override;
  int GetSlaves(SlaveList& slaves) override;
  int GetSlaves(const std::string& transportId, SlaveList& slaves) override;
  Sender* FindSender(const std::string& slaveId) override;
  virtual Sender* FindSender(const std::string& slaveId, std::uint32_t endpoint);
  int Send(CNetObject* object, const std::string& transportId, const std::string& slaveId) override;
  std::string GetTypeName() const override { return "SOCKET"; }

  int GetBasePort() const { return basePort_; }
  // The port the endpoint listens on (0 when it could not be opened), or -1 when there is no such endpoint.
  int GetEndpointPort(const std::string& transportId) const;

 private:
  ListeningSocket* Find(const std::string& transportId) const;

  const int basePort_;
  std::map<std::uint32_t, boost::intrusive_ptr<ListeningSocket>> endpoints_;  // Receiver references
};
