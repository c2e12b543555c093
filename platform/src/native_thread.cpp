/*
 * Starts a detached POSIX thread running entry(argument), returning 0 or the pthread error code.
 */
#include <platform/native_thread.h>

#include <pthread.h>

#include <algorithm>

namespace platform {

int StartNativeThread(NativeThreadEntry entry, void* argument, std::size_t stackBytes) {
  pthread_attr_t attributes;
  int result = ::pthread_attr_init(&attributes);
  if (result != 0) return result;
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // A request below PTHREAD_STACK_MIN, including 0, is raised to it, because setstacksize rejects
  // smaller sizes.
  result = ::pthread_attr_setstacksize(
      &attributes, std::max<std::size_t>(stackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
  if (result == 0) {
    pthread_t id;
    result = ::pthread_create(&id, &attributes, entry, argument);
  }
  ::pthread_attr_destroy(&attributes);
  return result;
}

}  // namespace platform
