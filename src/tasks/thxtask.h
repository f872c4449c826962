#pragma once
// One website download job: what to fetch, where to put it, when to run it
// and what happened so far. Task objects belong to the main thread; the one
// the engine works on is THXApp's CurrentTask, every other one is a
// short-lived copy loaded from its task file.
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hxdatetime.h"
#include "tasks/downloadlist.h"
#include "tasks/thxprofile.h"
#include "tasks/thxqitem.h"
#include "tasks/traps.h"

enum TaskStatus : std::int32_t {
  tsUnscheduled = 0,
  tsScheduled = 1,
  tsDownloading = 2,
  tsStopped = 3,
  tsIncomplete = 4,
  tsDownloadComplete = 5,
  tsZipped = 6,
  tsTaskComplete = 7,
  tsDeleted = 8,
};

enum RunMethodKind : std::uint8_t {
  rmRestart = 0,
  rmResume = 1,
  rmSmartUpdate = 2,
  rmSmartRecovery = 3,
  rmMap = 4,
};

std::string TaskStatusName(std::int32_t status);

// Called on the main thread when the archive side has work: a file joined a
// zip queue or a download completed. Installed by the zip timer.
inline std::function<void()> ZipWorkHook;
// A file's bytes as its caller has just written them, with the file's
// status after the write: the archive side takes them instead of reading
// the file back.
struct WrittenFile {
  std::string Data;
  struct stat Status {};
};
// Called on the main thread with the path of each file that joins a zip
// queue, and what was written when the caller has it (the hook may take
// the data).
inline std::function<void(const std::string&, WrittenFile*)> ZipFileHook;
// Called on the main thread when a task's download completes, before its
// status says so. Installed by the parse thread.
class THXTask;
inline std::function<void(THXTask&)> DownloadCompleteHook;

// The files a task keeps beside its task file, named after the task: the
// downloads list and the record of the links its runs converted. A rename
// or a move takes them along, a delete takes them away.
inline constexpr const char* kTaskSideFiles[] = {".dwn", ".cnv"};

class THXTask {
 public:
  using ProgressEvent = std::function<void(THXTask& sender, const std::string& message, int position, int maximum)>;

  THXTask();
  ~THXTask();
  THXTask(const THXTask&) = delete;
  THXTask& operator=(const THXTask&) = delete;

  // Definition, kept in the task file.
  std::string Name;
  std::string FileName;
  std::string Category;
  std::string Url;
  std::vector<std::string> Urls;
  std::string StartPageTitle;
  std::string Server;
  bool CanUpdate = false;
  std::string UserName, Password;
  std::string Comment;
  // The one site whose own certificate the task trusts: TrustedHost with
  // the certificate of SHA-256 fingerprint TrustedCertificate (64 hex
  // digits), and/or the authorities of CaFile. Never any other host.
  std::string TrustedCertificate, TrustedHost, CaFile;
  std::string Destination;
  bool IntranetMode = false;
  std::int32_t Status = tsUnscheduled;
  std::string Schedule;
  std::uint8_t RunMethod = rmRestart;
  std::int32_t PagesSaved = 0, ResourcesSaved = 0;
  std::int32_t PageErrors = 0, ResourceErrors = 0;
  std::int32_t TotalPages = 0, TotalResources = 0;
  std::int64_t TotalBytes = 0;
  TDateTime LastRun = 0, NextRun = 0, ElapsedTime = 0;
  THXProfile Profile;

  // Run-time state. The downloads list carries its own separator and the
  // case-insensitive URL index that look-ups use.
  TDownloadList Downloads;
  // Zip mode: finished files waiting for the archive, each with its item.
  std::deque<std::pair<std::string, std::unique_ptr<THXQItem>>> ZipQueue;
  bool Modified = false;
  std::int32_t SaveTicks = 0;
  std::int32_t PagesHanded = 0, MediaHanded = 0;
  std::int32_t PageCursor = 1, MediaCursor = 1;
  TDateTime StartTime = 0;
  ProgressEvent OnProgress;
  // Why the last write of the task file or the downloads list failed
  // ("cannot write FILE: reason"); empty once both were written again.
  std::string WriteError;
  // Why the last run ended before its queue was empty (the budget that
  // ended it); empty when it ran to the end. Not kept in the file.
  std::string BudgetNote;
  // The trap rules over the links this run added.
  TrapWatch Traps;

  // A missing or damaged file still gives a task: what it lacks takes the
  // defaults of the task file. A damaged one is reported (ReportDamagedFile).
  static std::unique_ptr<THXTask> LoadTask(const std::string& path);
  void LoadFromFile();
  // Writes the task and its profile, then brings the active-task list up to
  // date. False when the task file could not be written.
  bool SaveToFile();

  void ClearLists();
  void ResetRun();
  bool IsActive() const { return Status == tsDownloading || Status == tsDownloadComplete; }
  // A finished file of a zip-mode run joins the zip queue; the archive side
  // is told, so that at pace 0 it need not wait for its next tick.
  // The trap rules on a link about to be queued: false when it is refused
  // (a loop of repeated segments); a sign of an endless site is told once.
  bool AdmitLink(const std::string& url);
  void QueueForZip(std::string file, std::unique_ptr<THXQItem> item, WrittenFile* written = nullptr);
  // The download part of a run is over.
  void SetDownloadComplete();
  bool AllAccounted() const;
  // Kept until the fields they come from change: every saved file asks.
  const std::string& OutputFolder() const;
  const std::string& DownloadsFileName();
  // Where the record of the pages whose links the runs converted is kept
  // (see LinkRecord); empty for a task without a file.
  std::string LinkRecordFileName() const;
  // The host whose files lie directly below the output folder: that of the
  // start URL, or of the first URL of the list.
  const std::string& HomeHost() const;
  std::string StartPageFile() const;
  // The start URL's directory: the "current directory" of the location
  // rules. Computed at first use and kept for the object's life.
  const std::string& StartFolderUrl();

  // The downloads list. Item indexes are those of URL lines (even numbers).
  std::unique_ptr<THXQItem> GetItem(std::size_t urlLine);
  // Loads the list from its file. A damaged file is reported and loads what
  // it can; one that exists but cannot be read, or is empty, leaves
  // DownloadsProblem() set, and such a file is never written over until a
  // restart builds a new list.
  void LoadDownloads();
  // Why the downloads file could not serve a run that continues one
  // (resume, update, recovery); empty when it can. Loads the list if needed.
  std::string DownloadsProblem();
  // Also saves the task file. False (and Modified kept) when the list could
  // not be written, so that the next tick tries again.
  bool SaveDownloads();
  void SaveDownloadsTick();
  void BuildUrlIndex();
  void AddStartUrls();
  std::unique_ptr<THXQItem> NextPage();
  std::unique_ptr<THXQItem> NextMedia();
  std::unique_ptr<THXQItem> NextPageToParse();
  void ResetInProgressItems();

  // The start of a run by its RunMethod; the task becomes Downloading and
  // is saved.
  void BeginRun();
  void BeginRestart();
  void BeginResume();
  // The item counters taken from the downloads list, which is the record:
  // the list is saved before the task file, so a run killed between the two
  // leaves the task's counters behind it.
  void RecountItems();
  void BeginSmartUpdate();
  void BeginSmartRecovery();

  // The request to run this task now. Asks the front end for the run method
  // when the task ran before; false when the user cancelled. The caller
  // frees a task that is not the current one.
  bool RequestRun();

 private:
  std::unique_ptr<THXQItem> NextItem(std::int32_t& cursor, bool pages);
  void ReportProgress(const std::string& message, std::size_t position);
  // Records the outcome of a write in slot; a new failure is told to the
  // user once, not at every periodic save.
  void NoteWrite(std::string& slot, bool ok, const std::string& path, int error);
  std::string downloadsFileName_, downloadsFileOf_, downloadsNameOf_;
  std::string downloadsUnusable_;
  std::string taskWriteError_, listWriteError_;
  std::string startFolderUrl_;
  bool startFolderKnown_ = false;
  // What HomeHost and OutputFolder were worked out from, and their values.
  mutable std::string homeFrom_, home_, outputFrom_, output_;
  mutable bool homeKnown_ = false, outputKnown_ = false;
};
