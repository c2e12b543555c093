#pragma once
// The list of every HID device of the system, freed exactly once when the object goes.
#include <hidapi/hidapi.h>

#include <string>

namespace hidapi {

class Enumeration {
 public:
  // Throws std::runtime_error when the list could not be read: the HID library gives no list both when
  // no device is attached and when it fails, and only its error text tells the two apart.
  Enumeration();
  ~Enumeration();
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;

  // The first entry; null when there is none.
  const hid_device_info* first() const { return m_list; }

 private:
  hid_device_info* m_list;
};

}  // namespace hidapi
