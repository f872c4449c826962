// harvix-cli zip: the zip manager's commands for a terminal. Every command
// reports through the same result classes as the window: exit 0 success,
// 1 warning, 2 error.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/frontend.h"
#include "archive/zipmanager.h"
#include "cli/commands.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// Printed on stdout for --help and on stderr, with exit 2, for every usage error.
constexpr const char* kZipHelp =
    "Usage: harvix-cli zip COMMAND ARCHIVE [ARGS]\n\n"
    "  list ARCHIVE                       entries with size, packed size, ratio, date and comment\n"
    "  test ARCHIVE                       read every entry and check its CRC\n"
    "  extract ARCHIVE [DIR] [--overwrite] [--no-paths]\n"
    "                                     extract into DIR (default: the current folder);\n"
    "                                     existing files are kept unless --overwrite\n"
    "  add ARCHIVE FILE... [--level N] [--no-paths] [--recurse] [--freshen|--update]\n"
    "                                     add files or folders (created when missing)\n"
    "  delete ARCHIVE ENTRY...            remove entries (names or masks such as dir/*.*)\n"
    "  rename ARCHIVE NEWNAME             rename the archive within its folder\n"
    "  fix ARCHIVE                        rebuild an archive whose end was lost; the damaged\n"
    "                                     file is kept as ARCHIVE.damaged (or .damaged(1), ...)\n\n"
    "Exit status: 0 success, 1 warning (some files skipped, empty archive), 2 error.\n";

// Only what the user needs on a terminal: skipped files and the result
// messages; the per-file status lines of the window are left out.
class ZipTerminal : public Frontend {
 public:
  // Text beginning with "Skipped " is a prefix test through rfind at position 0, and it is the
  // only status text printed; every other status line is dropped.
  void ShowStatus(const std::string& text, int) override {
    if (text.rfind("Skipped ", 0) == 0) std::cerr << TerminalSafe(text) << "\n";
  }
  void ShowWarning(const std::string& text) override {
    std::cerr << "harvix-cli zip: " << TerminalSafe(text, true) << "\n";
  }
  void ShowMessage(const std::string& text) override {
    std::cerr << "harvix-cli zip: " << TerminalSafe(text, true) << "\n";
  }
  void ShowError(const std::string& text) override {
    std::cerr << "harvix-cli zip: error: " << TerminalSafe(text, true) << "\n";
  }
};

// Every usage error ends with exit status 2, the same code as an operation error.
int Usage(const std::string& error) {
  std::cerr << "harvix-cli zip: " << TerminalSafe(error) << "\n" << kZipHelp;
  return 2;
}

// Local time is formatted to exactly 19 characters, the width of the Modified column in List.
std::string Date(std::time_t t) {
  char buf[32] = "";
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The listing callback prints one row per entry and adds it to the running totals, and the "*.*"
// mask selects every entry. The saving percentage is rounded to nearest: 1000 bytes packed to 250
// give 100 - 25 + 0.5, which is 75. An empty archive gives 0, which also avoids dividing by zero.
int List(TZipManager& zip) {
  std::uint64_t size = 0, packed = 0;
  long long count = 0;
  std::printf("%12s %12s %6s  %-19s  %s\n", "Size", "Packed", "Ratio", "Modified", "Name");
  zip.Zip.OnListing = [&](const ZipFileStats& s) {
    std::printf("%12llu %12llu %5d%%  %-19s  %s", static_cast<unsigned long long>(s.Size),
                static_cast<unsigned long long>(s.Packed), s.Ratio, Date(s.Modified).c_str(),
                TerminalSafe(s.Name).c_str());
    if (!s.Comment.empty()) std::printf("   (%s)", TerminalSafe(s.Comment).c_str());
    std::printf("\n");
    size += s.Size;
    packed += s.Packed;
    ++count;
  };
  zip.Zip.FilesToProcess = {"*.*"};
  const int code = zip.Zip.List();
  const int saving = size > 0 ? static_cast<int>(100.0 - static_cast<double>(packed) * 100.0 / size + 0.5) : 0;
  std::printf("Total: %lld files  %llu / %llu bytes (%d%%)\n", count, static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(packed), saving);
  // stdout is flushed before CheckZipResult, so the table appears before any result message on
  // stderr.
  std::fflush(stdout);
  return zip.CheckZipResult(code, "listing");
}

}  // namespace

int ZipCommand(const Args& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? std::cerr : std::cout) << kZipHelp;
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  std::vector<std::string> words;
  bool overwrite = false, noPaths = false, recurse = false;
  std::optional<int> level;
  ZipAddMode mode = ZipAddMode::AddReplace;
  // Options may come anywhere after the command. When both --freshen and --update are given, the
  // later one wins. Every non-option word is collected in order, and the first word is the
  // archive.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--overwrite") overwrite = true;
    else if (a == "--no-paths") noPaths = true;
    else if (a == "--recurse") recurse = true;
    else if (a == "--freshen") mode = ZipAddMode::Freshen;
    else if (a == "--update") mode = ZipAddMode::Update;
    else if (a == "--level") {
      // The level must be exactly one digit: "10", "-1" or a missing value are usage errors.
      if (i + 1 >= args.size() || args[i + 1].size() != 1 || args[i + 1][0] < '0' || args[i + 1][0] > '9')
        return Usage("--level takes 0 to 9");
      level = args[++i][0] - '0';
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return Usage("no archive given");
  // The archive path is made absolute and normalized before any work starts: "./a/../b.zip"
  // becomes the current folder plus "b.zip".
  const std::string archive = fs::absolute(words[0]).lexically_normal().string();
  const std::vector<std::string> rest(words.begin() + 1, words.end());

  ZipTerminal terminal;
  Frontend& previous = UI();
  // All zip messages go to the terminal frontend while the command runs. The Restore guard puts
  // the previous frontend back on every return path, including usage errors.
  SetFrontend(&terminal);
  struct Restore {
    Frontend* f;
    ~Restore() { SetFrontend(f); }
  } restore{&previous};

  TZipManager zip;
  TZipComponent& c = zip.Zip;
  c.ZipFileName = archive;
  // Ctrl+C or SIGTERM stops the operation at its next step, so an
  // extraction leaves no partial file and an add puts the archive back.
  static std::atomic<TZipComponent*> running{nullptr};
  running = &c;
  // Declared after restore, so it runs first on the way out. It resets both signals to their
  // default and clears the pointer, so a late signal never reaches a component that has been
  // destroyed.
  struct Unhook {
    ~Unhook() {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      running = nullptr;
    }
  } unhook;
  // The handlers are installed only after the Unhook guard exists, so every return path removes
  // them.
  for (const int signal : {SIGINT, SIGTERM})
    std::signal(signal, [](int) {
      if (TZipComponent* component = running.load()) component->Abort();
    });
  if (command == "list") {
    if (!rest.empty()) return Usage("list takes one archive");
    return List(zip);
  }
  if (command == "test") {
    if (!rest.empty()) return Usage("test takes one archive");
    const int result = zip.CheckZipResult(c.Test(), "testing");
    if (result == 0) std::cout << "No errors in " << TerminalSafe(archive) << "\n";
    return result;
  }
  if (command == "extract") {
    if (rest.size() > 1) return Usage("extract takes an archive and at most one folder");
    // A given folder is made absolute; with no folder, the current folder is used.
    c.ExtractDirectory = rest.empty() ? fs::current_path().string() : fs::absolute(rest[0]).string();
    c.UsePaths = !noPaths;
    // Without --overwrite, existing files on disk are never replaced.
    c.Overwrite = overwrite ? ZipOverwrite::xowAlways : ZipOverwrite::xowNever;
    c.FilesToProcess = {"*.*"};
    return zip.CheckZipResult(c.Extract(), "extracting");
  }
  if (command == "add") {
    if (rest.empty()) return Usage("add needs files to add");
    // Entries are added relative to the current folder; with --no-paths, the folder parts are
    // dropped.
    c.BaseFolder = fs::current_path().string();
    c.UsePaths = !noPaths;
    c.Recurse = recurse;
    // The component's own compression level is kept unless --level was given.
    if (level) c.Compression = *level;
    c.FilesToProcess = rest;
    return zip.CheckZipResult(c.Add(mode), "adding");
  }
  if (command == "delete") {
    if (rest.empty()) return Usage("delete needs entries to delete");
    c.FilesToProcess = rest;
    return zip.CheckZipResult(c.Delete(), "deleting");
  }
  if (command == "fix") {
    if (!rest.empty()) return Usage("fix takes one archive");
    // The raw code is kept next to the checked result, because the "Fixed" line is printed only on
    // full success. The kept copy is reported whenever it is set, even if rebuilding did not
    // succeed.
    const int code = c.Fix();
    const int result = zip.CheckZipResult(code, "fixing");
    if (code == zrSuccess) std::cout << "Fixed " << TerminalSafe(archive) << " (" << c.EntryCount() << " entries)\n";
    if (!c.KeptCopy.empty()) std::cout << "The damaged original is kept as " << TerminalSafe(c.KeptCopy) << "\n";
    return result;
  }
  if (command == "rename") {
    if (rest.size() != 1) return Usage("rename takes an archive and a new name");
    // A missing archive is reported through the same result path as the other commands, so it gets
    // the same message and exit status.
    if (!fs::is_regular_file(archive)) return zip.CheckZipResult(zrNotFound, "renaming");
    ZipTreeNode* node = zip.OpenArchive(archive);
    // RenameArchive reports its own failure, so only the exit status is returned here.
    if (!zip.RenameArchive(node, rest[0])) return 2;
    std::cout << TerminalSafe(node->Data->FileName) << "\n";
    return 0;
  }
  // Reached only after option parsing, so a bad option is reported before an unknown command.
  return Usage("unknown zip command \"" + command + "\"");
}
