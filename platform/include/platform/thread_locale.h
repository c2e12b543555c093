#pragma once
// A thread's own character locale, independent of the process locale.

namespace platform {

// While it lives, the character classification and conversion (LC_CTYPE) of the thread that made it
// follows the locale the environment names (LANG, LC_ALL, LC_CTYPE); its other categories and the other
// threads keep the process locale. Destroyed on the same thread, it returns that thread to the process
// locale. When the environment's locale cannot be loaded, the thread is left as it was.
class ThreadCharacterLocale {
 public:
  ThreadCharacterLocale();
  ~ThreadCharacterLocale();
  ThreadCharacterLocale(const ThreadCharacterLocale&) = delete;
  ThreadCharacterLocale& operator=(const ThreadCharacterLocale&) = delete;

 private:
  void* locale_ = nullptr;  // the system's locale object
};

}  // namespace platform
