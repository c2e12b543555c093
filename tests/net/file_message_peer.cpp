// The sending end of the file message test, a process of its own: the folder that file messages are read
// from and written to is one per process, and the two ends need different ones.
//
//   file_message_peer <port> <folder> <path>...   connects to 127.0.0.1:<port> and sends, for each path, the
//                                                 file message the library builds from it followed by the
//                                                 Event "SLAVE|after<i>|RUNNING"; then closes by its own
//                                                 side, which flushes. Ends with its input: 0 when
//                                                 everything went out, 3 when the connect failed, 4 when a
//                                                 send failed.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "messaging/Event.h"
#include "messaging/MsgFile.h"
#include "messaging/NetSocket.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: file_message_peer <port> <folder> <path>...\n", stderr);
    return 2;
  }
  MsgFile::SetFileFolder(argv[2]);
  NetSocket channel;
  int result = channel.Connect("127.0.0.1", std::atoi(argv[1])) == 1 ? 0 : 3;
  for (int i = 3; i < argc && result == 0; ++i) {
    MsgFile file(argv[i]);
    Event after("SLAVE", "after" + std::to_string(i - 3), "RUNNING");
    if (channel.Send(&file) != 1 || channel.Send(&after) != 1) result = 4;
  }
  channel.Disconnect(NetTransport::kClosingOwnSide);
  // Ends with its input, so whoever drives it may still write to it.
  for (std::string line; std::getline(std::cin, line);) {
  }
  return result;
}
