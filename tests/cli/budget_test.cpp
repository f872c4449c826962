// harvix-cli get on a site that never ends: a calendar whose every month
// links the next. Budgets end such a run complete and a Resume goes on.
#include <gtest/gtest.h>

#include <regex>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace {

// Each month is a little over 2 KB and links the month after it.
ScriptedResponse Month(const RecordedRequest& request) {
  const auto eq = request.Target.find("m=");
  const int month = eq == std::string::npos ? 1 : std::atoi(request.Target.c_str() + eq + 2);
  ScriptedResponse r;
  r.Headers = {{"Content-Type", "text/html"}};
  r.Body = "<html><a href=\"cal.html?m=" + std::to_string(month + 1) + "\">next</a>" + std::string(2048, ' ') +
           "</html>";
  return r;
}

// A fresh program folder and calendar site.
struct Sandbox {
  Sandbox() {
    EXPECT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    site.RoutePrefix("/cal.html", Month);
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  // Pages saved and pages known, from the task list.
  std::pair<int, int> Pages() {
    const auto listed = Cli({"tasks"});
    std::smatch m;
    if (!std::regex_search(listed.Out, m, std::regex("\t(\\d+)/(\\d+)\t"))) return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }

  TempDir dir;
  LoopbackServer site;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST(BudgetTest, EachBudgetEndsTheRunCompleteAndResumeGoesOn) {
  struct Case {
    const char* option;
    const char* value;
    int pages;  // what one run of the chain saves
    const char* said;
  } cases[] = {
      {"--max-pages", "5", 5, "the budget of 5 pages is reached"},
      // Four months are past 8 KB.
      {"--max-size", "8", 4, "the budget of 8 KB is reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    Sandbox box;
    auto& site = box.site;
    auto Cli = [&](const std::vector<std::string>& args) { return box.Cli(args); };
    const auto r = Cli({"get", site.BaseUrl() + "/cal.html?m=1", c.option, c.value});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Err.find(std::string("harvix-cli: Download Complete: ") + c.said + "; Resume goes on with the rest\n"),
              std::string::npos)
        << r.Err;
    auto [saved, known] = box.Pages();
    EXPECT_EQ(saved, c.pages);
    EXPECT_EQ(known, c.pages + 1);  // the next month waits in the queue
    EXPECT_EQ(site.RequestCount("/cal.html?m=" + std::to_string(c.pages + 1)), 0);

    // The budget stays with the task: a Resume fetches as much again, from
    // where the last run ended.
    const auto resumed = Cli({"run", "General/127_0", "--resume"});
    EXPECT_EQ(resumed.Code, 0) << resumed.Err;
    EXPECT_NE(resumed.Err.find(c.said), std::string::npos) << resumed.Err;
    std::tie(saved, known) = box.Pages();
    EXPECT_EQ(saved, 2 * c.pages);
    EXPECT_EQ(site.RequestCount("/cal.html?m=1"), 1);
    EXPECT_EQ(site.RequestCount("/cal.html?m=" + std::to_string(c.pages + 1)), 1);
  }
}

TEST(BudgetTest, BudgetOptionsAreCheckedAndKeptWithTheTask) {
  Sandbox box;
  auto& site = box.site;
  auto Cli = [&](const std::vector<std::string>& args) { return box.Cli(args); };
  for (const char* bad : {"--max-pages=-1", "--max-size=4k", "--max-time=soon"}) {
    const std::string text = bad;
    const auto eq = text.find('=');
    EXPECT_EQ(Cli({"get", site.BaseUrl() + "/cal.html", text.substr(0, eq), text.substr(eq + 1)}).Code, 2) << bad;
  }
  const auto r = Cli({"get", site.BaseUrl() + "/cal.html?m=1", "--max-pages", "1", "--max-size", "900", "--max-time",
                      "30"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const auto shown = Cli({"task", "show", box.dir.Path() + "program/Tasks/General/127_0.hxt"});
  EXPECT_NE(shown.Out.find("Max Pages: 1\nMax Size: 900 KB\nMax Minutes: 30\n"), std::string::npos) << shown.Out;
}

TEST(TrapTest, ManyQueryVariantsAreReportedOnceAndNothingIsRefused) {
  Sandbox box;
  std::string many = "<html>";
  for (int m = 1; m <= 1100; ++m) many += "<a href=\"cal.html?m=" + std::to_string(m) + "\">m</a>";
  ScriptedResponse index;
  index.Headers = {{"Content-Type", "text/html"}};
  index.Body = many + "</html>";
  box.site.Route("/index.html", index);
  // The links are queued, not refused: the budget ends the run after the
  // first page, and a Resume would go on with them.
  const auto r = box.Cli({"get", box.site.BaseUrl() + "/index.html", "--max-pages", "1"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const std::string warning =
      "harvix-cli: possible endless site: /cal.html has 1,000 query variants; set a budget or a filter\n";
  const auto first = r.Err.find(warning);
  EXPECT_NE(first, std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find(warning, first + 1), std::string::npos) << r.Err;
  EXPECT_EQ(box.Pages(), std::make_pair(1, 1101));
}

TEST(TrapTest, ALinkLoopIsRefusedAndCounted) {
  Sandbox box;
  // Every folder of the loop serves the same page with the same relative link.
  box.site.RoutePrefix("/loop/", [](const RecordedRequest&) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", "text/html"}};
    r.Body = "<html><a href=\"a/b/\">deeper</a></html>";
    return r;
  });
  const auto r = box.Cli({"get", box.site.BaseUrl() + "/loop/"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(box.site.RequestCount("/loop/a/b/a/b/"), 1);
  EXPECT_EQ(box.site.RequestCount("/loop/a/b/a/b/a/b/"), 0);
  EXPECT_NE(r.Err.find("harvix-cli: link loops refused: 1 (links whose path repeats the same folders)\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("possible endless site"), std::string::npos) << r.Err;
}

}  // namespace
