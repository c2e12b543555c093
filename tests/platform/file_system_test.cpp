// The folder part of a path, as the registry hives and the log files use it.
#include <gtest/gtest.h>

#include <platform/file_system.h>

#include <string>

namespace {

TEST(FileSystem, FolderOfPath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  for (const Case& c :
       {Case{"/etc/vantorel/hklm.reg", "/etc/vantorel"}, Case{"/hklm.reg", "/"}, Case{"hklm.reg", "."},
        Case{"logs/a.log", "logs"}, Case{"", "."}, Case{"/var/log/", "/var/log"}}) {
    EXPECT_EQ(platform::FolderOfPath(c.path), c.folder) << c.path;
  }
}

}  // namespace
