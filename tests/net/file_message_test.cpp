// File messages over a live channel between two processes: whatever the reader decides about the file, it
// reads exactly the message's bytes, so the objects after it arrive intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "messaging/Event.h"
#include "messaging/MsgFile.h"
#include "messaging/NetSocket.h"
#include "net_support.h"
#include "peer_process.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace nettest;

struct Received {
  std::string kind;  // "file" or the message's text
  int valid = -1;
  std::string relativeName;
};

// The folder file messages are read into and written from, for the case.
class FileFolder {
 public:
  explicit FileFolder(const std::string& folder) { MsgFile::SetFileFolder(folder); }
  ~FileFolder() { MsgFile::SetFileFolder(""); }
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
};

using FileMessageChannel = NetTest;

TEST_F(FileMessageChannel, ObjectsAfterFileMessagesTheLibraryWritesArriveIntact) {
  const std::string root = relio::test::MakeTempDir("filechannel");
  const std::string sending = root + "/sending";
  const std::string receiving = root + "/receiving";
  fs::create_directories(sending + "/rel");
  fs::create_directories(receiving);
  std::ofstream(root + "/outside.txt") << "outside the folder";
  std::ofstream(sending + "/rel/r.txt") << "below the folder";
  // A file outside the folder, the same file by its path relative to the folder with and without its
  // leading '/', and one by its full path.
  const std::vector<std::string> paths = {root + "/outside.txt", "rel/r.txt", "/rel/r.txt",
                                          sending + "/rel/r.txt"};

  relio::test::LogCapture log;
  LoopbackListener listener;
  std::vector<std::string> arguments = {FILE_MESSAGE_PEER_PATH, std::to_string(listener.port()), sending};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  PeerProcess sender(arguments);

  const FileFolder folder(receiving);
  std::mutex mutex;
  std::vector<Received> received;
  RecordingReceiver receiver;
  receiver.onReceive = [&](CNetObject* object) {
    Received entry;
    if (const auto* file = dynamic_cast<MsgFile*>(object)) {
      entry.kind = "file";
      entry.valid = file->IsValid();
      entry.relativeName = file->GetRelativeName();
    } else if (const Msg* msg = AsMsg(object)) {
      entry.kind = msg->ToString();
    }
    std::lock_guard<std::mutex> guard(mutex);
    received.push_back(entry);
  };
  NetSocket server;
  server.SetReceiver(&receiver);
  ASSERT_EQ(server.Open(listener.Accept()), 1);
  ReadLoop reading(server);
  ASSERT_TRUE(receiver.WaitForLoss());  // the sender's close ends the stream, after everything it sent
  reading.Join();
  EXPECT_EQ(sender.Finish(), 0);

  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(received.size(), 2 * paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(received[2 * i].kind, "file");
    EXPECT_EQ(received[2 * i].valid, i == 0 ? 0 : 1);
    EXPECT_EQ(received[2 * i].relativeName, i == 0 ? "" : "\\rel\\r.txt");
    EXPECT_EQ(received[2 * i + 1].kind, "SLAVE|after" + std::to_string(i) + "|RUNNING|");
  }
  EXPECT_EQ(log.Count("NetTransport::OnError type=11002"), 1);  // only the end of the stream
  EXPECT_EQ(log.Count("NetTransport::OnError"), 1);
  std::ifstream written(receiving + "/rel/r.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "below the folder");
}

}  // namespace
