#include "HidEnumeration.h"

#include <cwchar>
#include <stdexcept>

#include "WideText.h"

namespace hidapi {

namespace {

// How the library's error text begins when the list is empty because no device is attached.
constexpr const wchar_t kNoDevice[] = L"No HID devices found";

}  // namespace

Enumeration::Enumeration() : m_list(hid_enumerate(0, 0)) {
  if (m_list != nullptr) return;
  const wchar_t* error = hid_error(nullptr);
  if (error != nullptr && std::wcsncmp(error, kNoDevice, std::wcslen(kNoDevice)) == 0) return;
  // Not a list that is empty: a discovery that read nothing must not say that no board is attached.
  throw std::runtime_error("the HID device list could not be read: " +
                           (error != nullptr ? Dravo::Narrow(error) : std::string("no reason given")));
}

Enumeration::~Enumeration() {
  if (m_list != nullptr) {
    hid_free_enumeration(m_list);
  }
}

}  // namespace hidapi
