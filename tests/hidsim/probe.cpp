// Code that only knows hidapi's C interface. It lists the boards, waits for a line on standard input, lists
// them again, then sends output 0 "on" to the first board listed and prints the board's answer in hex.
// Built twice: into a program linked with the simulator, and into a shared library that carries the real
// library (as the device layer does), for a run with the simulator preloaded.
#include <hidapi/hidapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void PrintBoards() {
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* info = list; info; info = info->next) {
    std::printf("board %04x %04x %04x %ls %ls\n", info->vendor_id, info->product_id, info->release_number,
                info->serial_number ? info->serial_number : L"-",
                info->product_string ? info->product_string : L"-");
  }
  hid_free_enumeration(list);
}

int SendOutputOn() {
  hid_device_info* list = hid_enumerate(0, 0);
  if (!list) {
    std::printf("no board\n");
    return 1;
  }
  hid_device* dev = hid_open(list->vendor_id, list->product_id, list->serial_number);
  hid_free_enumeration(list);
  if (!dev) {
    std::printf("open failed\n");
    return 1;
  }
  unsigned char report[32] = {1, 6, 0, 1};
  const int written = hid_write(dev, report, sizeof report);
  unsigned char answer[32] = {};
  const int n = hid_read_timeout(dev, answer, sizeof answer, 10000);
  std::printf("written %d answer", written);
  for (int i = 0; i < n; ++i) {
    std::printf(" %02X", answer[i]);
  }
  std::printf("\n");
  hid_close(dev);
  return 0;
}

}  // namespace

extern "C" int RunProbe() {
  if (hid_init() != 0) {
    std::printf("init failed\n");
    return 1;
  }
  PrintBoards();
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) {
    return 1;
  }
  PrintBoards();
  const int result = SendOutputOn();
  hid_exit();
  return result;
}
