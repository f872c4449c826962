#pragma once
// What the status window shows for the current task, worked out without the
// window: the three gauges with their labels, elapsed time, kilobytes and
// average rate, and the transfer-rate series. The window pulls from it once
// a second (the schedule thread's tick) and when a run ends. Main thread.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

class THXTask;

// A gauge's position is clamped to 0..Maximum; the percentage is truncated
// and 0 when the maximum is 0.
struct StatusGauge {
  int Maximum = 0;
  int Position = 0;
  std::string Text;  // "12/40 -> 30%"
  void Set(long long position, long long maximum);
  int Percent() const;
};

// The chart's line: the latest points of (elapsed seconds, KB/sec). A window
// opened late in a run starts with a flat line over the last minute.
class RateHistory {
 public:
  static constexpr int kPage = 60;
  void Clear() { points_.clear(); }
  // A second already charted takes the newer rate instead of a second point.
  void AddPoint(int seconds, double rate);
  const std::deque<std::pair<int, double>>& Points() const { return points_; }

 private:
  std::deque<std::pair<int, double>> points_;
};

class TStatusModel {
 public:
  StatusGauge Pages, Media, Errors;
  std::string Time = "00: 00: 00";
  std::string Kbytes = "0.0", KbytesPerSec = "0.0";
  RateHistory Chart;

  // Gauges at 0, chart cleared, "00: 00: 00" and "0.0".
  void Reset();
  // Everything from the task; a chart point only while the task is active
  // and some time has passed.
  void Refresh(const THXTask& task);
};

// Elapsed time as "h: mm: ss" of the day (whole days dropped) and its seconds.
std::pair<std::string, int> ElapsedText(double elapsedDays);
// Fixed notation with one decimal.
std::string OneDecimal(double value);

// The free-resources gauge: memory available in percent of the total, from
// the text of /proc/meminfo; nothing when the figures are not there.
std::optional<int> FreeMemoryPercent(const std::string& meminfo);
enum class ResourceLevel { Low, Middle, High };  // red, yellow, green
ResourceLevel ResourceLevelOf(int percent);
// Below this the user is warned, once per window.
inline constexpr int kLowResourcesWarning = 10;

// The run and stop buttons act only on a current task: run one that is not
// active, stop one that is. Both are disabled without a current task.
struct RunButtonsState {
  bool Run = false, Stop = false;
};
RunButtonsState RunButtonsFor(const THXTask* current);
