#pragma once
// MsgFile: one file with its three file times and a message of its own ("visited_slaves" lists every
// computer it passed), carried from one process to another. Reading one recreates the file.
//
// Files are named relative to one configured folder on both sides ('\'-separated on the wire). A received
// file is written only below that folder: the name must start with '\' and every level must be a plain
// name (no "..", ".", empty levels, ':' or '/'), folders are entered without following symbolic links, and
// the content goes to a temporary file that takes the final name only once complete. While no folder is
// configured nothing is written. A name longer than kMaxNameLength characters or deeper than kMaxNameDepth
// levels is refused. The body is always read to its end, so the stream stays in step, whatever becomes of
// the file: content beyond the archive's block limit, or for a refused name, is read and dropped. Local
// failures are logged and leave the file message invalid; none raises. The writer sends no content a
// reader would drop (a name it refuses, a file outside the folder, a size over the block limit): it sends
// the size 0 instead. Whether a file is inside the folder is decided on its path with every symbolic link
// resolved, as the file is opened for sending: a link in the folder that leads out of it sends nothing.
// Only regular files are sent, opened without waiting (a pipe fails as a missing file does). The flag after
// the content says whether it is whole: a file that gave fewer bytes than its size is sent padded with the
// flag 0, and a reader keeps none of such content.
#include <cstdint>
#include <string>

#include <platform/disk_file.h>

#include "messaging/Msg.h"
#include "messaging/NetObject.h"

class MsgFile : public CNetObject {
 public:
  static const platform::RuntimeClass kClass;  // "MsgFile", versionable schema 2
  static constexpr std::uint32_t kBlockSize = 30720;
  static constexpr std::size_t kMaxComputerName = 100;
  // A received name longer than this, or with more levels, is refused (and never sent).
  static constexpr std::size_t kMaxNameLength = 260;
  static constexpr std::size_t kMaxNameDepth = 64;

  // The folder received files are written below and sent files are named relative to; none at start.
  static void SetFileFolder(const std::string& folder);
  static std::string GetFileFolder();
  // The computer name that "visited_slaves" records; empty restores the system's.
  static void SetComputerName(const std::string& name);

  // A file message of the file at `path` (absolute, or relative to the file folder). The object stream
  // builds one of the empty path, which never sends content.
  explicit MsgFile(const std::string& path = "");
  MsgFile(const MsgFile&) = delete;
  MsgFile& operator=(const MsgFile&) = delete;

  const platform::RuntimeClass& GetRuntimeClass() const override { return kClass; }
  void Serialize(platform::Archive& archive, std::uint32_t schema) override;

  // Adds this computer (upper case) to "visited_slaves" unless it is there already.
  void AddVisitedSlave();
  // 1 when `computerName`, in upper case, is one of the comma-separated items of "visited_slaves".
  int IsVisitedSlave(const std::string& computerName) const;
  // Creates every missing folder of `path`; 1 when it is a folder at the end.
  static int CreateDirectoryPath(const std::string& path);

  Msg& GetMessage() { return message_; }
  const Msg& GetMessage() const { return message_; }
  int IsValid() const { return valid_; }
  const std::string& GetRelativeName() const { return relativeName_; }
  const std::string& GetFullPath() const { return fullPath_; }
  std::uint32_t GetSize() const { return size_; }
  // 100 ns units since 1601-01-01 UTC.
  std::uint64_t GetCreationTime() const { return times_.creation; }
  std::uint64_t GetLastAccessTime() const { return times_.lastAccess; }
  std::uint64_t GetLastWriteTime() const { return times_.lastWrite; }

 private:
  void Store(platform::Archive& archive);
  void Load(platform::Archive& archive, std::uint32_t schema);
  // Takes the three file times of `file`; false (nothing changed) when they cannot be read.
  bool TakeTimes(const platform::DiskFile& file);

  std::int32_t valid_ = 0;
  std::string relativeName_;
  std::string fullPath_;
  platform::FileTimes times_;
  std::uint32_t size_ = 0;
  Msg message_;
};
