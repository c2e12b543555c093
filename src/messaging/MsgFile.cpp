#include "messaging/MsgFile.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <platform/archive_error.h>
#include <platform/computer_name.h>
#include <platform/confined_file.h>
#include <platform/disk_file.h>
#include <platform/file_system.h>

#include "runtime/Debug.h"
#include "runtime/FileHelpers.h"

namespace {

platform::RuntimeObject* CreateMsgFile() {
  return new MsgFile;
}

struct Settings {
  std::mutex lock;
  std::string folder;
  std::string computerName;
};

Settings& GetSettings() {
  static Settings* settings = new Settings;  // used until the process ends
  return *settings;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string ThisComputer() {
  std::string name;
  {
    Settings& settings = GetSettings();
    std::lock_guard<std::mutex> guard(settings.lock);
    name = settings.computerName;
  }
  if (name.empty() && platform::GetComputerNameA(name, 255)) name = name.substr(0, name.find('.'));
  return UpperAscii(name.substr(0, MsgFile::kMaxComputerName));
}

// Splits a name "\a\b\c" into its levels; false when it does not start with '\', is longer than
// kMaxNameLength characters, has more than kMaxNameDepth levels, or a level is not a plain name (empty, ".",
// "..", or holding ':' or '/'). Reader and writer both apply it, so no message is sent that is refused.
bool SplitReceivedName(const std::string& name, std::vector<std::string>& levels) {
  levels.clear();
  if (name.empty() || name[0] != '\\' || name.size() > MsgFile::kMaxNameLength) return false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = name.find('\\', start);
    std::string level = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!platform::ConfinedFileWriter::IsPlainName(level) || level.find(':') != std::string::npos)
      return false;
    levels.push_back(std::move(level));
    if (levels.size() > MsgFile::kMaxNameDepth) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Whether the file opened lies below `folder` once every symbolic link is resolved, so that a link in the
// folder that leads out of it does not count as inside, nor does a file that lost its name.
bool IsOpenedBelow(const platform::DiskFile& file, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string resolvedFolder = platform::ResolvePath(folder);
  const std::string resolvedFile = file.ResolvedPath();
  if (resolvedFolder.empty() || resolvedFile.empty()) return false;
  const std::string prefix = resolvedFolder == "/" ? resolvedFolder : resolvedFolder + "/";
  return resolvedFile.size() > prefix.size() && resolvedFile.compare(0, prefix.size(), prefix) == 0;
}

std::string JoinLevels(const std::string& root, const std::vector<std::string>& levels, std::size_t count) {
  std::string path = root;
  for (std::size_t i = 0; i < count; ++i) path += "/" + levels[i];
  return path;
}

}  // namespace

constinit const platform::RuntimeClass MsgFile::kClass{"MsgFile", 2, true, &CNetObject::kClass,
                                                       &CreateMsgFile};

void MsgFile::SetFileFolder(const std::string& folder) {
  Settings& settings = GetSettings();
  std::lock_guard<std::mutex> guard(settings.lock);
  settings.folder = folder;
  while (settings.folder.size() > 1 && settings.folder.back() == '/') settings.folder.pop_back();
}

std::string MsgFile::GetFileFolder() {
  Settings& settings = GetSettings();
  std::lock_guard<std::mutex> guard(settings.lock);
  return settings.folder;
}

void MsgFile::SetComputerName(const std::string& name) {
  Settings& settings = GetSettings();
  std::lock_guard<std::mutex> guard(settings.lock);
  settings.computerName = name;
}

MsgFile::MsgFile(const std::string& path) {
  const std::string folder = GetFileFolder();
  platform::DiskFile file;
  fullPath_ = path;
  // Regular files only, opened without waiting: a pipe or a device fails here as a missing file does.
  bool opened = file.Open(fullPath_, platform::DiskFile::Mode::readRegular);
  if (!opened) {
    // A path relative to the folder, with or without its leading '/'; without a folder, the path as given.
    fullPath_ = folder.empty() || path.empty() || path[0] == '/' ? folder + path : folder + "/" + path;
    opened = file.Open(fullPath_, platform::DiskFile::Mode::readRegular);
  }
  // Relative name: the part of the file's path below the folder, '\'-separated as on the wire; empty for a
  // file elsewhere, which is then sent without content. A file opened counts as below the folder only when
  // it is there after its links are resolved too.
  if (!folder.empty() && fullPath_.size() > folder.size() + 1 &&
      fullPath_.compare(0, folder.size(), folder) == 0 && fullPath_[folder.size()] == '/' &&
      (!opened || IsOpenedBelow(file, folder))) {
    relativeName_ = fullPath_.substr(folder.size());
    std::replace(relativeName_.begin(), relativeName_.end(), '/', '\\');
  }
  if (opened && TakeTimes(file)) valid_ = 1;
}

bool MsgFile::TakeTimes(const platform::DiskFile& file) {
  platform::FileTimes times;
  if (!file.GetTimes(times)) return false;
  times_ = times;
  return true;
}

void MsgFile::AddVisitedSlave() {
  const std::string name = ThisComputer();
  const std::string* visited = message_.FindParam("visited_slaves");
  if (visited == nullptr || visited->empty()) {
    message_.SetParam("visited_slaves", name);
  } else if (IsVisitedSlave(name) == 0) {
    message_.SetParam("visited_slaves", *visited + "," + name);
  }
}

int MsgFile::IsVisitedSlave(const std::string& computerName) const {
  const std::string* visited = message_.FindParam("visited_slaves");
  if (visited == nullptr) return 0;
  const std::string name = UpperAscii(computerName);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = visited->find(',', start);
    if (visited->compare(start, end == std::string::npos ? std::string::npos : end - start, name) == 0)
      return 1;
    if (end == std::string::npos) return 0;
    start = end + 1;
  }
}

int MsgFile::CreateDirectoryPath(const std::string& path) {
  return MakeDirectoryPath(path);
}

void MsgFile::Serialize(platform::Archive& archive, std::uint32_t schema) {
  if (archive.IsStoring()) {
    Store(archive);
  } else {
    Load(archive, schema);
  }
}

void MsgFile::Store(platform::Archive& archive) {
  AddVisitedSlave();
  archive.WriteString(message_.ToString());
  size_ = 0;
  archive.WriteString(relativeName_);

  // This runs on the channel's sending thread: a file replaced by a pipe since the message was made must
  // fail at once, never wait in its open for a writer.
  platform::DiskFile file;
  const bool opened = file.Open(fullPath_, platform::DiskFile::Mode::readRegular);
  if (opened) {
    if (!TakeTimes(file)) {
      QIV_DEBUG_LOCATION("Failed to get file time (%s)", fullPath_.c_str());
      valid_ = 0;
    }
  } else {
    QIV_DEBUG_LOCATION("Failed to open file (%s)", fullPath_.c_str());
    valid_ = 0;
  }

  std::uint64_t length = 0;
  // Content goes only from a file that is below the folder as opened now, links resolved: the name alone
  // may lead elsewhere through a link, or have been replaced by one since the message was made.
  bool readable = opened && !fullPath_.empty() && IsOpenedBelow(file, GetFileFolder());
  if (readable) {
    try {
      length = file.GetLength();
    } catch (const platform::FileError&) {
      readable = false;
    }
  }
  // The size travels in 32 bits: a larger file cannot be sent. Nor is content sent that a reader would not
  // keep: a name it refuses, or more bytes than the archive's block limit.
  std::vector<std::string> levels;
  if (!readable || length > 0xFFFFFFFFu || !SplitReceivedName(relativeName_, levels) ||
      length > archive.limits().maxBlockBytes) {
    QIV_DEBUG_LOCATION("Incorrect source file %s", fullPath_.c_str());
    valid_ = 0;
    archive.WriteU32(0);
    return;
  }
  size_ = static_cast<std::uint32_t>(length);
  archive.WriteU32(size_);
  if (size_ == 0) {
    QIV_DEBUG_LOCATION("Zero length file %s", fullPath_.c_str());
    valid_ = 0;
    return;
  }
  // Each time as its low, then its high 32 bits.
  for (std::uint64_t time : {times_.creation, times_.lastAccess, times_.lastWrite}) archive.WriteU64(time);
  // Exactly size bytes, so that the stream stays in step: a file that shrank meanwhile is padded with zeros,
  // one that grew is cut at size. The closing flag tells the reader whether the content is whole (1) or
  // padded (0), in which case it keeps none of it.
  bool whole = true;
  std::vector<std::uint8_t> block(std::min<std::uint32_t>(size_, kBlockSize));
  for (std::uint32_t done = 0; done < size_;) {
    const std::uint32_t want = std::min<std::uint32_t>(kBlockSize, size_ - done);
    std::size_t got = 0;
    try {
      got = file.Read(block.data(), want);
    } catch (const platform::FileError&) {
      got = 0;
    }
    if (got < want) {
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.begin() + want, std::uint8_t{0});
      whole = false;
    }
    archive.Write(block.data(), want);
    done += want;
  }
  if (!whole) {
    QIV_DEBUG_LOCATION("File %s gave fewer than %lu bytes: sent as incomplete", fullPath_.c_str(),
                       static_cast<unsigned long>(size_));
    valid_ = 0;
  }
  archive.WriteU32(whole ? 1 : 0);
}

void MsgFile::Load(platform::Archive& archive, std::uint32_t schema) {
  if (schema < 1 || schema > 2) {
    throw platform::ArchiveError(platform::ArchiveError::badSchema,
                                 "MsgFile schema " + std::to_string(schema) + " is not supported");
  }
  if (schema > 1) {
    std::string text;
    archive.ReadString(text);
    message_.ParseText(text);
  }
  archive.ReadString(relativeName_);
  valid_ = 1;

  // Where the file may go: only below the configured folder, only by plain names.
  const std::string target =
      !relativeName_.empty() && relativeName_[0] == '*' ? relativeName_.substr(1) : relativeName_;
  const std::string folder = GetFileFolder();
  std::vector<std::string> levels;
  platform::ConfinedFileWriter writer;
  bool writing = false;
  if (!SplitReceivedName(target, levels)) {
    QIV_DEBUG_LOCATION("Bad file name %s\n", target.c_str());
    valid_ = 0;
  } else if (folder.empty()) {
    QIV_DEBUG_LOCATION("No folder for received files: %s not written", target.c_str());
    valid_ = 0;
  } else {
    fullPath_ = JoinLevels(folder, levels, levels.size());
    if (!writer.OpenFolder(folder, std::vector<std::string>(levels.begin(), levels.end() - 1))) {
      QIV_DEBUG_LOCATION("Failed to create directory %s\n",
                         JoinLevels(folder, levels, levels.size() - 1).c_str());
      valid_ = 0;
    } else {
      writing = true;
    }
  }

  size_ = archive.ReadU32();
  if (size_ == 0 || target.empty()) {
    QIV_DEBUG_LOCATION("Size %lu or name %s is incorrect", static_cast<unsigned long>(size_), target.c_str());
    valid_ = 0;
    // Nothing follows a size of 0; content for an empty name (refused above) is read and dropped.
    if (size_ == 0) return;
  }
  if (size_ > archive.limits().maxBlockBytes) {
    // The content is only copied through a block, so it is read and dropped like any refused file.
    QIV_DEBUG_LOCATION("File content of %lu bytes is over the limit of %llu bytes: %s skipped",
                       static_cast<unsigned long>(size_),
                       static_cast<unsigned long long>(archive.limits().maxBlockBytes), target.c_str());
    valid_ = 0;
    writing = false;
  }
  if (writing && !writer.Create(levels.back())) {
    QIV_DEBUG_LOCATION("Failed to create %s", fullPath_.c_str());
    valid_ = 0;
    writing = false;
  }
  for (std::uint64_t* time : {&times_.creation, &times_.lastAccess, &times_.lastWrite})
    *time = archive.ReadU64();
  std::vector<std::uint8_t> block(std::min<std::uint32_t>(size_, kBlockSize));
  for (std::uint32_t done = 0; done < size_;) {
    const std::uint32_t want = std::min<std::uint32_t>(kBlockSize, size_ - done);
    archive.Read(block.data(), want);
    if (writing && !writer.Write(block.data(), want)) {
      QIV_DEBUG_LOCATION("Failed to create %s", fullPath_.c_str());
      valid_ = 0;
      writing = false;  // the writer removes the partial file
    }
    done += want;
  }
  // The sender's flag: 0 when its file gave fewer bytes than it announced, the rest being padding. Such
  // content is not kept: the part file goes and nothing takes the final name. Otherwise the result here is
  // this side's own.
  if (archive.ReadI32() == 0) {
    QIV_DEBUG_LOCATION("Incomplete content of %s: not written", target.c_str());
    valid_ = 0;
    return;  // the writer removes the partial file
  }
  if (!writing) return;
  if (!writer.SetTimes(times_)) {
    QIV_DEBUG_LOCATION("Failed to set file time (%s)", fullPath_.c_str());
    valid_ = 0;
  }
  if (!writer.Commit()) {
    QIV_DEBUG_LOCATION("Failed to create %s", fullPath_.c_str());
    valid_ = 0;
  }
}
