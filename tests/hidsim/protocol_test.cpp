// The board's reading of output reports: every kind of wrong report is named, right ones decode to their
// fields.
#include "hidsim/protocol.h"

#include "hidsim/board_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hidsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pads a report's leading bytes with zeros up to kReportSize, which the length problems below show
// to be 32; Report({1, 8}) gives 1, 8 and thirty zeros, so each case lists only the bytes that
// matter.
Bytes Report(Bytes head) {
  head.resize(kReportSize, 0);
  return head;
}

// One well-formed output report, the watchdog form of the board it is checked for, and the command
// it must decode to.
struct GoodCase {
  const char* name;
  Bytes report;
  // True for boards whose product and release take the long watchdog form, with three fields after
  // the code; false keeps only the first field.
  bool long_watchdog;
  // Written as code, then field values; multi-byte fields are read little-endian from offset 2, so
  // the Clock bytes 78 56 34 12 become 0x12345678.
  Command command;
};

// Lets gtest show a failing case by its name instead of dumping its bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.name;
}

class HidsimGoodReports : public testing::TestWithParam<GoodCase> {};

TEST_P(HidsimGoodReports, DecodeWithoutProblemsAndEncodeBack) {
  const GoodCase& c = GetParam();
  const CheckedReport checked = CheckOutputReport(c.report.data(), c.report.size(), c.long_watchdog);
  // The streamed message is built only when the expectation fails, so front() is read only when a
  // problem exists.
  EXPECT_TRUE(checked.problems.empty()) << checked.problems.front();
  ASSERT_TRUE(checked.command);
  EXPECT_EQ(*checked.command, c.command);
  // Encoding the decoded command must give back the exact 32 bytes, zero padding included, so
  // checking and encoding agree field by field.
  EXPECT_EQ(EncodeCommand(c.command, c.long_watchdog), c.report);
}

// WatchdogLong carries 0x7530 = 30000, 0x000493E0 = 300000 and a last byte 3, while WatchdogShort
// keeps only the 30000. Each sensor's State command has a Value command two codes above it, as
// with DustState 10 and DustValue 12. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Commands, HidsimGoodReports,
    testing::Values(
        GoodCase{"Clock", Report({1, 1, 0x78, 0x56, 0x34, 0x12}), true, {1, {0x12345678}}},
        GoodCase{"SetupInput", Report({1, 2, 15}), true, {2, {15}}},
        GoodCase{"SetupOutput", Report({1, 4, 7}), false, {4, {7}}},
        GoodCase{"SetStateOn", Report({1, 6, 5, 1}), true, {6, {5, 1}}},
        GoodCase{"WatchdogLong",
                 Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3}),
                 true,
                 {7, {30000, 300000, 3}}},
        GoodCase{"WatchdogShort", Report({1, 7, 0x30, 0x75, 0, 0}), false, {7, {30000}}},
        GoodCase{"WatchdogDisarmLong",
                 Report({1, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}),
                 true,
                 {7, {0xFFFFFFFF, 0xFFFFFFFF, 0}}},
        GoodCase{"Restart", Report({1, 8}), true, {8, {}}},
        GoodCase{"DustState", Report({1, 10, 1, 2, 3, 4}), true, {10, {0x04030201}}},
        GoodCase{"DustValue", Report({1, 12, 9}), true, {12, {9}}},
        GoodCase{"HumidityState", Report({1, 14, 80}), true, {14, {80}}},
        GoodCase{"HumidityValue", Report({1, 16, 1}), true, {16, {1}}},
        GoodCase{"TemperatureState", Report({1, 18, 1, 0, 0, 0, 60, 0, 0, 0}), true, {18, {1, 60}}},
        GoodCase{"TemperatureValue", Report({1, 20, 1}), true, {20, {1}}},
        GoodCase{
            "InternalState", Report({1, 22, 0x1C, 0x0C, 0, 0, 0xAC, 0x0D, 0, 0}), true, {22, {3100, 3500}}},
        GoodCase{"InternalValue", Report({1, 24, 50}), true, {24, {50}}},
        GoodCase{
            "ExternalState", Report({1, 26, 0x04, 0x29, 0, 0, 0xA4, 0x38, 0, 0}), true, {26, {10500, 14500}}},
        GoodCase{"ExternalValue", Report({1, 28, 0xF4, 0x01}), true, {28, {500}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One report that must be refused, with the board's watchdog form and the text its first problem
// must start with.
struct BadCase {
  const char* name;
  Bytes report;
  bool long_watchdog;
  const char* problem;  // the start of the first problem named
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class HidsimBadReports : public testing::TestWithParam<BadCase> {};

// A refused report yields no command. Only the first problem is compared, and only as a prefix, so
// its wording may go on past the expected text.
TEST_P(HidsimBadReports, AreNamedAndNotExecuted) {
  const BadCase& c = GetParam();
  const CheckedReport checked = CheckOutputReport(c.report.data(), c.report.size(), c.long_watchdog);
  EXPECT_FALSE(checked.command);
  ASSERT_FALSE(checked.problems.empty());
  EXPECT_EQ(checked.problems.front().rfind(c.problem, 0), 0u) << checked.problems.front();
}

// resize either cuts the report or grows it with zeros. Shortened(Report({1, 8}), 33) is a valid
// 32-byte report plus one extra zero, which fails on length alone.
Bytes Shortened(Bytes report, std::size_t length) {
  report.resize(length);
  return report;
}

// ReportIdZero shifts the command one byte right, so its first byte reads as id 0.
// LongWatchdogOnShortBoard and ClockWithSecondField both fail at offset 6, the first byte after a
// single four-byte field at offsets 2 to 5. FieldsCutByLength shows that the length problem is
// named before any field problem. Code 29, the external value event code below, is not accepted as
// a command.
INSTANTIATE_TEST_SUITE_P(
    Problems, HidsimBadReports,
    testing::Values(
        BadCase{"Empty", {}, true, "length 0, expected 32"},
        BadCase{"ShortByOne", Shortened(Report({1, 6, 5, 1}), 31), true, "length 31, expected 32"},
        BadCase{"LongerThan32", Shortened(Report({1, 8}), 33), true, "length 33, expected 32"},
        BadCase{"InputReportId", Report({2, 6, 5, 1}), true, "report id 2, expected 1"},
        BadCase{"ReportIdZero", Report({0, 1, 6, 5, 1}), true, "report id 0, expected 1"},
        BadCase{"UnknownCode", Report({1, 3, 1}), true, "unknown command code 3"},
        BadCase{"CodeZero", Report({1}), true, "unknown command code 0"},
        BadCase{"EventCodeAsCommand", Report({1, 29}), true, "unknown command code 29"},
        BadCase{"StateNotOnOff", Report({1, 6, 5, 2}), true, "output state 2, expected 0 or 1"},
        BadCase{"SetStateFieldsSwapped", Report({1, 6, 1, 5}), true, "output state 5"},
        BadCase{"PaddingNotZero", Report({1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
                true, "non-zero byte 0x01 at offset 31"},
        BadCase{"LongWatchdogOnShortBoard", Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3}), false,
                "non-zero byte 0xE0 at offset 6"},
        BadCase{"ClockWithSecondField", Report({1, 1, 1, 0, 0, 0, 7}), true,
                "non-zero byte 0x07 at offset 6"},
        BadCase{"DustStateWithTwoThresholds", Report({1, 10, 1, 0, 0, 0, 2}), true, "non-zero byte 0x02"},
        BadCase{"FieldsCutByLength", Shortened(Report({1, 7, 0x30, 0x75, 0, 0, 1, 2, 3, 4, 3}), 8), true,
                "length 8, expected 32"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Four non-zero bytes lie past the short form's one field, yet only one problem is named, and it
// says which watchdog form the board uses.
TEST(HidsimCheckOutputReport, ShortWatchdogFormProblemNamesTheBoardsForm) {
  const Bytes report = Report({1, 7, 0x30, 0x75, 0, 0, 0xE0, 0x93, 0x04, 0, 3});
  const CheckedReport checked = CheckOutputReport(report.data(), report.size(), false);
  ASSERT_EQ(checked.problems.size(), 1u);
  EXPECT_NE(checked.problems[0].find("short watchdog form"), std::string::npos);
}

// A four-byte report gives the length problem first. A second problem then compares the bytes the
// command's fields need with the bytes present.
TEST(HidsimCheckOutputReport, CutFieldsAreNamedWithoutReadingPastTheEnd) {
  const Bytes report{1, 7, 0x30, 0x75};
  const CheckedReport checked = CheckOutputReport(report.data(), report.size(), true);
  ASSERT_EQ(checked.problems.size(), 2u);
  EXPECT_EQ(checked.problems[1], "command 7 cut short: its fields need 6 bytes, the report has 4");
}

// Input reports start with id 2 and the event code, then their fields, then the timestamp's two
// 32-bit words, each little-endian, so 0x01020304 becomes 04 03 02 01. Channel and state fields
// take one byte each and a value takes four, so 3300 = 0x0CE4 gives E4 0C 00 00.
TEST(HidsimInputReports, CarryFieldsLittleEndianAfterReportIdAndCode) {
  const Timestamp time{0x01020304, 0x0A0B0C0D};
  EXPECT_EQ(ChannelEvent(3, 7, 1, time),
            Report({2, 3, 7, 1, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(StateEvent(9, 2, time), Report({2, 9, 2, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(ValueEvent(25, 3300, time),
            Report({2, 25, 0xE4, 0x0C, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));
  // PadEvent does not cut an event longer than a report: 40 bytes come back as 41.
  const Bytes long_event(40, 0x55);
  EXPECT_EQ(PadEvent(long_event).size(), 41u);
}

TEST(HidsimSensors, CodesFollowTheSetupCode) {
  struct Row {
    SensorKind kind;
    int setup, state_event, value_event, thresholds;
    const char* name;
  };
  // Each sensor's codes follow its setup code s: the state event is s + 1 and the value event is s
  // + 3, with the value setup at s + 2 in the good cases, so dust 10 gives 11 and 13. Dust and
  // humidity take one threshold and the others take two.
  const Row rows[] = {{SensorKind::Dust, 10, 11, 13, 1, "dust"},
                      {SensorKind::Humidity, 14, 15, 17, 1, "humidity"},
                      {SensorKind::Temperature, 18, 19, 21, 2, "temperature"},
                      {SensorKind::InternalVoltage, 22, 23, 25, 2, "internal"},
                      {SensorKind::ExternalVoltage, 26, 27, 29, 2, "external"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SensorSetupCode(row.kind), row.setup);
    EXPECT_EQ(SensorStateEvent(row.kind), row.state_event);
    EXPECT_EQ(SensorValueEvent(row.kind), row.value_event);
    EXPECT_EQ(SensorStateFieldCount(row.kind), row.thresholds);
    // Sensor names are the lowercase words in the rows; an unknown one such as "pressure" gives an
    // empty result.
    EXPECT_EQ(ParseSensorName(row.name), row.kind);
  }
  EXPECT_FALSE(ParseSensorName("pressure"));
}

// ToHex writes uppercase pairs split by single spaces. ParseHex accepts either case, with or
// without spaces, and gives an empty vector for empty text. It returns nothing for an odd digit
// count, a 0x prefix or non-hex letters.
TEST(HidsimHex, RoundTripsAndRejectsWhatIsNotHex) {
  EXPECT_EQ(ToHex({0x01, 0xAB, 0x00}), "01 AB 00");
  EXPECT_EQ(ParseHex("01 ab 00"), (Bytes{0x01, 0xAB, 0x00}));
  EXPECT_EQ(ParseHex("0106"), (Bytes{0x01, 0x06}));
  EXPECT_EQ(ParseHex(""), Bytes{});
  EXPECT_FALSE(ParseHex("012"));
  EXPECT_FALSE(ParseHex("0x01"));
  EXPECT_FALSE(ParseHex("zz"));
}

}  // namespace
}  // namespace hidsim

namespace hidsim {
namespace {

TEST(HidsimModelTable, RowsAndWatchdogForms) {
  struct Row {
    int row;
    std::uint16_t product_id;
    const wchar_t* product;
    std::uint16_t release;
    bool long_watchdog;
  };
  // There are five rows, 0 to 4, sharing one vendor id and one manufacturer. The two rows whose
  // product string holds FW have release 0 and the short watchdog form; the other rows carry the
  // release at which their product takes the long form.
  const Row rows[] = {{0, 0, L"RELIO-FW-A2-1.1.0", 0x0000, false},
                      {1, 0, L"RELIO-A2", 0x0111, true},
                      {2, 1, L"RELIO-FW-B3-1.0.0", 0x0000, false},
                      {3, 1, L"RELIO-B3", 0x0101, true},
                      {4, 2, L"RELIO-A1", 0x0100, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.row);
    const BoardDescription description = ModelRow(row.row, L"S1");
    EXPECT_EQ(description.vendor_id, 0xA0A0);
    EXPECT_EQ(description.manufacturer, std::wstring(L"TMSL"));
    EXPECT_EQ(description.product_id, row.product_id);
    EXPECT_EQ(description.product, std::wstring(row.product));
    EXPECT_EQ(description.release, row.release);
    EXPECT_EQ(UsesLongWatchdogForm(description.product_id, description.release), row.long_watchdog);
    EXPECT_EQ(FindModelRow(Narrow(row.product)), row.row);
    // A row is found either by its exact product name or by its number as text. Lookup is
    // case-sensitive, and an unknown name gives nothing.
    EXPECT_EQ(FindModelRow(std::to_string(row.row)), row.row);
  }
  // Row 5 lies past the table and throws std::out_of_range instead of returning a description.
  EXPECT_THROW(ModelRow(5, L"S1"), std::out_of_range);
  EXPECT_FALSE(FindModelRow("RELIO-A3"));
  EXPECT_FALSE(FindModelRow("relio-a2"));
}

TEST(HidsimModelTable, LongWatchdogFormStartsAtEachProductsRelease) {
  struct Case {
    std::uint16_t product_id, release;
    bool long_watchdog;
  };
  // The long form starts at release 0x0111 for product 0, 0x0101 for product 1 and 0x0100 for
  // product 2. One release below each stays short, and the unknown product 3 stays short even at
  // 0xFFFF.
  const Case cases[] = {{0, 0x0110, false}, {0, 0x0111, true}, {1, 0x0100, false}, {1, 0x0101, true},
                        {2, 0x00FF, false}, {2, 0x0100, true}, {3, 0xFFFF, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(UsesLongWatchdogForm(c.product_id, c.release), c.long_watchdog)
        << c.product_id << " " << c.release;
  }
}

TEST(HidsimText, WidensBytesAsUnsignedAndNarrowsToTheLowByte) {
  EXPECT_EQ(Widen("A\xE9"), (std::wstring{L'A', static_cast<wchar_t>(0xE9)}));
  // Widen reads each byte as unsigned, so 0xE9 becomes the wide character 0xE9 and not a negative
  // value. Narrow keeps only the low byte, so 0x142 becomes 0x42.
  EXPECT_EQ(Narrow(std::wstring{L'A', static_cast<wchar_t>(0xE9), static_cast<wchar_t>(0x142)}), "A\xE9\x42");
}

}  // namespace
}  // namespace hidsim
