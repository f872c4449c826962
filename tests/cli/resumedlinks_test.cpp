// A run stopped with Ctrl+C after the start page was parsed, before an image
// it links failed; then `run --resume` completes the task with the image in
// error. The page saved by the first run must point at the image's online
// address, in folder and in zip mode, whatever became of the record of
// converted links the first run left beside its task file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {


// One site and one sandbox: each case starts afresh.
struct StoppedSite {
  StoppedSite() {
    EXPECT_EQ(RunCli({"settings", "Engine Pace", "0"}, env).Code, 0);
    EXPECT_EQ(RunCli({"settings", "Temp Folder", dir.Path() + "harvix-temp"}, env).Code, 0);
    // Written absolute, so that a converted link shows the page was parsed.
    ScriptedResponse page;
    page.Headers = {{"Content-Type", "text/html"}};
    page.Body = "<html><body><img src=\"" + server.BaseUrl() + "/t.gif\"><img src=\"" + server.BaseUrl() +
                "/ok.gif\"><a href=\"" + server.BaseUrl() + "/x.skip.html#s\">refused</a></body></html>";
    server.Route("/index.html", page);
    ScriptedResponse image;
    image.Headers = {{"Content-Type", "image/gif"}};
    image.Body = "GIF89a";
    server.Route("/ok.gif", image);
    // Fails, but only long after the first run is stopped.
    ScriptedResponse failing;
    failing.StatusLine = "HTTP/1.1 404 Not Found";
    failing.DelayBeforeHeaders = 1500ms;
    server.Route("/t.gif", failing);
  }
  std::string Site() const { return "127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/"; }
  std::string Record() const { return dir.Path() + "program/Tasks/General/127_0.cnv"; }
  // Where the running task's page lies while it runs: in zip mode the
  // start site's files lie directly below the temp folder, as in the archive.
  std::string RunningPage(bool zip) const {
    return zip ? dir.Path() + "harvix-temp/index.html" : dir.Path() + "home/My Intranet/" + Site() + "index.html";
  }
  // The page as the task's copy holds it once the task is complete.
  std::string FinalPage(bool zip) {
    if (!zip) return ReadTextFile(RunningPage(false));
    std::string archive;
    for (const auto& e : fs::directory_iterator(dir.Path() + "program/Downloads"))
      if (e.path().extension() == ".zip") archive = e.path().string();
    const std::string out = dir.Path() + "unzipped/";
    const auto r = RunCli({"zip", "extract", archive, out}, env);
    EXPECT_EQ(r.Code, 0) << r.Err;
    return ReadTextFile(out + "index.html");
  }
  // The first run, stopped once its start page is parsed.
  void RunAndStop(bool zip) {
    std::vector<std::string> args{"get", server.BaseUrl() + "/index.html", "--pace", "0", "--exclude", "[AL]*skip*"};
    if (zip) args.push_back("--zip");
    CliProcess run(args, env);
    const bool parsed = WaitFor([&] { return ReadTextFile(RunningPage(zip)).find("src=\"t.gif\"") != std::string::npos; });
    run.Signal(SIGINT);
    const auto stopped = run.Wait();
    ASSERT_TRUE(parsed) << stopped.Err;
    ASSERT_EQ(stopped.Code, 3) << stopped.Err;
  }

  TempDir dir;
  LoopbackServer server;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST(ResumedLinksTest, PagesOfTheStoppedRunPointAtWhatFailedAfterTheStop) {
  struct Case {
    const char* name;
    bool zip;
    // What becomes of the record between the runs.
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"folder", false, [](const std::string&) {}},
      {"zip", true, [](const std::string&) {}},
      // A task of a build that kept no record, or a record lost: the pages
      // of the task are read again.
      {"folder, no record", false, [](const std::string& r) { fs::remove(r); }},
      {"zip, no record", true, [](const std::string& r) { fs::remove(r); }},
      {"folder, damaged record", false,
       [](const std::string& r) { WriteTextFile(r, "HARVIX CONVERTED LINKS 1\n#!\xff\xfe garbage\nEND\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoppedSite site;
    site.RunAndStop(c.zip);
    if (HasFatalFailure()) return;
    EXPECT_EQ(site.server.RequestCount("/t.gif"), 1);
    ASSERT_TRUE(fs::exists(site.Record()));
    EXPECT_NE(ReadTextFile(site.Record()).find("\nEND\n"), std::string::npos) << "a stop closes the record";
    c.change(site.Record());

    const auto resumed = RunCli({"run", "General/127_0", "--resume"}, site.env);
    EXPECT_EQ(resumed.Code, 1) << resumed.Err;  // complete, with t.gif in error
    const std::string base = site.server.BaseUrl();
    const std::string page = site.FinalPage(c.zip);
    EXPECT_NE(page.find("<img src=\"" + base + "/t.gif\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<img src=\"ok.gif\">"), std::string::npos) << page;
    // Refused by the filter, and listed so: an item without a file.
    EXPECT_NE(page.find("<a href=\"" + base + "/x.skip.html#s\">"), std::string::npos) << page;
    EXPECT_EQ(ReadTextFile(site.Record()), "HARVIX CONVERTED LINKS 1\nEND\n");
  }
}

}  // namespace

namespace {

// The program killed in the middle of its run: no stop closed the record,
// and the run that completes the task reads the killed run's pages again.
TEST(ResumedLinksTest, TheRunAfterAKilledOneFindsItsPagesAgain) {
  StoppedSite site;
  ScriptedResponse stalled;
  stalled.Headers = {{"Content-Type", "image/gif"}};
  stalled.Body = "GIF89a-never-complete";
  stalled.StallMidBodyForever = true;
  site.server.Route("/t.gif", stalled);
  CliProcess run({"get", site.server.BaseUrl() + "/index.html", "--pace", "0", "--exclude", "[AL]*skip*"}, site.env);
  const std::string dwn = site.dir.Path() + "program/Tasks/General/127_0.dwn";
  const std::string hxt = site.dir.Path() + "program/Tasks/General/127_0.hxt";
  // Until a periodic save (every eleventh second) lists the page as parsed,
  // and the task file written after the list counts its bytes.
  const bool saved = WaitFor([&] {
    return ReadTextFile(dwn).find("/index.html\r\n10\t") != std::string::npos &&
           ReadTextFile(hxt).find("\nTotal Bytes=0\n") == std::string::npos;
  }, 40s);
  run.Signal(SIGKILL);
  EXPECT_EQ(run.Wait().Code, -SIGKILL);
  ASSERT_TRUE(saved) << ReadTextFile(dwn);
  EXPECT_EQ(ReadTextFile(site.Record()), "HARVIX CONVERTED LINKS 1\n") << "open: the run never ended";

  ScriptedResponse failing;
  failing.StatusLine = "HTTP/1.1 404 Not Found";
  site.server.Route("/t.gif", failing);
  const auto resumed = RunCli({"run", "General/127_0", "--resume"}, site.env);
  EXPECT_EQ(resumed.Code, 1) << resumed.Err;
  // Resumed, not started afresh: the page is the killed run's.
  EXPECT_EQ(site.server.RequestCount("/index.html"), 1);
  const std::string page = site.FinalPage(false);
  EXPECT_NE(page.find("<img src=\"" + site.server.BaseUrl() + "/t.gif\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<img src=\"ok.gif\">"), std::string::npos) << page;
}

}  // namespace
