/*
 * Owns one platform handle: Close gives 1 after closing a valid one, else 0.
 */
#include "runtime/HandleGuard.h"

bool HandleGuard::Attach(platform::HANDLE handle) {
  handle_ = handle;
  return IsValid();
}

int HandleGuard::Close() {
  if (!IsValid()) return 0;
  platform::CloseHandle(handle_);
  handle_ = platform::INVALID_HANDLE_VALUE;
  return 1;
}
