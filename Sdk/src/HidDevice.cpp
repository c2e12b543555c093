/*
 * Opens a HID device by ids and serial, and wraps its handle so that every read and write on it
 * runs under one mutex.
 */
#include "HidDevice.h"

#include <utility>

namespace hidapi {

std::unique_ptr<Device> Device::open(uint16_t vendorId, uint16_t productId, const std::wstring& serial) {
  hid_device* raw = hid_open(vendorId, productId, serial.c_str());
  if (raw == nullptr) {
    return nullptr;
  }
  // Owned before the next call, so the device is closed if anything after this throws.
  detail::DeviceHandle handle(raw);
  // Non-blocking: a read with nothing waiting returns 0 instead of holding the lock.
  hid_set_nonblocking(raw, 1);
  return std::unique_ptr<Device>(new Device(std::move(handle)));
}

Device::Device(detail::DeviceHandle handle) : m_handle(std::move(handle)) {}

Device::ReadResult Device::read(uint8_t* buffer, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int count = hid_read(m_handle.get(), buffer, length);
  if (count >= 0) {
    return {count, false};
  }
  // A negative count is passed on, with a flag telling whether the library recorded an error text
  // for this handle.
  return {count, hid_error(m_handle.get()) != nullptr};
}

int Device::write(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return hid_write(m_handle.get(), data, length);
}

}  // namespace hidapi
