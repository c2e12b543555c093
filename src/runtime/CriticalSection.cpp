#include "runtime/CriticalSection.h"

namespace qivmisc {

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
