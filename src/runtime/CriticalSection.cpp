#include "runtime/CriticalSection.h"

#include <cerrno>

namespace qivmisc {

void CriticalSection::EnterSection() {
  if (ownership_.Reenter()) return;
  section_.lock();
  ownership_.Take();
}

bool CriticalSection::LeaveSection() {
  if (!ownership_.OwnedByCaller()) {
    errno = EPERM;
    return false;
  }
  if (ownership_.ReleaseLast()) section_.unlock();
  return true;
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
