#pragma once
// The task editor without its window: the values its task pages show
// (TaskForm), how a task fills them, the names it proposes, ValidateTask
// with its messages (through the front end) and ApplyTask, which writes the
// form into the task, moves its files when it is renamed or moved to another
// category, and saves it. Main thread only; needs HXApp for its folders.
#include <optional>
#include <string>
#include <vector>

#include "editor/profilepages.h"
#include "schedule/schedule.h"

class THXTask;

// The caption the caller gives the editor selects its behaviour.
enum class EditCaption { CreateNewTask, AddATask, EditTask };
inline constexpr const char* kCaptionCreateNewTask = "Create New Task";
inline constexpr const char* kCaptionAddATask = "Add a Task";
inline constexpr const char* kCaptionEditTask = "Edit Task";
// Any other text is the form's own caption, "Edit Task".
EditCaption CaptionKind(const std::string& caption);

enum class ScheduleChoice { Now, At, Later };

struct TaskForm {
  std::string TaskName, Category;
  bool UseUrlList = false;  // rbURLList, else rbStartPage
  std::string Url = "http://";
  std::vector<std::string> Urls;
  bool UseAccount = false;  // cbUserNamePassword
  std::string UserName, Password;
  // The one site whose own certificate the task trusts (empty: none).
  std::string TrustedCertificate, TrustedHost;
  bool Intranet = true;  // rbIntranet, else rbZip
  std::string IntranetFolder, ZipFile;
  ScheduleChoice Schedule = ScheduleChoice::Later;
  // The schedule shown in edSchedule; kept whatever the radio buttons say,
  // so that "Don't schedule" and back to "At:" loses nothing.
  ScheduleSetting At;
  ProfileForm Profile;
};

// The form of a task as the editor opens it (and as "Reset" reloads it).
// The category is the task's, else the application's LastCategory; a
// scheduled task shows its schedule.
TaskForm FormFromTask(const THXTask& task);
// The profile pages of a task: its profile's name selected when listed;
// a task whose profile was read from a file shows that profile's values,
// a new one the selected profile's with all levels.
ProfileForm TaskProfileForm(const THXTask& task, const std::string& profilesFolder);

// The subfolders of the tasks folder, sorted ignoring case.
std::vector<std::string> TaskCategories(const std::string& tasksFolder);

struct NameProposal {
  std::string TaskName, ZipFile;
};
// The names proposed for a URL text: a task name not yet used in the
// category's folder and an archive name not yet used in the downloads folder.
NameProposal ProposeNames(const std::string& urlText, const std::string& category);
// The user typed a task name before any URL: proposals stop.
bool IsNameTyped(const std::string& taskName, const std::string& startUrl, const std::string& listUrl);

// The archive name as OK keeps it (".zip" added when it has no extension),
// or nothing when it has no folder part or no name besides an extension.
std::optional<std::string> CheckedZipName(const std::string& name);
bool CheckedIntranetFolder(const std::string& folder);

// "<--  &Add" and "&Replace" of the URL list: the edit's text is checked and
// normalised (ValidateStartURL tells the user why not) and written back to
// the edit. Add gives the entry's index (an entry already there, compared
// ignoring case, is not added again); Replace is refused when another entry
// already holds the address.
std::optional<std::size_t> AddListUrl(std::vector<std::string>& urls, std::string& edit);
bool ReplaceListUrl(std::vector<std::string>& urls, std::size_t index, std::string& edit);

// "&OK" and "&Run Now!" check the form before anything changes; every
// refusal is told through the front end and leaves the task as it was. The
// start URL and the archive name are normalised in the form. A target task
// file that belongs to another task is only overwritten after a Yes
// (overwriteConfirmed).
bool ValidateTask(TaskForm& form, const THXTask& task, bool& overwriteConfirmed);

struct ApplyResult {
  bool Saved = false;
  bool CategoryChanged = false;
};
// Writes the form into the task and its profile and saves the task file.
// A task renamed or moved to another category takes its downloads file
// along and leaves no file or active-task entry under its old name. A task
// file that cannot be written leaves the old files where they were.
ApplyResult ApplyTask(const TaskForm& form, THXTask& task);
