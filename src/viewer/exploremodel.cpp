/*
 * Serves the explore list of a task, whose rows are read straight from the task's Downloads list,
 * where each item takes two entries: the item at the even index and its data line at the odd one.
 * Row builds a row's texts, image and colour. ApplyMark and ToggleMark change marks and write them
 * back, and Browse opens a row online or from the task's local files. The model itself keeps only
 * a row count, which RefreshExplore resets and SyncRowCount updates. The task is fetched anew on
 * every call through task_, so the model follows whichever task it returns.
 */
#include "viewer/exploremodel.h"

#include <algorithm>
#include <filesystem>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "archive/taskarchive.h"
#include "archive/zipmanager.h"
#include "tasks/filetypes.h"
#include "tasks/inifile.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

// Header text and default width of each column, in the order a row's Text array is indexed.
const ExploreColumnInfo kExploreColumns[kExploreColumnCount] = {
    {"Mark", 40},     {"Status", 70},        {"Title", 150},           {"URL", 150},  {"Type", 0},
    {"Size", 70},     {"Last Modified", 80}, {"Download Result", 100}, {"Level", 0}, {"Referrer", 200},
};

int MarkImage(int state, int mark) {
  // A mark value doubles as an image index while the item is unfinished; a mark outside mkUnmarked
  // to mkUpdate shows eiNone.
  if (state >= isNone && state <= isUpdating) return mark >= mkUnmarked && mark <= mkUpdate ? mark : eiNone;
  if (state == isError) return eiError;
  if (state >= isSaved) return eiDone;
  return eiNone;
}

// Keyed on the state name as GetStateName gives it; any name not listed keeps the default colour.
ExploreColour RowColour(const std::string& statusName) {
  if (statusName == "None") return ExploreColour::Grey;
  if (statusName == "Saved" || statusName == "Parsed") return ExploreColour::Navy;
  if (statusName == "Downloading") return ExploreColour::Green;
  if (statusName == "Error") return ExploreColour::Maroon;
  return ExploreColour::Default;
}

bool MarkCommandApplies(ExploreMark command, bool selected, int state, std::string_view type,
                        std::string_view rawMark) {
  // Decided from plain field values, so that ApplyMark can skip rows without building their items.
  switch (command) {
    case ExploreMark::DownloadSelected:
    case ExploreMark::UnmarkSelected: return selected;
    case ExploreMark::DownloadAll: return true;
    case ExploreMark::DownloadErrors: return state == isError;
    case ExploreMark::DownloadUnmarked: {
      // A missing or unreadable mark reads as marked, so it is not "unmarked".
      std::int64_t mark = 0;
      return ParseIniInteger(std::string(rawMark), mark) && mark == mkUnmarked;
    }
    // Update applies only to states above isSaved, so an item that is merely saved is left out.
    case ExploreMark::UpdateSelected: return selected && state > isSaved;
    case ExploreMark::UpdateAll: return state > isSaved;
    case ExploreMark::MapSelected: return selected && type == kPageType;
    case ExploreMark::MapAll: return type == kPageType;
    case ExploreMark::UnmarkAll: return state == isNone;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

int MarkCommandValue(ExploreMark command) {
  switch (command) {
    case ExploreMark::UpdateSelected:
    case ExploreMark::UpdateAll: return mkUpdate;
    case ExploreMark::MapSelected:
    case ExploreMark::MapAll: return mkMap;
    case ExploreMark::UnmarkSelected:
    case ExploreMark::UnmarkAll: return mkUnmarked;
    // The four download commands set mkDownload.
    default: return mkDownload;
  }
}

bool MarkCommandNeedsSelection(ExploreMark command) {
  return command == ExploreMark::DownloadSelected || command == ExploreMark::UpdateSelected ||
         command == ExploreMark::MapSelected || command == ExploreMark::UnmarkSelected;
}

ExploreModel::ExploreModel(std::function<THXTask*()> task) : task_(std::move(task)) {
  // Without a function, each call reads the application's current task, or null when there is no
  // application.
  if (!task_) task_ = [] { return HXApp ? HXApp->CurrentTask.get() : nullptr; };
}

THXTask* ExploreModel::Task() const { return task_(); }

void ExploreModel::RefreshExplore() {
  THXTask* task = Task();
  rows_ = 0;
  if (!task) return;
  // An empty list is rebuilt before counting. If it stays empty, the count is 0.
  if (task->Downloads.empty()) task->BuildUrlIndex();
  // Two entries per item: 10 entries give 5 rows.
  rows_ = task->Downloads.size() / 2;
}

std::size_t ExploreModel::ListRowCount() const {
  THXTask* task = Task();
  return task ? task->Downloads.size() / 2 : 0;
}

// Tells the caller whether the list's length has moved since the last refresh or sync, for example
// after items were added.
bool ExploreModel::SyncRowCount() {
  const std::size_t rows = ListRowCount();
  if (rows == rows_) return false;
  rows_ = rows;
  return true;
}

std::optional<ExploreRow> ExploreModel::Row(std::size_t row) const {
  THXTask* task = Task();
  // A row past the end, or an item that cannot be read, gives no row. The Mark column's text stays
  // empty; the mark is shown through Image.
  if (!task || row >= task->Downloads.size() / 2) return std::nullopt;
  const auto item = task->GetItem(row * 2);
  if (!item) return std::nullopt;
  ExploreRow r;
  const std::string& status = item->GetStateName();
  auto text = [&r](ExploreColumn c) -> std::string& { return r.Text[static_cast<int>(c)]; };
  text(ExploreColumn::Status) = status;
  text(ExploreColumn::Title) = item->Title;
  text(ExploreColumn::Url) = item->Url;
  text(ExploreColumn::Type) = item->Type;
  text(ExploreColumn::Size) = std::to_string(item->Size);
  text(ExploreColumn::LastModified) = item->LastModified;
  text(ExploreColumn::Result) = item->Result;
  text(ExploreColumn::Level) = std::to_string(item->Level);
  text(ExploreColumn::Referrer) = item->Referrer;
  r.Image = MarkImage(item->State, item->Mark);
  r.Colour = RowColour(status);
  r.State = item->State;
  r.Mark = item->Mark;
  return r;
}

std::size_t ExploreModel::ApplyMark(ExploreMark command, const std::vector<std::size_t>& selection,
                                    const MarkProgress& progress) {
  THXTask* task = Task();
  if (!task) return 0;
  if (task->Downloads.empty()) task->BuildUrlIndex();
  const std::size_t items = task->Downloads.size() / 2;
  // A selection command walks the selected rows only; the others the list.
  std::vector<std::size_t> rows;
  const bool selected = MarkCommandNeedsSelection(command);
  if (selected) {
    // Sorting and removing duplicates changes each row once, in list order: {5, 2, 5} becomes {2,
    // 5}.
    rows = selection;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }
  const std::size_t count = selected ? rows.size() : items;
  const int mark = MarkCommandValue(command);
  std::size_t changed = 0;
  // Often enough for a smooth bar, seldom enough to cost nothing.
  constexpr std::size_t kProgressEvery = 1 << 14;
  // The extra step stands for the save. Progress reports count before saving and steps after it.
  const std::size_t steps = count + 1;
  const char sep = task->Downloads.Separator;
  for (std::size_t i = 0; i < count; ++i) {
    // With a step of 16384, a 40000-row walk reports at 0, 16384 and 32768, then at 40000 and
    // 40001.
    if (progress && i % kProgressEvery == 0) progress(i, steps);
    const std::size_t row = selected ? rows[i] : i;
    // The rows are sorted, so the first row out of range also ends the walk for every row after
    // it.
    if (row >= items) break;
    // The line decides first: an item is built only when it is changed.
    const std::string_view data = task->Downloads[row * 2 + 1];
    std::int64_t state = isNone;
    // Field 0 of the data line is the state, field 2 the type and field 7 the raw mark. An
    // unreadable state counts as isNone.
    if (!ParseIniInteger(std::string(DataField(data, 0, sep)), state)) state = isNone;
    if (!MarkCommandApplies(command, selected, static_cast<std::uint8_t>(state), DataField(data, 2, sep),
                            DataField(data, 7, sep)))
      continue;
    auto item = task->GetItem(row * 2);
    if (!item) continue;
    // One item at a time, as the list holds it: no copy of the list is made.
    item->Mark = static_cast<std::uint8_t>(mark);
    // A marked item starts over in state isNone with no result, which is also the state ToggleMark
    // requires.
    item->SetState(isNone);
    item->Result.clear();
    // Straight into the row's own line: Store would look the URL up again,
    // and finds the first of two items that differ only in letter case.
    task->Downloads.SetData(row * 2 + 1, item->DataLine(sep));
    task->Modified = true;
    ++changed;
  }
  if (progress) progress(count, steps);
  // The list is written only when at least one row changed.
  if (changed) task->SaveDownloads();
  if (progress) progress(steps, steps);
  return changed;
}

bool ExploreModel::ToggleMark(std::size_t row) {
  THXTask* task = Task();
  if (!task || row >= task->Downloads.size() / 2) return false;
  auto item = task->GetItem(row * 2);
  // Only items in state isNone with a mark of unmarked or download can be toggled; update and map
  // marks are left alone.
  if (!item || item->State != isNone || (item->Mark != mkUnmarked && item->Mark != mkDownload)) return false;
  item->Mark = item->Mark == mkUnmarked ? mkDownload : mkUnmarked;
  item->Store();
  return true;
}

std::string ExploreModel::LocalFileOf(std::size_t row) const {
  THXTask* task = Task();
  if (!task || row >= task->Downloads.size() / 2) return {};
  auto item = task->GetItem(row * 2);
  if (!item) return {};
  // Empty for a row out of range or an unreadable item.
  return TaskFileAsExtracted(*task, item->GetLocalFile());
}

BrowseAction ExploreModel::Browse(std::size_t row, BrowseMode mode) {
  THXTask* task = Task();
  if (!task || row >= task->Downloads.size() / 2) return {};
  auto item = task->GetItem(row * 2);
  if (!item) return {};
  // Online mode opens the item's URL outside without checking any local file.
  if (mode == BrowseMode::Online) return {BrowseAction::OpenOutside, item->Url};
  // Outside intranet mode, the task's result is the zip at Destination. It must exist as a regular
  // file and is opened and extracted before the local file is named. In intranet mode, no archive
  // is touched.
  if (!task->IntranetMode) {
    std::error_code ec;
    if (!fs::is_regular_file(task->Destination, ec))
      return {BrowseAction::Message, "This task has not been run, or its resulting zip file no longer exists."};
    UI().ShowZipWindow();
    TZipManager& zip = ZipManager();
    zip.OpenArchive(task->Destination);
    zip.EnsureExtracted();
  }
  const std::string file = LocalFileOf(row);
  // A double click browses to the file in the pane; any other offline mode opens it outside.
  return {mode == BrowseMode::DoubleClick ? BrowseAction::BrowseTo : BrowseAction::OpenOutside, file};
}
