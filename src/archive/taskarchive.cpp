#include "archive/taskarchive.h"

#include <atomic>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include <sys/stat.h>
#include <unistd.h>

#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/thxapp.h"
#include "app/runcontrol.h"
#include "archive/zipmanager.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"

namespace fs = std::filesystem;

TZipTimer* ThreadZip = nullptr;

namespace {

std::atomic<bool> g_enabled{false};
// A tick waits in the main-thread queue; the timer posts no second one. Not a
// member: the posted tick may outlive the timer.
std::atomic<bool> g_tickPending{false};
ZipTreeNode* g_runNode = nullptr;
std::string g_runTask;  // the task file whose archive g_runNode is

int Pace() { return CurrentEnginePace(); }

THXTask* RunTask() {
  THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr;
  return task && !task->IntranetMode ? task : nullptr;
}

// The archive node of the task's run: the one opened at its start, or the
// task's archive opened now (a run stopped before it got that far).
ZipTreeNode* TaskNode(THXTask& task) {
  if (g_runNode && g_runTask == task.FileName) return g_runNode;
  g_runNode = ZipManager().OpenArchive(task.Destination);
  g_runTask = task.FileName;
  return g_runNode;
}

// The files of an add that are in the archive now leave the temp folder,
// unless one was queued again meanwhile (a page the end of the run wrote
// again). Here, on the main thread, nothing else of the run can be writing
// them: pages are queued after their parse, and the end-of-run pass, which
// rewrites pages, takes a page that is gone from the archive.
void RemoveArchivedFiles(const THXTask& task, const std::vector<std::string>& paths, const std::vector<bool>& added) {
  std::unordered_set<std::string_view> queued;
  for (const auto& entry : task.ZipQueue) queued.insert(entry.first);
  for (std::size_t i = 0; i < paths.size() && i < added.size(); ++i)
    if (added[i] && !queued.count(paths[i])) ::unlink(paths[i].c_str());
}

// Takes in the result of an add of the task's files: a node for each file
// that got in, and the items of the others set back to None, to be fetched
// again. The manager's add is over either way.
void TakeAddResult(THXTask* task, const std::string& archive, std::vector<std::unique_ptr<THXQItem>>& items,
                   const std::vector<std::string>& paths, const std::vector<std::string>& comments,
                   const ZipBatchResult& result) {
  TZipManager* zip = ExistingZipManager();
  if (zip) {
    zip->PendingComment = {};
    zip->SelectionLocked = false;
    zip->ManualAdd = true;
    if (zip->ZipOperation == zoAdding) zip->ZipOperation = zoIdle;
  }
  // The front end is going away with the writer: the items' task may be
  // too. What the list counts as saved is checked against the archive when
  // the task runs again.
  if (result.Dropped || !zip) return;
  const std::vector<bool> added =
      zip->TakeTaskFiles(zip->FindArchiveNode(archive), result.Code, result.Entries, result.Written, comments);
  // Only the current task's items are touched: no other task object is
  // known to be alive.
  if (!HXApp || HXApp->CurrentTask.get() != task) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i < added.size() && added[i]) continue;
    items[i]->SetState(isNone);
    items[i]->Result = "Not Zipped";
    items[i]->Store();
    task->Modified = true;
  }
  if (!HXApp->KeepZipRunFiles) RemoveArchivedFiles(*task, paths, added);
}

// Files of the queue into the task's archive: the first one, or at most
// `count` in one add. Each leaves the queue whatever happens; a file that did
// not get in is fetched again next time. With a writer the add is handed to
// it and taken in when its result is posted back.
void AddQueuedFiles(THXTask& task, TZipManager& zip, std::size_t count) {
  auto items = std::make_shared<std::vector<std::unique_ptr<THXQItem>>>();
  ZipBatch batch;
  std::vector<std::string> comments, paths;
  while (!task.ZipQueue.empty() && items->size() < count) {
    auto [file, item] = std::move(task.ZipQueue.front());
    task.ZipQueue.pop_front();
    // The file as it was saved: working its name out again from the item
    // asks for the temp folder and maps the URL for every file.
    if (file.empty()) continue;
    comments.push_back(item->Title.substr(0, 255));
    paths.push_back(file);
    batch.Files.emplace_back(std::move(file), comments.back());
    items->push_back(std::move(item));
  }
  if (batch.Files.empty()) return;
  const ZipTreeNode* node = TaskNode(task);
  const std::string archive = node && node->Data ? node->Data->FileName : std::string();
  zip.ZipOperation = zoAdding;
  zip.PendingComment = {batch.Files.front().first, batch.Files.front().second};
  zip.SelectionLocked = true;
  zip.ManualAdd = false;
  auto done = [task = &task, archive, items, paths = std::move(paths),
               comments = std::move(comments)](const ZipBatchResult& result) {
    TakeAddResult(task, archive, *items, paths, comments, result);
    // At pace 0 what is left goes on at once when there is enough of it,
    // or when the download is complete (the last add leads straight to
    // "Zipped!"); a few stragglers wait for the next poll.
    if (!result.Dropped && ThreadZip && Pace() == 0 && ZipWorkHook) ZipWorkHook();
  };
  if (archive.empty()) {
    // No archive node: nothing can go in (as an add to no archive does).
    ZipBatchResult none;
    none.Entries.resize(batch.Files.size());
    none.Written.assign(batch.Files.size(), false);
    done(none);
    return;
  }
  batch.Archive = archive;
  batch.BaseFolder = HXApp ? HXApp->TempFolder() : std::string();
  batch.Compression = zip.Zip.Compression;
  batch.StoredExtensions = zip.Zip.StoredExtensions;
  batch.Packer = RunPacker();
  if (TZipWriter* writer = RunWriter()) {
    // The callers start no add while one is in flight; should one slip
    // through, it waits rather than losing its files.
    writer->Wait();
    writer->Submit(std::move(batch), std::move(done));
    return;
  }
  TZipComponent local;
  done(WriteZipBatch(local, batch));
}

// At pace 0 a tick adds everything that waits, as a dispatch step then fills
// every idle slot; the cap keeps the main thread answering between adds.
constexpr std::size_t kBatchAtPaceZero = 256;
// How many waiting files wake the timer at pace 0.
constexpr std::size_t kWakeBatch = 64;
// How many queued files wake the packer at pace 0.
constexpr std::size_t kPackerWakeBatch = 8;

// Every add reads and rewrites the archive's central directory, so adds of
// a fixed number of files cost a run time in the square of its size (a
// 20,000-file run spent three times the folder run's time on it). At pace
// 0 the batches grow with the files the run has saved: an eighth of them
// per add, which keeps the directory's share a fixed multiple of the
// files', and a main-thread add no longer than that share anyway is.
std::size_t PaceZeroBatch(const THXTask& task) {
  return std::max<std::size_t>(kBatchAtPaceZero, static_cast<std::size_t>(task.PagesSaved + task.ResourcesSaved) / 8);
}
std::size_t PaceZeroWake(const THXTask& task) { return std::max(kWakeBatch, PaceZeroBatch(task) / 2); }
// Files that wait longer than this go in even when few: a run that slows
// down (a slow server, a budget) still sees its archive grow.
constexpr auto kLongestWait = std::chrono::seconds(1);
std::chrono::steady_clock::time_point g_lastAdd{};
// A tick left files to the packer: its wake-up when it runs dry is wanted.
std::atomic<bool> g_waitsForPacker{false};

// True when the archive already carries the name a title gives, as
// "<name>.zip" or, when that was taken, "<name>(N).zip". Renaming it again
// would find its own name taken and move it to a "(N)" name, and the run
// after that back: the name would flip on every run.
bool NamedAfter(const std::string& archive, const std::string& name) {
  const std::string file = FileNameWithoutExt(BackslashesToSlashes(archive));
  if (file == name) return true;
  if (!file.starts_with(name + "(") || !file.ends_with(")")) return false;
  const std::string number = file.substr(name.size() + 1, file.size() - name.size() - 2);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void SetZipTimerEnabled(bool enabled) {
  g_enabled = enabled;
  if (enabled && ThreadZip) ThreadZip->Wake();
}

bool ZipTimerEnabled() { return g_enabled; }

ZipTreeNode* RunZipNode() {
  THXTask* task = RunTask();
  return task && g_runTask == task->FileName ? g_runNode : nullptr;
}

std::string ArchiveNameFromTitle(const std::string& title) {
  std::string name = ReplaceIllegalChars(title, ' ');
  // Control characters (a tab, an escape sequence) make names no one can
  // type or list.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  // A leading dot hides the archive, and "." or ".." are no names at all;
  // blanks at either end are invisible.
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return "";
  name.erase(0, first);
  name.erase(name.find_last_not_of(' ') + 1);
  // Room for "(N)" and ".zip" within a file name's 255 bytes, cut on a
  // character boundary.
  constexpr std::size_t kMaxBytes = 240;
  if (name.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    name.erase(name.find_last_not_of(' ') + 1);
  }
  return name;
}

void StartZipRun(THXTask& task) {
  WaitForZipWriter();
  UI().ShowZipWindow();
  TZipManager& zip = ZipManager();
  zip.RunningArchive = [] {
    ZipTreeNode* node = RunZipNode();
    return node ? static_cast<const TZipObj*>(node->Data) : nullptr;
  };
  // An archive whose end was lost when a run was killed in the middle of an
  // add is rebuilt from its complete entries before the run adds to it.
  std::error_code ec;
  if (fs::is_regular_file(task.Destination, ec)) {
    zip.Zip.ZipFileName = task.Destination;
    zip.Zip.RemoveLeftovers();
    if (zip.Zip.EntryCount() < 0) {
      // Nothing kept is no failure here: what the run counted as saved is
      // put back by RecoverZipEntries.
      const int fixed = zip.Zip.Fix();
      zip.CheckZipResult(fixed == zrEmptyZip ? zrSuccess : fixed, "adding");
      if (ZipTreeNode* stale = zip.FindArchiveNode(task.Destination)) zip.CloseArchiveNode(stale);
    }
  }
  g_runNode = nullptr;
  g_runTask.clear();
  ++zip.ZipRunsStarted;
  ZipTreeNode* node = TaskNode(task);
  if (node && node->Data) {
    // The run's own files are in the temp folder: browsing its archive
    // extracts nothing over them.
    node->Data->Extracted = true;
    node->Data->ExtractFolder = HXApp ? HXApp->TempFolder() : std::string();
    node->Data->ExtractRunCount = zip.ZipRunsStarted;
  }
  SetZipTimerEnabled(true);
}

namespace {

// The state an item's line gives, without decoding the rest of the line.
int StateField(std::string_view line, char sep) {
  const std::string_view field = DataField(line, 0, sep);
  int state = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), state);
  return ec == std::errc{} && end == field.data() + field.size() ? state : 0;
}

bool WaitsForParse(int state, bool page) {
  return page && state >= isSaved && state != isParsed && state != isZipped;
}

void FetchAgain(THXTask& task, THXQItem& item) {
  item.SetState(isNone);
  item.Result.clear();
  item.Store();
  task.Modified = true;
}

}  // namespace

void FetchWaitingPagesAgain(THXTask& task) {
  if (task.Downloads.empty()) return;
  for (std::size_t i = 0; i + 1 < task.Downloads.size(); i += 2)
    if (std::unique_ptr<THXQItem> item = task.GetItem(i); item && WaitsForParse(item->State, item->IsPage()))
      FetchAgain(task, *item);
}

std::size_t RecoverZipEntries(THXTask& task) {
  if (task.IntranetMode || task.Downloads.empty()) return 0;
  // The files of an add in flight are neither queued nor in the archive's
  // nodes yet.
  WaitForZipWriter();
  ZipTreeNode* node = TaskNode(task);
  const TZipObj* archive = node ? node->Data : nullptr;
  const std::string temp = HXApp ? HXApp->TempFolder() : std::string();
  // Asked once, not for every item: the folder is a setting looked up on
  // each call, and the end of a run checks every item of its list.
  const std::string root = task.OutputFolder(), home = task.HomeHost();
  std::unordered_set<std::string> queued;
  for (const auto& entry : task.ZipQueue) queued.insert(entry.first);
  std::size_t count = 0;
  const char sep = task.Downloads.Separator;
  for (std::size_t i = 0; i + 1 < task.Downloads.size(); i += 2) {
    // Nearly every item of a run that got this far is in the archive: its
    // line is looked at, and only the others are decoded into items (the
    // end of a run checks every item while the window waits for "Zipped!").
    const std::string_view line = task.Downloads[i + 1];
    const int state = StateField(line, sep);
    if (state < isSaved) continue;
    // The page's file may already hold the links its parse made local (the
    // list is saved every few seconds, the page at once), and a second parse
    // of such a page asks for names the server never had; its file may also
    // be gone with the temp folder. Fetching it again is always right.
    if (WaitsForParse(state, DataField(line, 2, sep) == kPageType)) {
      if (std::unique_ptr<THXQItem> item = task.GetItem(i)) FetchAgain(task, *item);
      continue;
    }
    const std::string url(task.Downloads[i]);
    const std::string path = LocalFileName(root, URLDirectory(url), url, home);
    if (path.empty() || queued.count(path)) continue;
    if (archive && archive->Entries.Contains(TZipManager::EntryNameBelow(temp, path))) continue;
    std::unique_ptr<THXQItem> item = task.GetItem(i);
    if (!item) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      queued.insert(path);
      task.QueueForZip(path, std::move(item));
      ++count;
    } else {
      FetchAgain(task, *item);
    }
  }
  return count;
}

void ZipTimerTick() {
  if (!g_enabled) return;
  THXTask* task = RunTask();
  if (!task) return;
  // One add at a time; the one in flight may also hold files the list
  // counts as saved that the archive does not show yet.
  if (ZipAddInFlight()) return;
  // "Zipped!" only when the archive holds every item the list counts as
  // saved: a file that is missing there after all goes in now.
  if (task->Status == tsDownloadComplete && task->ZipQueue.empty() && RecoverZipEntries(*task) == 0) {
    task->Status = tsZipped;
    task->SaveToFile();
    SetZipTimerEnabled(false);
    FinishTask(*task);
    return;
  }
  // The last few files queued wait for their packer's next wake-up.
  if (hxzip::FilePacker* packer = RunPacker()) packer->Wake();
  TZipManager& zip = ZipManager();
  if (zip.ZipOperation != zoIdle || zip.ListingMode != lmNone) return;
  if (HXApp->ZipLast && task->Status != tsDownloadComplete) return;
  if (task->ZipQueue.empty()) return;
  if (Pace() == 0) {
    const auto now = std::chrono::steady_clock::now();
    // Files the packer has not got to yet would be deflated here, on the
    // main thread, while the packer's thread deflates the ones before them:
    // an add takes the packed ones only. The packer works in the order the
    // files were queued, so those are the first in the queue.
    hxzip::FilePacker* packer = RunPacker();
    // Set before the packer is asked, so that it cannot run dry unseen in
    // between.
    g_waitsForPacker = true;
    const std::size_t ready =
        task->ZipQueue.size() - (packer ? std::min(task->ZipQueue.size(), packer->Pending()) : 0);
    if (task->Status == tsDownloadComplete) {
      // The last files go in with one add once the packer is done with
      // them (its wake-up when it runs dry brings them): a page the end of
      // the run queued twice then makes one entry, not a second one that
      // leaves the first as dead space.
      if (ready < task->ZipQueue.size()) return;
    } else if (ready < PaceZeroWake(*task) && now - g_lastAdd < kLongestWait) {
      // The poll's stragglers wait for a batch of their own, the end of the
      // download, or their longest wait.
      g_waitsForPacker = false;
      return;
    }
    if (ready == 0) return;
    g_waitsForPacker = false;
    g_lastAdd = now;
    AddQueuedFiles(*task, zip, std::min(ready, PaceZeroBatch(*task)));
  } else {
    AddQueuedFiles(*task, zip, 1);
  }
}

void WaitForZipWriter() {
  if (TZipWriter* writer = RunWriter()) writer->Wait();
}

bool ZipAddInFlight() {
  const TZipWriter* writer = RunWriter();
  return writer && writer->InFlight();
}

bool ZipManagerFreeForUser() {
  WaitForZipWriter();
  const TZipManager* zip = ExistingZipManager();
  return !zip || !zip->Busy();
}

void DrainZipQueue(THXTask& task) {
  // The end of a run: waiting for the add in flight here is as short as the
  // synchronous adds that follow.
  WaitForZipWriter();
  if (task.IntranetMode || task.ZipQueue.empty()) return;
  TZipManager& zip = ZipManager();
  const std::size_t total = task.ZipQueue.size();
  // In steps, so that the progress moves.
  const std::size_t step = std::max<std::size_t>(1, std::min<std::size_t>(kBatchAtPaceZero, total / 20));
  for (std::size_t done = 0; !task.ZipQueue.empty(); done += step) {
    UI().ShowStatus("Zipping " + std::to_string(std::min(done + step, total)) + " of " + std::to_string(total),
                    static_cast<int>(done * 100 / total));
    AddQueuedFiles(task, zip, step);
    WaitForZipWriter();
  }
  UI().ShowStatus("");
}

void CompactTaskArchive(THXTask& task) {
  if (task.IntranetMode) return;
  WaitForZipWriter();
  std::error_code ec;
  if (!fs::is_regular_file(task.Destination, ec)) return;
  // A quarter keeps an archive below 4/3 of what it holds while a run that
  // replaces a few entries does not copy the whole archive each time.
  constexpr int kDeadPercent = 25;
  TZipComponent& zip = ZipManager().Zip;
  zip.ZipFileName = task.Destination;
  zip.Compact(kDeadPercent);
}

hxzip::FilePacker* RunPacker() { return ThreadZip ? ThreadZip->Packer() : nullptr; }

TZipWriter* RunWriter() { return ThreadZip ? &ThreadZip->Writer() : nullptr; }

void EndZipRun() {
  WaitForZipWriter();
  g_runNode = nullptr;
  g_runTask.clear();
  if (hxzip::FilePacker* packer = RunPacker()) packer->Clear();
}

void RenameTaskArchive(THXTask& task) {
  if (task.IntranetMode || !task.Profile.UseStartPageTitle || task.StartPageTitle.empty()) return;
  WaitForZipWriter();
  ZipTreeNode* node = ZipManager().OpenArchive(task.Destination);
  if (!node || !node->Data) return;
  std::error_code ec;
  // Nothing was added, so there is no file to rename.
  if (!fs::exists(node->Data->FileName, ec)) return;
  // A title that gives no usable name keeps the archive's own.
  const std::string name = ArchiveNameFromTitle(task.StartPageTitle);
  if (name.empty() || NamedAfter(node->Data->FileName, name)) return;
  ZipManager().RenameArchive(node, name + ".zip");
  task.Destination = node->Data->FileName;
  task.SaveToFile();
}

// ---------------------------------------------------------------------------

TZipTimer::TZipTimer() : thread_([this](std::stop_token stop) { Run(stop); }) {
  ZipFileHook = [this](const std::string& file, WrittenFile* written) {
    if (!RunTask()) return;
    const int level = ZipManager().Zip.PackLevelFor(file);
    // At pace 0 the packer is woken for a few files at a time, and by
    // every tick for the rest (an add takes only what it has packed); a
    // paced tick adds the next file, which must be packed by then.
    const std::size_t wakeAt = Pace() == 0 ? kPackerWakeBatch : 1;
    if (written) packer_.Prepare(file, level, std::move(written->Data), &written->Status, wakeAt);
    else packer_.Prepare(file, level, {}, nullptr, wakeAt);
  };
  // At pace 0 adds take only what the packer has done (see ZipTimerTick):
  // when it catches up, what waited for it goes in.
  packer_.SetOnIdle([this] {
    if (g_waitsForPacker.exchange(false) && Pace() == 0) Wake();
  });
  // Every add rewrites the archive's central directory, so at pace 0 files
  // are gathered into adds of many: the timer is woken when enough wait or
  // the download is complete, and its 100 ms poll takes the rest.
  ZipWorkHook = [this] {
    if (Pace() != 0) return;
    const THXTask* task = RunTask();
    if (task && (task->Status == tsDownloadComplete || task->ZipQueue.size() >= PaceZeroWake(*task))) Wake();
  };
}

TZipTimer::~TZipTimer() {
  packer_.SetOnIdle(nullptr);
  ZipWorkHook = nullptr;
  ZipFileHook = nullptr;
  thread_.request_stop();
  cv_.notify_all();
}

void TZipTimer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void TZipTimer::PostTick() {
  if (g_tickPending.exchange(true)) return;
  MainThread().post([] {
    g_tickPending = false;
    ZipTimerTick();
  });
}

void TZipTimer::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const int pace = Pace();
    std::unique_lock lock(mutex_);
    if (pace > 0) {
      // In steps, so that a pace set to 0 meanwhile (a run's own pace) is
      // taken up at once rather than after a whole old pace.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pace);
      while (!stop.stop_requested() && !woken_ && Pace() > 0 && std::chrono::steady_clock::now() < until)
        cv_.wait_for(lock, stop, std::chrono::milliseconds(100), [this] { return woken_; });
    } else {
      // The poll is a fallback only: every queued file and the end of a
      // download wake the timer.
      cv_.wait_for(lock, stop, std::chrono::milliseconds(100), [this] { return woken_; });
    }
    if (stop.stop_requested()) break;
    woken_ = false;
    lock.unlock();
    if (g_enabled) PostTick();
  }
}

bool TaskArchiveHolds(THXTask& task, const std::string& file) {
  if (task.IntranetMode || !HXApp) return false;
  WaitForZipWriter();
  const ZipTreeNode* node = TaskNode(task);
  return node && node->Data && node->Data->Entries.Contains(TZipManager::EntryNameBelow(HXApp->TempFolder(), file));
}

int ExtractFromTaskArchive(THXTask& task, const std::vector<std::string>& files) {
  if (task.IntranetMode || !HXApp || files.empty()) return zrNothingToDo;
  // The extraction reads the archive the writer may be adding to.
  WaitForZipWriter();
  const ZipTreeNode* node = TaskNode(task);
  if (!node || !node->Data) return zrNothingToDo;
  const std::string temp = HXApp->TempFolder();
  // Names, not masks: the selection looks each entry up once.
  std::vector<std::string> entries;
  for (const std::string& file : files)
    if (std::string entry = TZipManager::EntryNameBelow(temp, file); node->Data->Entries.Contains(entry))
      entries.push_back(std::move(entry));
  if (entries.empty()) return zrNothingToDo;
  TZipManager& manager = ZipManager();
  TZipComponent& zip = manager.Zip;
  // The zip timer adds nothing while an operation is under way; the
  // extraction's events say there is one, and it is over when it returns.
  const int before = manager.ZipOperation;
  manager.ZipOperation = zoExtracting;
  zip.ZipFileName = node->Data->FileName;
  zip.FilesToProcess = std::move(entries);
  zip.ExtractDirectory = temp;
  zip.UsePaths = true;
  zip.Overwrite = ZipOverwrite::xowNever;
  const int code = zip.Extract();
  manager.ZipOperation = before;
  return code;
}

std::string TaskFileAsExtracted(const THXTask& task, const std::string& file) {
  if (task.IntranetMode || !HXApp) return file;
  const TZipManager* zip = ExistingZipManager();
  const ZipTreeNode* node = zip ? zip->FindArchiveNode(task.Destination) : nullptr;
  const std::string temp = HXApp->TempFolder();
  if (!node || !node->Data || node->Data->ExtractFolder.empty() || node->Data->ExtractFolder == temp) return file;
  return node->Data->ExtractFolder + TZipManager::EntryNameBelow(temp, file);
}
