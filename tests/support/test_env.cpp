#include "test_env.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace relio::test {
namespace {

std::string g_scratch;
std::string g_objectPrefix;
pid_t g_owner = 0;

// Only the process that made the folder removes it: a forked child that ends with exit() leaves it to its
// parent, which may still be using it. The named objects of this process's namespace go too: objects the
// process logger holds until the very end (its file's mutex) are never closed, so nobody else would.
void RemoveScratch() {
  if (!g_scratch.empty() && ::getpid() == g_owner) {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
    for (std::filesystem::directory_iterator entry("/dev/shm", ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
      if (entry->path().filename().string().rfind(g_objectPrefix, 0) == 0) {
        std::error_code kept;
        std::filesystem::remove(entry->path(), kept);
      }
    }
  }
}

}  // namespace

const std::string& ScratchDir() {
  return g_scratch;
}

std::string MakeTempDir(const std::string& stem) {
  std::string pattern = g_scratch + "/" + stem + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  return pattern;
}

std::string TempPath(const std::string& name) {
  static int counter = 0;
  return g_scratch + "/" + std::to_string(++counter) + "-" + name;
}

void InitIsolatedEnvironment() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/relio-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  g_scratch = pattern;
  g_owner = ::getpid();
  std::atexit(RemoveScratch);

  const std::string registry = g_scratch + "/registry";
  std::filesystem::create_directories(registry);
  std::filesystem::create_directories(g_scratch + "/config");
  std::filesystem::create_directories(g_scratch + "/state");
  ::setenv("VANTOREL_REGISTRY_DIR", registry.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_scratch + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (g_scratch + "/state").c_str(), 1);
  g_objectPrefix = "relio-test-" + std::to_string(::getpid()) + ".";
  ::setenv("VANTOREL_OBJECT_PREFIX", g_objectPrefix.c_str(), 1);
}

}  // namespace relio::test
