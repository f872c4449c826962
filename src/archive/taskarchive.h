#pragma once
// The archive side of a zip-mode run: the run's archive is opened when the
// run starts, the zip timer moves finished files from the task's zip queue
// into it, and the run ends "Zipped!" when the download is complete and the
// queue is empty. Main thread only, except the timer's own thread, which
// only posts ticks, and its archive writer, which writes the adds the main
// thread hands it and posts their results back.
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "archive/zippack.h"
#include "archive/zipwriter.h"

class THXTask;
struct ZipTreeNode;

// The run's archive is opened (repaired first if an earlier run was killed
// in the middle of an add) and the zip timer is enabled.
void StartZipRun(THXTask& task);
// After the run's lists are loaded: every item the downloads list counts as
// saved but whose file is not in the archive is queued for it again from
// the temp folder, or set back to be fetched again when its file is gone. A
// page still waiting to be parsed is always fetched again (a killed run may
// have left its links converted). Returns how many items were queued.
std::size_t RecoverZipEntries(THXTask& task);
// The page part of that for a run in either mode: every page the list says
// is saved but not yet parsed is set back to be fetched again.
void FetchWaitingPagesAgain(THXTask& task);
// Where a file of a zip-mode task's copy is to be read: the archive may have
// been extracted into a folder of its own (while another zip-mode run wrote
// into the temp folder), and the same name in the temp folder is then that
// run's. Intranet-mode tasks and archives extracted to the temp folder keep
// the file as it is.
std::string TaskFileAsExtracted(const THXTask& task, const std::string& file);
// Zip mode: whether the task's archive holds the entry of a file of the
// task's copy (a path in the temp folder).
bool TaskArchiveHolds(THXTask& task, const std::string& file);
// Zip mode: those of the files (paths in the temp folder) that the task's
// archive holds are extracted into the temp folder in one pass; a file
// already there is newer and is left alone. Returns the extraction's
// result code, zrNothingToDo when the archive holds none of them.
int ExtractFromTaskArchive(THXTask& task, const std::vector<std::string>& files);
// One tick of the zip timer. With a zip timer its adds are handed to the
// timer's archive writer and taken in when they come back; without one they
// are written on the spot.
void ZipTimerTick();
// Main thread: waits for the add in flight, if any, and takes its result in.
// Everything that reads the run's archive or its nodes does this first.
void WaitForZipWriter();
// An add was handed to the writer and its result is not taken in yet.
bool ZipAddInFlight();
// Main thread, for the user's commands and selections in the zip window:
// a run's add in flight is waited for (one batch at most, as long as the
// window stood still while adds ran on the main thread) rather than making
// the manager refuse them as busy. True when the manager is then free.
bool ZipManagerFreeForUser();
// Adds everything left in the zip queue at once, with progress, so that no
// finished file stays behind in the temp folder when a run ends. A file that
// cannot be added has its item set back to None, to be fetched again.
void DrainZipQueue(THXTask& task);
// The end of a zip-mode run: when the data of entries the run replaced
// (pages fetched again by an update or a resume) has grown to a quarter of
// the archive, the archive is rewritten without it. A failure leaves the
// archive as it was, for the next run to try again.
void CompactTaskArchive(THXTask& task);
// The run no longer owns its archive node: the user may close it.
void EndZipRun();
// The end of a completed zip-mode run: the archive is renamed after the
// start page's title when the profile asks for it.
void RenameTaskArchive(THXTask& task);
// The archive node of the current zip-mode run, or null.
ZipTreeNode* RunZipNode();
// tmrZip's Enabled: ticks do nothing while it is off.
void SetZipTimerEnabled(bool enabled);
bool ZipTimerEnabled();

// The title of a page made into an archive name (without ".zip"): each of
// \ / : * ? " < > | and each control character becomes a blank; leading
// dots and blanks and trailing blanks are dropped, and the name is cut to
// 240 bytes. Empty when nothing usable is left (".", ".."): the archive then
// keeps its name.
std::string ArchiveNameFromTitle(const std::string& title);

// The zip timer: enabled while a zip-mode run is current. Every engine pace
// it posts one tick to the main thread; at pace 0 it posts a tick whenever
// there is work (Wake) instead.
class TZipTimer {
 public:
  TZipTimer();
  ~TZipTimer();
  // Something to do: at pace 0 a tick is posted at once.
  void Wake();
  hxzip::FilePacker* Packer() { return &packer_; }
  TZipWriter& Writer() { return writer_; }

 private:
  void Run(std::stop_token stop);
  void PostTick();
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool woken_ = false;
  // Deflates the run's files while they wait in the queue.
  hxzip::FilePacker packer_;
  // Writes the run's adds; gone before the packer it takes data from.
  TZipWriter writer_;
  std::jthread thread_;
};

// The packer of the zip timer, null without one.
hxzip::FilePacker* RunPacker();
// The archive writer of the zip timer, null without one.
TZipWriter* RunWriter();

// The zip timer of the front end that runs tasks; null in others.
extern TZipTimer* ThreadZip;
