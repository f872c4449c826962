/*
 * Computes the status window's figures from a task. Refresh feeds counters through
 * StatusGauge::Set, elapsed days through ElapsedText, and bytes through OneDecimal, and adds a
 * rate point to RateHistory. Reset returns everything to its empty state. The meminfo, level and
 * button helpers stand apart from the model.
 */
#include "engine/statusmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tasks/thxtask.h"

void StatusGauge::Set(long long position, long long maximum) {
  // A negative maximum becomes 0. Text keeps the raw figures, so Set(50, 40) shows "50/40 -> 100%"
  // with Position clamped to 40.
  Maximum = static_cast<int>(std::max(0LL, maximum));
  Position = static_cast<int>(std::clamp(position, 0LL, static_cast<long long>(Maximum)));
  Text = std::to_string(position) + "/" + std::to_string(maximum) + " -> " + std::to_string(Percent()) + "%";
}

int StatusGauge::Percent() const {
  // Truncating division: 1 of 3 gives 33.
  return Maximum == 0 ? 0 : static_cast<int>(static_cast<long long>(Position) * 100 / Maximum);
}

void RateHistory::AddPoint(int seconds, double rate) {
  // The (0, 0) anchor starts the line. For a first point at second 100, seconds 40..99 are
  // back-filled at the current rate.
  if (points_.empty()) {
    points_.emplace_back(0, 0.0);
    if (seconds > kPage)
      for (int s = seconds - kPage; s < seconds; ++s) points_.emplace_back(s, rate);
  }
  // size > 1 keeps the anchor itself from being overwritten.
  if (points_.back().first == seconds && points_.size() > 1) {
    points_.back().second = rate;
    return;
  }
  // One point out for one in: after a back-fill the page keeps its 60 flat
  // points before the live one.
  if (points_.size() >= static_cast<std::size_t>(kPage)) points_.pop_front();
  points_.emplace_back(seconds, rate);
}

std::string OneDecimal(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

std::pair<std::string, int> ElapsedText(double elapsedDays) {
  // Milliseconds of the day, rounded as a clock shows them; the rounding
  // keeps an hour that a double stores as 0.041666... from reading 0: 59: 59.
  const double dayFraction = elapsedDays - std::floor(elapsedDays);
  long long ms = std::llround(dayFraction * 86400000.0);
  // A fraction that rounds up to a whole day wraps to midnight.
  if (ms >= 86400000) ms = 0;
  const int secs = static_cast<int>(ms / 1000);
  // E.g. 3725 seconds gives "1: 02: 05".
  const int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d: %02d: %02d", h, m, s);
  return {buf, secs};
}

void TStatusModel::Reset() {
  Pages.Set(0, 0);
  Media.Set(0, 0);
  Errors.Set(0, 0);
  Time = "00: 00: 00";
  Kbytes = KbytesPerSec = "0.0";
  Chart.Clear();
}

void TStatusModel::Refresh(const THXTask& t) {
  // Saved plus failed: items finished either way, against the total.
  Pages.Set(static_cast<long long>(t.PagesSaved) + t.PageErrors, t.TotalPages);
  Media.Set(static_cast<long long>(t.ResourcesSaved) + t.ResourceErrors, t.TotalResources);
  Errors.Set(static_cast<long long>(t.PageErrors) + t.ResourceErrors,
             static_cast<long long>(t.TotalPages) + t.TotalResources);
  const auto [time, seconds] = ElapsedText(t.ElapsedTime);
  Time = time;
  const double kb = static_cast<double>(t.TotalBytes) / 1024.0;
  Kbytes = OneDecimal(kb);
  double rate = 0;
  // Average since the run began, e.g. 2048 KB over 4 s is 512.0.
  if (seconds > 0) {
    rate = kb / seconds;
    if (t.IsActive()) Chart.AddPoint(seconds, rate);
  }
  KbytesPerSec = OneDecimal(rate);
}

namespace {
std::optional<long long> MeminfoField(const std::string& text, const std::string& name) {
  const auto at = text.find(name + ":");
  // Only the first occurrence is checked, and it must start a line. stoll skips the blanks and
  // stops at " kB".
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return std::nullopt;
  try {
    return std::stoll(text.substr(at + name.size() + 1));
  } catch (...) {
    return std::nullopt;
  }
}
}  // namespace

std::optional<int> FreeMemoryPercent(const std::string& meminfo) {
  const auto total = MeminfoField(meminfo, "MemTotal");
  const auto available = MeminfoField(meminfo, "MemAvailable");
  if (!total || !available || *total <= 0) return std::nullopt;
  // E.g. 2000000 available of 8000000 is 25.
  return static_cast<int>(std::clamp(*available * 100 / *total, 0LL, 100LL));
}

ResourceLevel ResourceLevelOf(int percent) {
  // 32 is Low, 33 is Middle, 60 is High.
  return percent <= 32 ? ResourceLevel::Low : percent >= 60 ? ResourceLevel::High : ResourceLevel::Middle;
}

RunButtonsState RunButtonsFor(const THXTask* current) {
  if (!current) return {};
  return {!current->IsActive(), current->IsActive()};
}
