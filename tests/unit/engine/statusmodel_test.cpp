// The status window's figures: gauges, elapsed time, kilobytes and rate, the
// transfer-rate series with its late-opening back-fill, the free-memory
// gauge and which of the run and stop buttons may act.
#include "engine/statusmodel.h"

#include <gtest/gtest.h>

#include "tasks/thxtask.h"

namespace {

// Elapsed times are kept as fractions of a day, so one second is 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

// Position is clamped to the maximum while Text keeps the raw figures, so 7 of 5 shows 5 and
// "7/5". The percent is truncated, with 12/40 giving 30 and 99/100 giving 99, and a zero maximum
// gives 0%.
TEST(StatusGaugeTest, TextAndPercentFollowPositionAndMaximum) {
  struct Case {
    const char* Name;
    long long Position, Maximum;
    int Shown, Percent;
    const char* Text;
  } cases[] = {
      {"40 saved and 5 errors of 90", 45, 90, 45, 50, "45/90 -> 50%"},
      {"no totals yet", 0, 0, 0, 0, "0/0 -> 0%"},
      {"percent truncated", 12, 40, 12, 30, "12/40 -> 30%"},
      {"one short of all", 99, 100, 99, 99, "99/100 -> 99%"},
      {"position beyond the maximum is clamped", 7, 5, 5, 100, "7/5 -> 100%"},
  };
  for (const auto& c : cases) {
    StatusGauge g;
    g.Set(c.Position, c.Maximum);
    EXPECT_EQ(g.Position, c.Shown) << c.Name;
    EXPECT_EQ(g.Percent(), c.Percent) << c.Name;
    EXPECT_EQ(g.Text, c.Text) << c.Name;
  }
}

// Hours are not padded and wrap at a day, so 25/24 days reads as hour 1 with 3600 seconds, while
// minutes and seconds always take two digits after ": ".
TEST(ElapsedTextTest, ShowsHoursOfTheDayWithTwoDigitMinutesAndSeconds) {
  struct Case {
    const char* Name;
    double Days;
    const char* Text;
    int Seconds;
  } cases[] = {
      {"nothing yet", 0, "0: 00: 00", 0},
      {"exactly one hour", 1.0 / 24, "1: 00: 00", 3600},
      {"hours, minutes and seconds", (3600 + 5 * 60 + 9) * kSecond, "1: 05: 09", 3909},
      {"25 hours show the hour of the day", 25.0 / 24, "1: 00: 00", 3600},
      {"just under a day", 86399 * kSecond, "23: 59: 59", 86399},
  };
  for (const auto& c : cases) {
    const auto [text, seconds] = ElapsedText(c.Days);
    EXPECT_EQ(text, c.Text) << c.Name;
    EXPECT_EQ(seconds, c.Seconds) << c.Name;
  }
}

// Each test gets a fresh task and model, so chart points never carry over between tests.
class StatusModelTest : public ::testing::Test {
 protected:
  THXTask task;
  TStatusModel model;
};

// 2·3600·1024 + 512 bytes is 7200.5 KB, and over 3600 seconds that rounds to 2.0 KB/s. Pages count
// 40 saved plus 5 errors of 90. Errors are measured against 90 pages plus 10 resources, so 5/100
// gives 5%.
TEST_F(StatusModelTest, OneHourRunDividesByThirtySixHundredSeconds) {
  task.Status = tsDownloading;
  task.ElapsedTime = 1.0 / 24;
  task.TotalBytes = 2LL * 3600 * 1024 + 512;
  task.TotalPages = 90;
  task.PagesSaved = 40;
  task.PageErrors = 5;
  task.TotalResources = 10;
  task.ResourcesSaved = 10;
  model.Refresh(task);
  EXPECT_EQ(model.Time, "1: 00: 00");
  EXPECT_EQ(model.Kbytes, "7200.5");
  EXPECT_EQ(model.KbytesPerSec, "2.0");
  EXPECT_EQ(model.Pages.Text, "45/90 -> 50%");
  EXPECT_EQ(model.Media.Text, "10/10 -> 100%");
  EXPECT_EQ(model.Errors.Text, "5/100 -> 5%");
}

// With zero elapsed time the rate is 0.0 instead of a division by zero, and no chart point is
// added; 4096 bytes still show as 4.0 KB.
TEST_F(StatusModelTest, NoTimeMeansNoRateAndNoPoint) {
  task.Status = tsDownloading;
  task.TotalBytes = 4096;
  model.Refresh(task);
  EXPECT_EQ(model.Kbytes, "4.0");
  EXPECT_EQ(model.KbytesPerSec, "0.0");
  EXPECT_TRUE(model.Chart.Points().empty());
}

// Ten seconds is under the sixty-second back-fill threshold, so an active task's first refresh
// adds only the origin and its own point.
TEST_F(StatusModelTest, OnlyAnActiveTaskAddsChartPoints) {
  task.ElapsedTime = 10 * kSecond;
  task.TotalBytes = 10 * 1024;
  for (std::int32_t status : {tsStopped, tsTaskComplete, tsScheduled}) {
    task.Status = status;
    model.Refresh(task);
    EXPECT_TRUE(model.Chart.Points().empty()) << TaskStatusName(status);
  }
  // Download-complete counts as active for the chart, unlike stopped, task-complete and scheduled.
  task.Status = tsDownloadComplete;
  model.Refresh(task);
  EXPECT_EQ(model.Chart.Points().size(), 2u);  // (0, 0) and the first live point
}

// After Reset the time text has two-digit hours, "00: 00: 00", which differs from ElapsedText(0).
TEST_F(StatusModelTest, ResetClearsEverything) {
  task.Status = tsDownloading;
  task.ElapsedTime = 5 * kSecond;
  task.TotalBytes = 5000;
  task.TotalPages = 3;
  model.Refresh(task);
  model.Reset();
  EXPECT_EQ(model.Time, "00: 00: 00");
  EXPECT_EQ(model.Kbytes, "0.0");
  EXPECT_EQ(model.KbytesPerSec, "0.0");
  EXPECT_EQ(model.Pages.Text, "0/0 -> 0%");
  EXPECT_TRUE(model.Chart.Points().empty());
}

// A first point at 90 s back-fills sixty points at seconds 30 to 89 with its own rate, making 61
// with itself. The next point drops the oldest, so the size stays 61 and the front moves to second
// 31.
TEST(RateHistoryTest, OpenedNinetySecondsIntoARunStartsWithSixtyEqualPoints) {
  RateHistory chart;
  chart.AddPoint(90, 12.5);
  const auto& p = chart.Points();
  ASSERT_EQ(p.size(), 61u);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(p[static_cast<std::size_t>(i)].first, 30 + i);
    EXPECT_EQ(p[static_cast<std::size_t>(i)].second, 12.5);
  }
  EXPECT_EQ(p.back(), std::make_pair(90, 12.5));
  chart.AddPoint(91, 20.0);
  EXPECT_EQ(p.size(), 61u);
  EXPECT_EQ(p.front().first, 31);
  EXPECT_EQ(p.back(), std::make_pair(91, 20.0));
}

// Fed from second 1, the series starts at the origin and is trimmed to the sixty points from 41 to
// 100.
TEST(RateHistoryTest, FromTheStartItKeepsTheLatestSixtyPoints) {
  RateHistory chart;
  for (int s = 1; s <= 100; ++s) chart.AddPoint(s, s);
  const auto& p = chart.Points();
  EXPECT_EQ(p.size(), 60u);
  EXPECT_EQ(p.front().first, 41);
  EXPECT_EQ(p.back().first, 100);
}

// A second point in the same second replaces the first, so (5, 1.0) gives way to (5, 2.0), and the
// origin stays ahead of both.
TEST(RateHistoryTest, TwoRefreshesInOneSecondMakeOnePoint) {
  RateHistory chart;
  chart.AddPoint(5, 1.0);
  chart.AddPoint(5, 2.0);
  chart.AddPoint(6, 3.0);
  const std::deque<std::pair<int, double>> expected = {{0, 0.0}, {5, 2.0}, {6, 3.0}};
  EXPECT_EQ(chart.Points(), expected);
}

// Back-fill needs more than sixty seconds: at exactly 60 only the origin and the point are kept.
TEST(RateHistoryTest, AtExactlySixtySecondsThereIsNoBackFill) {
  RateHistory chart;
  chart.AddPoint(60, 3.0);
  ASSERT_EQ(chart.Points().size(), 2u);
  EXPECT_EQ(chart.Points().front(), std::make_pair(0, 0.0));
}

// Only MemAvailable counts, as 570 of 1000 gives 57 whatever MemFree says. Text without
// MemAvailable, empty text or a zero total gives no figure at all.
TEST(FreeResourcesTest, MemoryAvailableInPercentOfTotal) {
  EXPECT_EQ(FreeMemoryPercent("MemTotal:       1000 kB\nMemFree:  10 kB\nMemAvailable:    570 kB\n"), 57);
  EXPECT_EQ(FreeMemoryPercent("MemTotal: 1000 kB\nMemFree: 570 kB\n"), std::nullopt);
  EXPECT_EQ(FreeMemoryPercent(""), std::nullopt);
  EXPECT_EQ(FreeMemoryPercent("MemTotal: 0 kB\nMemAvailable: 0 kB\n"), std::nullopt);
  struct Case {
    int Percent;
    ResourceLevel Level;
  } levels[] = {{0, ResourceLevel::Low},     {32, ResourceLevel::Low},  {33, ResourceLevel::Middle},
                {59, ResourceLevel::Middle}, {60, ResourceLevel::High}, {100, ResourceLevel::High}};
  for (const auto& c : levels) EXPECT_EQ(ResourceLevelOf(c.Percent), c.Level) << c.Percent;
}

// Without a task both buttons are off. Downloading and download-complete enable only Stop, and
// every other listed status enables only Run.
TEST(RunButtonsTest, ActOnlyOnACurrentTaskAndStopOnlyAnActiveOne) {
  EXPECT_FALSE(RunButtonsFor(nullptr).Run);
  EXPECT_FALSE(RunButtonsFor(nullptr).Stop);
  struct Case {
    std::int32_t Status;
    bool Run, Stop;
  } cases[] = {{tsUnscheduled, true, false},     {tsScheduled, true, false}, {tsDownloading, false, true},
               {tsStopped, true, false},         {tsIncomplete, true, false}, {tsDownloadComplete, false, true},
               {tsZipped, true, false},          {tsTaskComplete, true, false}};
  for (const auto& c : cases) {
    THXTask task;
    task.Status = c.Status;
    EXPECT_EQ(RunButtonsFor(&task).Run, c.Run) << TaskStatusName(c.Status);
    EXPECT_EQ(RunButtonsFor(&task).Stop, c.Stop) << TaskStatusName(c.Status);
  }
}

}  // namespace
