#pragma once
// The zip window's entry list without Qt: the rows of the last listing, the
// listing counters, the sort order and the texts of every cell, built when a
// view asks for them, so that a listing of 100,000 entries keeps one record
// per entry and no text. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/zipcomponent.h"

enum ZipColumn { zcName = 0, zcSize, zcPacked, zcRatio, zcModified, zcPath, zcColumnCount };

class ZipEntryList {
 public:
  // Rows and counters emptied, as before every listing.
  void Clear();
  void Add(const ZipFileStats& entry);
  void Add(std::vector<ZipFileStats>&& entries);
  std::size_t Count() const { return rows_.size(); }
  // The i-th row in the list's current order.
  const ZipFileStats& Row(std::size_t i) const { return rows_[order_[i]]; }
  std::uint64_t TotalSize() const { return size_; }
  std::uint64_t TotalPacked() const { return packed_; }

  // A stable sort by one column; names and paths ignore letter case.
  void Sort(int column, bool ascending);
  // The alphabetical order a whole listing ends with (by entry name).
  void SortByEntryName();

  // The text of one cell as the list shows it.
  std::string Text(std::size_t row, int column) const;
  static const char* ColumnTitle(int column);
  static int ColumnWidth(int column);  // 0: the view's default
  static bool RightAligned(int column);
  // The entry's file name and its folder part ("a/b/", "" at the top).
  static std::string NamePart(const std::string& entry);
  static std::string PathPart(const std::string& entry);

  // "Total: ..." after a listing; entryCount is the archive's own count,
  // shown when the listing found no data.
  std::string TotalsText(long long entryCount) const;
  // "Selected ..." for the given rows.
  std::string SelectionTotalsText(const std::vector<std::size_t>& rows) const;

 private:
  std::vector<ZipFileStats> rows_;
  // Sorting moves these numbers, not the records.
  std::vector<std::uint32_t> order_;
  std::uint64_t size_ = 0, packed_ = 0;
};
