#include "runtime/CriticalSection.h"

namespace qivmisc {
namespace {

// Tells the processor that this is a wait loop, so it lets a sibling hardware thread run meanwhile.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

// Waits a little longer after each failed attempt, so that spinning threads leave the lock to its holder
// rather than keep claiming it.
bool CriticalSection::TrySpinning() {
  std::uint32_t pauses = 1;
  for (std::uint32_t attempt = 0; attempt < spinCount_; attempt += pauses) {
    if (section_.try_lock()) return true;
    for (std::uint32_t i = 0; i < pauses; ++i) SpinPause();
    if (pauses < 64) pauses *= 2;
  }
  return false;
}

std::uint32_t CriticalSection::Lock() {
  EnterSection();
  return 0;
}

bool CriticalSection::Unlock() {
  LeaveSection();
  return true;
}

void CriticalSection::Enter() {
  EnterSection();
}

void CriticalSection::Leave() {
  LeaveSection();
}

}  // namespace qivmisc
