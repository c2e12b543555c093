#pragma once
// The list of every HID device of the system, freed exactly once when the object goes.
#include <hidapi/hidapi.h>

namespace hidapi {

class Enumeration {
 public:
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
