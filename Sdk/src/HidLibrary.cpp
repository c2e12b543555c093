/*
 * Ties hid_init to construction and hid_exit to destruction of one object.
 */
#include "HidLibrary.h"

#include <hidapi/hidapi.h>

#include <stdexcept>

namespace hidapi {

Library::Library() {
  if (hid_init() != 0) {
    throw std::runtime_error("Could not initialize HIDAPI!");
  }
}

Library::~Library() {
  hid_exit();
}

}  // namespace hidapi
