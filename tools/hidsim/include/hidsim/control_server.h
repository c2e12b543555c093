#pragma once
// Serves a line protocol on a Unix stream socket: each line received is handed to the handler and its reply
// written back. One client at a time; the server thread ends when the object is destroyed. The socket file
// goes when the server is destroyed or, for one still serving then, when the process that bound it exits;
// either way only while the path still names that socket, not one another server bound there since.
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace hidsim {

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  // Binds `path` and starts serving; nullptr with `error` set when that fails. A socket file there that no
  // server answers on is stale and replaced; one a live server answers on is in use and left to it, as is
  // any other kind of file. Servers starting on the same path at once take turns (a lock file beside it).
  static std::unique_ptr<ControlServer> Start(const std::string& path, Handler handler, std::string& error);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

 private:
  ControlServer(std::string path, Handler handler, int listen_fd, int wake_read, int wake_write);
  void Run();
  void Serve(int client);
  // Waits until `fd` is readable; false when the server is stopping.
  bool WaitReadable(int fd);

  const std::string path_;
  const Handler handler_;
  const int listen_fd_;
  const int wake_read_;
  const int wake_write_;
  std::thread thread_;
};

}  // namespace hidsim
