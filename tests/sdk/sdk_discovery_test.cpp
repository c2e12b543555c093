// The SDK object: its exports, start-up, discovery against the model table, and opening boards.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sdk_harness.h"

namespace sdktest {
namespace {

// The arguments of one OnDeviceFound call. Comparing fields lets gtest diff whole lists of them.
struct Found {
  std::string manufacturer;
  std::string product;
  uint16_t release;
  std::string serial;
  bool operator==(const Found& other) const {
    return std::tie(manufacturer, product, release, serial) ==
           std::tie(other.manufacturer, other.product, other.release, other.serial);
  }
};

// Lets gtest print a Found in failure messages.
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.manufacturer << "/" << found.product << "/" << found.release << "/" << found.serial;
}

// Records every board reported to it. When throwAt is n, the nth call throws after storing its
// board; 0 never throws, since the size is at least 1 once the push is done.
class RecordingDiscovery : public Dravo::IDiscoveryHandler {
 public:
  virtual ~RecordingDiscovery() = default;
  void OnDeviceFound(const char* manufacturer, const char* product, uint16_t release,
                     const char* serial) override {
    found.push_back({manufacturer, product, release, serial});
    // With throwAt 2, the first call leaves size 1 and returns; the second stores SN2, reaches
    // size 2 and throws.
    if (found.size() == throwAt) {
      throw std::runtime_error("handler gave up");
    }
  }
  std::vector<Found> found;
  size_t throwAt = 0;
};

TEST(SdkLibraryTest, ExportsOnlyTheFactoryAndTheHidFunctions) {
  // Checked for the real library and for the simulator build alike.
  for (const char* path : {DRAVO_LIBRARY, DRAVO_SIM_LIBRARY}) {
    SCOPED_TRACE(path);
    // RTLD_LOCAL keeps the library's symbols out of the global scope seen by later lookups.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "createDravo"), nullptr);
    for (const char* name : {"hid_init", "hid_exit", "hid_enumerate", "hid_open", "hid_read", "hid_write"}) {
      EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Two internal C++ symbols that must stay hidden; dlsym gives null for a symbol that is not
    // exported.
    for (const char* hidden :
         {"_ZN2bb10ByteBuffer11appendBytesEPKhj", "_ZN5Dravo9DravoImpl10GetVersionEPhS1_S1_"}) {
      EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    }
    dlclose(library);
  }
}

TEST(SdkLibraryTest, FailingHidStartGivesNullOneErrorLineAndNoThread) {
  hidsim::Simulator::Instance().Reset();
  // A first failure warms up whatever starts on first use (sanitizer threads and the like), so only the
  // second call is measured.
  hidsim::Simulator::Instance().FailNext(hidsim::Operation::Init, {-1});
  // The warm-up call passes no logger, so it logs nothing to check.
  EXPECT_EQ(createDravo(nullptr), nullptr);
  // The snapshot is taken after the warm-up, so threads started on first use are not counted.
  const std::set<int> threadsBefore = ThreadIds();

  hidsim::Simulator::Instance().FailNext(hidsim::Operation::Init, {-1});
  RecordingLogger logger;
  EXPECT_EQ(createDravo(&logger), nullptr);

  const std::vector<LogLine> lines = logger.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Level 3 is the one used here for the error line.
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].message, "Load HID error: Could not initialize HIDAPI!");
  EXPECT_EQ(lines[0].function, "Dravo::DravoImpl::DravoImpl");
  EXPECT_EQ(lines[0].file, "DravoImpl.cpp");
  // No thread is started at all, so none can be listed, not even one joined a moment ago.
  EXPECT_THAT(ThreadsStartedSince(threadsBefore), testing::IsEmpty());
}

TEST(SdkLibraryTest, WorksWithoutLogger) {
  hidsim::Simulator::Instance().Reset();
  // Only the next init fails, so the second createDravo succeeds without a logger.
  hidsim::Simulator::Instance().FailNext(hidsim::Operation::Init, {-1});
  EXPECT_EQ(createDravo(nullptr), nullptr);

  Dravo::IDravo* sdk = createDravo(nullptr);
  ASSERT_NE(sdk, nullptr);
  hidsim::Simulator::Instance().AddBoard(4, L"SN1");
  RecordingDiscovery discovery;
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);
  // A null handler still fails with 3 when there is no logger to report to.
  EXPECT_EQ(sdk->StartDiscovery(nullptr), 3u);
  sdk->destroy();
  // destroy shuts the HID library down exactly once.
  EXPECT_EQ(hidsim::Simulator::Instance().ExitCount(), 1);
}

using SdkDiscoveryTest = SdkTest;

TEST_F(SdkDiscoveryTest, VersionIsOneOneFive) {
  uint8_t major = 0, minor = 0, patch = 0;
  sdk->GetVersion(&major, &minor, &patch);
  EXPECT_EQ(std::make_tuple(major, minor, patch), std::make_tuple(1, 1, 5));
}

TEST_F(SdkDiscoveryTest, ReportsMatchingBoardsWithTheirOwnStringsInListOrder) {
  struct Case {
    const char* name;
    hidsim::BoardDescription listing;
    std::optional<Found> reported;
  };
  // `row` gives the listing of model-table row r with a serial; `changed` applies one tweak to
  // such a listing.
  auto row = [](int r, const wchar_t* serial) { return hidsim::ModelRow(r, std::wstring(serial)); };
  auto changed = [&](int r, const wchar_t* serial, auto change) {
    hidsim::BoardDescription listing = row(r, serial);
    change(listing);
    return listing;
  };
  // Boards with a foreign vendor, an unlisted release, or a missing or empty serial are skipped.
  // The strings reported come from the board, not the table; null strings become empty; a board
  // listed for two interfaces is reported once; a serial character that does not fit in one byte
  // becomes '?'.
  const Case cases[] = {
      {"row 4", row(4, L"SN-A1"), Found{"TMSL", "RELIO-A1", 0x0100, "SN-A1"}},
      {"row 0", row(0, L"SN-FW-A2"), Found{"TMSL", "RELIO-FW-A2-1.1.0", 0x0000, "SN-FW-A2"}},
      {"foreign vendor", changed(1, L"SN-X", [](auto& s) { s.vendor_id = 0x1234; }), std::nullopt},
      {"release not in the table", changed(1, L"SN-R", [](auto& s) { s.release = 0x0112; }), std::nullopt},
      {"no serial", changed(3, L"", [](auto& s) { s.serial.reset(); }), std::nullopt},
      {"empty serial", row(3, L""), std::nullopt},
      {"other strings, ids of row 1",
       changed(1, L"SN-O",
               [](auto& s) {
                 s.manufacturer = L"Other";
                 s.product = L"Board";
               }),
       Found{"Other", "Board", 0x0111, "SN-O"}},
      {"null strings",
       changed(3, L"SN-N",
               [](auto& s) {
                 s.manufacturer.reset();
                 s.product.reset();
               }),
       Found{"", "", 0x0101, "SN-N"}},
      {"listed once per interface", changed(2, L"SN-2IF", [](auto& s) { s.interfaces = 2; }),
       Found{"TMSL", "RELIO-FW-B3-1.0.0", 0x0000, "SN-2IF"}},
      {"wide serial", row(1, L"S\u00e9\u0100"), Found{"TMSL", "RELIO-A2", 0x0111, "S\xe9?"}},
  };
  // `expected` follows the order in which boards are added, so discovery must report them in list
  // order.
  std::vector<Found> expected;
  for (const Case& c : cases) {
    Sim().AddBoard(c.listing);
    if (c.reported) {
      expected.push_back(*c.reported);
    }
  }
  RecordingDiscovery discovery;
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);
  EXPECT_EQ(discovery.found, expected);
  // Skipped boards log nothing.
  EXPECT_TRUE(logger.Lines().empty());
}

TEST_F(SdkDiscoveryTest, NothingToReport) {
  RecordingDiscovery discovery;
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);  // no device at all

  // A board whose ids match no row of the model table.
  Sim().AddBoard(hidsim::BoardDescription{0x1111, 1, 1, L"X", L"Y", L"Z", 1});
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);

  EXPECT_TRUE(discovery.found.empty());
  EXPECT_TRUE(logger.Lines().empty());
}

// A device list that cannot be read is a failed discovery, not one that found no board: the HID library
// gives no list in both cases, and only its error text (or none) tells them apart.
TEST_F(SdkDiscoveryTest, UnreadableDeviceListFailsTheDiscovery) {
  Sim().AddBoard(4, L"SN1");
  // Two cases: a failure with an error text, and one without.
  for (const std::optional<std::wstring>& text :
       {std::optional<std::wstring>(L"simulated failure"), std::optional<std::wstring>()}) {
    hidsim::Failure failure;
    failure.message = text;
    // Only the next enumeration fails.
    Sim().FailNext(hidsim::Operation::Enumerate, failure);
    RecordingDiscovery discovery;
    EXPECT_EQ(sdk->StartDiscovery(&discovery), 3u);
    EXPECT_TRUE(discovery.found.empty());
    // The next one reads the list again.
    EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);
    EXPECT_EQ(discovery.found.size(), 1u);
  }
  const std::vector<LogLine> lines = logger.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "the HID device list could not be read: simulated failure");
  // A missing error text is logged as "no reason given".
  EXPECT_EQ(lines[1].message, "the HID device list could not be read: no reason given");
  EXPECT_EQ(lines[0].function, "Dravo::DravoImpl::StartDiscovery");
}

TEST_F(SdkDiscoveryTest, AThrowingHandlerEndsTheDiscoveryWithFailure) {
  for (const wchar_t* serial : {L"SN1", L"SN2", L"SN3"}) {
    Sim().AddBoard(4, std::wstring(serial));
  }
  RecordingDiscovery discovery;
  discovery.throwAt = 2;
  // The exception from the handler is caught and turns the discovery into a failure (3).
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 3u);
  ASSERT_EQ(discovery.found.size(), 2u);
  EXPECT_EQ(discovery.found[1].serial, "SN2");

  const std::vector<LogLine> lines = logger.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The exception's message is logged at level 0.
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].message, "handler gave up");
  EXPECT_EQ(lines[0].function, "Dravo::DravoImpl::StartDiscovery");

  // The list was freed and the worker still discovers.
  EXPECT_EQ(Sim().LiveEnumerations(), 0u);
  discovery.throwAt = 0;
  discovery.found.clear();
  EXPECT_EQ(sdk->StartDiscovery(&discovery), 0u);
  EXPECT_EQ(discovery.found.size(), 3u);
}

TEST_F(SdkDiscoveryTest, NullHandlerFailsWithoutEnumerating) {
  Sim().AddBoard(4, L"SN1");
  // Fails at once, with one line logged at level 0.
  EXPECT_EQ(sdk->StartDiscovery(nullptr), 3u);
  ASSERT_EQ(logger.Lines().size(), 1u);
  EXPECT_EQ(logger.Lines()[0].level, 0);
}

TEST_F(SdkDiscoveryTest, AsynchronousDiscoveryCompletesOnTheWorkerInStartOrder) {
  Sim().AddBoard(4, L"SN1");
  RecordingDiscovery discovery;
  RecordingCompletion completion;
  EXPECT_EQ(sdk->StartDiscovery(&completion, &discovery), 0u);
  // A queued discovery with a null handler fails with 3 without stopping the one queued after it.
  EXPECT_EQ(sdk->StartDiscovery(&completion, nullptr), 0u);
  EXPECT_EQ(sdk->StartDiscovery(&completion, &discovery), 0u);
  ASSERT_TRUE(completion.WaitForResults(3));
  EXPECT_EQ(completion.Results(), (std::vector<unsigned>{0, 3, 0}));
  // Completions run on the SDK's worker, not on the calling thread.
  EXPECT_NE(completion.Threads()[0], std::this_thread::get_id());
  // Both non-null discoveries found SN1, one board each.
  EXPECT_EQ(discovery.found.size(), 2u);
}

TEST_F(SdkDiscoveryTest, DestroyRunsQueuedDiscoveriesFirst) {
  Sim().AddBoard(4, L"SN1");
  RecordingDiscovery discovery;
  RecordingCompletion completion;
  for (int i = 0; i < 5; ++i) {
    sdk->StartDiscovery(&completion, &discovery);
  }
  // destroy returns only after all five queued discoveries have completed, then shuts HID down
  // once.
  sdk->destroy();
  sdk = nullptr;
  // Read without waiting, which proves that destroy waited.
  EXPECT_EQ(completion.Results(), std::vector<unsigned>(5, 0));
  EXPECT_EQ(discovery.found.size(), 5u);
  EXPECT_EQ(Sim().ExitCount(), 1);
}

TEST_F(SdkDiscoveryTest, CreateDeviceOpensOnlyThroughAMatchingRow) {
  struct Case {
    const char* name;
    const char* manufacturer;
    const char* product;
    uint16_t release;
    const char* serial;
    int openedRow;  // -1: null
  };
  const Case cases[] = {
      {"row 0", "TMSL", "RELIO-FW-A2-1.1.0", 0x0000, "SN0", 0},
      {"row 1", "TMSL", "RELIO-A2", 0x0111, "SN1", 1},
      {"row 2", "TMSL", "RELIO-FW-B3-1.0.0", 0x0000, "SN2", 2},
      {"row 3", "TMSL", "RELIO-B3", 0x0101, "SN3", 3},
      {"row 4", "TMSL", "RELIO-A1", 0x0100, "SN4", 4},
      {"release of another row", "TMSL", "RELIO-A1", 0x0101, "SN4", -1},
      {"wrong case", "tmsl", "RELIO-A1", 0x0100, "SN4", -1},
      {"serial not plugged", "TMSL", "RELIO-A1", 0x0100, "SN9", -1},
      {"serial of a board of another model", "TMSL", "RELIO-A1", 0x0100, "SN3", -1},
      {"null manufacturer", nullptr, "RELIO-A1", 0x0100, "SN4", -1},
      {"null product", "TMSL", nullptr, 0x0100, "SN4", -1},
      {"null serial", "TMSL", "RELIO-A1", 0x0100, nullptr, -1},
  };
  // Boards SN0 to SN4, each of the row with its own number.
  for (int row = 0; row < 5; ++row) {
    Sim().AddBoard(row, L"SN" + std::to_wstring(row));
  }
  const std::set<int> threadsBefore = ThreadIds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening needs manufacturer, product and release to match a row exactly (case included) and
    // the serial of a plugged board of that same row; any null string fails.
    Dravo::IDevice* device = sdk->createDevice(c.manufacturer, c.product, c.release, c.serial);
    if (c.openedRow < 0) {
      EXPECT_EQ(device, nullptr);
      // A refused open leaves no handle open.
      EXPECT_EQ(Sim().OpenHandles(), 0u);
      continue;
    }
    ASSERT_NE(device, nullptr);
    // A device's GetVersion gives the release of the row it was opened through.
    EXPECT_EQ(device->GetVersion(), RowOf(c.openedRow).release);
    EXPECT_EQ(Sim().OpenHandles(), 1u);
    device->destroy();
  }
  // No open along the way logged a line containing "Failed".
  EXPECT_TRUE(logger.Matching("Failed").empty());
  // Each board's threads were joined when it was destroyed; the kernel may list them a moment longer.
  EXPECT_TRUE(WaitUntil([&] { return ThreadsStartedSince(threadsBefore).empty(); }));
}

TEST_F(SdkDiscoveryTest, FailedOpenGivesNullAndLogsNothing) {
  hidsim::Board& board = Sim().AddBoard(4, L"SN1");
  // Only the next open of this board fails.
  board.FailNext(hidsim::Operation::Open);
  EXPECT_EQ(sdk->createDevice("TMSL", "RELIO-A1", 0x0100, "SN1"), nullptr);
  EXPECT_TRUE(logger.Lines().empty());
  EXPECT_EQ(Sim().OpenHandles(), 0u);
  // Plugs a second board, SN2, and opens it normally.
  EXPECT_NE(Open(4, "SN2"), nullptr);  // the next open works
}

}  // namespace
}  // namespace sdktest
