#include <platform/node_memory.h>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "fork_handlers.h"

namespace platform {
namespace {

constexpr int kPreferredPolicy = 1;  // MPOL_PREFERRED

// Blocks handed out, by address: a release gives only the address, the mapping needs its length.
struct Blocks {
  std::mutex lock;
  std::unordered_map<void*, std::size_t> sizes;
};

// Used until the process ends. Its lock is held across every fork, so that a child forked while another
// thread allocates or frees a block finds it free.
Blocks& AllBlocks() {
  return detail::TableHeldAcrossForks<Blocks, &Blocks::lock>();
}

// Made when the library is loaded, before any thread can fork.
[[maybe_unused]] const bool g_blocksReady = (AllBlocks(), true);

}  // namespace

void* AllocateNodeMemory(std::size_t size, unsigned node) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - page) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::size_t length = (size + page - 1) / page * page;
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Placement is a preference: a kernel without NUMA support refuses it and the pages come from anywhere.
  if (node < 64) {
    const unsigned long nodeMask = 1ul << node;
    const int saved = errno;
    ::syscall(SYS_mbind, block, length, kPreferredPolicy, &nodeMask, 64ul, 0u);
    errno = saved;
  }
  Blocks& blocks = AllBlocks();
  std::lock_guard<std::mutex> guard(blocks.lock);
  blocks.sizes.emplace(block, length);
  return block;
}

bool FreeNodeMemory(void* address) {
  std::size_t length = 0;
  {
    Blocks& blocks = AllBlocks();
    std::lock_guard<std::mutex> guard(blocks.lock);
    const auto found = blocks.sizes.find(address);
    if (found == blocks.sizes.end()) {
      errno = EINVAL;
      return false;
    }
    length = found->second;
    blocks.sizes.erase(found);
  }
  return ::munmap(address, length) == 0;
}

}  // namespace platform
