/*
 * Runs `task show FILE`: it loads a task file and prints each member of the task and of its
 * profile as "Name: value", one per line. URLs go through MaskedURL, and the password is reduced
 * to whether it is set. Any arguments other than exactly "show" and one file print the usage text
 * and give exit 2. A path that is not a regular file gives exit 1 before any loading is tried.
 */
#include <filesystem>
#include <iostream>

#include "app/thxapp.h"
#include "cli/commands.h"
#include "tasks/commatext.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace {

constexpr const char* kHelp =
    "Usage: harvix-cli task show FILE.hxt\n\n"
    "Prints every member of the task file and of its profile, one per line.\n";

// A zero time means the value was never set and prints as an empty value rather than a formatted
// zero date.
std::string Date(TDateTime t) { return t != 0 ? FormatTaskDateTime(t) : ""; }

void Show(const THXTask& t) {
  // Every value comes from a file that anyone may have written: no control
  // character reaches the terminal, and no password either.
  auto line = [](const char* name, const std::string& value) {
    std::cout << name << ": " << TerminalSafe(value) << "\n";
  };
  line("Name", t.Name);
  line("File Name", t.FileName);
  line("Category", t.Category);
  line("URL", MaskedURL(t.Url));
  // The extra URLs are numbered from URL0, separately from the main URL line above.
  for (std::size_t i = 0; i < t.Urls.size(); ++i) line(("URL" + std::to_string(i)).c_str(), MaskedURL(t.Urls[i]));
  line("Start Page Title", t.StartPageTitle);
  line("Server", t.Server);
  line("Can Update", t.CanUpdate ? "1" : "0");
  line("User Name", t.UserName);
  line("Password", t.Password.empty() ? "" : "(set)");
  line("Comment", t.Comment);
  line("Destination", t.Destination);
  line("Intranet Mode", t.IntranetMode ? "1" : "0");
  // Both the numeric status and its readable name are printed, so the raw file value stays
  // visible.
  line("Status", std::to_string(t.Status) + " " + TaskStatusName(t.Status));
  line("Schedule", t.Schedule);
  line("Run Method", std::to_string(t.RunMethod));
  line("Total Bytes", std::to_string(t.TotalBytes));
  line("Total Pages", std::to_string(t.TotalPages));
  line("Total Resources", std::to_string(t.TotalResources));
  line("Pages Saved", std::to_string(t.PagesSaved));
  line("Resources Saved", std::to_string(t.ResourcesSaved));
  line("Page Errors", std::to_string(t.PageErrors));
  line("Resource Errors", std::to_string(t.ResourceErrors));
  // The elapsed time goes through the same date formatter, so it is printed in that format.
  line("Elapsed Time", Date(t.ElapsedTime));
  line("Last Run", Date(t.LastRun));
  line("Next Run", Date(t.NextRun));
  const THXProfile& p = t.Profile;
  line("Profile Name", p.Name);
  line("File Types", ToCommaText(p.FileTypes));
  line("Page Location", std::to_string(p.PageLocation) + " " + LocationText(p.PageLocation));
  line("Resource Location", std::to_string(p.ResourceLocation) + " " + LocationText(p.ResourceLocation));
  line("Depth", std::to_string(p.Depth));
  line("Aggressive Parser", std::to_string(p.AggressiveParser) + " " + AggressiveParserText(p.AggressiveParser));
  line("Convert Followed Links", std::to_string(p.ConvertFollowedLinks));
  line("Convert Unfollowed Links", std::to_string(p.ConvertUnfollowedLinks));
  line("Use Start Page Title", p.UseStartPageTitle ? "1" : "0");
  line("URL Filters Exclude", ToCommaText(p.UrlFiltersExclude));
  line("URL Filters Include", ToCommaText(p.UrlFiltersInclude));
  line("Page File Size Min", std::to_string(p.PageFileSizeMin));
  line("Page File Size Max", std::to_string(p.PageFileSizeMax));
  line("Resource File Size Min", std::to_string(p.ResourceFileSizeMin));
  line("Resource File Size Max", std::to_string(p.ResourceFileSizeMax));
  // For these four limits, any value of 0 or less is printed as 0 with a note saying there is no
  // limit.
  line("Max File Size", p.MaxFileSize > 0 ? std::to_string(p.MaxFileSize) : "0 (no limit)");
  line("Max Pages", p.MaxPages > 0 ? std::to_string(p.MaxPages) : "0 (none)");
  line("Max Size", p.MaxSizeKB > 0 ? std::to_string(p.MaxSizeKB) + " KB" : "0 (none)");
  line("Max Minutes", p.MaxMinutes > 0 ? std::to_string(p.MaxMinutes) : "0 (none)");
}

}  // namespace

int TaskCommand(const Args& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  // Checked after help, so "task --help" works even though it breaks the two-argument rule.
  if (args.size() != 2 || args[0] != "show") {
    std::cerr << kHelp;
    return 2;
  }
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path return false instead of throwing.
  if (!std::filesystem::is_regular_file(args[1], ec)) {
    std::cerr << "harvix-cli task show: no task file \"" << TerminalSafe(args[1]) << "\"\n";
    return 1;
  }
  // The regular-file check above is the only test before loading; the loaded task is dereferenced
  // directly.
  Show(*THXTask::LoadTask(args[1]));
  return 0;
}
