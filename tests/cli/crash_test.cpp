// harvix-cli get killed with SIGKILL at several moments of a run, in zip
// mode and in folder mode, and resumed each time until a resume runs to its
// end: the archive or the folder then holds every file of the site, once,
// and the task counts as saved exactly what is there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kPages = 40;
constexpr int kPicsPerPage = 7;

// Every file of the site carries its own target, so whatever name a file
// was saved under, it tells which file of the site it is.
std::string Marker(const std::string& target) { return "#file:" + target + "#"; }

std::string PageTarget(int k) { return "/view.php?id=" + std::to_string(k); }
std::string PicTarget(int k, int j) { return "/img/p" + std::to_string(k) + "_" + std::to_string(j) + ".gif"; }

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    ASSERT_EQ(Cli({"settings", "Connections", "2"}).Code, 0);
    ASSERT_EQ(Cli({"settings", "Temp Folder", dir.Path() + "harvix-temp"}).Code, 0);
    // Links with a query, so that a page parsed a second time after its
    // links were made local would ask for names the server does not know.
    std::string index = "<html><head><title>Crash Home</title></head><body>" + Marker("/index.html");
    for (int k = 0; k < kPages; ++k) index += "<a href=\"view.php?id=" + std::to_string(k) + "\">p</a>\n";
    Serve("/index.html", index + "</body></html>");
    for (int k = 0; k < kPages; ++k) {
      std::string page = "<html><head><title>Page " + std::to_string(k) + "</title></head><body>" +
                         "<!-- " + Marker(PageTarget(k)) + " -->" + "<a href=\"index.html\">home</a>" +
                         "<a href=\"view.php?id=" + std::to_string((k + 1) % kPages) + "\">next</a>";
      for (int j = 0; j < kPicsPerPage; ++j) page += "<img src=\"" + PicTarget(k, j).substr(1) + "\">";
      Serve(PageTarget(k), page + "</body></html>");
      for (int j = 0; j < kPicsPerPage; ++j) Serve(PicTarget(k, j), "GIF89a" + Marker(PicTarget(k, j)));
    }
  }
  void Serve(const std::string& target, const std::string& body) {
    server.Route(target, [this, body](const RecordedRequest&) {
      ScriptedResponse r;
      r.Body = body;
      r.DelayBeforeHeaders = delay.load();
      return r;
    });
    site.insert(target);
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  std::string TaskFile() const { return dir.Path() + "program/Tasks/General/127_0.hxt"; }
  std::string Dwn() const { return dir.Path() + "program/Tasks/General/127_0.dwn"; }
  // The site's targets found among the files below a folder, with how often.
  std::map<std::string, int> TargetsBelow(const std::string& folder) {
    std::map<std::string, int> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      const std::string text = ReadTextFile(e.path().string());
      const auto at = text.find("#file:");
      if (at == std::string::npos) continue;
      const auto end = text.find('#', at + 6);
      ++found[text.substr(at + 6, end - at - 6)];
    }
    return found;
  }
  int Counter(const std::string& shown, const std::string& name) {
    const auto at = shown.find(name + ": ");
    return at == std::string::npos ? -1 : std::stoi(shown.substr(at + name.size() + 2));
  }
  // Kills the run at each moment in turn (a resume after each), then
  // resumes to the end; returns the last run's result.
  CliResult KillAndResume(const std::vector<std::string>& getArgs) {
    // First moment: right after the first periodic save of the downloads
    // list, as a run killed about ten seconds in. (At a pace above 0 files
    // wait for the archive longer than the list waits for its save.)
    {
      CliProcess run(getArgs, env);
      EXPECT_TRUE(WaitFor([&] { return ReadTextFile(Dwn()).find("200 OK") != std::string::npos; }, 30s))
          << run.ErrSoFar();
      run.Signal(SIGKILL);
      EXPECT_EQ(run.Wait().Code, -SIGKILL);
    }
    // Then resumes killed early (while the archive is repaired and the
    // leftovers are taken up) and a little later, in the middle of work.
    for (const auto moment : {150ms, 1200ms}) {
      CliProcess run({"run", "General/127_0", "--resume"}, env);
      std::this_thread::sleep_for(moment);
      run.Signal(SIGKILL);
      EXPECT_EQ(run.Wait().Code, -SIGKILL);
    }
    return Cli({"run", "General/127_0", "--resume"});
  }
  void ExpectEverySiteFileOnce(const std::string& folder, const CliResult& last) {
    const auto found = TargetsBelow(folder);
    std::set<std::string> missing;
    for (const auto& target : site)
      if (!found.count(target)) missing.insert(target);
    std::string missingText;
    for (const auto& m : missing) missingText += m + " ";
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing: " << missingText << "\n" << last.Err;
    for (const auto& [target, count] : found) {
      EXPECT_TRUE(site.count(target)) << target;
      EXPECT_EQ(count, 1) << target;
    }
    // Nothing counted as saved that is not there, and nothing asked for
    // that the site does not have (a page parsed twice would).
    const std::string shown = Cli({"task", "show", TaskFile()}).Out;
    EXPECT_EQ(Counter(shown, "Pages Saved"), kPages + 1) << shown;
    EXPECT_EQ(Counter(shown, "Resources Saved"), kPages * kPicsPerPage) << shown;
    for (const auto& request : server.Requests()) EXPECT_TRUE(site.count(request.Target)) << request.Target;
  }

  // A site on a port of its own has its own folder: "127.0.0.1¦PORT".
  std::string IntranetFolder() const {
    return dir.Path() + "home/My Intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/";
  }

  TempDir dir;
  // Slow enough that a run lasts past its first periodic save.
  std::atomic<std::chrono::milliseconds> delay{90ms};
  LoopbackServer server;
  std::set<std::string> site;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST_F(CrashTest, AZipRunKilledAtAnyMomentEndsWithEveryFileInTheArchive) {
  const auto last = KillAndResume({"get", server.BaseUrl() + "/index.html", "--zip", "--pace", "50"});
  ASSERT_EQ(last.Code, 0) << last.Err;
  EXPECT_NE(Cli({"task", "show", TaskFile()}).Out.find("Status: 6 Zipped!"), std::string::npos);
  // Renamed after the start page's title (with "(0)" when a kill fell
  // between the rename and the task's save, and the resume began a new
  // archive).
  const auto at = last.Err.find("Archive ");
  ASSERT_NE(at, std::string::npos) << last.Err;
  const std::string archive = last.Err.substr(at + 8, last.Err.find('\n', at) - at - 8);
  EXPECT_EQ(archive.rfind(dir.Path() + "program/Downloads/Crash Home", 0), 0u) << archive;
  ASSERT_TRUE(fs::exists(archive)) << last.Err;
  EXPECT_EQ(Cli({"zip", "test", archive}).Code, 0);
  const std::string out = dir.Path() + "unzipped/";
  ASSERT_EQ(Cli({"zip", "extract", archive, out}).Code, 0);
  ExpectEverySiteFileOnce(out, last);
}

// A killed run's list may say "saved" of a page whose file already holds
// the links its parse made local; parsed again, those would be asked for.
// Such a state is made here from a finished run, in each mode.
TEST_F(CrashTest, APageLeftSavedInTheListIsFetchedAgainNotParsedAgain) {
  delay = 0ms;
  for (const bool zipMode : {true, false}) {
    SCOPED_TRACE(zipMode ? "zip mode" : "folder mode");
    const std::string category = zipMode ? "Zipped" : "Folder";
    std::vector<std::string> get = {"get", server.BaseUrl() + "/index.html", "--pace", "0", "--category", category};
    if (zipMode) get.insert(get.end(), {"--zip", "--no-title-rename"});
    ASSERT_EQ(Cli(get).Code, 0);
    const std::string archive = dir.Path() + "program/Downloads/127_0.zip";
    // The page's file as the finished run left it, links converted.
    const std::string files = zipMode ? dir.Path() + "harvix-temp/" : IntranetFolder();
    if (zipMode) {
      ASSERT_EQ(Cli({"zip", "extract", archive, files}).Code, 0);
    }
    std::string entry;
    for (const auto& e : fs::recursive_directory_iterator(files))
      if (e.is_regular_file() && ReadTextFile(e.path().string()).find(Marker(PageTarget(1))) != std::string::npos)
        entry = e.path().string().substr(files.size());
    ASSERT_FALSE(entry.empty());
    if (zipMode) {
      ASSERT_EQ(Cli({"zip", "delete", archive, entry}).Code, 0);
    }
    const std::string dwn = dir.Path() + "program/Tasks/" + category + "/127_0.dwn";
    std::string list = ReadTextFile(dwn);
    const std::string url = server.BaseUrl() + PageTarget(1) + "\r\n";
    const auto at = list.find(url);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(list.compare(at + url.size(), 3, "10\t"), 0);
    list.replace(at + url.size(), 2, "5");
    WriteTextFile(dwn, list);
    const std::size_t before = server.Requests().size();

    const auto resumed = Cli({"run", category + "/127_0", "--resume"});
    EXPECT_EQ(resumed.Code, 0) << resumed.Err;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().Target, PageTarget(1));
    for (const auto& request : requests) EXPECT_TRUE(site.count(request.Target)) << request.Target;
    const std::string out = dir.Path() + "unzipped/";
    if (zipMode) {
      ASSERT_EQ(Cli({"zip", "extract", archive, out}).Code, 0);
    }
    const std::string result = zipMode ? out : files;
    EXPECT_EQ(TargetsBelow(result).size(), site.size());
    const std::string page = ReadTextFile(result + entry);
    EXPECT_NE(page.find(Marker(PageTarget(1))), std::string::npos);
    EXPECT_EQ(page.find("href=\"view.php?id="), std::string::npos) << "its links converted once more";
  }
}

TEST_F(CrashTest, TheTempFolderGoesAfterAZipRunUnlessAnotherProcessUsesIt) {
  delay = 0ms;
  const std::string temp = dir.Path() + "harvix-temp/";
  // Another process (a window, say) using the temp folder: it stays.
  fs::create_directories(temp);
  const int other = ::open((temp + ".harvix-users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--zip", "--pace", "0", "--no-title-rename"}).Code, 0);
  EXPECT_TRUE(fs::exists(temp + ".harvix-users"));
  // The run's own files left it as they went into the archive.
  EXPECT_FALSE(fs::exists(temp + "index.html"));
  ::close(other);

  // Temp files a killed writer left beside the archive go with the next
  // run; a file of the user's that only looks alike stays.
  const std::string downloads = dir.Path() + "program/Downloads/";
  WriteTextFile(downloads + "127_0.zip.tmp-AbC123", "partial");
  WriteTextFile(downloads + "127_0.zip.damaged.tmp-XyZ789", "partial");
  WriteTextFile(downloads + "127_0.zip.backup", "mine");
  ASSERT_EQ(Cli({"run", "General/127_0", "--resume"}).Code, 0);
  EXPECT_FALSE(fs::exists(temp)) << "no other user: the run's temp folder is removed";
  EXPECT_FALSE(fs::exists(downloads + "127_0.zip.tmp-AbC123"));
  EXPECT_FALSE(fs::exists(downloads + "127_0.zip.damaged.tmp-XyZ789"));
  EXPECT_EQ(ReadTextFile(downloads + "127_0.zip.backup"), "mine");
  const std::string out = dir.Path() + "unzipped/";
  ASSERT_EQ(Cli({"zip", "extract", downloads + "127_0.zip", out}).Code, 0);
  EXPECT_EQ(TargetsBelow(out).size(), site.size());

  // The daemon too, at the end of each zip-mode run it ran.
  CliProcess daemon({"daemon"}, env);
  ASSERT_TRUE(WaitFor([&] { return daemon.ErrSoFar().find("running scheduled tasks") != std::string::npos; }, 20s));
  ASSERT_EQ(Cli({"schedule", "General/127_0", "--now"}).Code, 0);
  ASSERT_TRUE(WaitFor([&] { return daemon.ErrSoFar().find("ended 127_0") != std::string::npos; }, 20s));
  EXPECT_FALSE(fs::exists(temp));
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.Wait().Code, 0);
}

TEST_F(CrashTest, AFolderRunKilledAtAnyMomentEndsWithEveryFileInTheFolder) {
  const auto last = KillAndResume({"get", server.BaseUrl() + "/index.html", "--pace", "0"});
  ASSERT_EQ(last.Code, 0) << last.Err;
  ExpectEverySiteFileOnce(IntranetFolder(), last);
}

}  // namespace
