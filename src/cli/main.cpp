// harvix-cli: the headless front end.
#include <iostream>

#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/thxapp.h"
#include "cli/commands.h"
#include "url/textutil.h"

namespace {

// Status lines, warnings and messages all go to stderr, which leaves stdout for the output of each
// command. Empty status texts print nothing.
class TerminalFrontend : public Frontend {
 public:
  // The second status argument is ignored; only the text is shown.
  void ShowStatus(const std::string& text, int) override {
    if (!text.empty()) std::cerr << TerminalSafe(text) << "\n";
  }
  void ShowWarning(const std::string& text) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
  }
  void ShowMessage(const std::string& text) override {
    std::cerr << "harvix-cli: " << TerminalSafe(text, true) << "\n";
  }
};

// The same text serves two cases. With no arguments it goes to stderr and main exits with 2; an
// explicit help request sends it to stdout with 0.
void Usage(std::ostream& out) {
  out << "Usage: harvix-cli COMMAND [ARGS]\n\n"
         "Commands:\n"
         "  settings [NAME [VALUE]]   list, show or change program settings\n"
         "  task show FILE.hxt        show every member of a task and its profile\n"
         "  fetch URL...              download the URLs (no links followed)\n"
         "  get URL [OPTIONS]         create a download task and run it to the end\n"
         "  run TASK [--resume|...]   run an existing task\n"
         "  schedule TASK WHEN        set when a task runs\n"
         "  tasks [CATEGORY]          list the tasks\n"
         "  daemon                    run scheduled tasks unattended\n"
         "  zip COMMAND ARCHIVE ...   list, test, extract, add, delete, rename or fix archives\n"
         "  report TASK [--open]      write a task's summary, page index and image index\n"
         "  report --tasks [CATEGORY] write the task list of a category for the skin page\n"
         "  items TASK [--state S]    list a task's items: state, mark, type, size, result\n"
         "  mark TASK --errors|...    mark a task's items for its next run\n\n"
         "Run 'harvix-cli COMMAND --help' for the details of one command;\n"
         "'harvix-cli --version' prints the version.\n";
}

}  // namespace

// Marks the calling thread as the main thread before anything else, then installs the terminal
// front end. Commands that install their own front end clear it on return instead of restoring
// this one, so this front end serves only until a command replaces it.
int main(int argc, char** argv) {
  MainThread().setMainThread();
  TerminalFrontend terminal;
  SetFrontend(&terminal);
  Args args(argv + 1, argv + argc);
  // --version is recognised only as the first argument.
  if (!args.empty() && args[0] == "--version") {
    std::cout << "harvix-cli " << kProductVersion << "\n";
    return 0;
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    Usage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  // The command word is removed, so each handler sees only its own arguments, starting at index 0.
  const std::string command = args[0];
  args.erase(args.begin());
  // Stays 2 only when the command is unknown; every known command sets its own code.
  int code = 2;
  if (command == "settings") code = SettingsCommand(args);
  else if (command == "task") code = TaskCommand(args);
  else if (command == "fetch") code = FetchCommand(args);
  else if (command == "get") code = GetCommand(args);
  else if (command == "run") code = RunCommand(args);
  else if (command == "schedule") code = ScheduleCommand(args);
  else if (command == "tasks") code = TasksCommand(args);
  else if (command == "daemon") code = DaemonCommand(args);
  else if (command == "zip") code = ZipCommand(args);
  else if (command == "report") code = ReportCommand(args);
  else if (command == "items") code = ItemsCommand(args);
  else if (command == "mark") code = MarkCommand(args);
  else {
    std::cerr << "harvix-cli: unknown command \"" << TerminalSafe(command) << "\"\n";
    Usage(std::cerr);
  }
  // Clears the global front end before the terminal object goes out of scope.
  SetFrontend(nullptr);
  return code;
}
