#pragma once
// ServerTransportMMF: the shared-memory server transport: one ListeningMMF per transport id it listens on.
// The per-slave mappings get the sizes given here (20480 each for the slave's TransportMMF).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/ListeningMMF.h"
#include "messaging/MMFChannel.h"
#include "messaging/ServerTransport.h"

class ServerTransportMMF : public ServerTransport {
 public:
  ServerTransportMMF(std::uint32_t inSize, std::uint32_t outSize, const mmf::Timeouts& timeouts = {});
  ~ServerTransportMMF() override;

  // 1 when the mailbox of `transportId` listens; 0 (logged, nothing kept) when its objects cannot be made, so
  // that a later call tries again; the last error then tells why (ERROR_TIMEOUT: the named objects' lock was
  // held past its bound).
  int Listen(const std::string& transportId) override;
  int IsConnected(const std::string& transportId, const std::string& slaveId) override;
  int GetSlaves(SlaveList& slaves) override;
  int GetSlaves(const std::string& transportId, SlaveList& slaves) override;
  Sender* FindSender(const std::string& slaveId) override;
  // Holds a reference to the connection for the whole send.
  int Send(CNetObject* object, const std::string& transportId, const std::string& slaveId) override;
  std::string GetTypeName() const override { return "MMF"; }

 private:
  ListeningMMF* Find(const std::string& transportId);

  const std::uint32_t inSize_;
  const std::uint32_t outSize_;
  const mmf::Timeouts timeouts_;
  // Serialises Listen. A mailbox is made under this lock only, never under mailboxLock_, which deliveries
  // take (a receiver that answers from its delivery finds its mailbox): a mailbox's own locks thus never
  // come after mailboxLock_.
  std::mutex listenLock_;
  std::mutex mailboxLock_;
  std::map<std::string, std::unique_ptr<ListeningMMF>> mailboxes_;
};
