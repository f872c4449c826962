/*
 * Loads and saves a download task from its INI task file, and works out the paths a run needs.
 * LoadFromFile reads the [Task] and [URLs] sections and the profile, reports a damaged file, and
 * still fills every field, using defaults where keys are missing. SaveToFile writes the fields
 * back, removes stale URL keys, records any write failure through NoteWrite and tells the app
 * whether the task is active. OutputFolder, HomeHost and DownloadsFileName keep their results in
 * fields tied to the inputs they were built from. RequestRun, ResetRun and SetDownloadComplete
 * move the task between run states.
 */
#include "tasks/thxtask.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/thxapp.h"
#include "tasks/inifile.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTask = "Task";
constexpr const char* kUrls = "URLs";

// Returns a copy with every `from` byte replaced by `to`; Destination is kept with forward slashes
// in both directions.
std::string Slashes(std::string path, char from, char to) {
  for (auto& c : path)
    if (c == from) c = to;
  return path;
}

// A missing or unparsable value reads as 0, and WriteDate writes 0 as an empty string, so zero
// means "no date" both ways.
TDateTime ReadDate(const IniFile& ini, const char* key, bool dashesAsSlashes) {
  std::string text = ini.ReadString(kTask, key, "");
  if (dashesAsSlashes) text = Slashes(text, '-', '/');
  return ParseDateTime(text).value_or(0.0);
}

void WriteDate(IniFile& ini, const char* key, TDateTime value) {
  ini.WriteString(kTask, key, value != 0 ? FormatTaskDateTime(value) : "");
}

// "URL" + digits, and the digits' value.
bool UrlKeyIndex(const std::string& key, long long& index) {
  // At least one digit is required, so "URL" alone is rejected. The 15-byte cap allows at most 12
  // digits, which always fits in int64. For example, "URL12" gives 12 and "URL1x" gives false.
  if (key.size() < 4 || !StartsText("URL", key)) return false;
  std::int64_t n = 0;
  for (std::size_t i = 3; i < key.size(); ++i)
    if (key[i] < '0' || key[i] > '9') return false;
  if (key.size() > 15 || !ParseIniInteger(key.substr(3), n)) return false;
  index = n;
  return true;
}

}  // namespace

std::string TaskStatusName(std::int32_t status) {
  static const char* const names[] = {"Unscheduled", "Scheduled", "Downloading...",
                                      "Download Stopped", "Incomplete", "Download Complete",
                                      "Zipped!", "Task Complete", "Deleted"};
  // Indexes the names by TaskStatus value 0..8; any other stored number, including a negative one,
  // gives "Unknown".
  return status >= 0 && status <= 8 ? names[status] : "Unknown";
}

// ResetRun zeroes the run counters and sets StartTime, so a fresh task starts as if just reset.
THXTask::THXTask() { ResetRun(); }

THXTask::~THXTask() = default;

std::unique_ptr<THXTask> THXTask::LoadTask(const std::string& path) {
  auto task = std::make_unique<THXTask>();
  task->FileName = path;
  task->LoadFromFile();
  return task;
}

void THXTask::LoadFromFile() {
  const IniFile ini(FileName);
  struct stat st{};
  if (::stat(FileName.c_str(), &st) == 0) {
    // A missing file is a new task; one that is there must read as a task.
    std::vector<std::string> problems;
    // A read error takes precedence over the empty-file check. The section checks run only while
    // no problem has been found yet, so at most one missing section is reported.
    if (ini.ReadError() != 0) problems.push_back(std::string("cannot be read: ") + std::strerror(ini.ReadError()));
    else if (st.st_size == 0) problems.emplace_back("the file is empty");
    problems.insert(problems.end(), ini.Problems().begin(), ini.Problems().end());
    if (problems.empty() && !ini.SectionExists(kTask)) problems.emplace_back("no [Task] section");
    // The profile is written last: a file cut short loses it first.
    if (problems.empty() && !ini.SectionExists("Profile")) problems.emplace_back("no [Profile] section (cut short?)");
    ReportDamagedFile("task file", FileName, problems);
  }
  // With no stored name, the task is named after its file, without folder or extension:
  // "/tasks/site.tsk" gives "site".
  Name = ini.ReadString(kTask, "Task Name", fs::path(FileName).stem().string());
  Category = ini.ReadString(kTask, "Category", "");
  Url = ini.ReadString(kTask, "URL", "");
  Urls.clear();
  std::unordered_map<std::string, std::string> urlKeys;
  // Keys are lowered so that URL0, url0 and Url0 all match the lookup below.
  for (auto& [key, value] : ini.ReadSection(kUrls)) urlKeys.emplace(LowerCase(key), std::move(value));
  // Reads URL0, URL1 and so on, stopping at the first missing or empty key. With URL0, URL1 and
  // URL3 present, only two URLs are loaded.
  for (int i = 0;; ++i) {
    const auto it = urlKeys.find("url" + std::to_string(i));
    if (it == urlKeys.end() || it->second.empty()) break;
    Urls.push_back(std::move(it->second));
  }
  StartPageTitle = ini.ReadString(kTask, "Start Page Title", "");
  Server = ini.ReadString(kTask, "Server", "");
  CanUpdate = ini.ReadBool(kTask, "Can Update", false);
  UserName = ini.ReadString(kTask, "User Name", "");
  Password = ini.ReadString(kTask, "Password", "");
  Comment = ini.ReadString(kTask, "Comment", "");
  TrustedCertificate = ini.ReadString(kTask, "Trusted Certificate", "");
  TrustedHost = ini.ReadString(kTask, "Trusted Host", "");
  CaFile = ini.ReadString(kTask, "CA File", "");
  Destination = Slashes(ini.ReadString(kTask, "Destination", ""), '\\', '/');
  IntranetMode = ini.ReadBool(kTask, "Intranet Mode", false);
  // No range check here; an out-of-range status shows as "Unknown" through TaskStatusName.
  Status = ini.ReadInteger(kTask, "Status", 0);
  Schedule = ini.ReadString(kTask, "Schedule", "");
  RunMethod = static_cast<std::uint8_t>(ini.ReadInteger(kTask, "Run Method", 0));
  TotalBytes = ini.ReadInt64(kTask, "Total Bytes", 0);
  TotalPages = ini.ReadInteger(kTask, "Total Pages", 0);
  TotalResources = ini.ReadInteger(kTask, "Total Resources", 0);
  PagesSaved = ini.ReadInteger(kTask, "Pages Saved", 0);
  ResourcesSaved = ini.ReadInteger(kTask, "Resources Saved", 0);
  PageErrors = ini.ReadInteger(kTask, "Page Errors", 0);
  ResourceErrors = ini.ReadInteger(kTask, "Resource Errors", 0);
  ElapsedTime = ReadDate(ini, "Elapsed Time", true);
  LastRun = ReadDate(ini, "Last Run", true);
  NextRun = ReadDate(ini, "Next Run", false);
  // The profile gets the task's file name before it reads from the same INI.
  Profile.FileName = FileName;
  Profile.LoadFrom(ini);
}

bool THXTask::SaveToFile() {
  // The task's folder is created first so that UpdateFile has somewhere to write.
  ForcePrivateDirectories(fs::path(FileName).parent_path().string());
  IniFile ini(FileName);
  ini.WriteString(kTask, "Task Name", Name);
  ini.WriteString(kTask, "URL", Url);
  std::vector<std::pair<std::string, std::string>> urlKeys;
  urlKeys.reserve(Urls.size());
  for (std::size_t i = 0; i < Urls.size(); ++i) urlKeys.emplace_back("URL" + std::to_string(i), Urls[i]);
  ini.WriteKeys(kUrls, urlKeys);
  // Removes URL keys at or past the new count, so a shrunk list leaves nothing for LoadFromFile to
  // read back. Going from 5 URLs to 3 deletes URL3 and URL4. Keys that are not "URL" plus digits
  // are kept.
  ini.DeleteKeysIf(kUrls, [&](std::string_view key) {
    long long index = 0;
    return UrlKeyIndex(std::string(key), index) && index >= static_cast<long long>(Urls.size());
  });
  ini.WriteString(kTask, "Start Page Title", StartPageTitle);
  ini.WriteString(kTask, "Server", Server);
  ini.WriteBool(kTask, "Can Update", CanUpdate);
  ini.WriteString(kTask, "User Name", UserName);
  ini.WriteString(kTask, "Password", Password);
  ini.WriteString(kTask, "Comment", Comment);
  ini.WriteString(kTask, "Trusted Certificate", TrustedCertificate);
  ini.WriteString(kTask, "Trusted Host", TrustedHost);
  ini.WriteString(kTask, "CA File", CaFile);
  ini.WriteString(kTask, "Destination", Slashes(Destination, '\\', '/'));
  ini.WriteBool(kTask, "Intranet Mode", IntranetMode);
  ini.WriteInteger(kTask, "Status", Status);
  ini.WriteString(kTask, "Schedule", Schedule);
  ini.WriteInteger(kTask, "Run Method", RunMethod);
  ini.WriteInteger(kTask, "Total Bytes", TotalBytes);
  ini.WriteInteger(kTask, "Total Pages", TotalPages);
  ini.WriteInteger(kTask, "Total Resources", TotalResources);
  ini.WriteInteger(kTask, "Pages Saved", PagesSaved);
  ini.WriteInteger(kTask, "Resources Saved", ResourcesSaved);
  ini.WriteInteger(kTask, "Page Errors", PageErrors);
  ini.WriteInteger(kTask, "Resource Errors", ResourceErrors);
  WriteDate(ini, "Elapsed Time", ElapsedTime);
  WriteDate(ini, "Last Run", LastRun);
  WriteDate(ini, "Next Run", NextRun);
  Profile.FileName = FileName;
  Profile.SaveTo(ini);
  const bool written = ini.UpdateFile();
  // errno is taken right after UpdateFile so the message reflects that write.
  NoteWrite(taskWriteError_, written, FileName, errno);
  // Scheduled or Downloading counts as active; nothing is told when HXApp is null.
  if (HXApp) HXApp->UpdateActiveTask(FileName, Status == tsScheduled || Status == tsDownloading);
  return written;
}

void THXTask::NoteWrite(std::string& slot, bool ok, const std::string& path, int error) {
  if (ok) {
    slot.clear();
  } else {
    std::string text = WriteErrorText(path, error);
    // The warning is shown only when the text differs from the last failure in this slot, so
    // periodic saves that keep failing the same way stay quiet.
    if (text != slot) UI().ShowWarning(text);
    slot = std::move(text);
  }
  // A downloads-list failure takes precedence over a task-file failure.
  WriteError = !listWriteError_.empty() ? listWriteError_ : taskWriteError_;
}

void THXTask::QueueForZip(std::string file, std::unique_ptr<THXQItem> item, WrittenFile* written) {
  // The file hook sees the path and data before the item is queued, then the work hook wakes the
  // archive side.
  if (ZipFileHook) ZipFileHook(file, written);
  ZipQueue.emplace_back(std::move(file), std::move(item));
  if (ZipWorkHook) ZipWorkHook();
}

void THXTask::SetDownloadComplete() {
  if (DownloadCompleteHook) DownloadCompleteHook(*this);
  Status = tsDownloadComplete;
  // An intranet-mode run saves files in place, so the archive side is not woken.
  if (!IntranetMode && ZipWorkHook) ZipWorkHook();
}

void THXTask::ClearLists() {
  ZipQueue.clear();
  Downloads.clear();
  // A new list may replace a file that could not be read: the user chose to
  // start afresh.
  downloadsUnusable_.clear();
}

void THXTask::ResetRun() {
  ClearLists();
  PagesSaved = ResourcesSaved = PageErrors = ResourceErrors = 0;
  TotalPages = TotalResources = 0;
  TotalBytes = 0;
  StartTime = Now();
  ElapsedTime = 0;
}

bool THXTask::AllAccounted() const {
  // Uses >= so that counters that overshoot their totals still count as done.
  return PagesSaved + PageErrors >= TotalPages && ResourcesSaved + ResourceErrors >= TotalResources;
}

const std::string& THXTask::HomeHost() const {
  // Url takes precedence; the first list URL is used only when Url is empty and the list is not.
  const std::string& from = !Url.empty() || Urls.empty() ? Url : Urls.front();
  if (!homeKnown_ || from != homeFrom_) {
    homeFrom_ = from;
    home_ = from.empty() ? std::string() : URLSiteKey(from);
    homeKnown_ = true;
  }
  return home_;
}

const std::string& THXTask::OutputFolder() const {
  if (!IntranetMode) {
    // The temp folder is a setting that may change under a task.
    output_ = HXApp ? HXApp->TempFolder() : DefaultTempFolder();
    // The known flag is cleared so that a switch to intranet mode recomputes the folder.
    outputKnown_ = false;
    return output_;
  }
  // outputFrom_ holds Destination, a newline and Url; the compares check it piece by piece without
  // building a new string. Destination "/out/" with a non-empty Url gives "/out/" plus the encoded
  // site key plus "/"; an empty Url gives Destination alone.
  if (!outputKnown_ || Destination.size() + 1 + Url.size() != outputFrom_.size() ||
      outputFrom_.compare(0, Destination.size(), Destination) != 0 ||
      outputFrom_.compare(Destination.size() + 1, Url.size(), Url) != 0) {
    outputFrom_ = Destination;
    outputFrom_.append(1, '\n').append(Url);
    output_ = Url.empty() ? Destination : Destination + EncodeLocalName(URLSiteKey(Url)) + "/";
    outputKnown_ = true;
  }
  return output_;
}

std::string THXTask::StartPageFile() const {
  return LocalFileName(OutputFolder(), URLDirectory(Url), Url, HomeHost());
}

const std::string& THXTask::StartFolderUrl() {
  // Worked out once; a later change of Url does not refresh it.
  if (!startFolderKnown_) {
    startFolderUrl_ = URLDirectory(Url);
    startFolderKnown_ = true;
  }
  return startFolderUrl_;
}

const std::string& THXTask::DownloadsFileName() {
  // A task renamed or moved by the editor keeps its object: the name is
  // worked out again whenever the task's file or name changed.
  if (downloadsFileName_.empty() || downloadsFileOf_ != FileName || downloadsNameOf_ != Name) {
    // FileName "/t/a.tsk" with Name "Site" gives "/t/Site.dwn".
    downloadsFileName_ = IncludeTrailingSlash(fs::path(FileName).parent_path().string()) + Name + ".dwn";
    downloadsFileOf_ = FileName;
    downloadsNameOf_ = Name;
  }
  return downloadsFileName_;
}

std::string THXTask::LinkRecordFileName() const {
  if (FileName.empty()) return {};
  return IncludeTrailingSlash(fs::path(FileName).parent_path().string()) + Name + ".cnv";
}

bool THXTask::RequestRun() {
  // A task that never transferred bytes restarts without asking. On cancel, RunMethod is already
  // rmRestart but nothing is saved.
  RunMethod = rmRestart;
  if (TotalBytes > 0) {
    const auto method = UI().ChooseRunMethod(*this);
    if (!method) return false;
    RunMethod = static_cast<std::uint8_t>(*method);
  }
  // Asked to run now, it runs now: a moment left from an earlier schedule
  // must not hold it back.
  Status = tsScheduled;
  Schedule = "Now";
  NextRun = 0;
  SaveToFile();
  return true;
}
