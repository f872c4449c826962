#pragma once
// What the explore view decides: one row per item of the current task's
// downloads list, built on demand from the list (the model keeps no copy of
// the items), the mark commands that prepare the next run, the click on a
// row's mark image, and where a row is browsed. Main thread only; the window
// and harvix-cli are thin views over it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class THXTask;

enum class ExploreColumn { Mark, Status, Title, Url, Type, Size, LastModified, Result, Level, Referrer };
inline constexpr int kExploreColumnCount = 10;

struct ExploreColumnInfo {
  const char* Caption;
  int Width;  // 0: the list's default width
};
extern const ExploreColumnInfo kExploreColumns[kExploreColumnCount];

// The images of ilCheck, by index.
enum ExploreImage : int {
  eiNone = -1,
  eiUnmarked = 0,
  eiDownload = 1,
  eiMap = 2,
  eiUpdate = 3,
  eiError = 4,
  eiDone = 5,
};

enum class ExploreColour { Default, Grey, Navy, Green, Maroon };

struct ExploreRow {
  // Texts of the columns, "Mark" (empty) first.
  std::string Text[kExploreColumnCount];
  int Image = eiNone;
  ExploreColour Colour = ExploreColour::Default;
  std::uint8_t State = 0;
  std::uint8_t Mark = 0;
};

enum class ExploreMark {
  DownloadSelected,
  DownloadAll,
  DownloadErrors,
  DownloadUnmarked,
  UpdateSelected,
  UpdateAll,
  MapSelected,
  MapAll,
  UnmarkSelected,
  UnmarkAll,
};

enum class BrowseMode { Offline, Online, DoubleClick };

// What a browse asks of the front end.
struct BrowseAction {
  enum Kind { Nothing, Message, BrowseTo, OpenOutside } What = Nothing;
  std::string Target;  // the text, the location or the address
};

// The image of the "Mark" column for an item's state and mark.
int MarkImage(int state, int mark);
// The text colour of a row by its "Status" text.
ExploreColour RowColour(const std::string& statusName);
// Whether the command touches the item: selected tells whether its row is
// among the selected ones; rawMark is the stored mark field as written.
bool MarkCommandApplies(ExploreMark command, bool selected, int state, std::string_view type,
                        std::string_view rawMark);
int MarkCommandValue(ExploreMark command);
bool MarkCommandNeedsSelection(ExploreMark command);

class ExploreModel {
 public:
  // task: the task the view shows, asked at every use (the current task by
  // default), so that the view always shows the task current at the time.
  explicit ExploreModel(std::function<THXTask*()> task = {});

  THXTask* Task() const;
  // Loads (and indexes) an empty downloads list, and sets the row count.
  void RefreshExplore();
  std::size_t RowCount() const { return rows_; }
  // Half the lines of the task's list, as the row count will be.
  std::size_t ListRowCount() const;
  // Brings the row count back in line with the list; true when it changed.
  bool SyncRowCount();
  // The row, or nothing beyond the list.
  std::optional<ExploreRow> Row(std::size_t row) const;

  // Told how far a mark command is: done of total steps, the walked rows
  // and last the save of the list (done == total at the end).
  using MarkProgress = std::function<void(std::size_t done, std::size_t total)>;
  // A mark command over the whole list (selected rows marked in selection).
  // Returns how many items it changed; the list and the task file are saved
  // when any was.
  std::size_t ApplyMark(ExploreMark command, const std::vector<std::size_t>& selection = {},
                        const MarkProgress& progress = {});
  // The click on a row's image: an unmarked or download-marked item in state
  // None flips between the two. True when it changed.
  bool ToggleMark(std::size_t row);
  // The row's item shown offline, online, or (double-click) in the browser
  // pane. A zip-mode task's archive is opened and extracted first.
  BrowseAction Browse(std::size_t row, BrowseMode mode);
  // Where a row's file lies for browsing: in the task's folder, or for a
  // zip-mode task where its archive was extracted. Empty beyond the list.
  std::string LocalFileOf(std::size_t row) const;

 private:
  std::function<THXTask*()> task_;
  std::size_t rows_ = 0;
};
