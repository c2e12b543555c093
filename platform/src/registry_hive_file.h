#pragma once
// One hive's file on disk: reading without a lock, and updates made atomic by a lock file, a temporary file
// and a rename. A hive file that is a symbolic link stays one: updates replace the file it leads to. A file
// that exists but cannot be read or parsed is reported on the debugger output, reads as empty and refuses
// every update, so that nothing it held is lost.
#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>

#include "registry_hive.h"

namespace platform::detail {

class RegistryHiveFile {
 public:
  // `mode` is given to a newly created hive file and its folder gets `folderMode`.
  RegistryHiveFile(std::string path, mode_t mode, mode_t folderMode);

  const std::string& Path() const { return path_; }

  // The hive's content; an absent file is an empty hive, an unusable one nothing.
  std::optional<RegistryHive> Load() const;

  // Whether this process may rewrite the file (the file and its folder, or the folder it would be created
  // in; for a link, those of the file it leads to).
  bool IsWritable() const;

  // Loads the hive under the lock, lets `change` modify it and, when it returns true, writes it back.
  // Returns a Windows status value.
  long Update(const std::function<bool(RegistryHive&)>& change) const;

 private:
  // Replaces `target` (the hive file, or the file its link leads to) with `text` by a rename.
  bool WriteReplacement(const std::string& target, const std::string& text) const;

  std::string path_;
  mode_t mode_;
  mode_t folderMode_;
};

}  // namespace platform::detail
