/*
 * Re-entrant locking: when ownership_.Reenter() succeeds, the thread does not lock section_ again.
 * Otherwise it locks section_ and records ownership, and leaving goes through ownership_.
 */
#include "runtime/CriticalSection.h"

namespace qivmisc {

void CriticalSection::EnterSection() {
  if (ownership_.Reenter()) return;
  section_.lock();
  ownership_.Take();
}

bool CriticalSection::LeaveSection() {
  return ownership_.Unlock(section_);
}

std::uint32_t CriticalSection::Lock() {
  EnterSection();
  return 0;
}

bool CriticalSection::Unlock() {
  return LeaveSection();
}

void CriticalSection::Enter() {
  EnterSection();
}

void CriticalSection::Leave() {
  LeaveSection();
}

}  // namespace qivmisc
