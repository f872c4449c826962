#pragma once
// The Pages list of the Tasks window without its widgets: which saved pages
// of a task's downloads file it shows, read as a stream through one bounded
// buffer, and a reader that does that off the main thread so a list of a
// million items never holds the window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class THXTask;

// One row of the list: the page's title (else its local file's name) and its
// local file.
struct TaskPageRow {
  std::string Caption;
  std::string LocalFile;
};

// What a scan needs of a task, copied on the main thread: a worker never
// touches the task itself.
struct TaskPagesSource {
  std::string DownloadsFile;
  std::string OutputFolder;
  std::string HomeHost;
  static TaskPagesSource Of(THXTask& task);
};

// Called after each block of the file with the rows found in it (often
// none); returning false ends the scan there.
using TaskPagesFound = std::function<bool(std::vector<TaskPageRow>&& rows)>;

// The saved pages of a downloads file, at most maxItems, in file order:
// pages (field 2 "HTML") saved or later (state 5 and up), style sheets and
// scripts left out. A data line without its line end is the unfinished end
// of a file cut short and is not trusted. Lines are looked at where they lie
// in the buffer, and only a row that is shown is built. Returns how many rows
// were found (a missing or unreadable file has none).
std::size_t ScanTaskPages(const TaskPagesSource& source, int maxItems, const TaskPagesFound& found);
// The same, all at once, on the calling thread.
std::vector<TaskPageRow> ReadTaskPages(THXTask& task, int maxItems);
// "Displaying N of first M items".
std::string PagesStatusText(std::size_t shown, int maxItems);

// Reads the Pages list on a worker thread of its own. Rows reach the main
// thread through its queue in batches as they are found, then the end of
// the read. A new Start supersedes the read before it: that read stops at
// its next block, and whatever it found meanwhile is dropped on arrival, so
// a list never mixes two tasks. Start, Cancel, Busy and the destructor are
// main-thread calls; the callbacks run on the main thread.
class TaskPagesLoader {
 public:
  using Rows = std::function<void(std::vector<TaskPageRow>&& rows)>;
  using Done = std::function<void(std::size_t total)>;
  TaskPagesLoader();
  // Drops what is still on its way and lets the worker go without waiting
  // for it: a read blocked in the file system never holds the window.
  ~TaskPagesLoader();
  TaskPagesLoader(const TaskPagesLoader&) = delete;
  TaskPagesLoader& operator=(const TaskPagesLoader&) = delete;

  void Start(TaskPagesSource source, int maxItems, Rows rows, Done done);
  // Nothing more of the current read arrives.
  void Cancel();
  // A read was started and its end has not arrived yet.
  bool Busy() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::jthread worker_;
};
