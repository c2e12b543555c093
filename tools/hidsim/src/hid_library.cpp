/*
 * Implements the hidapi calls over the simulated boards and checks how callers use them. Enumerate
 * builds heap-allocated hid_device_info chains and records each head in live_lists_ until
 * FreeEnumeration; Open and OpenPath create handles that stay in handles_ for the library's
 * lifetime, while live_handles_ marks which are still open. Each per-handle call checks IsLive
 * first, then holds a CallScope to detect overlap, and reports misuse to the simulator's violation
 * log instead of failing hard. Planned failures from TakeFailure replace init, enumerate, open,
 * read and write, and their message becomes the error text. mutex_ guards the sets, counters,
 * error pointers and nonblocking flags.
 */
#include "hid_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "hidsim/board.h"
#include "hidsim/simulator.h"
#include "violation_log.h"

namespace hidsim {
namespace {

constexpr const wchar_t* kSuccess = L"Success";
constexpr unsigned short kUsagePage = 0xFF00;
constexpr unsigned short kUsage = 0x0001;

// An absent text gives nullptr; otherwise a new[] copy including the terminator, which
// FreeInfoChain releases with delete[].
wchar_t* CopyText(const std::optional<std::wstring>& text) {
  if (!text) {
    return nullptr;
  }
  auto* copy = new wchar_t[text->size() + 1];
  std::wmemcpy(copy, text->c_str(), text->size() + 1);
  return copy;
}

// Board index 2, interface 1 gives "hidsim:2:1"; OpenPath matches paths by rebuilding these
// strings.
std::string PathOf(std::size_t board_index, int interface_number) {
  return "hidsim:" + std::to_string(board_index) + ":" + std::to_string(interface_number);
}

char* CopyPath(const std::string& path) {
  auto* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}

// Usage page, usage and bus type are the same for every board; next is left null for Enumerate to
// link.
hid_device_info* MakeInfo(const Board& board, const std::string& path, int interface_number) {
  const BoardDescription& description = board.Description();
  auto* info = new hid_device_info{};
  info->path = CopyPath(path);
  info->vendor_id = description.vendor_id;
  info->product_id = description.product_id;
  info->serial_number = CopyText(description.serial);
  info->release_number = description.release;
  info->manufacturer_string = CopyText(description.manufacturer);
  info->product_string = CopyText(description.product);
  info->usage_page = kUsagePage;
  info->usage = kUsage;
  info->interface_number = interface_number;
  info->next = nullptr;
  info->bus_type = HID_API_BUS_USB;
  return info;
}

// Walks the next pointers; strings that CopyText left null are fine, since delete[] on nullptr
// does nothing.
void FreeInfoChain(hid_device_info* info) {
  while (info) {
    hid_device_info* next = info->next;
    delete[] info->path;
    delete[] info->serial_number;
    delete[] info->manufacturer_string;
    delete[] info->product_string;
    delete info;
    info = next;
  }
}

// Zero is a wildcard: vendor 0 with product 0x1234 matches any vendor whose product id is 0x1234.
bool Matches(const BoardDescription& description, unsigned short vendor_id, unsigned short product_id) {
  return (vendor_id == 0 || description.vendor_id == vendor_id) &&
         (product_id == 0 || description.product_id == product_id);
}

// Keeps the text alive in `texts` (reusing the last one when equal) and returns a pointer to it.
const wchar_t* Remember(std::list<std::wstring>& texts, const std::optional<std::wstring>& text) {
  // Only the last stored text is compared, so errors A, B, A append three entries. A std::list is
  // used so that appending never moves earlier strings, keeping pointers handed out by hid_error
  // valid.
  if (!text) {
    return nullptr;
  }
  if (texts.empty() || texts.back() != *text) {
    texts.push_back(*text);
  }
  return texts.back().c_str();
}

}  // namespace

// Marks one hid_ call on a handle; a second call on the same handle before the first returns is recorded.
class HidLibrary::CallScope {
 public:
  // fetch_add returns the earlier count; non-zero means another call on this handle has not
  // returned. The call still proceeds, and the destructor undoes the increment on every return
  // path.
  CallScope(HidLibrary& library, hid_device* dev) : dev_(dev) {
    if (dev_->calls.fetch_add(1) != 0) {
      library.ReportWrongCall("overlapping calls on one handle");
    }
  }
  ~CallScope() { dev_->calls.fetch_sub(1); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  hid_device* dev_;
};

HidLibrary::HidLibrary(Simulator& simulator) : simulator_(simulator) {}

// Frees the lists callers never freed and each handle's cached info, closed handles included,
// since handles_ keeps them all.
HidLibrary::~HidLibrary() {
  for (hid_device_info* list : live_lists_) {
    FreeInfoChain(list);
  }
  for (auto& handle : handles_) {
    FreeInfoChain(handle->info);
  }
}

// Counts every call, including ones that then fail with a planned failure's result and message.
int HidLibrary::Init() {
  {
    std::lock_guard lock(mutex_);
    ++init_count_;
  }
  if (auto failure = simulator_.TakeFailure(Operation::Init)) {
    SetGlobalError(failure->message);
    return failure->result;
  }
  SetGlobalError(kSuccess);
  return 0;
}

// Always returns 0; open handles are only reported as a violation.
int HidLibrary::Exit() {
  std::size_t open = 0;
  {
    std::lock_guard lock(mutex_);
    ++exit_count_;
    open = live_handles_.size();
  }
  if (open > 0) {
    ReportWrongCall("hid_exit with " + std::to_string(open) + " handle(s) open");
  }
  return 0;
}

hid_device_info* HidLibrary::Enumerate(unsigned short vendor_id, unsigned short product_id,
                                       const BoardList& boards) {
  if (auto failure = simulator_.TakeFailure(Operation::Enumerate)) {
    SetGlobalError(failure->message);
    return nullptr;
  }
  // Appending through a pointer to the last next field keeps list order: boards in list order,
  // interfaces ascending, e.g. a two-interface board at index 1 adds "hidsim:1:0" then
  // "hidsim:1:1".
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (std::size_t index = 0; index < boards.size(); ++index) {
    const Board& board = *boards[index];
    if (!board.Plugged() || !Matches(board.Description(), vendor_id, product_id)) {
      continue;
    }
    for (int interface_number = 0; interface_number < board.Description().interfaces; ++interface_number) {
      *tail = MakeInfo(board, PathOf(index, interface_number), interface_number);
      tail = &(*tail)->next;
    }
  }
  // With nothing matched, the result is nullptr and no list is registered.
  SetGlobalError(head ? std::optional<std::wstring>(kSuccess)
                      : std::optional<std::wstring>(L"No HID devices found"));
  if (head) {
    std::lock_guard lock(mutex_);
    // Only the head is recorded, so FreeEnumeration accepts exactly that pointer and nothing from
    // the middle of the chain.
    live_lists_.insert(head);
  }
  return head;
}

void HidLibrary::FreeEnumeration(hid_device_info* list) {
  if (!list) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Removing the head from the set before freeing makes a second free of the same list a
    // reported violation instead of a second delete.
    if (live_lists_.erase(list) == 0) {
      list = nullptr;
    }
  }
  if (!list) {
    ReportWrongCall("hid_free_enumeration of a list freed before or never handed out");
    return;
  }
  FreeInfoChain(list);
}

hid_device* HidLibrary::Open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial,
                             const BoardList& boards) {
  if (auto failure = simulator_.TakeFailure(Operation::Open)) {
    SetGlobalError(failure->message);
    return nullptr;
  }
  // Unlike Enumerate, zero is no wildcard here; the first plugged board in list order that matches
  // wins, always on interface 0. A null serial accepts any board; a board without a serial never
  // matches a given one.
  for (std::size_t index = 0; index < boards.size(); ++index) {
    const auto& board = boards[index];
    const BoardDescription& description = board->Description();
    if (!board->Plugged() || description.vendor_id != vendor_id || description.product_id != product_id) {
      continue;
    }
    if (serial && (!description.serial || std::wcscmp(description.serial->c_str(), serial) != 0)) {
      continue;
    }
    return OpenBoard(board, PathOf(index, 0), 0);
  }
  SetGlobalError(L"Device with requested VID/PID/(SerialNumber) not found");
  return nullptr;
}

hid_device* HidLibrary::OpenPath(const char* path, const BoardList& boards) {
  if (auto failure = simulator_.TakeFailure(Operation::Open)) {
    SetGlobalError(failure->message);
    return nullptr;
  }
  // A null path skips the loop and ends in "No such device".
  for (std::size_t index = 0; path && index < boards.size(); ++index) {
    for (int interface_number = 0; interface_number < boards[index]->Description().interfaces;
         ++interface_number) {
      if (PathOf(index, interface_number) == path) {
        return OpenBoard(boards[index], path, interface_number);
      }
    }
  }
  SetGlobalError(L"No such device");
  return nullptr;
}

hid_device* HidLibrary::OpenBoard(const std::shared_ptr<Board>& board, const std::string& path,
                                  int interface_number) {
  // The board may refuse the open; then no handle is created.
  if (!board->TakeOpen()) {
    SetGlobalError(L"Failed to open the device");
    return nullptr;
  }
  // handles_ owns the handle, so the raw pointer given to the caller stays valid until the library
  // is destroyed, even after hid_close.
  auto handle = std::make_unique<hid_device>();
  handle->board = board;
  handle->path = path;
  handle->interface_number = interface_number;
  handle->error = kSuccess;
  hid_device* dev = handle.get();
  {
    std::lock_guard lock(mutex_);
    handles_.push_back(std::move(handle));
    live_handles_.insert(dev);
    ++open_count_;
  }
  SetGlobalError(kSuccess);
  return dev;
}

int HidLibrary::Write(hid_device* dev, const unsigned char* data, std::size_t length) {
  if (!IsLive(dev)) {
    ReportWrongCall("hid_write on a closed or unknown handle");
    return -1;
  }
  // Taken only after the liveness check, because CallScope dereferences dev.
  CallScope scope(*this, dev);
  if (!data) {
    SetError(dev, L"hid_write without data");
    return -1;
  }
  // The trace records all length bytes passed in, and only when the board's result is
  // non-negative.
  return Transfer(dev, Operation::Write, [&](std::optional<std::wstring>& error) {
    const int written = dev->board->Write(data, length, error);
    if (written >= 0) {
      simulator_.Trace(dev->board->SerialText(), std::vector<std::uint8_t>(data, data + length));
    }
    return written;
  });
}

int HidLibrary::Read(hid_device* dev, unsigned char* data, std::size_t length, int milliseconds) {
  if (!IsLive(dev)) {
    ReportWrongCall("hid_read on a closed or unknown handle");
    return -1;
  }
  CallScope scope(*this, dev);
  if (!data) {
    SetError(dev, L"hid_read without a buffer");
    return -1;
  }
  return Transfer(dev, Operation::Read, [&](std::optional<std::wstring>& error) {
    return dev->board->Read(data, length, std::chrono::milliseconds(milliseconds), error);
  });
}

// A planned failure replaces the board call entirely. The error becomes kSuccess only for a
// non-negative result with no text; e.g. result 5 with a text set keeps that text, and a negative
// result without text leaves hid_error returning null.
int HidLibrary::Transfer(hid_device* dev, Operation op, const TransferCall& transfer) {
  std::optional<std::wstring> error;
  int result = -1;
  if (auto failure = simulator_.TakeFailure(op)) {
    result = failure->result;
    error = failure->message;
  } else {
    result = transfer(error);
  }
  SetError(dev, result >= 0 && !error ? std::optional<std::wstring>(kSuccess) : error);
  return result;
}

// On a handle that is not live the flag stays false and Read reports the wrong call; the lock is
// released before Read, so the flag can change in between.
int HidLibrary::ReadDefault(hid_device* dev, unsigned char* data, std::size_t length) {
  bool nonblocking = false;
  if (IsLive(dev)) {
    std::lock_guard lock(mutex_);
    nonblocking = dev->nonblocking;
  }
  return Read(dev, data, length, nonblocking ? 0 : -1);
}

int HidLibrary::SetNonblocking(hid_device* dev, int nonblock) {
  if (!IsLive(dev)) {
    ReportWrongCall("hid_set_nonblocking on a closed or unknown handle");
    return -1;
  }
  CallScope scope(*this, dev);
  std::lock_guard lock(mutex_);
  // Written under mutex_ because ReadDefault reads it under the same lock.
  dev->nonblocking = nonblock != 0;
  return 0;
}

// A null handle gives the last global error, which is null until Init, Enumerate or Open has set
// one. Closed handles get a fixed text rather than their stored pointer.
const wchar_t* HidLibrary::Error(hid_device* dev) {
  std::lock_guard lock(mutex_);
  if (!dev) {
    return global_error_;
  }
  if (live_handles_.count(dev) == 0) {
    return L"Invalid or closed handle";
  }
  return dev->error;
}

// Closing only drops the handle from the live set; its memory and board reference stay in
// handles_. Null is ignored without a report.
void HidLibrary::Close(hid_device* dev) {
  if (!dev) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (live_handles_.erase(dev) == 1) {
      ++close_count_;
      return;
    }
  }
  ReportWrongCall("hid_close of a closed or unknown handle");
}

// The buffer check comes after the value is chosen but before anything is written. "Widget" (6
// units) with max_length 4 copies "Wid" and the terminator; an absent value writes an empty string
// and still returns 0.
int HidLibrary::GetString(hid_device* dev, int which, wchar_t* text, std::size_t max_length) {
  if (!IsLive(dev)) {
    ReportWrongCall("string query on a closed or unknown handle");
    return -1;
  }
  CallScope scope(*this, dev);
  const BoardDescription& description = dev->board->Description();
  const std::optional<std::wstring>& value = which == 0   ? description.manufacturer
                                             : which == 1 ? description.product
                                                          : description.serial;
  if (!text || max_length == 0) {
    SetError(dev, L"no room for the string");
    return -1;
  }
  const std::wstring copy = value.value_or(L"");
  const std::size_t units = std::min(copy.size(), max_length - 1);
  std::wmemcpy(text, copy.c_str(), units);
  text[units] = L'\0';
  SetError(dev, kSuccess);
  return 0;
}

// Built lazily on the first call and cached under mutex_; later calls return the same pointer.
hid_device_info* HidLibrary::DeviceInfo(hid_device* dev) {
  if (!IsLive(dev)) {
    ReportWrongCall("hid_get_device_info on a closed or unknown handle");
    return nullptr;
  }
  CallScope scope(*this, dev);
  std::lock_guard lock(mutex_);
  if (!dev->info) {
    dev->info = MakeInfo(*dev->board, dev->path, dev->interface_number);
  }
  return dev->info;
}

int HidLibrary::Unsupported(hid_device* dev, const char* function) {
  if (!IsLive(dev)) {
    ReportWrongCall(std::string(function) + " on a closed or unknown handle");
    return -1;
  }
  CallScope scope(*this, dev);
  SetError(dev, L"not supported by the simulated boards");
  return -1;
}

// Checks set membership without dereferencing dev, so a closed or foreign pointer is only looked
// up.
bool HidLibrary::IsLive(hid_device* dev) const {
  std::lock_guard lock(mutex_);
  return dev && live_handles_.count(dev) == 1;
}

void HidLibrary::SetGlobalError(const std::optional<std::wstring>& text) {
  std::lock_guard lock(mutex_);
  global_error_ = Remember(global_error_texts_, text);
}

void HidLibrary::SetError(hid_device* dev, const std::optional<std::wstring>& text) {
  std::lock_guard lock(mutex_);
  dev->error = Remember(dev->error_texts, text);
}

// The violation carries only the description of the wrong call.
void HidLibrary::ReportWrongCall(const std::string& what) {
  simulator_.Log().Add({"", {}, what});
}

int HidLibrary::InitCount() const {
  std::lock_guard lock(mutex_);
  return init_count_;
}

int HidLibrary::ExitCount() const {
  std::lock_guard lock(mutex_);
  return exit_count_;
}

std::size_t HidLibrary::OpenCount() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

std::size_t HidLibrary::CloseCount() const {
  std::lock_guard lock(mutex_);
  return close_count_;
}

std::size_t HidLibrary::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return live_handles_.size();
}

std::size_t HidLibrary::LiveEnumerations() const {
  std::lock_guard lock(mutex_);
  return live_lists_.size();
}

// Live handles and lists are left untouched, so OpenHandles and LiveEnumerations are unaffected.
void HidLibrary::ResetCounts() {
  std::lock_guard lock(mutex_);
  init_count_ = 0;
  exit_count_ = 0;
  open_count_ = 0;
  close_count_ = 0;
}

}  // namespace hidsim
