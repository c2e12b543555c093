#pragma once
// One open HID device handle. The library keeps a per-handle error string that every read and write
// replaces, so calls on one handle are serialised by a mutex: the reading thread and the worker never
// touch the handle at the same time. Reads do not block (the handle is set non-blocking), so the lock is
// held only briefly.
#include <hidapi/hidapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace hidapi {

namespace detail {
struct DeviceDeleter {
  void operator()(hid_device* device) const { hid_close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, DeviceDeleter>;
}  // namespace detail

class Device {
 public:
  struct ReadResult {
    int count;             // bytes read, 0 when none was waiting, negative on error
    bool hasErrorMessage;  // on error: whether the library gave a message
  };

  // Opens the device with this vendor id, product id and serial number in non-blocking mode; null when
  // it cannot be opened.
  static std::unique_ptr<Device> open(uint16_t vendorId, uint16_t productId, const std::wstring& serial);

  ReadResult read(uint8_t* buffer, size_t length);
  int write(const uint8_t* data, size_t length);

 private:
  explicit Device(detail::DeviceHandle handle);

  std::mutex m_mutex;
  detail::DeviceHandle m_handle;
};

}  // namespace hidapi
