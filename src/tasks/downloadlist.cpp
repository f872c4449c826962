#include "tasks/downloadlist.h"

#include "url/textutil.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint64_t CaseInsensitiveHash(std::string_view text) {
  // Eight lower-cased bytes at a time, each word mixed in by a multiply;
  // the final mix makes the low bits, the slot number, depend on every
  // byte. Every URL of every page is looked up here.
  std::uint64_t h = 1469598103934665603ull ^ text.size();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ LowerAsciiWord(word)) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  }
  if (i < text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ LowerAsciiWord(word)) * 0x9e3779b97f4a7c15ull;
  }
  return Mix(h);
}

namespace {

// The next separator at or after start. In old lists the separator byte also
// occurs inside UTF-8 characters such as "ö"; those do not count.
std::size_t NextSeparator(std::string_view line, std::size_t start, char separator) {
  for (auto at = line.find(separator, start); at != std::string_view::npos; at = line.find(separator, at + 1))
    if (separator != kOldSeparator || IsSeparatorByteAt(line, at)) return at;
  return std::string_view::npos;
}

}  // namespace

std::string_view DataField(std::string_view line, int n, char separator) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const auto sep = NextSeparator(line, start, separator);
    if (sep == std::string_view::npos) return {};
    start = sep + 1;
  }
  const auto end = NextSeparator(line, start, separator);
  if (end == std::string_view::npos) return line.substr(start);
  return line.substr(start, end - start);
}

namespace {

// Large enough that a million items take a few dozen blocks, small enough
// that a list of a few items costs little.
constexpr std::size_t kBlockSize = 1 << 20;
// A data line written again is given some room to grow, as the next state
// of an item usually adds a field or two.
constexpr std::size_t kDataSlack = 24;

}  // namespace

void TDownloadList::clear() {
  lines_.clear();
  blocks_.clear();
  adopted_ = nullptr;
  adoptedSize_ = 0;
  free_ = nullptr;
  freeSize_ = 0;
  slots_.clear();
  indexed_ = 0;
  toParse_.clear();
}

void TDownloadList::Grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t entry : old) {
    if (entry == 0) continue;
    std::size_t slot = (entry >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

void TDownloadList::IndexUrl(std::size_t urlLine) {
  if ((indexed_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  const auto hash = static_cast<std::uint32_t>(CaseInsensitiveHash((*this)[urlLine]));
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = (static_cast<std::uint64_t>(hash) << 32) | (urlLine / 2 + 1);
  ++indexed_;
}

std::ptrdiff_t TDownloadList::Find(std::string_view url) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  const auto hash = static_cast<std::uint32_t>(CaseInsensitiveHash(url));
  // A loaded file may hold URLs that differ only in case; the first in list
  // order is the item, wherever the probing meets it.
  std::ptrdiff_t found = -1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (static_cast<std::uint32_t>(slots_[slot] >> 32) != hash) continue;
    const auto line = static_cast<std::ptrdiff_t>(((slots_[slot] & 0xffffffffu) - 1) * 2);
    if ((found < 0 || line < found) && SameText((*this)[static_cast<std::size_t>(line)], url)) found = line;
  }
  return found;
}

bool TDownloadList::WaitsForParse(std::size_t dataLine) const {
  const std::string_view line = (*this)[dataLine];
  return !line.empty() && line[0] == '5' && DataField(line, 2, Separator) == "HTML";
}

void TDownloadList::TrackParse(std::size_t dataLine) {
  if (WaitsForParse(dataLine)) toParse_.insert(static_cast<std::uint32_t>(dataLine));
  else toParse_.erase(static_cast<std::uint32_t>(dataLine));
}

TDownloadList::Line TDownloadList::Store(std::string_view text, std::size_t room) {
  if (room > UINT32_MAX) throw std::length_error("a line of the downloads list is too long");
  if (room > freeSize_) {
    // The rest of the current block stays unused: lines never straddle two.
    const std::size_t size = std::max(room, kBlockSize);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    freeSize_ = size;
  }
  Line line{free_, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(room)};
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  free_ += room;
  freeSize_ -= room;
  return line;
}

void TDownloadList::PushLine(std::string_view text, std::size_t room) {
  lines_.push_back(Store(text, room));
}

std::size_t TDownloadList::Append(std::string_view url, std::string_view data) {
  if (lines_.size() % 2) PushLine({}, 0);  // a dangling URL line gets its empty data line
  PushLine(url, url.size());
  PushLine(data, data.size() + kDataSlack);
  const std::size_t urlLine = lines_.size() - 2;
  IndexUrl(urlLine);
  // A line just added was never waiting: only one that waits is noted.
  if (WaitsForParse(urlLine + 1)) toParse_.insert(static_cast<std::uint32_t>(urlLine + 1));
  return urlLine;
}

std::string_view TDownloadList::Adopt(std::unique_ptr<char[]> text, std::size_t size) {
  adopted_ = text.get();
  adoptedSize_ = size;
  blocks_.push_back(std::move(text));
  return {adopted_, size};
}

void TDownloadList::AppendLine(std::string_view line) {
  // As read from a file: most lines of a loaded list are never written
  // again, and those of an adopted file stay in it.
  if (line.size() > UINT32_MAX) throw std::length_error("a line of the downloads list is too long");
  const auto start = reinterpret_cast<std::uintptr_t>(line.data()), text = reinterpret_cast<std::uintptr_t>(adopted_);
  if (adopted_ && !line.empty() && start >= text && start - text + line.size() <= adoptedSize_) {
    const auto size = static_cast<std::uint32_t>(line.size());
    lines_.push_back({adopted_ + (start - text), size, size});
  } else {
    PushLine(line, line.size());
  }
  const std::size_t at = lines_.size() - 1;
  if (at % 2 == 0) {
    IndexUrl(at);
  } else {
    TrackParse(at);
  }
}

void TDownloadList::SetData(std::size_t dataLine, std::string_view data) {
  Line& line = lines_[dataLine];
  if (data.size() <= line.Room) {
    // memmove: the new text may be a view of this very line.
    if (!data.empty()) std::memmove(line.Text, data.data(), data.size());
    line.Size = static_cast<std::uint32_t>(data.size());
  } else {
    line = Store(data, data.size() + kDataSlack);
  }
  TrackParse(dataLine);
}

std::ptrdiff_t TDownloadList::FirstToParse() const {
  return toParse_.empty() ? -1 : static_cast<std::ptrdiff_t>(*toParse_.begin());
}
