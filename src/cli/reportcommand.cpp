// harvix-cli report: a task's summary, page index and image index, or the
// data file of a category's task list.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "app/folders.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "archive/zipmanager.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "reports/taskreports.h"
#include "tasks/thxtask.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

const char* const kReportHelp =
    "Usage: harvix-cli report TASK [--open]\n"
    "       harvix-cli report --tasks [CATEGORY]\n\n"
    "Writes the reports of a task next to its downloaded files: the summary\n"
    "(!NAME_summary.htm), the page index (!NAME_pages_N.htm) and the image index\n"
    "(!NAME_images_N.htm), twenty items to a file, and prints the summary's path.\n"
    "TASK is a task file or CATEGORY/NAME below the tasks folder.\n\n"
    "  --open             open the summary with the default program (xdg-open)\n"
    "  --tasks [CATEGORY] write the task list of a category (default: the last\n"
    "                     one used) to temp/tasks.txt in the program folder and\n"
    "                     print the skin page that shows it\n";

// Report usage errors always exit with 2 and repeat the full help after the error line.
int Usage(const std::string& error) {
  std::cerr << "harvix-cli report: " << TerminalSafe(error) << "\n" << kReportHelp;
  return 2;
}

// The default program for a file, without a shell between.
bool OpenWithDefaultProgram(const std::string& path) {
  // Runs xdg-open directly with the path as its single argument, so no shell quoting is involved.
  // A child whose exec fails exits with 127. The parent waits, retrying only on EINTR, and reports
  // success only for a normal exit with status 0.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// args[0] is "--tasks", so a size of 2 means a category was given. The run lock is taken before
// FirstRunSetup and before any listing. HXApp is cleared on each return path that follows its
// setting.
int TaskListReport(const Args& args) {
  if (args.size() > 2) return Usage("one category at most");
  THXApp app;
  HXApp = &app;
  // Listing turns stopped and complete tasks into incomplete ones on disk,
  // which must not happen under a front end that is running one of them.
  if (!AcquireTaskRunLock(app.TasksFolder)) {
    std::cerr << "harvix-cli report: another Harvix is running tasks; try again when it has finished\n";
    HXApp = nullptr;
    return 1;
  }
  FirstRunSetup();
  // Without a category, the last category the program used is listed, and the folder below the
  // tasks folder must exist as a directory.
  const std::string category = args.size() == 2 ? args[1] : app.LastCategory;
  const std::string folder = app.TasksFolder + category + "/";
  int code = 0;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    code = Usage("no category \"" + category + "\"");
  } else {
    int count = 0;
    // An empty result means the data file could not be written; errno at that point supplies the
    // reason given for temp/tasks.txt. count receives the number of tasks listed.
    const std::string data = BuildTaskListData(app.ProgramFolder, folder, &count);
    if (data.empty()) {
      std::cerr << "harvix-cli report: " << TerminalSafe(WriteErrorText(app.ProgramFolder + "temp/tasks.txt", errno))
                << "\n";
      code = 1;
    } else {
      // The count goes to stderr, so stdout carries only the skin page path for a caller to use.
      std::cerr << count << " Tasks\n";
      std::cout << TerminalSafe(SkinPage(app.SkinFolder(), app.DefaultSkinFolder, "tasks.htm")) << "\n";
    }
  }
  HXApp = nullptr;
  return code;
}

// Takes one task name and an optional --open. For a zip-mode task it first extracts the archive,
// then writes every report and prints the summary path, even when some writes failed.
int TaskReport(const Args& args) {
  std::string name;
  bool open = false;
  for (const auto& a : args) {
    if (a == "--open") open = true;
    else if (a.starts_with("--")) return Usage("unknown option \"" + a + "\"");
    else if (name.empty()) name = a;
    else return Usage("one task at most");
  }
  if (name.empty()) return Usage("a task is needed");
  THXApp app;
  HXApp = &app;
  FirstRunSetup();
  int code = 0;
  const std::string file = ResolveTaskFile(name);
  if (file.empty()) {
    code = Usage("no task \"" + name + "\"");
  } else {
    auto task = THXTask::LoadTask(file);
    std::error_code ec;
    // In zip mode the Destination must be an existing regular file. That early return clears HXApp
    // itself, because it skips the clearing at the end.
    if (!task->IntranetMode) {
      // The reports lie beside the archive's files, so these are laid out in
      // the temporary folder first.
      if (!fs::is_regular_file(task->Destination, ec)) {
        std::cerr << "harvix-cli report: the archive " << TerminalSafe(task->Destination) << " does not exist\n";
        HXApp = nullptr;
        return 1;
      }
      ZipManager().OpenArchive(task->Destination);
      ZipManager().EnsureExtracted();
    }
    TaskReportWriter writer(*task, app.SkinFolder());
    writer.WriteAll();
    for (const auto& e : writer.WriteErrors()) std::cerr << "harvix-cli report: " << TerminalSafe(e) << "\n";
    // Any write error sets exit code 1, and the summary is then not opened even with --open.
    if (!writer.WriteErrors().empty()) code = 1;
    std::cout << TerminalSafe(writer.SummaryFile()) << "\n";
    if (open && code == 0 && !OpenWithDefaultProgram(writer.SummaryFile())) {
      std::cerr << "harvix-cli report: cannot open " << TerminalSafe(writer.SummaryFile()) << " with xdg-open\n";
      code = 1;
    }
  }
  HXApp = nullptr;
  return code;
}

}  // namespace

// --help and --tasks are recognised only as the first argument; everything else is parsed as a
// task report.
int ReportCommand(const Args& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return std::cout << kReportHelp, 0;
  if (!args.empty() && args[0] == "--tasks") return TaskListReport(args);
  return TaskReport(args);
}
