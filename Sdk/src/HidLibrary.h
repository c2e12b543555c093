#pragma once
// The HID library's lifetime as an object: creation starts it, destruction ends it. Shared by the SDK
// object and every board opened through it, so the library ends only after the last of them.
namespace hidapi {

class Library {
 public:
  // Throws std::runtime_error "Could not initialize HIDAPI!" when the library does not start.
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

}  // namespace hidapi
