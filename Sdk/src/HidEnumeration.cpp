#include "HidEnumeration.h"

namespace hidapi {

Enumeration::Enumeration() : m_list(hid_enumerate(0, 0)) {}

Enumeration::~Enumeration() {
  if (m_list != nullptr) {
    hid_free_enumeration(m_list);
  }
}

}  // namespace hidapi
