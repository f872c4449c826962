// The connections window's rows: the text progress bar, and one row per
// slot once the socket list follows the Connections setting.
#include "engine/slotrows.h"

#include <gtest/gtest.h>

#include "app/thxapp.h"
#include "engine/socketlist.h"
#include "support/tempdir.h"

namespace {

std::string Bars(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kSlotBarGlyph;
  return s;
}

TEST(SlotProgressCellTest, BarUnitsPerTenPercentThenTheFigure) {
  struct Case {
    const char* Name;
    std::int64_t Received, Size;
    std::string Cell;
  } cases[] = {
      {"unknown size", 500, 0, "  ?"},
      {"unknown size, nothing yet", 0, -1, "  ?"},
      {"57 percent", 57, 100, Bars(5) + "  57%"},
      {"rounded, not truncated", 2, 3, Bars(6) + "  67%"},
      {"nothing yet of a known size", 0, 4096, "  0%"},
      {"complete", 4096, 4096, Bars(10) + "  100%"},
      {"more than announced keeps ten units", 300, 100, Bars(10) + "  300%"},
  };
  for (const auto& c : cases) EXPECT_EQ(SlotProgressCell(c.Received, c.Size), c.Cell) << c.Name;
}

TEST(SlotRowsTest, IdleSlotsFollowTheConnectionsSetting) {
  HarvixSandbox box;
  TSocketList slots;
  HXApp->Connections = 3;
  auto rows = RefreshSlotRows(slots);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(slots.Count(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Caption, "Socket " + std::to_string(i + 1) + ": ");
    EXPECT_EQ(rows[i].Progress + rows[i].Bytes + rows[i].Size + rows[i].Status, "");
  }
  HXApp->Connections = 1;
  EXPECT_EQ(RefreshSlotRows(slots).size(), 1u);
  // Out of range settings stay within the track bar's 1 to 16.
  HXApp->Connections = 40;
  EXPECT_EQ(RefreshSlotRows(slots).size(), 16u);
  slots.SetSlotCount(0);
}

}  // namespace
