/*
 * Records, for each of the two hives, whether its file exists and, if so, its permission bits and
 * bytes; the destructor removes a hive that was absent and rewrites one that existed.
 */
#include "registry_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/registry.h>

#include "file_text.h"

namespace relio::test {

RegistrySnapshot::RegistrySnapshot() {
  for (platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
    Hive hive;
    hive.path = platform::RegistryHivePath(root);
    struct stat status {};
    hive.present = ::stat(hive.path.c_str(), &status) == 0;
    if (hive.present) {
      // Only the permission bits are kept, which is what fchmod later takes.
      hive.mode = status.st_mode & 07777;
      hive.text = ReadFile(hive.path);
    }
    hives_.push_back(hive);
  }
}

RegistrySnapshot::~RegistrySnapshot() {
  for (const Hive& hive : hives_) {
    if (!hive.present) {
      ::unlink(hive.path.c_str());
      continue;
    }
    // As the registry writes: a whole new file renamed into place, so a reader never sees half of it.
    std::string temporary = hive.path + ".XXXXXX";
    // mkostemp creates the file readable and writable by its owner only, so fchmod restores the
    // hive's mode before the bytes are written.
    const int file = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (file < 0) {
      ADD_FAILURE() << "cannot put back " << hive.path;
      continue;
    }
    ::fchmod(file, hive.mode);
    ::close(file);
    WriteFile(temporary, hive.text);
    if (::rename(temporary.c_str(), hive.path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      ADD_FAILURE() << "cannot put back " << hive.path;
    }
  }
}

}  // namespace relio::test
