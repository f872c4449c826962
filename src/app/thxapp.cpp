/*
 * Holds the program's settings in members loaded from the settings store under kSettingsKey at
 * construction; each setter writes the member and the store together. The folder getters read
 * their setting on every call. When it is empty they store a default folder and create it on disk.
 * The active-task list mirrors ActiveTasks.lst, and the file's write time is recorded on each load
 * and save so that another process's edits are picked up before scheduling. The current task is
 * owned through a unique_ptr, and every change of it is reported to the front end through UI().
 */
#include "app/thxapp.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/settingsstore.h"
#include "schedule/tthreadschedule.h"
#include "tasks/inifile.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

// Null until something assigns it; CurrentEnginePace in the header answers its 1000 default while
// it is null.
THXApp* HXApp = nullptr;

namespace {

// These wrappers fix the key to kSettingsKey, so each read names only the value and the fallback
// passed as def.
std::int32_t ReadInt(const char* name, std::int32_t def) { return ReadSetting(kSettingsKey, name, def); }
bool ReadFlag(const char* name, bool def) { return ReadSetting(kSettingsKey, name, def); }
std::string ReadText(const char* name, const char* def) { return ReadSetting(kSettingsKey, name, def); }

// The error_code overload turns a missing or unreadable path into false instead of an exception;
// directories and other non-regular entries also give false.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// Empty or "Harvix" becomes the product's own name, version and home page, and two fixed labels
// become fixed header strings. "Anonymous" becomes empty, meaning no header. Anything else, such
// as a text typed into the options combo, is sent exactly as stored.
std::string TranslateUserAgent(const std::string& stored) {
  if (stored.empty() || stored == "Harvix")
    return std::string("Harvix/") + kProductVersion + " (" + kProductHomePage + ")";
  if (stored == "Internet Explorer 4.01") return "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)";
  if (stored == "Netscape Navigator 4.05") return "Mozilla/4.05 [en] (Win95; I)";
  if (stored == "Anonymous") return "";
  return stored;
}

// The subfolder names are appended directly, so the program folder is expected to end in a
// separator.
THXApp::THXApp() : ProgramFolder(::ProgramFolder()) {
  TasksFolder = ProgramFolder + "Tasks/";
  ProfilesFolder = ProgramFolder + "Profiles/";
  DefaultSkinFolder = ProgramFolder + "Skins/Default/";
  ShowSummaryOnCompletion = ReadFlag("Show Summary On Completion", true);
  BeepOnCompletion = ReadFlag("Beep On Completion", true);
  Connections = ReadInt("Connections", 5);
  Priority = ReadInt("Priority", 5);
  UseProxy = ReadFlag("Use Proxy", false);
  ProxyAddress = ReadText("Proxy Address", "");
  ProxyPort = ReadText("Proxy Port", "");
  ProxyAuthorization = ReadText("Proxy Authorization", "");
  Language = ReadText("Language", "Native");
  Skin = ReadText("Skin", "Default");
  MaxUrlHistory = ReadInt("Max URL History", 20);
  MaxFileHistory = ReadInt("Max File History", 10);
  MaxItemsToDisplay = ReadInt("Max Items To Display", 500);
  LastCategory = ReadText("Last Category", "General");
  LastTask = ReadText("Last Task", "General");
  // Must follow the TasksFolder assignment, because ActiveTasksFileName is built from it; the load
  // also records the file stamp that later reload checks compare against.
  LoadActiveTasks();
  UserAgent = TranslateUserAgent(ReadText("User Agent", ""));
  ZipLast = ReadFlag("Zip Last", false);
  // A negative stored pace is clamped to 0, the fastest pace.
  EnginePace = std::max(0, ReadInt("Engine Pace", 1000));
  const std::string branding = ProgramFolder + "branding.url";
  // BrandingUrl stays empty when branding.url is absent; when present, its URL entry is used, with
  // the home page as fallback.
  if (FileExists(branding))
    BrandingUrl = IniFile(branding).ReadString("InternetShortcut", "URL", kProductHomePage);
  // Not read from the settings; every run starts at 10.
  SaveInterval = 10;
}

THXApp::~THXApp() = default;

// Not cached: the setting is read on every call. An empty setting gets the program's Downloads
// folder written back, so later reads find it stored.
std::string THXApp::DownloadsFolder() {
  std::string folder = ReadText("Downloads Folder", "");
  if (folder.empty()) {
    folder = ProgramFolder + "Downloads/";
    SetDownloadsFolder(folder);
  }
  // Runs on every call, so the folder is recreated if it was removed since the last call.
  ForceDirectories(folder);
  return folder;
}

void THXApp::SetDownloadsFolder(const std::string& path) {
  // An empty path resets to the default rather than storing an empty value; any other path gets a
  // trailing slash so callers can append file names.
  WriteSetting(kSettingsKey, "Downloads Folder",
               path.empty() ? ProgramFolder + "Downloads/" : IncludeTrailingSlash(path));
}

std::string THXApp::IntranetFolder() {
  // Same pattern as DownloadsFolder, but the default lies under the home folder.
  std::string folder = ReadText("Local Intranet Folder", "");
  if (folder.empty()) {
    folder = HomeFolder() + "My Intranet/";
    SetIntranetFolder(folder);
  }
  ForceDirectories(folder);
  return folder;
}

void THXApp::SetIntranetFolder(const std::string& path) {
  WriteSetting(kSettingsKey, "Local Intranet Folder",
               path.empty() ? HomeFolder() + "My Intranet/" : IncludeTrailingSlash(path));
}

std::string THXApp::TempFolder() {
  std::string folder;
  {
    // Looking the setting up scans the settings' values by name; it changes
    // only when the settings do.
    std::lock_guard lock(tempFolderMutex_);
    // tempFolderGeneration_ starts at ~0, so the first call always reads the setting; after that
    // it is re-read only when the store's generation moves.
    const std::uint64_t generation = SettingsStore::Generation();
    if (generation != tempFolderGeneration_) {
      tempFolderSetting_ = ReadText("Temp Folder", "");
      tempFolderGeneration_ = generation;
    }
    folder = tempFolderSetting_;
  }
  if (!folder.empty()) {
    // Asked for every file of a zip-mode run: a folder this process marked
    // as its own and has not removed is there already.
    if (TempFolderInUse(folder)) return folder;
    // Only reached the first time a configured folder is asked for, or after it stopped being in
    // use: the folder is created and then marked as this process's own.
    ForceDirectories(folder);
    UseTempFolder(folder);
    return folder;
  }
  // The session folder is chosen once per process; every later call reuses it.
  if (sessionTempFolder_.empty()) {
    sessionTempFolder_ = DefaultTempFolder();
    // Someone else's folder (or a planted link) under that name: use a fresh
    // private one for this session instead.
    if (!PrepareOwnTempFolder(sessionTempFolder_)) {
      std::string tmpl = ExcludeTrailingSlash(sessionTempFolder_) + "-XXXXXX";
      // mkdtemp rewrites the X's in place, so on success tmpl is the created path. For example
      // "/tmp/t/" becomes "/tmp/t-XXXXXX" and then something like "/tmp/t-Ab12Cd/". On failure the
      // default name is kept.
      sessionTempFolder_ = mkdtemp(tmpl.data()) ? tmpl + "/" : sessionTempFolder_;
    }
  }
  UseTempFolder(sessionTempFolder_);
  return sessionTempFolder_;
}

void THXApp::SetTempFolder(const std::string& path) {
  // An empty choice leaves the stored setting as it was.
  if (path.empty()) return;
  std::string folder = IncludeTrailingSlash(path);
  // The folder's own name must carry the product word, and never may the
  // root, the home folder or a folder above it be the one we delete at close.
  if (!IsRemovableTempFolder(folder)) folder += "Harvix/";
  // For example, choosing the home folder "/home/user/" stores "/home/user/Harvix/".
  WriteSetting(kSettingsKey, "Temp Folder", folder);
}

void THXApp::SetLastCategory(const std::string& name) {
  // The member never holds an empty name, while the setting is written with the name exactly as
  // passed.
  LastCategory = name.empty() ? "General" : name;
  WriteSetting(kSettingsKey, "Last Category", name);
}

void THXApp::SetLastTask(const std::string& name) {
  LastTask = name.empty() ? "General" : name;
  WriteSetting(kSettingsKey, "Last Task", name);
}

// Read from the store on every call, with 1 when nothing is stored.
std::int32_t THXApp::SaveMode() const { return ReadInt("Save Mode", 1); }
void THXApp::SetSaveMode(std::int32_t mode) { WriteSetting(kSettingsKey, "Save Mode", mode); }

#define HX_SETTER(Member, Type, Name)                \
  void THXApp::Set##Member(Type value) {             \
    Member = value;                                  \
    WriteSetting(kSettingsKey, Name, Member);        \
  }
// Each generated setter assigns the member first and then writes the member, so memory and store
// hold the same value.
HX_SETTER(ShowSummaryOnCompletion, bool, "Show Summary On Completion")
HX_SETTER(BeepOnCompletion, bool, "Beep On Completion")
HX_SETTER(ZipLast, bool, "Zip Last")
HX_SETTER(Connections, std::int32_t, "Connections")
HX_SETTER(UseProxy, bool, "Use Proxy")
HX_SETTER(ProxyAddress, const std::string&, "Proxy Address")
HX_SETTER(ProxyPort, const std::string&, "Proxy Port")
HX_SETTER(ProxyAuthorization, const std::string&, "Proxy Authorization")
HX_SETTER(Language, const std::string&, "Language")
HX_SETTER(Skin, const std::string&, "Skin")
HX_SETTER(MaxUrlHistory, std::int32_t, "Max URL History")
HX_SETTER(MaxFileHistory, std::int32_t, "Max File History")
HX_SETTER(EnginePace, std::int32_t, "Engine Pace")
#undef HX_SETTER

void THXApp::SetPriority(std::int32_t value) {
  // Written out by hand because, unlike the generated setters, it also resets the current task's
  // handed-out counters.
  Priority = value;
  WriteSetting(kSettingsKey, "Priority", value);
  // A new balance starts from scratch.
  if (CurrentTask) CurrentTask->PagesHanded = CurrentTask->MediaHanded = 0;
}

void THXApp::SetUserAgent(const std::string& stored) {
  // The store keeps the label the options dialog shows; memory keeps the translated header text
  // the transfers send.
  WriteSetting(kSettingsKey, "User Agent", stored);
  UserAgent = TranslateUserAgent(stored);
}

// Built from Skin on each call, so a SetSkin takes effect at once.
std::string THXApp::SkinFolder() const { return ProgramFolder + "Skins/" + Skin + "/"; }

void THXApp::SetCurrentTask(std::unique_ptr<THXTask> task) {
  if (!task) {
    // The dropped task is discarded here, which frees it.
    DropCurrentTask();
    return;
  }
  // The assignment frees the previous task before the front end hears of the new one.
  CurrentTask = std::move(task);
  UI().CurrentTaskChanged(CurrentTask.get());
}

std::unique_ptr<THXTask> THXApp::DropCurrentTask() {
  // Leaves CurrentTask null; the front end is told with null so it unbinds its windows.
  auto task = std::move(CurrentTask);
  UI().CurrentTaskChanged(nullptr);
  return task;
}

std::string THXApp::ActiveTasksFileName() const { return TasksFolder + "ActiveTasks.lst"; }

namespace {
std::int64_t FileStamp(const std::string& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  // -1 for a missing or unreadable file, the same as activeListStamp_'s initial value, so a list
  // that never existed does not trigger reloads.
  return ec ? -1 : static_cast<std::int64_t>(t.time_since_epoch().count());
}
}  // namespace

void THXApp::ReloadActiveTasksIfChanged() {
  // Any difference, newer or older, triggers a reload.
  if (FileStamp(ActiveTasksFileName()) != activeListStamp_) LoadActiveTasks();
}

void THXApp::LoadActiveTasks() {
  // The stamp is taken before reading, so a change that lands during the read shows up as a new
  // stamp at the next check and is read then.
  activeListStamp_ = FileStamp(ActiveTasksFileName());
  ActiveTasks.clear();
  const auto text = ReadWholeFile(ActiveTasksFileName());
  // An unreadable or missing file leaves the list empty.
  if (!text) return;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(pos, end - pos);
    // One trailing CR is stripped, so the CRLF lines SaveActiveTasks writes come back clean. Empty
    // lines and lines containing NUL are skipped. For example "a\r\n\r\nb" gives a and b.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.find('\0') == std::string::npos) ActiveTasks.push_back(line);
    // A last line without a newline is still taken, because end is then the text size and the loop
    // ends after it.
    pos = end + 1;
  }
}

void THXApp::SaveActiveTasks() {
  std::string text;
  // Each entry ends with CRLF, the form LoadActiveTasks splits on.
  for (const auto& path : ActiveTasks) text += path + "\r\n";
  ForceDirectories(TasksFolder);
  // The list in memory stays as it is; the one on disk is the old list, so
  // the user must learn that a scheduled or resumable task may be missed.
  if (!WriteFileAtomic(ActiveTasksFileName(), text)) UI().ShowNotice(WriteErrorText(ActiveTasksFileName(), errno));
  // Re-stamped after this process's own write, so that write is not mistaken for another process's
  // change.
  activeListStamp_ = FileStamp(ActiveTasksFileName());
}

void THXApp::UpdateActiveTask(const std::string& fileName, bool active) {
  // Matching is case-insensitive through SameText. The file is saved only when membership actually
  // changes, so repeating a call with the same state writes nothing.
  const auto it = std::find_if(ActiveTasks.begin(), ActiveTasks.end(),
                               [&](const std::string& p) { return SameText(p, fileName); });
  const bool listed = it != ActiveTasks.end();
  if (active && !listed) {
    ActiveTasks.push_back(fileName);
    SaveActiveTasks();
    // Waking the scheduler lets a newly listed task be considered at once rather than at its next
    // check.
    if (ThreadSchedule) ThreadSchedule->Wake();
  } else if (!active && listed) {
    // Only the first matching entry goes; adding checks membership first, so this method never
    // adds a duplicate.
    ActiveTasks.erase(it);
    SaveActiveTasks();
  }
}

bool THXApp::DropMissingTask(const std::string& path) {
  // True means the entry was removed and the caller should skip the path.
  if (FileExists(path)) return false;
  UpdateActiveTask(path, false);
  return true;
}

void THXApp::ResetActiveTasks() {
  // Saving a task takes it off the list, so walk a copy: every path that was
  // listed at the start is examined exactly once.
  const std::vector<std::string> snapshot = ActiveTasks;
  for (const auto& path : snapshot) {
    if (DropMissingTask(path)) continue;
    auto task = THXTask::LoadTask(path);
    // Only tasks scheduled for a real time keep their schedule. A task with status scheduled and
    // schedule "Now", or with any other status, is saved as unscheduled with an empty schedule.
    if (task->Status != tsScheduled || task->Schedule == "Now") {
      task->Status = tsUnscheduled;
      task->Schedule.clear();
      task->SaveToFile();
    }
  }
}

std::unique_ptr<THXTask> THXApp::FindDueTask(TDateTime now) {
  // Reloading first lets tasks added by another process be found; the copy is walked because
  // DropMissingTask edits ActiveTasks.
  ReloadActiveTasksIfChanged();
  const std::vector<std::string> snapshot = ActiveTasks;
  for (const auto& path : snapshot) {
    if (DropMissingTask(path)) continue;
    auto task = THXTask::LoadTask(path);
    // List order decides: the first task whose NextRun is not later than now is returned, and the
    // tasks checked before it are freed as their loop turns end.
    if (task->NextRun <= now) return task;
  }
  return nullptr;
}
