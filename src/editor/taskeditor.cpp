#include "editor/taskeditor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/language.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

std::string FolderOf(const std::string& file) { return IncludeTrailingSlash(fs::path(file).parent_path().string()); }

// The category a task is listed in: the folder of its task file when that
// lies directly in the tasks folder (the folder is the category), else what
// the task says, else the last category the user chose.
std::string CategoryOf(const THXTask& task) {
  const THXApp& app = *HXApp;
  if (!task.FileName.empty()) {
    const fs::path folder = fs::path(task.FileName).parent_path();
    if (IncludeTrailingSlash(folder.parent_path().string()) == app.TasksFolder) return folder.filename().string();
  }
  return task.Category.empty() ? app.LastCategory : task.Category;
}

// The current task is the one object of its file that lives on: one that is
// not running is loaded again, so that its next run sees what was saved.
void RefreshCurrentTask(const THXTask& edited, const std::string& oldFile) {
  THXApp& app = *HXApp;
  THXTask* current = app.CurrentTask.get();
  if (!current || current == &edited || current->IsActive()) return;
  if (SameText(current->FileName, oldFile) || SameText(current->FileName, edited.FileName))
    app.SetCurrentTask(THXTask::LoadTask(edited.FileName));
}

bool IsRunning(const std::string& file) {
  const THXTask* current = HXApp->CurrentTask.get();
  return current && current->IsActive() && !file.empty() && SameText(current->FileName, file);
}

void Refuse(const std::string& text) { UI().ShowError(text); }
void Warn(const std::string& text) { UI().AskUser(text, MsgButtons::Ok, MsgAnswer::Ok); }

}  // namespace

EditCaption CaptionKind(const std::string& caption) {
  if (caption == kCaptionCreateNewTask) return EditCaption::CreateNewTask;
  if (caption == kCaptionAddATask) return EditCaption::AddATask;
  return EditCaption::EditTask;
}

TaskForm FormFromTask(const THXTask& task) {
  THXApp& app = *HXApp;
  TaskForm f;
  f.TaskName = task.Name;
  f.Category = CategoryOf(task);
  if (task.Urls.empty()) {
    if (!task.Url.empty()) f.Url = task.Url;
  } else {
    f.UseUrlList = true;
    f.Urls = task.Urls;
  }
  // A user name alone is an account too: unchecking would lose it.
  f.UseAccount = !task.UserName.empty();
  f.UserName = task.UserName;
  f.Password = task.Password;
  f.TrustedCertificate = task.TrustedCertificate;
  f.TrustedHost = task.TrustedHost;
  f.Intranet = task.IntranetMode;
  f.IntranetFolder = task.IntranetMode && !task.Destination.empty() ? task.Destination : app.IntranetFolder();
  if (!task.IntranetMode && !task.Destination.empty()) f.ZipFile = task.Destination;
  else f.ZipFile = UniqueFileName(app.DownloadsFolder() + (task.Name.empty() ? "Task" : task.Name) + ".zip");
  // A scheduled task shows its schedule: pressing OK must not wipe it.
  const bool scheduled = task.Status == tsScheduled;
  if (!task.Schedule.empty() && task.Schedule != "Now") f.At = {task.Schedule, task.NextRun};
  if (scheduled && task.Schedule == "Now") f.Schedule = ScheduleChoice::Now;
  else if (scheduled && !f.At.Schedule.empty()) f.Schedule = ScheduleChoice::At;
  f.Profile = TaskProfileForm(task, app.ProfilesFolder);
  return f;
}

ProfileForm TaskProfileForm(const THXTask& task, const std::string& profilesFolder) {
  std::string selected;
  for (const std::string& name : ProfileNames(profilesFolder))
    if (!task.Profile.Name.empty() && SameText(name, task.Profile.Name)) selected = name;
  ProfileForm form = ProfileFormFromFile(profilesFolder, selected);
  if (!task.Profile.FileName.empty()) {
    form = ProfileFormFrom(task.Profile);
    form.ProfileName = selected;
  } else {
    form.Depth = DepthChoice::All;
  }
  return form;
}

std::vector<std::string> TaskCategories(const std::string& tasksFolder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tasksFolder, ec))
    if (entry.is_directory(ec)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end(), CaseInsensitiveLess{});
  return out;
}

NameProposal ProposeNames(const std::string& urlText, const std::string& category) {
  THXApp& app = *HXApp;
  const std::string site = ShortTaskName(urlText);
  const std::string folder = app.TasksFolder + (category.empty() ? "" : category + "/");
  return {FileNameWithoutExt(UniqueFileName(folder + site + ".hxt")),
          UniqueFileName(app.DownloadsFolder() + site + ".zip")};
}

bool IsNameTyped(const std::string& taskName, const std::string& startUrl, const std::string& listUrl) {
  // The URL boxes start with "http://": that text is no URL yet.
  const auto blank = [](const std::string& url) { return url.empty() || url == "http://"; };
  return !taskName.empty() && blank(startUrl) && blank(listUrl);
}

std::optional<std::string> CheckedZipName(const std::string& name) {
  if (name.empty() || name.front() != '/') return std::nullopt;
  const std::string file = name.substr(name.rfind('/') + 1);
  const auto dot = file.rfind('.');
  if (file.empty() || dot == 0) return std::nullopt;
  return dot == std::string::npos ? name + ".zip" : name;
}

bool CheckedIntranetFolder(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

std::optional<std::size_t> AddListUrl(std::vector<std::string>& urls, std::string& edit) {
  std::string url = Trim(edit);
  if (!ValidateStartURL(url)) return std::nullopt;
  edit = url;
  const auto it = std::find_if(urls.begin(), urls.end(), [&](const std::string& u) { return SameText(u, url); });
  if (it != urls.end()) return static_cast<std::size_t>(it - urls.begin());
  urls.push_back(url);
  return urls.size() - 1;
}

bool ReplaceListUrl(std::vector<std::string>& urls, std::size_t index, std::string& edit) {
  if (index >= urls.size()) return false;
  std::string url = Trim(edit);
  if (!ValidateStartURL(url)) return false;
  edit = url;
  for (std::size_t i = 0; i < urls.size(); ++i)
    if (i != index && SameText(urls[i], url)) return false;
  urls[index] = url;
  return true;
}

bool ValidateTask(TaskForm& form, const THXTask& task, bool& overwriteConfirmed) {
  THXApp& app = *HXApp;
  overwriteConfirmed = false;
  if (IsRunning(task.FileName)) {
    Refuse("This task is downloading. Stop it before changing it.");
    return false;
  }
  if (!form.UseUrlList) {
    std::string url = Trim(form.Url);
    if (!NormalizeURL(url)) {
      Refuse("A valid Internet address (URL) is required");
      return false;
    }
    if (!StartsText("http://", url) && !StartsText("https://", url)) {
      Refuse(LanguageString(782));
      return false;
    }
    form.Url = url;
  } else if (form.Urls.empty()) {
    Refuse("Add at least one Internet address (URL) to the list");
    return false;
  }
  if (form.TaskName.empty()) {
    Refuse(LanguageString(784));
    return false;
  }
  // An empty category box means the last category, as ApplyTask takes it.
  const std::string category = form.Category.empty() ? app.LastCategory : form.Category;
  if (!IsPlainName(form.TaskName) || !IsPlainName(category)) {
    Refuse("A task name or category cannot contain \"/\" or be \".\" or \"..\"");
    return false;
  }
  const std::string target = app.TasksFolder + category + "/" + form.TaskName + ".hxt";
  if (target != task.FileName && Exists(target)) {
    if (IsRunning(target)) {
      Refuse("The task " + target + " is downloading. Stop it before replacing it.");
      return false;
    }
    // Asked in every caption, not only "Add a Task": a renamed task must not
    // silently replace another one.
    if (UI().AskUser(LanguageString(785), MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes) return false;
    overwriteConfirmed = true;
  }
  if (!form.Intranet) {
    const auto zip = CheckedZipName(form.ZipFile);
    if (!zip) {
      Warn(LanguageString(786) + "\n" + LanguageString(787));
      return false;
    }
    form.ZipFile = *zip;
  } else if (!CheckedIntranetFolder(form.IntranetFolder)) {
    Warn(LanguageString(788) + "\n" + LanguageString(789));
    return false;
  }
  return true;
}

namespace {

struct Identity {
  std::string FileName, Name, Category;
};

// The definition, the account, the destination and the schedule.
void CopyForm(const TaskForm& form, THXTask& task) {
  if (form.UseUrlList) {
    task.Url.clear();
    task.Urls = form.Urls;
  } else {
    task.Url = form.Url;
    task.Urls.clear();
  }
  task.UserName = form.UseAccount ? form.UserName : std::string();
  task.Password = form.UseAccount ? form.Password : std::string();
  task.TrustedCertificate = form.TrustedCertificate;
  task.TrustedHost = form.TrustedCertificate.empty() ? std::string() : form.TrustedHost;
  if (form.Intranet) {
    task.Destination = IncludeTrailingSlash(form.IntranetFolder);
    task.IntranetMode = true;
  } else {
    task.Destination = form.ZipFile;
    task.IntranetMode = false;
  }
  task.Status = tsScheduled;
  if (form.Schedule == ScheduleChoice::Now) {
    task.Schedule = "Now";
    task.NextRun = 0;
  } else if (form.Schedule == ScheduleChoice::At && !form.At.Schedule.empty()) {
    task.Schedule = form.At.Schedule;
    task.NextRun = form.At.NextRun;
  } else {
    task.Schedule.clear();
    task.NextRun = 0;
    task.Status = tsUnscheduled;
  }
  ApplyProfile(form.Profile, task.Profile);
}

}  // namespace

ApplyResult ApplyTask(const TaskForm& form, THXTask& task) {
  THXApp& app = *HXApp;
  ApplyResult result;
  const Identity old{task.FileName, task.Name, task.Category};
  const std::string category = form.Category.empty() ? app.LastCategory : form.Category;
  const std::string folder = app.TasksFolder + category + "/";
  const std::string newFile = folder + form.TaskName + ".hxt";
  result.CategoryChanged = CategoryOf(task) != category;
  // A task that has a file and gets another one moves: its downloads file
  // (and the other files named after it) goes along under the new name, so
  // a Resume continues where it stopped, and nothing stays behind as a
  // second task.
  const bool moves = Exists(old.FileName) && old.FileName != newFile;
  ForcePrivateDirectories(folder);
  std::error_code ec;
  std::vector<std::pair<std::string, std::string>> moved;  // old, new
  const auto putBack = [&] {
    for (const auto& [from, to] : moved) fs::rename(to, from, ec);
  };
  for (const char* ext : kTaskSideFiles) {
    const std::string oldSide = moves ? FolderOf(old.FileName) + old.Name + ext : std::string();
    const std::string newSide = folder + form.TaskName + ext;
    if (!moves || oldSide == newSide) continue;
    if (Exists(oldSide)) {
      fs::rename(oldSide, newSide, ec);
      if (ec) {
        const std::string why = ec.message();
        putBack();
        Refuse("cannot move " + oldSide + " to " + newSide + ": " + why);
        return result;
      }
      moved.emplace_back(oldSide, newSide);
    } else {
      // The file of a task this one replaces is not this task's.
      fs::remove(newSide, ec);
    }
  }
  // A replaced task leaves none of its own keys in the file.
  if (newFile != old.FileName && Exists(newFile)) fs::remove(newFile, ec);
  task.FileName = newFile;
  task.Name = form.TaskName;
  task.Category = category;
  CopyForm(form, task);
  if (!task.SaveToFile()) {
    putBack();
    task.FileName = old.FileName;
    task.Name = old.Name;
    task.Category = old.Category;
    return result;
  }
  if (moves) {
    fs::remove(old.FileName, ec);
    app.UpdateActiveTask(old.FileName, false);
  }
  result.Saved = true;
  RefreshCurrentTask(task, old.FileName);
  return result;
}
