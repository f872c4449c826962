/*
 * Turns tree selections into command states and carries out Delete, Run, Schedule, rename
 * follow-up and report preparation on task files. It works through the global HXApp (its current
 * task and active-task list), the front end UI() for questions and messages, and the schedule
 * thread, which it wakes after a task file changes. Paths are compared after lexical normalisation
 * without a trailing slash, so a folder matches with or without its slash. Commands that change a
 * task file reload the current task if it is that file and idle, then tell the UI, then wake the
 * schedule.
 */
#include "schedule/tasksmodel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/language.h"
#include "app/thxapp.h"
#include "app/trash.h"
#include "archive/taskarchive.h"
#include "archive/zipmanager.h"
#include "schedule/tthreadschedule.h"
#include "tasks/downloadlist.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

std::string Normal(const std::string& path) {
  // Lexical only: symlinks are not resolved and the path need not exist, e.g. "/t/a/../b" becomes
  // "/t/b".
  return ExcludeTrailingSlash(fs::path(path).lexically_normal().string());
}

// An empty a never matches, not even an empty b.
bool SamePath(const std::string& a, const std::string& b) { return !a.empty() && Normal(a) == Normal(b); }

// path itself, or a file or folder anywhere below the folder.
bool AtOrBelow(const std::string& path, const std::string& folder) {
  const std::string p = Normal(path), f = Normal(folder);
  // The '/' check after the prefix keeps siblings apart: with folder "/t/web", "/t/web/x.hxt" is
  // below it but "/t/web2/x.hxt" is not.
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status makes a dangling link count as existing; an error reads as missing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

THXTask* Current() { return HXApp ? HXApp->CurrentTask.get() : nullptr; }

void WakeSchedule() {
  if (ThreadSchedule) ThreadSchedule->Wake();
}

// Takes every active-task entry at or below path off the list.
void DropActiveEntries(const std::string& path) {
  // Walks a copy, so entries can be taken off HXApp->ActiveTasks during the loop.
  const std::vector<std::string> listed = HXApp->ActiveTasks;
  // Only entries whose file is really gone are dropped, so items that failed to go to the trash
  // stay listed.
  for (const std::string& entry : listed)
    if (AtOrBelow(entry, path) && !Exists(entry)) HXApp->UpdateActiveTask(entry, false);
}

}  // namespace

TaskSelection TaskSelection::Of(const std::string& path, const std::string& tasksFolder) {
  TaskSelection s;
  std::error_code ec;
  // An empty or missing path, or a file that is not ".hxt" (compared with SameText), leaves What
  // as None.
  if (path.empty()) return s;
  if (fs::is_directory(path, ec)) {
    s.What = Folder;
    s.Path = IncludeTrailingSlash(path);
    s.IsRoot = SamePath(path, tasksFolder);
  } else if (fs::is_regular_file(path, ec) && SameText(fs::path(path).extension().string(), ".hxt")) {
    s.What = TaskFile;
    s.Path = path;
  }
  return s;
}

bool HoldsActiveTask(const std::string& path, const THXTask* current) {
  return current && current->IsActive() && !path.empty() && AtOrBelow(current->FileName, path);
}

TaskCommands UpdateCommands(const TaskSelection& selection, int status, const THXTask* current) {
  TaskCommands c;
  const bool file = selection.What == TaskSelection::TaskFile;
  const bool folder = selection.What == TaskSelection::Folder;
  // A task file enables every per-task command; a folder starts with only New Category, and Delete
  // and Details follow below.
  c.Download = c.Run = c.Schedule = c.Browse = c.Properties = c.Explore = c.Reports = c.PageThumbs = file;
  c.NewCategory = folder;
  // The root holds every task, the lock file and the active-task list: it is
  // never deleted as a category.
  c.Delete = file || (folder && !selection.IsRoot);
  c.Details = c.Delete;
  const bool currentActive = current && current->IsActive();
  const bool isCurrent = file && current && SamePath(current->FileName, selection.Path);
  // While the current task runs, Explore is off for every task file but that one.
  if (currentActive && !isCurrent) c.Explore = false;
  if (!file) {
    // A category holding the running task goes only once that run ends.
    if (folder && HoldsActiveTask(selection.Path, current)) c.Delete = false;
    return c;
  }
  // The in-memory status wins for the current task, e.g. a current task at tsDownloading disables
  // Run, Delete, Properties and Schedule even if its file still says tsUnscheduled.
  const int st = isCurrent ? current->Status : status;
  const bool running = isCurrent && currentActive;
  if (st == tsScheduled || st == tsDownloading || running) c.Run = c.Delete = c.Properties = false;
  // Stop acts on the current task: it is offered for that task only.
  c.Stop = running;
  c.ScheduleCaption = st == tsScheduled ? kUnscheduleCaption : kScheduleCaption;
  if (st == tsDownloading || running) c.Schedule = false;
  return c;
}

TaskCommands UpdateCommands(const TaskSelection& selection, const THXTask* current) {
  int status = tsUnscheduled;
  // Loads the task file just for its status; folders and None keep tsUnscheduled, which the other
  // overload never reads for them.
  if (selection.What == TaskSelection::TaskFile) status = THXTask::LoadTask(selection.Path)->Status;
  return UpdateCommands(selection, status, current);
}

DeleteOutcome DeleteSelection(const TaskSelection& selection) {
  DeleteOutcome out;
  // The root is refused here too, whatever the command state says.
  if (selection.What == TaskSelection::None || selection.IsRoot) return out;
  const bool file = selection.What == TaskSelection::TaskFile;
  if (HoldsActiveTask(selection.Path, Current())) {
    UI().ShowMessage(file ? "This task is downloading. Stop it before you delete it."
                          : "A task of this category is downloading. Stop it before you delete the category.");
    return out;
  }
  const std::string name = fs::path(ExcludeTrailingSlash(selection.Path)).filename().string();
  const std::string question =
      file ? "Are you sure you want to delete the selected Task? "
           : "Are you sure you want to remove the category '" + name + "' and delete all the Tasks it contains.?";
  if (UI().AskUser(question, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes) return out;
  std::vector<std::string> items;
  if (file) {
    // Each side file is the task path with its last four characters (".hxt") replaced by an
    // extension from kTaskSideFiles; the task file itself goes last.
    for (const char* ext : kTaskSideFiles) items.push_back(selection.Path.substr(0, selection.Path.size() - 4) + ext);
    items.push_back(selection.Path);
  } else {
    items.push_back(ExcludeTrailingSlash(selection.Path));
  }
  for (const std::string& item : items) {
    // Missing items are skipped; a failure is recorded and the loop goes on with the rest.
    if (!Exists(item)) continue;
    const TrashResult r = MoveToTrash(item);
    // Deleted is true when any item went, even if others failed.
    if (r.Ok) out.Deleted = true;
    else out.Errors.push_back(r.Error);
  }
  // Whatever went takes its active-task entries with it, so the schedule
  // never looks for it again; the current task goes when its file went.
  DropActiveEntries(selection.Path);
  THXTask* current = Current();
  if (current && AtOrBelow(current->FileName, selection.Path) && !Exists(current->FileName)) {
    HXApp->SetCurrentTask(nullptr);
    out.DroppedCurrent = true;
  }
  if (!out.Errors.empty()) {
    std::string text;
    // All errors are joined, one per line, into a single message.
    for (const std::string& e : out.Errors) text += (text.empty() ? "" : "\n") + e;
    UI().ShowError(text);
  }
  return out;
}

bool RunTaskFile(const std::string& path) {
  if (!FileExists(path) || HoldsActiveTask(path, Current())) return false;
  auto task = THXTask::LoadTask(path);
  // A refused or cancelled request leaves the current task, the UI and the schedule untouched.
  if (!task->RequestRun()) return false;
  // The current task is the file's: it takes the request's state, so the
  // run it starts uses the method just chosen.
  ReloadIfCurrent(path);
  UI().TasksChanged();
  WakeSchedule();
  return true;
}

bool ScheduleCommand(const std::string& path, const ScheduleAsk& ask) {
  if (!FileExists(path) || HoldsActiveTask(path, Current())) return false;
  auto task = THXTask::LoadTask(path);
  // A toggle: a scheduled task is unscheduled without asking; otherwise a null ask or an empty
  // answer returns false with nothing changed.
  if (task->Status == tsScheduled) {
    Unschedule(*task);
  } else {
    const std::optional<ScheduleSetting> setting = ask ? ask() : std::nullopt;
    if (!setting) return false;
    ApplySchedule(*task, *setting);
  }
  ReloadIfCurrent(path);
  UI().TasksChanged();
  WakeSchedule();
  return true;
}

void ReloadIfCurrent(const std::string& path) {
  THXTask* current = Current();
  // A running current task is left alone, and a file that no longer exists is not reloaded.
  if (!current || !SamePath(current->FileName, path) || current->IsActive() || !FileExists(path)) return;
  HXApp->SetCurrentTask(THXTask::LoadTask(current->FileName));
}

namespace {

// A task file renamed in place takes its name and its downloads file (and
// the other files named after it) along, so the task is not left with a
// name and a list under the old one.
void FollowTaskRename(const std::string& oldPath, const std::string& newPath) {
  // Loaded from the new path, the task still holds its old Name, which is what the side files are
  // named after.
  auto task = THXTask::LoadTask(newPath);
  const std::string name = fs::path(newPath).stem().string();
  std::error_code ec;
  for (const char* ext : kTaskSideFiles) {
    // E.g. renaming /t/a.hxt to /t/b.hxt with Name "a" moves each side file from "/t/a" plus its
    // extension to "/t/b" plus the same extension.
    const std::string oldSide = IncludeTrailingSlash(fs::path(oldPath).parent_path().string()) + task->Name + ext;
    const std::string newSide = IncludeTrailingSlash(fs::path(newPath).parent_path().string()) + name + ext;
    // Moved only when the old file exists and nothing already has the new name; rename errors are
    // ignored through ec.
    if (oldSide != newSide && fs::exists(oldSide, ec) && !fs::exists(newSide, ec)) fs::rename(oldSide, newSide, ec);
  }
  // The task file is saved again only when its Name actually changes.
  if (task->Name == name) return;
  task->Name = name;
  task->SaveToFile();
}

}  // namespace

void TaskPathRenamed(const std::string& oldPath, const std::string& newPath) {
  // Nothing is done without an application object, or when both paths normalise to the same one.
  if (!HXApp || SamePath(oldPath, newPath)) return;
  const std::string from = Normal(oldPath), to = Normal(newPath);
  // Only a task file gets FollowTaskRename; for a folder, only the entries and the current task
  // below it are moved.
  if (FileExists(to) && SameText(fs::path(to).extension().string(), ".hxt")) FollowTaskRename(from, to);
  const std::vector<std::string> listed = HXApp->ActiveTasks;
  for (const std::string& entry : listed) {
    if (!AtOrBelow(entry, from)) continue;
    HXApp->UpdateActiveTask(entry, false);
    // The entry's tail below the old path goes onto the new one: with from "/t/old",
    // "/t/old/x.hxt" becomes to + "/x.hxt".
    HXApp->UpdateActiveTask(to + Normal(entry).substr(from.size()), true);
  }
  THXTask* current = Current();
  // A running current task keeps its object; an idle one is reloaded from its moved file, or
  // cleared if no file is there.
  if (current && !current->IsActive() && AtOrBelow(current->FileName, from)) {
    const std::string moved = to + Normal(current->FileName).substr(from.size());
    if (FileExists(moved)) HXApp->SetCurrentTask(THXTask::LoadTask(moved));
    else HXApp->SetCurrentTask(nullptr);
  }
}

std::string TaskReportFile(const THXTask& task, const std::string& suffix) {
  // Nothing is inserted before "!", e.g. "/out/", "site" and "_summary.htm" give
  // "/out/!site_summary.htm".
  return task.OutputFolder() + "!" + task.Name + suffix;
}

bool MakeTaskFilesAvailable(THXTask& task, bool askToRun) {
  // Intranet mode needs no archive and returns true at once.
  if (task.IntranetMode) return true;
  // With no archive the result is false even when the user agrees and the run is requested.
  if (!FileExists(task.Destination)) {
    if (!askToRun) {
      UI().ShowMessage("This task has not been run, or its resulting zip file no longer exists.");
    } else if (UI().AskUser(LanguageString(741), MsgButtons::YesNo, MsgAnswer::No) == MsgAnswer::Yes &&
               !HoldsActiveTask(task.FileName, Current()) && task.RequestRun()) {
      ReloadIfCurrent(task.FileName);
      UI().TasksChanged();
      WakeSchedule();
    }
    return false;
  }
  UI().ShowZipWindow();
  TZipManager& zip = ZipManager();
  // An archive already in the zip manager is reused, and it is selected only when another node is
  // selected.
  ZipTreeNode* node = zip.FindArchiveNode(task.Destination);
  if (!node) node = zip.OpenArchive(task.Destination);
  if (node && zip.Selected() != node) zip.Select(node);
  zip.EnsureExtracted();
  return true;
}

ReportPlan PlanTaskReport(THXTask& task, const std::string& suffix) {
  ReportPlan plan;
  if (!MakeTaskFilesAvailable(task, true)) return plan;
  // An empty suffix gives no file, so the plan is Create; otherwise the report path is mapped to
  // where the extracted files lie.
  plan.File = suffix.empty() ? "" : TaskFileAsExtracted(task, TaskReportFile(task, suffix));
  // Browse only when that report already exists; a refused MakeTaskFilesAvailable has already
  // returned the default Stop.
  plan.Step = !plan.File.empty() && FileExists(plan.File) ? ReportStep::Browse : ReportStep::Create;
  return plan;
}

std::string OfflineStartPage(THXTask& task) {
  if (!MakeTaskFilesAvailable(task, false)) return "";
  // The start page is looked up through TaskFileAsExtracted, the same mapping the report plan
  // uses.
  const std::string page = TaskFileAsExtracted(task, task.StartPageFile());
  if (!FileExists(page)) {
    UI().ShowStatus("The start page of this task has not been downloaded yet: " + page);
    return "";
  }
  return page;
}
