#pragma once
// What the Tasks window decides, without its widgets: which commands a
// selection enables, what Delete, Run, Schedule and the report commands do
// to task files, which rows the Pages list shows, and how a rename in the
// tree keeps the active-task list and the current task in step. Main thread
// only, like the tasks it loads; questions and messages go through the
// front end.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "schedule/schedule.h"
#include "schedule/taskpages.h"

class THXTask;

// The tree's selection: nothing, a category folder (the root "Tasks" node
// among them) or a task file.
struct TaskSelection {
  enum Kind { None, Folder, TaskFile } What = None;
  std::string Path;  // the folder with a trailing "/", or the task file
  bool IsRoot = false;
  static TaskSelection Of(const std::string& path, const std::string& tasksFolder);
};

inline constexpr const char* kScheduleCaption = "Schedu&le...";
inline constexpr const char* kUnscheduleCaption = "&Unschedule";

// The enabled state of every command of the window (the menu groups follow
// the commands under them).
struct TaskCommands {
  bool Download = false, Run = false, Stop = false, Schedule = false;
  bool New = true, NewTask = true, NewCategory = false, Delete = false;
  bool Browse = false, Reports = false, Explore = false, Properties = false;
  bool Details = false, PageThumbs = false;
  std::string ScheduleCaption = kScheduleCaption;
};

// status: the selected task's status as its file says (ignored for folders).
// The current task, when it is the selected file, speaks for itself: its
// file may lag behind the run.
TaskCommands UpdateCommands(const TaskSelection& selection, int status, const THXTask* current);
// The same, reading the selected task's status from its file.
TaskCommands UpdateCommands(const TaskSelection& selection, const THXTask* current);

// True when the path is the current task's file, or a folder that holds it,
// and the current task is active: such a file or folder is not deleted,
// renamed or moved under a running download.
bool HoldsActiveTask(const std::string& path, const THXTask* current);

// Delete: asks the design's question, moves the task file and its downloads
// file (or the whole category folder) to the trash, takes every deleted task
// off the active-task list, and drops the current task when its file went.
struct DeleteOutcome {
  bool Deleted = false;          // something went to the trash
  bool DroppedCurrent = false;   // the current task's file was among it
  std::vector<std::string> Errors;
};
DeleteOutcome DeleteSelection(const TaskSelection& selection);

// Run: loads the task and makes its run request (the run dialog chooses the
// method of a task that ran before). False when cancelled or refused.
bool RunTaskFile(const std::string& path);

// Schedule / Unschedule: a scheduled task is unscheduled; any other gets the
// schedule the dialog returns (nothing: cancelled). The current task follows
// its file. True when the task file changed.
using ScheduleAsk = std::function<std::optional<ScheduleSetting>()>;
bool ScheduleCommand(const std::string& path, const ScheduleAsk& ask);

// When the current task (not running) has this file, it is loaded again.
void ReloadIfCurrent(const std::string& path);

// A file or folder of the tree was renamed in place: the active-task list
// and the current task follow the new path.
void TaskPathRenamed(const std::string& oldPath, const std::string& newPath);

// The report commands. A zip-mode task's archive is opened and extracted
// for viewing first; when it is missing the user is asked whether to run the
// task (and nothing else happens).
enum class ReportStep { Browse, Create, Stop };
struct ReportPlan {
  ReportStep Step = ReportStep::Stop;
  std::string File;  // the report to show (Browse)
};
// suffix: "_summary.htm", "_pages_1.htm" or "_images_1.htm"; empty for
// Create Reports.
ReportPlan PlanTaskReport(THXTask& task, const std::string& suffix);
// The report file of a suffix: output folder + "!" + name + suffix.
std::string TaskReportFile(const THXTask& task, const std::string& suffix);
// Zip mode: false (after the message or question) when the archive is
// missing; otherwise the archive is opened and extracted. Always true in
// intranet mode. askToRun: the report commands' question; else the browse
// command's message.
bool MakeTaskFilesAvailable(THXTask& task, bool askToRun);

// Browse Offline: the start page's local file, or empty when there is
// nothing to show (the message was given).
std::string OfflineStartPage(THXTask& task);
