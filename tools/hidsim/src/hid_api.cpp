// hidapi's C interface over the simulated boards. Including the library's own header makes the compiler hold
// every definition here to the exact declared signature.
#include <hidapi/hidapi.h>

#include "hid_library.h"
#include "hidsim/simulator.h"

namespace {

// Every hid_ function goes through the one process-wide simulator instance, so all handles and
// device lists come from a single HidLibrary.
hidsim::Simulator& Sim() {
  return hidsim::Simulator::Instance();
}
hidsim::HidLibrary& Lib() {
  return Sim().Library();
}

// Indices handed to GetString, which takes 0 as manufacturer, 1 as product and any other value as
// serial.
constexpr int kManufacturer = 0;
constexpr int kProduct = 1;
constexpr int kSerial = 2;

}  // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
  return Lib().Init();
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
  return Lib().Exit();
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
  // The board's position in the shared list becomes part of each path
  // ("hidsim:<index>:<interface>"), so hid_open_path finds a board only at that same index.
  return Lib().Enumerate(vendor_id, product_id, Sim().SharedBoards());
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
  Lib().FreeEnumeration(devs);
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id,
                                                 const wchar_t* serial_number) {
  return Lib().Open(vendor_id, product_id, serial_number, Sim().SharedBoards());
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
  return Lib().OpenPath(path, Sim().SharedBoards());
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  return Lib().Write(dev, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                                 int milliseconds) {
  return Lib().Read(dev, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
  // hid_read has no timeout of its own; ReadDefault passes 0 ms for a nonblocking handle and -1
  // otherwise.
  return Lib().ReadDefault(dev, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
  return Lib().SetNonblocking(dev, nonblock);
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char*, size_t) {
  // The report calls ignore buffer and length; on a live handle each only sets a "not supported"
  // error text and returns -1.
  return Lib().Unsupported(dev, "hid_send_feature_report");
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char*, size_t) {
  return Lib().Unsupported(dev, "hid_get_feature_report");
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char*, size_t) {
  return Lib().Unsupported(dev, "hid_get_input_report");
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
  Lib().Close(dev);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return Lib().GetString(dev, kManufacturer, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return Lib().GetString(dev, kProduct, string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return Lib().GetString(dev, kSerial, string, maxlen);
}

// The returned info is built once per handle and kept in it; the library destructor frees it, and
// hid_free_enumeration would reject it as never handed out.
struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
  return Lib().DeviceInfo(dev);
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  return Lib().Unsupported(dev, "hid_get_indexed_string");
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
  return Lib().Error(dev);
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
  // A function-local static, so the returned pointer stays valid after the call; its numbers come
  // from the version macros of the included header.
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) {
  return HID_API_VERSION_STR;
}

}  // extern "C"
