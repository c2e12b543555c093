// The hid_ functions over simulated boards, as a program holding the real library would call them: device
// lists, opening, reports both ways, failure injection, unplugging, wrong calls and concurrent use.
#include <hidapi/hidapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hidsim/protocol.h"
#include "hidsim/simulator.h"
#include "thread_state.h"

namespace hidsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Upper bound for the waits on other threads, so a slow machine still passes.
constexpr auto kGenerous = 10s;

// Pads the given leading bytes with zeros to a full report of kReportSize bytes (32, as the write
// results below show).
Bytes Report(Bytes head) {
  head.resize(kReportSize, 0);
  return head;
}

// Shows a null string as "(null)", so a missing string and an empty one compare differently.
std::wstring Text(const wchar_t* text) {
  return text ? text : L"(null)";
}

// Every test starts from an empty simulator with hid_init done. TearDown closes every handle that
// Open recorded before resetting, so handles never outlive their test's boards.
class HidsimApiTest : public testing::Test {
 protected:
  void SetUp() override {
    sim().Reset();
    ASSERT_EQ(hid_init(), 0);
  }
  void TearDown() override {
    for (hid_device* dev : open_) {
      hid_close(dev);
    }
    sim().Reset();
  }

  static Simulator& sim() { return Simulator::Instance(); }

  // Opens by the board's vendor, product and serial. A board without a serial passes null, which
  // opens the first board with that vendor and product. Handles that open are recorded for
  // TearDown.
  hid_device* Open(const Board& board) {
    hid_device* dev = hid_open(board.Description().vendor_id, board.Description().product_id,
                               board.Description().serial ? board.Description().serial->c_str() : nullptr);
    if (dev) {
      open_.push_back(dev);
    }
    return dev;
  }

  static int Write(hid_device* dev, const Bytes& report) {
    return hid_write(dev, report.data(), report.size());
  }

  // Reads one report, waiting for it (generously; tests never rely on the wait's length).
  static Bytes ReadOne(hid_device* dev) {
    Bytes buffer(kReportSize);
    // A 10000 ms time-out; results are checked by content, never by how long the read took.
    const int n = hid_read_timeout(dev, buffer.data(), buffer.size(), 10000);
    // The buffer keeps only the bytes read; a time-out (0) or an error (-1) leaves it empty.
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buffer;
  }

  static int ReadNow(hid_device* dev, Bytes& buffer) {
    // A fresh zeroed buffer each call, so bytes from an earlier report never show through a
    // shorter one.
    buffer.assign(kReportSize, 0);
    return hid_read(dev, buffer.data(), buffer.size());
  }

  // Handles this test opened, closed in TearDown. Tests that call hid_open directly add theirs by
  // hand.
  std::vector<hid_device*> open_;
};

// The list follows plug order and leaves out the unplugged board "gone". A board with two
// interfaces appears once per interface. Numbers print in decimal: vendor 41120 is 0xA0A0 and
// release 512 is 0x0200. Missing strings are null, shown as "(null)", while an empty serial prints
// as nothing.
TEST_F(HidsimApiTest, EnumerationListsPluggedBoardsInPlugOrderWithTheirOwnStrings) {
  BoardDescription odd;
  odd.vendor_id = 0x1234;
  odd.product_id = 9;
  odd.release = 0x0200;
  odd.manufacturer = std::nullopt;
  odd.product = std::nullopt;
  odd.serial = std::nullopt;
  BoardDescription twice = ModelRow(4, L"");
  twice.interfaces = 2;
  sim().AddBoard(1, L"A-1");
  sim().AddBoard(odd);
  sim().AddBoard(twice);
  sim().AddBoard(3, L"gone").Unplug();

  hid_device_info* list = hid_enumerate(0, 0);
  ASSERT_NE(list, nullptr);
  std::vector<std::wstring> seen;
  for (hid_device_info* info = list; info; info = info->next) {
    seen.push_back(std::to_wstring(info->vendor_id) + L"/" + std::to_wstring(info->product_id) + L"/" +
                   std::to_wstring(info->release_number) + L" " + Text(info->manufacturer_string) + L" " +
                   Text(info->product_string) + L" " + Text(info->serial_number) + L" if" +
                   std::to_wstring(info->interface_number));
    EXPECT_NE(info->path, nullptr);
  }
  hid_free_enumeration(list);
  EXPECT_EQ(seen, (std::vector<std::wstring>{
                      L"41120/0/273 TMSL RELIO-A2 A-1 if0", L"4660/9/512 (null) (null) (null) if0",
                      L"41120/2/256 TMSL RELIO-A1  if0", L"41120/2/256 TMSL RELIO-A1  if1"}));
  // After hid_free_enumeration, the simulator holds no list still handed out.
  EXPECT_EQ(sim().LiveEnumerations(), 0u);
  EXPECT_TRUE(sim().Violations().empty());
}

// A vendor or product of 0 matches any. For example, (0, 1) finds p1 and the foreign board f,
// which share product 1. An unmatched filter gives an empty list, and freeing that list is also
// exercised here.
TEST_F(HidsimApiTest, EnumerationFiltersByVendorAndProduct) {
  sim().AddBoard(0, L"p0");
  sim().AddBoard(2, L"p1");
  BoardDescription foreign = ModelRow(2, L"f");
  foreign.vendor_id = 0x0001;
  sim().AddBoard(foreign);
  struct Case {
    unsigned short vid, pid;
    std::vector<std::wstring> serials;
  };
  const Case cases[] = {
      {0xA0A0, 1, {L"p1"}}, {0xA0A0, 0, {L"p0", L"p1"}}, {0, 1, {L"p1", L"f"}}, {0xA0A0, 7, {}}};
  for (const Case& c : cases) {
    std::vector<std::wstring> serials;
    hid_device_info* list = hid_enumerate(c.vid, c.pid);
    for (hid_device_info* info = list; info; info = info->next) {
      serials.push_back(info->serial_number);
    }
    hid_free_enumeration(list);
    EXPECT_EQ(serials, c.serials) << c.vid << ":" << c.pid;
  }
}

TEST_F(HidsimApiTest, OpenMatchesVendorProductAndSerialButNotRelease) {
  Board& first = sim().AddBoard(0, L"S1");
  // Rows 0 and 1 share product id 0 and differ in release. Opening by serial S2 must therefore
  // reach only the second board, as the received reports show.
  Board& second = sim().AddBoard(1, L"S2");  // same product id, other release
  hid_device* dev = hid_open(0xA0A0, 0, L"S2");
  ASSERT_NE(dev, nullptr);
  open_.push_back(dev);
  EXPECT_EQ(Write(dev, Report({1, 8})), 32);
  EXPECT_EQ(second.ReceivedReports().size(), 1u);
  EXPECT_TRUE(first.ReceivedReports().empty());

  hid_device* any = hid_open(0xA0A0, 0, nullptr);
  ASSERT_NE(any, nullptr) << "no serial: the first board of vendor and product";
  open_.push_back(any);
  wchar_t serial[16];
  ASSERT_EQ(hid_get_serial_number_string(any, serial, 16), 0);
  EXPECT_EQ(std::wstring(serial), L"S1");

  // A failed open leaves an error for hid_error(nullptr) to return.
  EXPECT_EQ(hid_open(0xA0A0, 0, L"s1"), nullptr) << "serials compare exactly";
  EXPECT_NE(hid_error(nullptr), nullptr);
  EXPECT_EQ(hid_open(0xA0A0, 1, L"S1"), nullptr);
  // Only the two successful opens count as handles; the two failed ones add none.
  EXPECT_EQ(sim().OpenHandles(), 2u);
}

// The second list entry is interface 1 of the same board; opening its path gives that interface
// and the board's serial. An unknown path and a null path both fail.
TEST_F(HidsimApiTest, OpenPathOpensTheListedInterface) {
  BoardDescription description = ModelRow(3, L"P");
  description.interfaces = 2;
  sim().AddBoard(description);
  hid_device_info* list = hid_enumerate(0xA0A0, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->next, nullptr);
  hid_device* dev = hid_open_path(list->next->path);
  hid_free_enumeration(list);
  ASSERT_NE(dev, nullptr);
  open_.push_back(dev);
  const hid_device_info* info = hid_get_device_info(dev);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->interface_number, 1);
  EXPECT_EQ(Text(info->serial_number), L"P");
  EXPECT_EQ(hid_open_path("hidsim:9:0"), nullptr);
  EXPECT_EQ(hid_open_path(nullptr), nullptr);
}

// Five wide characters of room hold four characters and the terminator, so "RELIO-A2" reads
// "RELI". A buffer of 0 fails. Indexed strings and feature reports are refused with -1.
TEST_F(HidsimApiTest, StringQueriesCopyAndCutToTheBuffer) {
  BoardDescription description = ModelRow(1, L"SER-1");
  description.manufacturer = std::nullopt;
  hid_device* dev = Open(sim().AddBoard(description));
  ASSERT_NE(dev, nullptr);
  wchar_t text[5];
  ASSERT_EQ(hid_get_product_string(dev, text, 5), 0);
  EXPECT_EQ(std::wstring(text), L"RELI");
  ASSERT_EQ(hid_get_manufacturer_string(dev, text, 5), 0);
  EXPECT_EQ(std::wstring(text), L"") << "a missing string reads as empty";
  EXPECT_EQ(hid_get_serial_number_string(dev, text, 0), -1);
  EXPECT_EQ(hid_get_indexed_string(dev, 1, text, 5), -1);
  EXPECT_EQ(hid_send_feature_report(dev, nullptr, 0), -1);
  EXPECT_STREQ(hid_version_str(), HID_API_VERSION_STR);
  EXPECT_EQ(hid_version()->minor, HID_API_VERSION_MINOR);
}

// In non-blocking mode, an empty queue reads 0. The reply to SetState carries the board clock at
// the time of the call, second field 42 included, and only one reply is queued.
TEST_F(HidsimApiTest, SetStateIsAnsweredWithEventFiveReadNonBlocking) {
  Board& board = sim().AddBoard(1, L"B");
  board.SetClock(1700000000, 42);
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(hid_set_nonblocking(dev, 1), 0);
  Bytes buffer;
  EXPECT_EQ(ReadNow(dev, buffer), 0) << "nothing queued yet";

  ASSERT_EQ(Write(dev, Report({1, 6, 5, 1})), 32);
  ASSERT_EQ(ReadNow(dev, buffer), 32);
  EXPECT_EQ(buffer, ChannelEvent(5, 5, 1, board.State().clock));
  EXPECT_EQ(board.State().clock.second_field, 42u);
  EXPECT_EQ(board.State().outputs[5], 1);
  EXPECT_EQ(ReadNow(dev, buffer), 0);
  EXPECT_EQ(board.ReceivedReports(), std::vector<Bytes>{Report({1, 6, 5, 1})});
  EXPECT_EQ(board.ReadCount(), 1u);
  EXPECT_TRUE(sim().Violations().empty());
}

TEST_F(HidsimApiTest, WrongReportIsRecordedTakenAndNotAnswered) {
  // Row 0 uses the short watchdog form, so the long-form command below is a violation.
  Board& board = sim().AddBoard(0, L"W");  // short watchdog form
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  // A watchdog command (code 7) in the long form with three fields. Written whole, it reports all
  // 32 bytes taken, but it is only recorded and does not arm anything.
  const Bytes long_form = Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3});
  EXPECT_EQ(Write(dev, long_form), 32);
  Bytes short_set_state = Report({1, 6, 5, 1});
  // Cut to 31 bytes: hid_write returns 31, and the violation text gives the length found and the
  // one expected.
  short_set_state.resize(31);
  EXPECT_EQ(Write(dev, short_set_state), 31);

  const auto violations = sim().Violations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_EQ(violations[0].serial, "W");
  EXPECT_EQ(violations[0].report, long_form);
  EXPECT_NE(violations[0].what.find("short watchdog form"), std::string::npos);
  EXPECT_EQ(violations[1].what, "length 31, expected 32");
  EXPECT_EQ(board.Violations().size(), 2u);
  EXPECT_EQ(board.PendingReports(), 0u) << "a wrong SetState gets no reply";
  EXPECT_FALSE(board.State().watchdog.armed);
}

// The manual clock makes stamps exact. The input event is stamped at 1000 s; after Advance(2000ms)
// the sensor and the input change are stamped 1002. The three reads come back in the order the
// events happened.
TEST_F(HidsimApiTest, InputChangesAndSensorsQueueTheirEventsInOrder) {
  sim().SetManualClock(true);
  Board& board = sim().AddBoard(4, L"I");
  board.SetClock(1000);
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  // Code 24 with 100 sets up the internal voltage, so the 3300 set below sends a value event.
  ASSERT_EQ(Write(dev, Report({1, 24, 100})), 32);  // internal voltage, minimum change 100
  board.SetInput(7, true);
  sim().Advance(2000ms);
  board.SetSensor(SensorKind::InternalVoltage, 3300);
  board.SetInput(7, false);
  EXPECT_EQ(ReadOne(dev), ChannelEvent(3, 7, 1, {1000, 0}));
  EXPECT_EQ(ReadOne(dev), ValueEvent(25, 3300, {1002, 0}));
  EXPECT_EQ(ReadOne(dev), ChannelEvent(3, 7, 0, {1002, 0}));
}

TEST_F(HidsimApiTest, WatchdogNotKickedSendsEventNineAtItsTime) {
  sim().SetManualClock(true);
  Board& board = sim().AddBoard(1, L"D");
  // Board time starts at 0 s here, so the firing 45 s later is stamped {45, 0}.
  board.SetClock(0);  // board time counts from here, however long this process ran before
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  hid_set_nonblocking(dev, 1);
  // Long form: reboot after 30000 ms, then a 300000 ms boot time-out, 3 repeats.
  ASSERT_EQ(Write(dev, EncodeCommand({7, {30000, 300000, 3}}, true)), 32);
  Bytes buffer;
  sim().Advance(15000ms);
  // The kick at 15000 ms makes the watchdog due at 45000 ms. The next two advances reach 44999 ms,
  // with nothing yet, and then 45000 ms.
  ASSERT_EQ(Write(dev, Report({1, 8})), 32);
  sim().Advance(29999ms);
  EXPECT_EQ(ReadNow(dev, buffer), 0) << "kicked 29.999 s ago";
  sim().Advance(1ms);
  ASSERT_EQ(ReadNow(dev, buffer), 32);
  EXPECT_EQ(buffer, StateEvent(9, 2, {45, 0}));
  EXPECT_EQ(board.State().watchdog.reboots, 1u);
}

TEST_F(HidsimApiTest, BlockingReadsWakeForEventsClockAndTimeOut) {
  Board& board = sim().AddBoard(1, L"R");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  Bytes buffer(kReportSize);
  // Time-out of 1 ms with nothing queued: the read returns 0.
  EXPECT_EQ(hid_read_timeout(dev, buffer.data(), buffer.size(), 1), 0) << "time-out without a report";

  std::thread input([&] { board.SetInput(2, true); });
  EXPECT_EQ(ReadOne(dev).at(1), 3) << "woken by the input event";
  input.join();

  // The real-time clock: a short watchdog fires while the reader sleeps.
  ASSERT_EQ(Write(dev, EncodeCommand({7, {20, 0, 0}}, true)), 32);
  EXPECT_EQ(ReadOne(dev).at(1), 9);

  // The manual clock: only Advance moves it, and it wakes the reader.
  sim().SetManualClock(true);
  ASSERT_EQ(Write(dev, EncodeCommand({7, {1000, 0, 0}}, true)), 32);
  // Under the manual clock, time stands still until Advance. Advance from another thread both
  // moves the watchdog past its 1000 ms and wakes the blocked reader.
  std::thread advance([] { Simulator::Instance().Advance(1000ms); });
  EXPECT_EQ(ReadOne(dev).at(1), 9);
  advance.join();
}

TEST_F(HidsimApiTest, RawReportsComeOutAsInjectedAndNeverOverrunTheBuffer) {
  Board& board = sim().AddBoard(1, L"X");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  hid_set_nonblocking(dev, 1);
  board.InjectRawReport({2});
  board.InjectRawReport({1, 3, 7, 1});
  board.InjectRawReport(Bytes(64, 0x77));
  // A full report that claims a length of 40 bytes, past the 32-byte buffer.
  board.InjectRawReport(Report({2, 3, 7, 1}), 40);
  // Comes out as a full report with a leading 2 and zero padding, as the last read shows.
  board.InjectEvent({4, 1});

  Bytes buffer;
  EXPECT_EQ(ReadNow(dev, buffer), 1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(ReadNow(dev, buffer), 4);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 3, 7, 1}));

  // Guard bytes of 0xEE past the 32-byte read area show whether a read wrote beyond it.
  Bytes guarded(kReportSize + 8, 0xEE);
  EXPECT_EQ(hid_read(dev, guarded.data(), kReportSize), 32) << "cut to the buffer";
  EXPECT_EQ(guarded[31], 0x77);
  EXPECT_EQ(guarded[32], 0xEE);
  // The read returns the claimed 40, yet the guard byte at offset 32 is untouched.
  EXPECT_EQ(hid_read(dev, guarded.data(), kReportSize), 40) << "the count claimed, past the buffer";
  EXPECT_EQ(guarded[32], 0xEE) << "but no byte written past it";
  EXPECT_EQ(ReadNow(dev, buffer), 32);
  EXPECT_EQ(buffer, Report({2, 4, 1}));
}

struct FailureCase {
  const char* name;
  Operation op;
  Failure failure;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture's setup and handle tracking, with a FailureCase per instance.
class HidsimInjectedFailures : public HidsimApiTest, public testing::WithParamInterface<FailureCase> {};

// Each operation fails as often as asked, with the result and error text asked, and then works again.
TEST_P(HidsimInjectedFailures, FailTheNextCallsThenRecover) {
  const FailureCase& c = GetParam();
  Board& board = sim().AddBoard(1, L"F");
  // When opening is the operation that fails, no handle is opened beforehand; the other operations
  // need one open in non-blocking mode.
  hid_device* dev = c.op == Operation::Open ? nullptr : Open(board);
  if (c.op != Operation::Open) {
    ASSERT_NE(dev, nullptr);
    hid_set_nonblocking(dev, 1);
  }
  const Bytes set_state = Report({1, 6, 0, 1});
  // The operation's result; a list or handle counts as 0, none as -1.
  auto run = [&]() -> int {
    Bytes buffer(kReportSize);
    switch (c.op) {
      case Operation::Init:
        return hid_init();
      case Operation::Enumerate: {
        hid_device_info* list = hid_enumerate(0, 0);
        hid_free_enumeration(list);
        return list ? 0 : -1;
      }
      case Operation::Open: {
        hid_device* opened = Open(board);
        return opened ? 0 : -1;
      }
      case Operation::Read:
        // Flipping input 0 queues an event before each read, so once failures are used up, the
        // read returns a report instead of 0.
        board.SetInput(0, !board.State().inputs[0]);
        return hid_read(dev, buffer.data(), 32);
      case Operation::Write:
        return Write(dev, set_state);
    }
    return 0;
  };
  sim().FailNext(c.op, c.failure);
  for (int i = 0; i < c.failure.times; ++i) {
    // Enumerate and open return a pointer, so a failure shows as a null list or handle (-1 here),
    // whatever result was injected.
    EXPECT_EQ(run(), c.op == Operation::Enumerate || c.op == Operation::Open ? -1 : c.failure.result);
    // Read and write failures set the handle's error; the others set the global one. A failure
    // without a message leaves hid_error null.
    const wchar_t* error = hid_error(c.op == Operation::Read || c.op == Operation::Write ? dev : nullptr);
    if (c.failure.message) {
      EXPECT_EQ(Text(error), *c.failure.message);
    } else {
      EXPECT_EQ(error, nullptr);
    }
  }
  EXPECT_GE(run(), 0) << "only the next " << c.failure.times << " call(s) fail";
  if (c.op == Operation::Write) {
    // Exactly one report arrives, from the recovering call; a failure with result 31 still
    // delivered nothing.
    EXPECT_EQ(board.ReceivedReports().size(), 1u) << "a failed write does not reach the board";
  }
  EXPECT_TRUE(sim().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, HidsimInjectedFailures,
    testing::Values(FailureCase{"Init", Operation::Init, {-1, L"no HID", 1}},
                    FailureCase{"EnumerateTwice", Operation::Enumerate, {-1, L"udev failed", 2}},
                    FailureCase{"Open", Operation::Open, {-1, L"busy", 1}},
                    FailureCase{"ReadWithMessage", Operation::Read, {-1, L"read failed", 1}},
                    FailureCase{"ReadWithoutMessage", Operation::Read, {-1, std::nullopt, 1}},
                    FailureCase{"WriteFails", Operation::Write, {-1, L"write failed", 1}},
                    FailureCase{"WriteShort", Operation::Write, {31, L"short", 1}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Failures set on one board leave another board's handle working, with "Success" as its error.
// FailNext for open with no arguments fails exactly one open, so the second Open succeeds.
TEST_F(HidsimApiTest, BoardFailuresConcernThatBoardOnly) {
  Board& failing = sim().AddBoard(1, L"A");
  Board& fine = sim().AddBoard(1, L"B");
  hid_device* a = Open(failing);
  hid_device* b = Open(fine);
  ASSERT_TRUE(a && b);
  failing.FailNext(Operation::Write, {-1, L"gone", 1});
  failing.FailNext(Operation::Open);
  EXPECT_EQ(Write(b, Report({1, 8})), 32);
  EXPECT_EQ(Write(a, Report({1, 8})), -1);
  EXPECT_EQ(Text(hid_error(a)), L"gone");
  EXPECT_EQ(Text(hid_error(b)), L"Success");
  EXPECT_EQ(Open(failing), nullptr);
  EXPECT_NE(Open(failing), nullptr);
}

// Unplugging ends the reader's blocking read with -1. Later writes fail with "device
// disconnected". Enumeration returns null because no board is plugged, and opening fails.
TEST_F(HidsimApiTest, UnplugFailsReadsAndWritesAndWakesABlockedReader) {
  Board& board = sim().AddBoard(1, L"U");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  std::atomic<int> blocked_result{1};
  std::thread reader([&] {
    Bytes buffer(kReportSize);
    blocked_result = hid_read(dev, buffer.data(), buffer.size());  // blocking: no time-out
  });
  board.Unplug();
  reader.join();
  EXPECT_EQ(blocked_result, -1);
  EXPECT_EQ(Write(dev, Report({1, 8})), -1);
  EXPECT_EQ(Text(hid_error(dev)), L"device disconnected");
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
  EXPECT_EQ(Open(board), nullptr);
  EXPECT_EQ(sim().FindBoard("U"), &board) << "still found, for its records";
}

TEST_F(HidsimApiTest, WrongCallsAreRecordedAndHarmless) {
  Board& board = sim().AddBoard(1, L"C");
  // Opened directly and not recorded in open_, so TearDown does not close this handle a third
  // time.
  hid_device* dev = hid_open(0xA0A0, 0, L"C");
  ASSERT_NE(dev, nullptr);
  hid_exit();
  hid_close(dev);
  hid_close(dev);
  Bytes buffer(kReportSize);
  EXPECT_EQ(hid_read(dev, buffer.data(), buffer.size()), -1);
  EXPECT_EQ(Write(dev, Report({1, 8})), -1);
  hid_device_info* list = hid_enumerate(0, 0);
  hid_free_enumeration(list);
  hid_free_enumeration(list);
  EXPECT_TRUE(board.ReceivedReports().empty());

  // Each misuse is recorded once, in call order, and none is tied to a board serial. The counts
  // below show that only the first close counted and that the single init is the fixture's.
  std::vector<std::string> what;
  for (const Violation& violation : sim().Violations()) {
    EXPECT_EQ(violation.serial, "");
    what.push_back(violation.what);
  }
  EXPECT_EQ(what, (std::vector<std::string>{
                      "hid_exit with 1 handle(s) open", "hid_close of a closed or unknown handle",
                      "hid_read on a closed or unknown handle", "hid_write on a closed or unknown handle",
                      "hid_free_enumeration of a list freed before or never handed out"}));
  EXPECT_EQ(sim().OpenCount(), 1u);
  EXPECT_EQ(sim().CloseCount(), 1u);
  EXPECT_EQ(sim().ExitCount(), 1);
  EXPECT_EQ(sim().InitCount(), 1);
}

// Another call on a handle while a read is still blocked in it is recorded as a violation, even
// though both calls complete.
TEST_F(HidsimApiTest, OverlappingCallsOnOneHandleAreRecorded) {
  Board& board = sim().AddBoard(1, L"O");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  // WaitUntilBlocked lets the write run only once the reader's read has begun.
  relio::test::WaitPoint reading;
  std::thread reader([&] {
    Bytes buffer(kReportSize);
    reading.Reach();
    hid_read(dev, buffer.data(), buffer.size());  // blocks until the input event below
  });
  auto overlap_recorded = [] {
    for (const Violation& violation : Simulator::Instance().Violations()) {
      if (violation.what == "overlapping calls on one handle") {
        return true;
      }
    }
    return false;
  };
  // A write that gets no reply, while the reader sleeps in its call.
  EXPECT_TRUE(reading.WaitUntilBlocked());
  Write(dev, Report({1, 8}));
  // The input event ends the blocked read, so the reader thread can be joined.
  board.SetInput(0, true);
  reader.join();
  EXPECT_TRUE(overlap_recorded());
}

// The shape of the device layer: a pull thread polling without blocking and a worker writing, both on one
// handle under one lock. Every reply arrives, in order, and nothing is recorded as wrong.
TEST_F(HidsimApiTest, PullThreadAndWorkerShareAHandleUnderOneLock) {
  constexpr int kCommands = 500;
  Board& board = sim().AddBoard(3, L"T");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  hid_set_nonblocking(dev, 1);
  std::mutex handle_lock;
  std::vector<Bytes> replies;
  std::thread pull([&] {
    while (replies.size() < kCommands) {
      Bytes buffer(kReportSize);
      int n;
      {
        std::lock_guard lock(handle_lock);
        n = hid_read(dev, buffer.data(), buffer.size());
      }
      if (n > 0) {
        replies.push_back(buffer);
      } else {
        // Idles between empty polls, as the device layer's pull thread does; nothing is waited for.
        std::this_thread::sleep_for(100us);
      }
    }
  });
  for (int i = 0; i < kCommands; ++i) {
    // Command i sets output i % 8 to i % 2, so each reply identifies the command it answers.
    const Bytes command = Report({1, 6, static_cast<std::uint8_t>(i % 8), static_cast<std::uint8_t>(i % 2)});
    std::lock_guard lock(handle_lock);
    ASSERT_EQ(Write(dev, command), 32);
  }
  pull.join();
  for (int i = 0; i < kCommands; ++i) {
    // Code 5 is the SetState reply seen in SetStateIsAnsweredWithEventFiveReadNonBlocking.
    // Matching output and value at each index shows the replies kept the write order.
    ASSERT_EQ(replies[i][1], 5);
    ASSERT_EQ(replies[i][2], i % 8) << i;
    ASSERT_EQ(replies[i][3], i % 2) << i;
  }
  EXPECT_TRUE(sim().Violations().empty());
}

TEST_F(HidsimApiTest, WaitsEndWhenReportsWereReceivedAndRead) {
  Board& board = sim().AddBoard(1, L"V");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  // Nothing written yet, so the wait for one received report times out.
  EXPECT_FALSE(board.WaitForReceived(1, 1ms));
  std::thread host([&] {
    for (std::uint8_t id = 0; id < 3; ++id) {
      Write(dev, Report({1, 6, id, 1}));
      ReadOne(dev);
    }
  });
  // The host thread writes three SetStates and reads each reply. Both counts reach 3, and a fourth
  // read never happens.
  EXPECT_TRUE(board.WaitForReceived(3, kGenerous));
  EXPECT_TRUE(board.WaitForRead(3, kGenerous));
  host.join();
  EXPECT_FALSE(board.WaitForRead(4, 1ms));
}

// After Reset, a handle from before fails its calls instead of reaching a board. It stays in
// open_, so TearDown still closes it.
TEST_F(HidsimApiTest, ResetLeavesOldHandlesSafeAndFailing) {
  Board& board = sim().AddBoard(1, L"Z");
  hid_device* dev = Open(board);
  ASSERT_NE(dev, nullptr);
  sim().Reset();
  EXPECT_TRUE(sim().Boards().empty());
  EXPECT_EQ(Write(dev, Report({1, 8})), -1);
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
}

}  // namespace
}  // namespace hidsim
