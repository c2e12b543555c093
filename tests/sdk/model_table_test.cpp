// The model table: which devices discovery reports, which strings open a board, and the watchdog form.
#include "ModelTable.h"

#include <gtest/gtest.h>

namespace {

using Dravo::ModelRow;
using Dravo::ModelTable;

// Turns a matched row pointer into its index in rows(), or -1 when nothing matched.
int RowIndex(const ModelRow* row) {
  return row == nullptr ? -1 : static_cast<int>(row - ModelTable::rows().data());
}

TEST(SdkModelTableTest, DevicesMatchByVendorProductAndRelease) {
  struct Case {
    uint16_t vendor;
    uint32_t product;
    uint16_t release;
    int row;
  };
  // The vendor, the product and the release must all agree with a row. Release 0x0112 matches
  // nothing for product 0, even though 0x0111 matches row 1.
  const Case cases[] = {
      {0xA0A0, 0, 0x0000, 0},  {0xA0A0, 0, 0x0111, 1},  {0xA0A0, 1, 0x0000, 2},
      {0xA0A0, 1, 0x0101, 3},  {0xA0A0, 2, 0x0100, 4},  {0xA0A0, 0, 0x0112, -1},  // the release decides
      {0xA0A0, 2, 0x0000, -1}, {0xA0A0, 3, 0x0100, -1}, {0xA0A1, 2, 0x0100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << "/" << c.product << "/" << c.release);
    EXPECT_EQ(RowIndex(ModelTable::matchDevice(c.vendor, c.product, c.release)), c.row);
  }
}

TEST(SdkModelTableTest, BoardsOpenByExactStringsAndRelease) {
  struct Case {
    const char* manufacturer;
    const char* product;
    uint16_t release;
    int row;
  };
  // The strings must match exactly: a trailing space, a different case or a prefix gives no row. A
  // null manufacturer or product gives no row either.
  const Case cases[] = {
      {"TMSL", "RELIO-FW-A2-1.1.0", 0x0000, 0}, {"TMSL", "RELIO-A2", 0x0111, 1},
      {"TMSL", "RELIO-B3", 0x0101, 3},          {"TMSL", "RELIO-A1", 0x0100, 4},
      {"TMSL", "RELIO-A1", 0x0101, -1},  // the release decides
      {"TMSL", "relio-a1", 0x0100, -1},  // case-sensitive
      {"TMSL ", "RELIO-A1", 0x0100, -1},        {"TMSL", "RELIO-A", 0x0100, -1},
      {nullptr, "RELIO-A1", 0x0100, -1},        {"TMSL", nullptr, 0x0100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.product ? c.product : "(null)") << " " << c.release);
    EXPECT_EQ(RowIndex(ModelTable::matchStrings(c.manufacturer, c.product, c.release)), c.row);
  }
}

TEST(SdkModelTableTest, WatchdogFormPerProductAndRelease) {
  struct Case {
    uint32_t product;
    uint16_t release;
    bool longForm;
  };
  // The long form starts at a release set per product: 0x0111 for product 0, 0x0101 for product 1,
  // 0x0100 for product 2. Product 3 never has it.
  const Case cases[] = {
      {0, 0x0000, false}, {0, 0x0110, false}, {0, 0x0111, true},  {0, 0x0200, true}, {1, 0x0000, false},
      {1, 0x0100, false}, {1, 0x0101, true},  {2, 0x00FF, false}, {2, 0x0100, true}, {3, 0xFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.product << "/" << c.release);
    EXPECT_EQ(ModelTable::hasLongWatchdogForm(c.product, c.release), c.longForm);
  }
  // Every table row checks its own release: a row with release 0 uses the short form, and any
  // other row uses the long form.
  for (const ModelRow& row : ModelTable::rows()) {
    SCOPED_TRACE(row.product);
    EXPECT_EQ(ModelTable::hasLongWatchdogForm(row.productId, row.release), row.release != 0);
  }
}

}  // namespace
