// harvix-cli items and mark: the explore view of a task for a terminal, its
// rows as lines and its mark commands, so that a run can fetch again what
// the user chose.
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
  void ShowMessage(const std::string& text) override { ShowWarning(text); }
};

struct FrontendScope {
  explicit FrontendScope(Frontend* f) { SetFrontend(f); }
  ~FrontendScope() { SetFrontend(nullptr); }
};

bool IsHelp(const Args& args) { return !args.empty() && (args[0] == "--help" || args[0] == "-h"); }

int Usage(const char* command, const std::string& error, const char* help) {
  std::cerr << "harvix-cli " << command << ": " << TerminalSafe(error) << "\n" << help;
  return 2;
}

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
  for (int s = isNone; s <= isZipped; ++s)
    if (SameText(text, ItemStateName(s)) || text == std::to_string(s)) return s;
  return std::nullopt;
}

// The program and the task, for one command.
struct TaskScope {
  THXApp App;
  std::unique_ptr<THXTask> Task;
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
    const std::string file = ResolveTaskFile(name);
    if (file.empty()) return "no task \"" + name + "\"";
    Task = THXTask::LoadTask(file);
    return Task->DownloadsProblem();
  }
};

}  // namespace

int ItemsCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kItemsHelp, 0;
  std::string name, type;
  std::optional<int> state;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--state" || a == "--type") {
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
  if (problem.starts_with("no task")) return Usage("items", problem, "");
  // An empty or missing list has no items; one that cannot be read is said.
  if (!problem.empty() && !scope.Task->Downloads.empty()) std::cerr << "harvix-cli items: " << problem << "\n";
  ExploreModel model([&] { return scope.Task.get(); });
  model.RefreshExplore();
  for (std::size_t r = 0; r < model.RowCount(); ++r) {
    const auto row = model.Row(r);
    if (!row || (state && row->State != *state)) continue;
    const auto& text = row->Text;
    if (!type.empty() && !SameText(text[static_cast<int>(ExploreColumn::Type)], type)) continue;
    // Everything here came from servers: nothing may steer the terminal.
    std::cout << text[static_cast<int>(ExploreColumn::Status)] << '\t' << MarkName(row->Mark) << '\t'
              << TerminalSafe(text[static_cast<int>(ExploreColumn::Type)]) << '\t'
              << text[static_cast<int>(ExploreColumn::Size)] << '\t'
              << TerminalSafe(text[static_cast<int>(ExploreColumn::Result)]) << '\t'
              << TerminalSafe(MaskedURL(text[static_cast<int>(ExploreColumn::Url)])) << '\n';
  }
  return 0;
}

int MarkCommand(const Args& args) {
  if (IsHelp(args)) return std::cout << kMarkHelp, 0;
  std::string name;
  std::vector<std::string> urls;
  bool selected = false;
  std::optional<ExploreMark> command;
  auto set = [&](ExploreMark c) {
    if (command) return false;
    command = c;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool one = true;
    if (a == "--selected") selected = true;
    else if (a == "--all") one = set(ExploreMark::DownloadAll);
    else if (a == "--errors") one = set(ExploreMark::DownloadErrors);
    else if (a == "--unmarked") one = set(ExploreMark::DownloadUnmarked);
    else if (a == "--update") one = set(ExploreMark::UpdateAll);
    else if (a == "--map") one = set(ExploreMark::MapAll);
    else if (a == "--unmark") one = set(ExploreMark::UnmarkAll);
    else if (a.starts_with("--")) return Usage("mark", "unknown option " + a, kMarkHelp);
    else if (name.empty()) name = a;
    else if (selected) urls.push_back(a);
    else return Usage("mark", "URLs are given after --selected", kMarkHelp);
    if (!one) return Usage("mark", "one mark command at a time", kMarkHelp);
  }
  if (name.empty()) return Usage("mark", "no task given", kMarkHelp);
  if (selected) {
    if (urls.empty()) return Usage("mark", "--selected needs at least one URL", kMarkHelp);
    const ExploreMark c = command.value_or(ExploreMark::DownloadAll);
    command = c == ExploreMark::UpdateAll   ? ExploreMark::UpdateSelected
              : c == ExploreMark::MapAll    ? ExploreMark::MapSelected
              : c == ExploreMark::UnmarkAll ? ExploreMark::UnmarkSelected
              : c == ExploreMark::DownloadAll
                  ? ExploreMark::DownloadSelected
                  : std::optional<ExploreMark>();
    if (!command) return Usage("mark", "--errors and --unmarked take no URLs", kMarkHelp);
  }
  if (!command) return Usage("mark", "no mark command given", kMarkHelp);
  QuietFrontend ui;
  FrontendScope frontend(&ui);
  TaskScope scope;
  // The list is rewritten: never while a front end runs tasks from it.
  if (!AcquireTaskRunLock(scope.App.TasksFolder)) {
    std::cerr << "harvix-cli mark: another Harvix is running tasks (the window or another harvix-cli); "
                 "try again when it has finished\n";
    return 1;
  }
  const std::string problem = scope.Load(name);
  int code = 0;
  if (!problem.empty()) {
    code = problem.starts_with("no task") ? Usage("mark", problem, "")
                                          : (std::cerr << "harvix-cli mark: " << problem << "\n", 1);
  } else {
    std::vector<std::size_t> rows;
    for (const auto& url : urls) {
      const auto at = scope.Task->Downloads.Find(url);
      if (at < 0) {
        std::cerr << "harvix-cli mark: the task has no item " << TerminalSafe(url) << "\n";
        code = 1;
      } else {
        rows.push_back(static_cast<std::size_t>(at) / 2);
      }
    }
    ExploreModel model([&] { return scope.Task.get(); });
    if (code == 0) {
      const std::size_t changed = model.ApplyMark(*command, rows);
      if (!scope.Task->WriteError.empty()) code = 1;
      const int mark = MarkCommandValue(*command);
      std::cout << changed << (changed == 1 ? " item " : " items ")
                << (mark == mkUnmarked ? "unmarked"
                    : mark == mkMap    ? "marked for mapping"
                    : mark == mkUpdate ? "marked for update"
                                       : "marked for download")
                << "\n";
    }
  }
  ReleaseTaskRunLock();
  return code;
}
