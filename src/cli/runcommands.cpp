// harvix-cli get, run, schedule, tasks and daemon: the task commands of the
// main window for a terminal, run through the same schedule thread.
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "archive/zipmanager.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "engine/httpclient.h"
#include "schedule/schedule.h"
#include "tasks/commatext.h"
#include "tasks/downloadlist.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// The exit statuses listed here are those returned by GetCommand: 2 from Usage and the early
// returns, the rest from WaitForRun.
constexpr const char* kGetHelp =
    "Usage: harvix-cli get URL [OPTIONS]\n\n"
    "Creates a download task for URL (as the window's GO does) and runs it to the\n"
    "end, showing progress. Ctrl+C stops it (resume later with 'run --resume').\n\n"
    "  --profile NAME          use the named profile's rules\n"
    "  --intranet | --zip      save into the personal intranet (default) or into a zip\n"
    "                          archive in the downloads folder, named after the start\n"
    "                          page's title when the download ends\n"
    "  --add-to ARCHIVE        zip mode, adding to this archive (never renamed)\n"
    "  --out DIR               save into DIR (below a folder named after the site)\n"
    "                          instead of the personal intranet folder\n"
    "  --category NAME         task category (default: the last one used)\n"
    "  --user U --password P   credentials for the start site\n"
    "  --trust-certificate SHA256  trust the start site's own certificate with this\n"
    "                          SHA-256 fingerprint (as a failure shows it), for that\n"
    "                          host only\n"
    "  --ca-file FILE          trust the authorities in FILE (PEM) for the start site\n"
    "  --connections N         parallel transfers for this run, 1 to 16\n"
    "  --pace MS               engine pace for this run (0: as fast as possible)\n"
    "  --priority N            0 pages first ... 10 media first, for this run\n"
    "  --max-file-size SIZE    refuse files larger than SIZE bytes (suffix k, M or G\n"
    "                          for KiB, MiB, GiB); kept in the task's rules (default:\n"
    "                          no limit)\n"
    "Budgets of one run, kept in the task's rules (0: none, the default); a run that\n"
    "reaches one ends complete, and 'run --resume' goes on with what is left:\n"
    "  --max-pages N           fetch at most N pages\n"
    "  --max-size KB           receive at most KB kilobytes\n"
    "  --max-time MIN          run at most MIN minutes\n"
    "  --verbose               list every failed URL at the end, not only the first ten\n"
    "Rules when no profile is given (defaults as a profile without the key):\n"
    "  --levels N              link levels to follow, -1 all (default -1)\n"
    "  --pages-within dir|site|anywhere   (default site)\n"
    "  --media-within dir|site|anywhere   (default anywhere)\n"
    "  --types .htm,.gif,...   file types to fetch (default all)\n"
    "  --exclude PATTERN       URL filter, repeatable; [AL]/[PL]/[ML] markers\n"
    "  --include PATTERN       URL filter, repeatable\n"
    "  --aggressive 0|1|2      off, SCRIPT tags only, entire page (default 1)\n"
    "  --convert-followed 0|1  (default 1)\n"
    "  --convert-unfollowed 0|1|2|3  (default 1; 3: point them at their online address)\n"
    "  --save-profile NAME     also save these rules as a named profile\n"
    "  --no-title-rename       do not rename a zip after the start page's title\n\n"
    "Exit status: 0 finished without errors, 1 finished with errors, 2 bad usage\n"
    "or input, 3 stopped.\n";

constexpr const char* kRunHelp =
    "Usage: harvix-cli run TASK [--restart|--resume|--update|--recover] [OPTIONS]\n\n"
    "Asks to run a task (a .hxt path, or Category/Name below the tasks folder) and\n"
    "waits for the run to end. A task that ran before resumes unless told otherwise.\n"
    "The failed URLs and their reasons are listed at the end (the first ten, all\n"
    "with --verbose).\n\n"
    "  --connections N         parallel transfers for this run, 1 to 16\n"
    "  --pace MS               engine pace for this run (0: as fast as possible)\n"
    "  --verbose               list every failed URL\n\n"
    "Exit status as for get.\n";

constexpr const char* kScheduleHelp =
    "Usage: harvix-cli schedule TASK --now | --once \"MM/DD/YY HH:MM:SS\" | --every H:M |\n"
    "                                --daily HH:MM:SS | --weekly Mon,Wed,... HH:MM:SS | --off\n\n"
    "Sets when a task runs; 'harvix-cli daemon' (or the window) starts it then.\n";

constexpr const char* kTasksHelp =
    "Usage: harvix-cli tasks [CATEGORY]\n\n"
    "One line per task: category, name, status, schedule, next run, pages saved/total,\n"
    "media saved/total, errors.\n";

constexpr const char* kDaemonHelp =
    "Usage: harvix-cli daemon\n\n"
    "Runs scheduled tasks unattended, one after another, until SIGINT or SIGTERM,\n"
    "with a line per start and end.\n";

bool IsHelp(const Args& args) { return !args.empty() && (args[0] == "--help" || args[0] == "-h"); }

int Usage(const char* command, const std::string& error, const char* help) {
  std::cerr << "harvix-cli " << command << ": " << TerminalSafe(error) << "\n" << help;
  return 2;
}

// The whole text must be consumed and lie within [lo, hi]. For 1..16, "16" is accepted, but "17"
// and "5x" give none. An out-of-range or non-numeric text makes stoi throw, which is caught and
// turned into none.
std::optional<int> Number(const std::string& text, int lo, int hi) {
  try {
    std::size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used == text.size() && v >= lo && v <= hi) return v;
  } catch (...) {
  }
  return std::nullopt;
}

// Exact lower-case names only: "site" gives 1, but "Site" gives none.
std::optional<int> Location(const std::string& text) {
  static const std::map<std::string, int> names = {{"dir", 0}, {"site", 1}, {"anywhere", 2}};
  const auto it = names.find(text);
  return it == names.end() ? std::nullopt : std::optional<int>(it->second);
}

// "1500", "64k", "10M", "2G" (binary multiples) as bytes; none when not so.
std::optional<std::int64_t> ByteSize(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 15) return std::nullopt;
  std::int64_t value = std::stoll(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit.empty()) return value;
  if (unit.size() != 1) return std::nullopt;
  switch (unit[0] | 0x20) {
    case 'k': return value << 10;
    case 'm': return value << 20;
    case 'g': return value << 30;
    default: return std::nullopt;
  }
}

// The failed items of the task's list with the reason each recorded: the
// first ten, or all of them.
void ReportFailures(const std::string& file, bool all) {
  constexpr int kShown = 10;
  const auto task = THXTask::LoadTask(file);
  if (task->PageErrors + task->ResourceErrors == 0) return;
  task->LoadDownloads();
  const TDownloadList& list = task->Downloads;
  int failed = 0;
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    const std::string_view data = list[i + 1];
    if (DataField(data, 0, list.Separator) != "3") continue;
    if (all || failed < kShown) {
      const std::string_view reason = DataField(data, 1, list.Separator);
      std::cerr << "Failed: " << TerminalSafe(MaskedURL(list[i])) << " ("
                << (reason.empty() ? "no reason recorded" : TerminalSafe(reason)) << ")\n";
    }
    ++failed;
  }
  if (!all && failed > kShown)
    std::cerr << "... and " << failed - kShown << " more failed (--verbose lists them all)\n";
}

// The rules of a task without a named profile, as the task editor sets them.
struct GetOptions {
  // Connections, Pace and Priority stay at -1 when not given, and ApplyRunOverrides then leaves
  // the program's values alone. HasPassword tells an empty --password apart from no password at
  // all.
  std::string Url, Profile, Category, User, Password, SaveProfile, AddTo, Out, TrustCertificate, CaFile;
  bool Intranet = true, HasPassword = false, Verbose = false;
  int Connections = -1, Pace = -1, Priority = -1;
  THXProfile Rules;
};

// Rules start from the read defaults, so options only change what they name. The value lambda
// moves i past the value it consumes; a missing value gives none without moving i. Returns the
// first error found, or an empty string.
std::string ParseGet(const Args& args, GetOptions& o) {
  THXProfile& r = o.Rules;
  r.SetReadDefaults();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto number = [&](int lo, int hi, int& out) -> bool {
      const auto v = value();
      const auto n = v ? Number(*v, lo, hi) : std::nullopt;
      if (n) out = *n;
      return n.has_value();
    };
    int n = 0;
    if (a == "--intranet") o.Intranet = true;
    else if (a == "--verbose") o.Verbose = true;
    else if (a == "--max-file-size") {
      const auto v = value();
      const auto size = v ? ByteSize(*v) : std::nullopt;
      if (!size) return "--max-file-size takes a size in bytes, or with k, M or G";
      r.MaxFileSize = *size;
    } else if (a == "--max-size") {
      const auto v = value();
      const auto size = v ? ByteSize(*v) : std::nullopt;
      if (!size || (*v).find_first_not_of("0123456789") != std::string::npos)
        return "--max-size takes a number of kilobytes (0: no budget)";
      r.MaxSizeKB = *size;
    } else if (a == "--max-pages") {
      // 0 disables the page budget. The time limit is capped at 5256000 minutes.
      if (!number(0, 2000000000, r.MaxPages)) return "--max-pages takes a number of pages (0: no budget)";
    } else if (a == "--max-time") {
      if (!number(0, 5256000, r.MaxMinutes)) return "--max-time takes a number of minutes (0: no budget)";
    }
    else if (a == "--trust-certificate") {
      // An empty result from NormalFingerprint is taken as an invalid fingerprint, as is a missing
      // value.
      const auto v = value();
      o.TrustCertificate = v ? NormalFingerprint(*v) : std::string();
      if (o.TrustCertificate.empty()) return "--trust-certificate takes a SHA-256 fingerprint (64 hex digits)";
    } else if (a == "--ca-file") {
      const auto v = value();
      std::error_code ec;
      // The file must already exist when the options are parsed. The stored path is absolute and
      // normalised, so it does not depend on the current directory at run time.
      if (!v || !fs::is_regular_file(*v, ec)) return "--ca-file needs a file of certificates";
      o.CaFile = fs::absolute(*v).lexically_normal().string();
    }
    else if (a == "--zip") o.Intranet = false;
    else if (a == "--no-title-rename") r.UseStartPageTitle = false;
    else if (a == "--add-to") {
      const auto v = value();
      if (!v || v->empty()) return "--add-to needs an archive";
      o.AddTo = fs::absolute(*v).lexically_normal().string();
      o.Intranet = false;
      // A shared archive keeps its name.
      r.UseStartPageTitle = false;
    }
    else if (a == "--out") {
      const auto v = value();
      if (!v || v->empty()) return "--out needs a folder";
      o.Out = fs::absolute(*v).lexically_normal().string();
      // A trailing slash is ensured so that names appended to Out land inside the folder.
      if (o.Out.back() != '/') o.Out += '/';
    }
    else if (a == "--profile" || a == "--category" || a == "--user" || a == "--password" || a == "--save-profile" ||
             a == "--types" || a == "--exclude" || a == "--include") {
      const auto v = value();
      if (!v) return a + " needs a value";
      if (a == "--profile") o.Profile = *v;
      else if (a == "--category") o.Category = *v;
      else if (a == "--user") o.User = *v;
      else if (a == "--password") o.Password = *v, o.HasPassword = true;
      else if (a == "--save-profile") o.SaveProfile = *v;
      else if (a == "--types") r.FileTypes = FromCommaText(*v);
      else if (a == "--exclude") r.UrlFiltersExclude.push_back(*v);
      else r.UrlFiltersInclude.push_back(*v);
    } else if (a == "--pages-within" || a == "--media-within") {
      const auto v = value();
      const auto loc = v ? Location(*v) : std::nullopt;
      if (!loc) return a + " takes dir, site or anywhere";
      (a == "--pages-within" ? r.PageLocation : r.ResourceLocation) = static_cast<std::uint8_t>(*loc);
    } else if (a == "--levels") {
      if (!number(-1, 1000000, r.Depth)) return "--levels takes -1 (all) or a number of levels";
    } else if (a == "--aggressive" || a == "--convert-followed" || a == "--convert-unfollowed") {
      // The upper bound depends on the option: --convert-followed 0..1, --convert-unfollowed 0..3,
      // --aggressive 0..2.
      const int hi = a == "--convert-followed" ? 1 : a == "--convert-unfollowed" ? 3 : 2;
      if (!number(0, hi, n)) return a + " takes 0 to " + std::to_string(hi);
      (a == "--aggressive" ? r.AggressiveParser : a == "--convert-followed" ? r.ConvertFollowedLinks : r.ConvertUnfollowedLinks) =
          static_cast<std::uint8_t>(n);
    } else if (a == "--connections") {
      if (!number(1, 16, o.Connections)) return "--connections takes 1 to 16";
    } else if (a == "--pace") {
      if (!number(0, 60000, o.Pace)) return "--pace takes 0 to 60000 ms";
    } else if (a == "--priority") {
      if (!number(0, 10, o.Priority)) return "--priority takes 0 to 10";
    } else if (a.rfind("--", 0) == 0) {
      return "unknown option " + a;
    } else if (o.Url.empty()) {
      o.Url = a;
    } else {
      return "one URL only";
    }
  }
  // These checks come after the loop, so --out conflicts with --zip or --add-to in either order,
  // and --user is checked against a --password given anywhere on the line.
  if (o.Url.empty()) return "no URL given";
  if (!o.Out.empty() && !o.Intranet) return "--out saves into a folder: not with --zip or --add-to";
  if (!o.User.empty() && !o.HasPassword) return "--user needs --password";
  return "";
}

// The terminal stands in for the task editor and the run dialog.
class CliFrontend : public Frontend {
 public:
  // Set only by GetCommand. When it is null, EditNewTask declines.
  GetOptions* Get = nullptr;
  // Set by the method options of run, with the last one winning. Without one, ChooseRunMethod
  // answers resume.
  std::optional<int> Method;
  // The status line changes with every page ("Loading Page: ...", "Saving
  // Changes: ..."); a terminal shows the one progress line instead, and the
  // run's start and end are told by the command itself.
  void ShowStatus(const std::string&, int) override {}
  void ShowWarning(const std::string& text) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
  }
  void ShowNotice(const std::string& text) override { std::cerr << "harvix-cli: " << TerminalSafe(text) << "\n"; }
  void ShowMessage(const std::string& text) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
  }
  // Nothing is read from the terminal: the question is shown and the safe answer passed in is
  // returned.
  MsgAnswer AskUser(const std::string& text, MsgButtons, MsgAnswer safe) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
    return safe;
  }
  std::optional<int> ChooseRunMethod(const THXTask&) override { return Method.value_or(rmResume); }
  // Replaces the new task's profile with the parsed rules but keeps the task's own profile file
  // name. --out becomes the destination. With --save-profile the rules are also written to a named
  // .hxp in the profiles folder, and a failed save is reported but does not stop the task. The
  // task is then marked scheduled to run now and saved.
  bool EditNewTask(THXTask& task) override {
    if (!Get) return false;
    const std::string file = task.Profile.FileName;
    task.Profile = Get->Rules;
    task.Profile.FileName = file;
    if (!Get->Out.empty()) task.Destination = Get->Out;
    if (!Get->SaveProfile.empty()) {
      THXProfile named = Get->Rules;
      named.Name = Get->SaveProfile;
      named.FileName = HXApp->ProfilesFolder + Get->SaveProfile + ".hxp";
      if (!named.SaveToFile())
        std::cerr << "harvix-cli: the profile was not saved: " << TerminalSafe(WriteErrorText(named.FileName, errno))
                  << "\n";
      task.Profile.Name = Get->SaveProfile;
    }
    task.Schedule = "Now";
    task.Status = tsScheduled;
    task.SaveToFile();
    return true;
  }
};

// Writes through HXApp, so the callers run it only after session.Start succeeds. Only the values
// actually given are applied, and only for this process.
void ApplyRunOverrides(const GetOptions& o) {
  if (o.Pace >= 0) HXApp->EnginePace = o.Pace;
  if (o.Priority >= 0) HXApp->Priority = o.Priority;
  if (o.Connections > 0) HXApp->Connections = o.Connections;
}

// Where a zip-mode run's archive ended up (it may have been renamed). The
// run's files are in the archive now, so the temp folder goes, as the
// window's goes when it closes, unless another process uses it.
void ReportArchive(const std::string& file) {
  // Reloads the task because the run may have renamed its archive; intranet-mode tasks have
  // nothing to report here.
  const auto task = THXTask::LoadTask(file);
  if (task->IntranetMode) return;
  if (fs::exists(task->Destination)) std::cerr << "Archive " << TerminalSafe(task->Destination) << "\n";
  RemoveTempFolderIfUnused(HXApp->TempFolder());
}

struct FrontendScope {
  explicit FrontendScope(Frontend* f) { SetFrontend(f); }
  ~FrontendScope() { SetFrontend(nullptr); }
};

}  // namespace

// Order matters. Options are parsed before any session starts, and overrides are applied once the
// program is up. The profile, URL and --add-to archive are checked or opened before NewTask
// creates the task file. Credentials and trust are saved into that file before WaitForRun.
// "Custom" needs no profile file.
int GetCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kGetHelp, 0;
  GetOptions o;
  if (const std::string error = ParseGet(args, o); !error.empty()) return Usage("get", error, kGetHelp);
  CliFrontend ui;
  ui.Get = &o;
  FrontendScope scope(&ui);
  Session session;
  std::string error;
  if (!session.Start(error)) return Usage("get", error, "");
  ApplyRunOverrides(o);
  if (!o.Profile.empty() && o.Profile != "Custom" && !fs::exists(HXApp->ProfilesFolder + o.Profile + ".hxp"))
    return Usage("get", "no profile named \"" + o.Profile + "\" in " + HXApp->ProfilesFolder, "");
  if (!o.Category.empty()) HXApp->LastCategory = o.Category;
  std::string url = o.Url;
  // The start URL is passed by reference and may be changed; a rejected URL returns 2 without a
  // usage line.
  if (!CheckStartUrl(url)) return 2;
  if (!o.AddTo.empty()) {
    // As the window's "Add To Current Zip" with that archive selected.
    ZipManager().OpenArchive(o.AddTo);
    HXApp->AddToSelectedZip = true;
  }
  const std::string file = NewTask(url, o.Profile, false, o.Intranet);
  if (file.empty()) return 2;
  if (!o.User.empty() || !o.TrustCertificate.empty() || !o.CaFile.empty()) {
    auto task = THXTask::LoadTask(file);
    if (!o.User.empty()) {
      task->UserName = o.User;
      task->Password = o.Password;
    }
    // The trust is for the start site's host, never for where links lead.
    if (!o.TrustCertificate.empty() || !o.CaFile.empty()) task->TrustedHost = URLHost(url);
    // Assigned unconditionally within this block, so when only --user was given both fields are
    // stored empty.
    task->TrustedCertificate = o.TrustCertificate;
    task->CaFile = o.CaFile;
    task->SaveToFile();
  }
  std::cerr << "Task " << TerminalSafe(file) << "\n";
  // The exit code comes from the run. The failure list and the archive are then read from the task
  // file as the run left it.
  const int code = WaitForRun(session, file);
  ReportFailures(file, o.Verbose);
  ReportArchive(file);
  return code;
}

// Parses the options, picks the run method, checks that a resuming method has a list to work from,
// then requests the run and waits for it. Exit codes follow WaitForRun, with 2 for usage and
// refused requests.
int RunCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kRunHelp, 0;
  std::string name;
  CliFrontend ui;
  bool verbose = false;
  GetOptions overrides;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--verbose") verbose = true;
    else if (a == "--connections" || a == "--pace") {
      const bool pace = a == "--pace";
      // A value-taking option at the end of the line, or a value out of range, gives the same
      // message as a bad value.
      const auto n = i + 1 < args.size() ? Number(args[++i], pace ? 0 : 1, pace ? 60000 : 16) : std::nullopt;
      if (!n) return Usage("run", pace ? "--pace takes 0 to 60000 ms" : "--connections takes 1 to 16", kRunHelp);
      (pace ? overrides.Pace : overrides.Connections) = *n;
    }
    else if (a == "--restart") ui.Method = rmRestart;
    else if (a == "--resume") ui.Method = rmResume;
    else if (a == "--update") ui.Method = rmSmartUpdate;
    else if (a == "--recover") ui.Method = rmSmartRecovery;
    else if (a.rfind("--", 0) == 0) return Usage("run", "unknown option " + a, kRunHelp);
    else if (name.empty()) name = a;
    else return Usage("run", "one task only", kRunHelp);
  }
  if (name.empty()) return Usage("run", "no task given", kRunHelp);
  FrontendScope scope(&ui);
  Session session;
  std::string error;
  if (!session.Start(error)) return Usage("run", error, "");
  ApplyRunOverrides(overrides);
  const std::string file = ResolveTaskFile(name);
  if (file.empty()) return Usage("run", "no task \"" + name + "\"", "");
  auto task = THXTask::LoadTask(file);
  // A run that goes on from the downloads list needs one: an empty or
  // unreadable list would make it end at once, "complete" with nothing done.
  const int method = task->TotalBytes > 0 ? ui.Method.value_or(rmResume) : rmRestart;
  if (method == rmResume || method == rmSmartUpdate || method == rmSmartRecovery)
    if (const std::string problem = task->DownloadsProblem(); !problem.empty())
      return Usage("run", problem + "; there is nothing to go on with (--restart downloads it afresh)", "");
  // A refused run request exits with 2; the loaded copy is then released before waiting, and the
  // later reports load the file afresh.
  if (!task->RequestRun()) return 2;
  task.reset();
  const int code = WaitForRun(session, file);
  ReportFailures(file, verbose);
  ReportArchive(file);
  return code;
}

// Needs no session: it resolves the task, applies the schedule options given after it and saves.
// It prints the resulting schedule and next run, or the write error. HXApp points at the local
// program object only within this call.
int ScheduleCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kScheduleHelp, 0;
  if (args.size() < 2) return Usage("schedule", "a task and a schedule are needed", kScheduleHelp);
  THXApp app;
  HXApp = &app;
  const std::string file = ResolveTaskFile(args[0]);
  int code = 0;
  if (file.empty()) {
    code = Usage("schedule", "no task \"" + args[0] + "\"", "");
  } else {
    const ScheduleRequest request = ScheduleFromOptions(Args(args.begin() + 1, args.end()));
    auto task = THXTask::LoadTask(file);
    // A schedule error is usage (2); a failed save is 1, and its text is the task's WriteError
    // when set, else "cannot save" with the file.
    if (!request.Error.empty()) code = Usage("schedule", request.Error, kScheduleHelp);
    else if (!ApplyScheduleRequest(*task, request))
      code = (std::cerr << "harvix-cli schedule: "
                        << TerminalSafe(task->WriteError.empty() ? "cannot save " + file : task->WriteError) << "\n",
              1);
    else
      std::cout << TerminalSafe(task->Name) << ": "
                << (task->Schedule.empty() ? "not scheduled" : TerminalSafe(task->Schedule))
                << (task->NextRun != 0 ? ", next run " + FormatTaskDateTime(task->NextRun) : "") << "\n";
  }
  HXApp = nullptr;
  return code;
}

// Lists the .hxt files directly inside each category folder, or inside the named one only. Sorting
// by full path orders the lines by category, then by file name. Iteration errors are ignored, so a
// missing tasks folder prints nothing and still exits 0.
int TasksCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kTasksHelp, 0;
  if (args.size() > 1) return Usage("tasks", "one category at most", kTasksHelp);
  THXApp app;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& category : fs::directory_iterator(app.TasksFolder, ec)) {
    if (!category.is_directory(ec) || (!args.empty() && category.path().filename() != args[0])) continue;
    for (const auto& f : fs::directory_iterator(category.path(), ec))
      if (f.path().extension() == ".hxt") files.push_back(f.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    const auto t = THXTask::LoadTask(f.string());
    std::cout << TerminalSafe(f.parent_path().filename().string()) << "\t" << TerminalSafe(t->Name) << "\t"
              << TaskStatusName(t->Status) << "\t" << TerminalSafe(t->Schedule) << "\t"
              << (t->NextRun != 0 ? FormatTaskDateTime(t->NextRun) : "") << "\t" << t->PagesSaved << "/"
              << t->TotalPages << "\t" << t->ResourcesSaved << "/" << t->TotalResources << "\t"
              << t->PageErrors + t->ResourceErrors << "\n";
  }
  return 0;
}

// Pumps the session with a predicate that always returns false, so the loop ends only when the
// session itself stops pumping. On each pump the predicate compares the active task's file with
// the last one seen. On a change it reports the end of the previous task, reloaded from its file
// for its final status, and the start of the new one.
int DaemonCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kDaemonHelp, 0;
  if (!args.empty()) return Usage("daemon", "no arguments expected", kDaemonHelp);
  CliFrontend ui;
  FrontendScope scope(&ui);
  Session session;
  std::string error;
  if (!session.Start(error)) return Usage("daemon", error, "");
  std::cerr << "harvix-cli daemon: running scheduled tasks; Ctrl+C ends\n";
  std::string running;
  session.PumpUntil([&] {
    THXTask* t = HXApp->CurrentTask.get();
    // Empty both when no task is current and when the current one is not active, so an idle
    // program and a finished task look the same.
    const std::string now = t && t->IsActive() ? t->FileName : std::string();
    if (now != running) {
      if (!running.empty()) {
        const auto ended = THXTask::LoadTask(running);
        // As after `get` and `run`: a zip-mode run's files are in its
        // archive, and the temp folder goes unless someone else uses it.
        if (!ended->IntranetMode && now.empty()) RemoveTempFolderIfUnused(HXApp->TempFolder());
        std::cerr << "ended " << TerminalSafe(ended->Name) << ": " << TaskStatusName(ended->Status) << ", "
                  << ended->PageErrors + ended->ResourceErrors << " errors\n";
      }
      if (!now.empty()) std::cerr << "started " << TerminalSafe(t->Name) << " (" << TerminalSafe(t->FileName) << ")\n";
      running = now;
    }
    return false;
  });
  std::cerr << "harvix-cli daemon: stopping\n";
  return 0;
}
