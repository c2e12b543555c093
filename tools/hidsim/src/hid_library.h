#pragma once
// The behaviour behind the hid_ functions: device lists, handles and their error texts, over the simulator's
// boards. It also watches how it is called, and records wrong calls as violations: overlapping calls on one
// handle, calls on a closed or unknown handle, a device list freed twice, hid_exit with handles still open.
// Handles and device lists are checked against the ones it handed out before they are touched, so a wrong
// call never reaches freed memory.
#include <hidapi/hidapi.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hidsim/failure.h"

namespace hidsim {
class Board;
class Simulator;
}  // namespace hidsim

// The handle hidapi declares; one per successful open.
struct hid_device_ {
  std::shared_ptr<hidsim::Board> board;
  std::string path;
  int interface_number = 0;
  std::atomic<int> calls{0};  // hid_ calls under way on this handle
  bool nonblocking = false;
  // What hid_error returns; the texts of earlier failures stay alive with the handle, so a pointer handed out
  // never dangles while the handle is open.
  const wchar_t* error = nullptr;
  std::list<std::wstring> error_texts;
  hid_device_info* info = nullptr;
};

namespace hidsim {

class HidLibrary {
 public:
  using BoardList = std::vector<std::shared_ptr<Board>>;

  explicit HidLibrary(Simulator& simulator);
  ~HidLibrary();
  HidLibrary(const HidLibrary&) = delete;
  HidLibrary& operator=(const HidLibrary&) = delete;

  int Init();
  int Exit();
  hid_device_info* Enumerate(unsigned short vendor_id, unsigned short product_id, const BoardList& boards);
  void FreeEnumeration(hid_device_info* list);
  hid_device* Open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial,
                   const BoardList& boards);
  hid_device* OpenPath(const char* path, const BoardList& boards);
  int Write(hid_device* dev, const unsigned char* data, std::size_t length);
  int Read(hid_device* dev, unsigned char* data, std::size_t length, int milliseconds);
  int ReadDefault(hid_device* dev, unsigned char* data, std::size_t length);
  int SetNonblocking(hid_device* dev, int nonblock);
  const wchar_t* Error(hid_device* dev);
  void Close(hid_device* dev);
  // Manufacturer (0), product (1) or serial (2) into `text`, at most `max_length` units with the terminator.
  int GetString(hid_device* dev, int which, wchar_t* text, std::size_t max_length);
  hid_device_info* DeviceInfo(hid_device* dev);
  // For the calls the boards have nothing for (feature reports and the like): -1 with an error text.
  int Unsupported(hid_device* dev, const char* function);

  int InitCount() const;
  int ExitCount() const;
  std::size_t OpenCount() const;
  std::size_t CloseCount() const;
  std::size_t OpenHandles() const;
  std::size_t LiveEnumerations() const;
  void ResetCounts();

 private:
  class CallScope;

  bool IsLive(hid_device* dev) const;
  void SetGlobalError(const std::optional<std::wstring>& text);
  void SetError(hid_device* dev, const std::optional<std::wstring>& text);
  hid_device* OpenBoard(const std::shared_ptr<Board>& board, const std::string& path, int interface_number);
  // A read or write on a board: its result, and an error text it may set.
  using TransferCall = std::function<int(std::optional<std::wstring>& error)>;
  // Runs `transfer` unless a failure is planned for `op`; then sets the handle's error text from the outcome.
  int Transfer(hid_device* dev, Operation op, const TransferCall& transfer);
  void ReportWrongCall(const std::string& what);

  Simulator& simulator_;
  mutable std::mutex mutex_;
  std::set<hid_device*> live_handles_;
  // Closed handles are kept so that a late call on one is recognised instead of touching freed memory.
  std::vector<std::unique_ptr<hid_device>> handles_;
  std::set<hid_device_info*> live_lists_;
  const wchar_t* global_error_ = nullptr;
  std::list<std::wstring> global_error_texts_;
  int init_count_ = 0;
  int exit_count_ = 0;
  std::size_t open_count_ = 0;
  std::size_t close_count_ = 0;
};

}  // namespace hidsim
