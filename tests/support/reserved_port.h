#pragma once
// A TCP port held for a server that a test starts, in its own process or in a peer process. The system's
// servers listen on the port their registry setting names and refuse port 0, so a test must know the port
// before they listen. This object binds a socket to port 0 (the system picks the port), with address reuse
// and without listening, and keeps it while it lives: a server that listens with address reuse, as the
// system's do, takes the port over, while no other bind and no outgoing connection can take it meanwhile,
// not even between a server that stops and one that starts again on the same port.
namespace relio::test {

class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  // The port (0 when none could be bound: the test's listen then fails).
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace relio::test
