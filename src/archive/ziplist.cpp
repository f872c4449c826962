/*
 * Keeps the entries of one listing as plain records plus an index vector, and makes cell texts
 * only when a view asks for one. Add appends records and sums sizes, Sort and SortByEntryName
 * reorder the index with a stable sort, and Text reads a row through that order. The totals come
 * from sums kept while adding, while selection totals are read back from the cell texts.
 */
#include "archive/ziplist.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

namespace {

struct ColumnInfo {
  const char* Title;
  int Width;
  bool Right;
};
// Indexed by ZipColumn, so the order here must match the enum; a width of 0 leaves the column to
// the view's default.
constexpr ColumnInfo kColumns[zcColumnCount] = {
    {"Name", 150, false}, {"Size", 70, true},      {"Packed", 70, true},
    {"Ratio", 0, true},   {"Modified", 120, false}, {"Path", 300, false},
};

// Short date and long time of the program: "mm/dd/yy hh:mm:ss".
std::string FormatModified(std::time_t t) {
  // A stamp of 0 or before means no known time, and the cell stays empty.
  if (t <= 0) return "";
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &tm);
  return text;
}

// Only ASCII letters are folded; bytes of UTF-8 characters compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without regard to letter case, and without a copy of either text: a sort
// of 100,000 rows compares some two million times.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]), y = Lower(b[i]);
    // Bytes compare as unsigned, so characters above 127 sort after ASCII; example: "abc" against
    // "ABD" gives -1 at the third letter.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  // With one text a prefix of the other, the shorter comes first: "ab" before "abc".
  return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

std::string_view NameView(std::string_view entry) {
  // A folder entry "a/b/" drops its slash first, so its name is "b" and its path "a/".
  if (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  const auto slash = entry.find_last_of('/');
  return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

std::string_view PathView(std::string_view entry) {
  if (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  const auto slash = entry.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash + 1);
}

template <class T>
int Compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareBy(int column, const ZipFileStats& a, const ZipFileStats& b) {
  switch (column) {
    case zcName: return CompareText(NameView(a.Name), NameView(b.Name));
    case zcSize: return Compare(a.Size, b.Size);
    case zcPacked: return Compare(a.Packed, b.Packed);
    case zcRatio: return Compare(a.Ratio, b.Ratio);
    case zcModified: return Compare(a.Modified, b.Modified);
    case zcPath: return CompareText(PathView(a.Name), PathView(b.Name));
    // An unknown column ranks every row equal, which leaves the stable order as it was.
    default: return 0;
  }
}

// "1,234" as the list might show it, read back as 1234.
std::uint64_t DigitsOf(const std::string& text) {
  std::uint64_t n = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

}  // namespace

void ZipEntryList::Clear() {
  rows_.clear();
  // shrink_to_fit gives back the memory of a large earlier listing, not just its size.
  rows_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  size_ = packed_ = 0;
}

void ZipEntryList::Add(const ZipFileStats& entry) {
  order_.push_back(static_cast<std::uint32_t>(rows_.size()));
  rows_.push_back(entry);
  size_ += entry.Size;
  packed_ += entry.Packed;
}

// Totals are summed before the move, because entries is empty or unusable after it.
void ZipEntryList::Add(std::vector<ZipFileStats>&& entries) {
  for (const ZipFileStats& e : entries) {
    size_ += e.Size;
    packed_ += e.Packed;
  }
  if (rows_.empty()) {
    // An empty list takes the whole vector without copying a record.
    rows_ = std::move(entries);
  } else {
    rows_.insert(rows_.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  // Only the new rows get index numbers, appended after the current order, so rows already sorted
  // keep their places.
  for (std::size_t i = order_.size(); i < rows_.size(); ++i) order_.push_back(static_cast<std::uint32_t>(i));
}

void ZipEntryList::Sort(int column, bool ascending) {
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = CompareBy(column, rows_[a], rows_[b]);
    // Descending flips the comparison rather than reversing, so equal rows keep their earlier
    // order in both directions.
    return ascending ? c < 0 : c > 0;
  });
}

void ZipEntryList::SortByEntryName() {
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return CompareText(rows_[a].Name, rows_[b].Name) < 0; });
}

std::string ZipEntryList::NamePart(const std::string& entry) {
  std::string e = entry;
  if (!e.empty() && e.back() == '/') e.pop_back();
  const auto slash = e.find_last_of('/');
  return slash == std::string::npos ? e : e.substr(slash + 1);
}

std::string ZipEntryList::PathPart(const std::string& entry) {
  std::string e = entry;
  if (!e.empty() && e.back() == '/') e.pop_back();
  const auto slash = e.find_last_of('/');
  return slash == std::string::npos ? std::string() : e.substr(0, slash + 1);
}

// row is a position in the current order, not in the order of adding.
std::string ZipEntryList::Text(std::size_t row, int column) const {
  const ZipFileStats& r = Row(row);
  switch (column) {
    case zcName: return NamePart(r.Name);
    case zcSize: return std::to_string(r.Size);
    case zcPacked: return std::to_string(r.Packed);
    case zcRatio: return std::to_string(r.Ratio) + "%";
    case zcModified: return FormatModified(r.Modified);
    case zcPath: return PathPart(r.Name);
    default: return "";
  }
}

const char* ZipEntryList::ColumnTitle(int column) { return kColumns[column].Title; }
int ZipEntryList::ColumnWidth(int column) { return kColumns[column].Width; }
bool ZipEntryList::RightAligned(int column) { return kColumns[column].Right; }

std::string ZipEntryList::TotalsText(long long entryCount) const {
  // With no sizes known the archive's own count is shown instead of the rows, clamped to 0 for a
  // negative count.
  if (size_ == 0) return "Total: " + std::to_string(std::max(0LL, entryCount)) + " files  ";
  // Example: 1000 bytes packed into 400 gives 100 - 40 = 60, shown as "(60%)" after rounding.
  const double saving = 100.0 - static_cast<double>(packed_) / static_cast<double>(size_) * 100.0;
  return "Total: " + std::to_string(rows_.size()) + " files  " + std::to_string(size_) + " / " +
         std::to_string(packed_) + " bytes (" + std::to_string(static_cast<long long>(std::lround(saving))) + "%)";
}

std::string ZipEntryList::SelectionTotalsText(const std::vector<std::size_t>& rows) const {
  std::uint64_t size = 0, packed = 0;
  for (const std::size_t i : rows) {
    if (i >= rows_.size()) continue;
    // The sums are read back from the cell texts, so rows is taken in the list's current order,
    // like Text.
    size += DigitsOf(Text(i, zcSize));
    packed += DigitsOf(Text(i, zcPacked));
  }
  if (size == 0) return "Selected " + std::to_string(rows.size()) + " files ";
  return "Selected " + std::to_string(rows.size()) + " files  " + std::to_string(size) + " / " +
         std::to_string(packed) + " bytes";
}
