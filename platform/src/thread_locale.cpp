/*
 * Gives the constructing thread an LC_CTYPE locale taken from the environment and, on destruction,
 * returns that thread to the global locale and frees it.
 */
#include <platform/thread_locale.h>

#include <locale.h>

namespace platform {

ThreadCharacterLocale::ThreadCharacterLocale() {
  const locale_t loaded = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // When the environment's locale cannot be created, nothing is switched or stored, so the
  // destructor does nothing.
  if (loaded == static_cast<locale_t>(nullptr)) return;
  ::uselocale(loaded);
  locale_ = loaded;
}

ThreadCharacterLocale::~ThreadCharacterLocale() {
  if (locale_ == nullptr) return;
  ::uselocale(LC_GLOBAL_LOCALE);
  ::freelocale(static_cast<locale_t>(locale_));
}

}  // namespace platform
