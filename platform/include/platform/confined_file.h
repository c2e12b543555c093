#pragma once
// Writes one file somewhere below a root folder, for content a peer sends. Folders are created and entered
// one level at a time without following symbolic links, so nothing is ever written outside the root; the
// content goes to a temporary file beside the target, which takes the target's name only when Commit
// succeeds. A writer destroyed before Commit removes its temporary file.
#include <cstddef>
#include <string>
#include <vector>

#include <platform/disk_file.h>

namespace platform {

class ConfinedFileWriter {
 public:
  ConfinedFileWriter() = default;
  ~ConfinedFileWriter();
  ConfinedFileWriter(const ConfinedFileWriter&) = delete;
  ConfinedFileWriter& operator=(const ConfinedFileWriter&) = delete;

  // Whether `name` may be one level of a path: not empty, not "." or "..", no '/' and no zero character.
  static bool IsPlainName(const std::string& name);

  // Opens `root` and then each of `folders` below it, creating the missing ones. False with errno set:
  // EINVAL for a name that is not plain, ELOOP or ENOTDIR for a symbolic link or a file in the way.
  bool OpenFolder(const std::string& root, const std::vector<std::string>& folders);
  // Creates the temporary file for `name` in the folder opened last. False with errno set.
  bool Create(const std::string& name);
  bool Write(const void* data, std::size_t size);
  // Sets the last-access and last-write times (creation times cannot be set here).
  bool SetTimes(const FileTimes& times);
  // Gives the written file its name (replacing a file of that name). False with errno set; the
  // temporary file is then removed.
  bool Commit();

 private:
  void CloseFolder();
  void Discard();

  int folder_ = -1;
  int file_ = -1;
  std::string name_;
  std::string temporaryName_;
};

}  // namespace platform
