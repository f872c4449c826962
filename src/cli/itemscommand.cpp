// harvix-cli items and mark: the explore view of a task for a terminal, its
// rows as lines and its mark commands, so that a run can fetch again what
// the user chose.
#include <algorithm>
#include <iostream>
#include <optional>

#include "app/frontend.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "tasks/thxtask.h"
#include "url/tbwurl.h"
#include "url/textutil.h"
#include "viewer/exploremodel.h"

namespace {

// Printed to stdout on --help and appended to every usage error that passes it; the six fields it
// names are written in this same order by ItemsCommand below.
constexpr const char* kItemsHelp =
    "Usage: harvix-cli items TASK [--state STATE] [--type TYPE]\n\n"
    "Lists every item of a task (a .hxt path, or Category/Name below the tasks\n"
    "folder), one line each, fields separated by a TAB:\n"
    "  state, mark, type, size in bytes, download result, URL\n"
    "The mark is \"-\" (none), \"download\", \"map\" or \"update\".\n\n"
    "  --state STATE   only items in this state: None, Downloading, Error, Saved,\n"
    "                  Parsed, Zipped, ... (or its number)\n"
    "  --type TYPE     only items of this file type: HTML, Images, ...\n";

constexpr const char* kMarkHelp =
    "Usage: harvix-cli mark TASK (--selected URL... | --all | --errors | --unmarked |\n"
    "                             --update | --map | --unmark)\n\n"
    "Marks a task's items for its next run, as the explore view does; a marked item\n"
    "is set back to None and fetched by the next run ('run TASK --resume').\n\n"
    "  --selected URL...  mark these items for download\n"
    "  --all              mark every item for download\n"
    "  --errors           mark every item in state Error for download\n"
    "  --unmarked         mark every unmarked item for download\n"
    "  --update           mark every item beyond Saved (Parsed, Zipped...) for update\n"
    "  --map              mark every page for mapping\n"
    "  --unmark           unmark every item in state None\n"
    "With --selected, --update, --map and --unmark act on the URLs given instead\n"
    "(an update only on items beyond Saved, a mapping only on pages).\n";

// Status texts stay quiet; warnings (a damaged file) reach the terminal.
class QuietFrontend : public Frontend {
 public:
  void ShowWarning(const std::string& text) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
  }
  // Messages go through ShowWarning, so both reach stderr with the same prefix and the same
  // TerminalSafe flag.
  void ShowMessage(const std::string& text) override { ShowWarning(text); }
};

// Installs the front end for the scope's lifetime and clears it on every return path. Callers
// declare it after the front end object, so it is destroyed first and the global never points at a
// destroyed object.
struct FrontendScope {
  explicit FrontendScope(Frontend* f) { SetFrontend(f); }
  ~FrontendScope() { SetFrontend(nullptr); }
};

// Only the first argument is checked, so "items TASK --help" is rejected as an unknown option
// rather than showing help.
bool IsHelp(const Args& args) { return !args.empty() && (args[0] == "--help" || args[0] == "-h"); }

// Bad usage always exits with 2. Callers pass an empty help text to print the error line alone, as
// they do for a task name that does not resolve.
int Usage(const char* command, const std::string& error, const char* help) {
  std::cerr << "harvix-cli " << command << ": " << TerminalSafe(error) << "\n" << help;
  return 2;
}

// Any value other than the three known marks prints "-", so an unmarked item and an unrecognised
// mark value look the same in the output.
const char* MarkName(int mark) {
  switch (mark) {
    case mkDownload: return "download";
    case mkMap: return "map";
    case mkUpdate: return "update";
    default: return "-";
  }
}

// A state by its name (ignoring case) or number.
std::optional<int> StateOf(const std::string& text) {
  // Tries every state from isNone to isZipped and returns the first that matches either its name
  // (ignoring case) or its decimal number exactly. "saved" and "Saved" both match, but "05" never
  // does, because std::to_string gives "5".
  for (int s = isNone; s <= isZipped; ++s)
    if (SameText(text, ItemStateName(s)) || text == std::to_string(s)) return s;
  return std::nullopt;
}

// The program and the task, for one command.
struct TaskScope {
  // HXApp points at this object for the scope's lifetime. The destructor resets Task before
  // clearing HXApp, so the task is destroyed while the program object is still installed.
  THXApp App;
  std::unique_ptr<THXTask> Task;
  // HXApp is set before FirstRunSetup, so that setup runs with this App installed.
  TaskScope() {
    HXApp = &App;
    FirstRunSetup();
  }
  ~TaskScope() {
    Task.reset();
    HXApp = nullptr;
  }
  // Loads the named task and its list; the error when it cannot serve.
  std::string Load(const std::string& name) {
    // An unresolved name yields a message starting with "no task"; both commands test that exact
    // prefix to tell a usage error from a list problem. Otherwise the result is the task's
    // DownloadsProblem, which is empty when the list can serve.
    const std::string file = ResolveTaskFile(name);
    if (file.empty()) return "no task \"" + name + "\"";
    Task = THXTask::LoadTask(file);
    return Task->DownloadsProblem();
  }
};

}  // namespace

// Parses options in any order, with exactly one task name. It loads the task outside the run lock,
// fills an explore model and prints the rows that pass the filters. Exit codes: 0 listed, 1
// unreadable list, 2 bad usage.
int ItemsCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kItemsHelp, 0;
  std::string name, type;
  std::optional<int> state;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--state" || a == "--type") {
      // A value-taking option as the last argument has nothing to read; the check prevents reading
      // past the end of args.
      if (i + 1 >= args.size()) return Usage("items", a + " needs a value", kItemsHelp);
      const std::string& value = args[++i];
      if (a == "--type") {
        type = value;
      } else if (!(state = StateOf(value))) {
        return Usage("items", "no state \"" + value + "\"", kItemsHelp);
      }
    } else if (a.starts_with("--")) {
      return Usage("items", "unknown option " + a, kItemsHelp);
    } else if (name.empty()) {
      name = a;
    } else {
      return Usage("items", "one task only", kItemsHelp);
    }
  }
  if (name.empty()) return Usage("items", "no task given", kItemsHelp);
  QuietFrontend ui;
  FrontendScope frontend(&ui);
  TaskScope scope;
  const std::string problem = scope.Load(name);
  // Only an unresolved task is treated as usage. A problem that mentions neither "no task" nor
  // "cannot be read" falls through and lists whatever rows the model finds.
  if (problem.starts_with("no task")) return Usage("items", problem, "");
  // An empty or missing list has no items; one that cannot be read is an error.
  if (problem.find("cannot be read") != std::string::npos) {
    std::cerr << "harvix-cli items: " << TerminalSafe(problem) << "\n";
    return 1;
  }
  // The model reads the task through this callback, which captures scope by reference; scope
  // outlives the model, so the pointer stays valid.
  ExploreModel model([&] { return scope.Task.get(); });
  // The rows are read only after RefreshExplore has filled the model.
  model.RefreshExplore();
  for (std::size_t r = 0; r < model.RowCount(); ++r) {
    const auto row = model.Row(r);
    // Rows the model cannot supply are skipped, and so are rows whose state differs from --state
    // when one was given.
    if (!row || (state && row->State != *state)) continue;
    const auto& text = row->Text;
    // The type filter is compared, ignoring case, with the text shown in the Type column, so
    // "html" matches "HTML".
    if (!type.empty() && !SameText(text[static_cast<int>(ExploreColumn::Type)], type)) continue;
    // Everything here came from servers: nothing may steer the terminal.
    std::cout << text[static_cast<int>(ExploreColumn::Status)] << '\t' << MarkName(row->Mark) << '\t'
              << TerminalSafe(text[static_cast<int>(ExploreColumn::Type)]) << '\t'
              << text[static_cast<int>(ExploreColumn::Size)] << '\t'
              << TerminalSafe(text[static_cast<int>(ExploreColumn::Result)]) << '\t'
              << TerminalSafe(MaskedURL(text[static_cast<int>(ExploreColumn::Url)])) << '\n';
  }
  // Reached even when no row passed the filters, so an empty listing still exits 0.
  return 0;
}

namespace {

// Command starts as DownloadAll but ParseMark always overwrites it before returning success. Urls
// is filled only after --selected.
struct MarkRequest {
  std::string Task;
  std::vector<std::string> Urls;
  ExploreMark Command = ExploreMark::DownloadAll;
};

// The command line of mark; the error, or empty when it is sound.
std::string ParseMark(const Args& args, MarkRequest& request) {
  // selected may appear anywhere on the line. At most one of the kOptions commands is accepted.
  bool selected = false;
  std::optional<ExploreMark> command;
  for (const std::string& a : args) {
    // Each bulk option maps to its ExploreMark; --selected is handled separately because it
    // changes the meaning of the arguments after it.
    static const std::pair<const char*, ExploreMark> kOptions[] = {
        {"--all", ExploreMark::DownloadAll}, {"--errors", ExploreMark::DownloadErrors},
        {"--unmarked", ExploreMark::DownloadUnmarked}, {"--update", ExploreMark::UpdateAll},
        {"--map", ExploreMark::MapAll}, {"--unmark", ExploreMark::UnmarkAll}};
    const auto option = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const auto& o) { return a == o.first; });
    // Checks run in order: --selected; a second command (error); the first command; other "--"
    // options (error); the first plain word as the task; later words as URLs, which are accepted
    // only after --selected. For example, "T --selected a b --update" gives task T, URLs a and b,
    // and UpdateAll, which becomes UpdateSelected below.
    if (a == "--selected") selected = true;
    else if (option != std::end(kOptions) && command) return "one mark command at a time";
    else if (option != std::end(kOptions)) command = option->second;
    else if (a.starts_with("--")) return "unknown option " + a;
    else if (request.Task.empty()) request.Task = a;
    else if (selected) request.Urls.push_back(a);
    else return "URLs are given after --selected";
  }
  // The task is needed in both modes; without --selected, a command is also required and no URLs
  // can have been collected.
  if (request.Task.empty()) return "no task given";
  if (!selected) {
    if (!command) return "no mark command given";
    request.Command = *command;
    return {};
  }
  // --selected needs at least one URL, so an empty selection is caught before any file is touched.
  if (request.Urls.empty()) return "--selected needs at least one URL";
  // Each bulk command is turned into its per-URL form, and plain --selected means download. For
  // example, "--selected u --unmark" becomes UnmarkSelected. Error and unmarked selections have no
  // per-URL form and are refused.
  switch (command.value_or(ExploreMark::DownloadAll)) {
    case ExploreMark::DownloadAll: request.Command = ExploreMark::DownloadSelected; break;
    case ExploreMark::UpdateAll: request.Command = ExploreMark::UpdateSelected; break;
    case ExploreMark::MapAll: request.Command = ExploreMark::MapSelected; break;
    case ExploreMark::UnmarkAll: request.Command = ExploreMark::UnmarkSelected; break;
    default: return "--errors and --unmarked take no URLs";
  }
  return {};
}

// Marks the items of a loaded task; the exit code.
int ApplyMarkRequest(THXTask& task, const MarkRequest& request) {
  // The row indexes given to the model, one for each requested URL, in the order the URLs were
  // given.
  std::vector<std::size_t> rows;
  for (const auto& url : request.Urls) {
    // Find returns an index into a flat list where each item takes two entries, URL then data, as
    // ReportFailures also reads it. Halving gives the row: an index of 6 is row 3. A negative
    // index means the URL is absent; the whole command stops before anything is marked.
    const auto at = task.Downloads.Find(url);
    if (at < 0) {
      std::cerr << "harvix-cli mark: the task has no item " << TerminalSafe(url) << "\n";
      return 1;
    }
    rows.push_back(static_cast<std::size_t>(at) / 2);
  }
  ExploreModel model([&] { return &task; });
  // ApplyMark returns how many items it changed, which can be fewer than the rows given.
  const std::size_t changed = model.ApplyMark(request.Command, rows);
  // The wording follows the mark value of the command. Anything other than unmarked, map or update
  // is reported as download.
  const int mark = MarkCommandValue(request.Command);
  // Singular only for exactly one item: "1 item marked for update", but "0 items ..." and "3 items
  // ...".
  std::cout << changed << (changed == 1 ? " item " : " items ")
            << (mark == mkUnmarked ? "unmarked"
                : mark == mkMap    ? "marked for mapping"
                : mark == mkUpdate ? "marked for update"
                                   : "marked for download")
            << "\n";
  // The failed write was told by the task itself.
  return task.WriteError.empty() ? 0 : 1;
}

}  // namespace

// Parses first, so bad usage never takes the lock or loads a task. Any problem in the downloads
// list blocks marking; unlike items, this includes an empty one. Exit codes match items.
int MarkCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kMarkHelp, 0;
  MarkRequest request;
  if (const std::string error = ParseMark(args, request); !error.empty()) return Usage("mark", error, kMarkHelp);
  QuietFrontend ui;
  FrontendScope frontend(&ui);
  TaskScope scope;
  // The list is rewritten: never while a front end runs tasks from it.
  if (!AcquireTaskRunLock(scope.App.TasksFolder)) {
    std::cerr << "harvix-cli mark: another Harvix is running tasks (the window or another harvix-cli); "
                 "try again when it has finished\n";
    return 1;
  }
  // The result is held in code instead of returning early, so ReleaseTaskRunLock runs after each
  // of the three branches below.
  int code = 0;
  // The "no task" prefix comes from TaskScope::Load; any other non-empty problem is reported as a
  // plain error with exit code 1.
  if (const std::string problem = scope.Load(request.Task); problem.starts_with("no task")) {
    code = Usage("mark", problem, "");
  } else if (!problem.empty()) {
    std::cerr << "harvix-cli mark: " << TerminalSafe(problem) << "\n";
    code = 1;
  } else {
    code = ApplyMarkRequest(*scope.Task, request);
  }
  // Runs on every path after a successful acquire; a failed acquire returned above without taking
  // the lock.
  ReleaseTaskRunLock();
  return code;
}
