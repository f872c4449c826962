// harvix-cli items and mark end to end: a mirror with a missing page, the
// error listed, the page put back, "mark --errors" and "run --resume" fetch
// it; the other mark commands and the errors of both commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

using namespace std::chrono_literals;

namespace {

// Fixture for each test: a fresh temporary sandbox plus one loopback server. SetUp routes an index
// page that links a.html, missing.html and i.gif. Every test starts with a get that ends with exit
// code 1, because missing.html answers 404.
class ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs with
    // the setting unset.
    ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    ScriptedResponse index;
    index.Headers = {{"Content-Type", "text/html"}};
    index.Body = "<html><a href=\"a.html\">A</a> <a href=\"missing.html\">M</a> <img src=\"i.gif\"></html>";
    server.Route("/index.html", index);
    server.Route("/a.html", Page("<html>a</html>"));
    ScriptedResponse image;
    // The image carries a body only and no Content-Type header, unlike the HTML routes.
    image.Body = "GIF89a";
    server.Route("/i.gif", image);
    ScriptedResponse missing;
    missing.StatusLine = "HTTP/1.1 404 Not Found";
    server.Route("/missing.html", missing);
  }
  // Builds a text/html response; tests use it to swap a route's answer mid-test.
  static ScriptedResponse Page(const std::string& body) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", "text/html"}};
    r.Body = body;
    return r;
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  // The items listed, as "state mark path" per item, in list order.
  std::string Items(std::vector<std::string> filter = {}) {
    // An optional filter is appended after the task name, for example {"--state", "None"} or
    // {"--type", "Images"}.
    std::vector<std::string> args = {"items", "General/127_0"};
    args.insert(args.end(), filter.begin(), filter.end());
    const auto r = Cli(args);
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::istringstream lines(r.Out);
    std::string line, out;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream f(line);
      for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
      // Any line without six tab-separated fields fails here and is left out of the returned text.
      EXPECT_EQ(fields.size(), 6u) << line;
      // Keeps fields 0, 1 and 5 and strips the server's base URL from the last one. For example,
      // "Error\tdownload\tHTML\t0\t404 Not Found\t<base>/missing.html" becomes "Error download
      // /missing.html".
      if (fields.size() == 6) out += fields[0] + " " + fields[1] + " " + fields[5].substr(server.BaseUrl().size()) + "\n";
    }
    return out;
  }
  // The host folder joins the address and the port with the same two-byte separator the mirror
  // writes into folder names.
  std::string Site() const { return dir.Path() + "home/My Intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/"; }

  TempDir dir;
  LoopbackServer server;
  // Built from dir, so it must stay declared after dir; members are constructed in declaration
  // order.
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST_F(ItemsTest, AMissingPageMarkedAfterItsErrorIsFetchedByTheNextResume) {
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--pace", "0"}).Code, 1) << "finished with errors";
  EXPECT_EQ(Items(), "Parsed download /index.html\nParsed download /a.html\nError download /missing.html\n"
                     "Saved download /i.gif\n");
  // The raw line shows the six fields in order: state, mark, type, a numeric field, the result
  // text, and the full URL.
  const auto errors = Cli({"items", "General/127_0", "--state", "error"});
  EXPECT_NE(errors.Out.find("Error\tdownload\tHTML\t0\t404 Not Found\t" + server.BaseUrl() + "/missing.html\n"),
            std::string::npos)
      << errors.Out;
  EXPECT_EQ(Items({"--type", "Images"}), "Saved download /i.gif\n");

  // The route is replaced before marking, so the resume gets a 200 page where the get got a 404.
  server.Route("/missing.html", Page("<html>back</html>"));
  const auto marked = Cli({"mark", "General/127_0", "--errors"});
  ASSERT_EQ(marked.Code, 0) << marked.Err;
  EXPECT_EQ(marked.Out, "1 item marked for download\n");
  // Marking moves the Error item to state None with mark download; that pair is what the resume
  // picks up.
  EXPECT_EQ(Items({"--state", "None"}), "None download /missing.html\n");
  const auto run = Cli({"run", "General/127_0", "--resume"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(Items(), "Parsed download /index.html\nParsed download /a.html\nParsed download /missing.html\n"
                     "Saved download /i.gif\n");
  // The saved copy is the served body with "\r\n" appended.
  EXPECT_EQ(ReadTextFile(Site() + "missing.html"), "<html>back</html>\r\n");
  EXPECT_EQ(server.RequestCount("/a.html"), 1) << "nothing else was fetched again";
}

TEST_F(ItemsTest, MarkCommandsChangeTheirItemsOnly) {
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--pace", "0"}).Code, 1);
  // The upper-case URL still selects a.html.
  const std::string a = server.BaseUrl() + "/A.HTML";  // letter case does not matter
  // Cases run in order on shared task state, so each expected list builds on the one before.
  // --update marks only index.html, the one Parsed page left. --map marks the three HTML items but
  // not the image. --all then marks all four.
  const struct {
    std::vector<std::string> Args;
    const char* Out;
    const char* Items;
  } cases[] = {
      {{"--selected", a}, "1 item marked for download\n",
       "Parsed download /index.html\nNone download /a.html\nError download /missing.html\nSaved download /i.gif\n"},
      {{"--unmark"}, "1 item unmarked\n",
       "Parsed download /index.html\nNone - /a.html\nError download /missing.html\nSaved download /i.gif\n"},
      {{"--unmarked"}, "1 item marked for download\n",
       "Parsed download /index.html\nNone download /a.html\nError download /missing.html\nSaved download /i.gif\n"},
      {{"--update"}, "1 item marked for update\n",
       "None update /index.html\nNone download /a.html\nError download /missing.html\nSaved download /i.gif\n"},
      {{"--map"}, "3 items marked for mapping\n",
       "None map /index.html\nNone map /a.html\nNone map /missing.html\nSaved download /i.gif\n"},
      {{"--unmark", "--selected", server.BaseUrl() + "/i.gif"}, "1 item unmarked\n",
       "None map /index.html\nNone map /a.html\nNone map /missing.html\nNone - /i.gif\n"},
      {{"--all"}, "4 items marked for download\n",
       "None download /index.html\nNone download /a.html\nNone download /missing.html\nNone download /i.gif\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"mark", "General/127_0"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = Cli(args);
    // c.Args[0] names the case in failure output.
    EXPECT_EQ(r.Code, 0) << c.Args[0] << ": " << r.Err;
    EXPECT_EQ(r.Out, c.Out) << c.Args[0];
    EXPECT_EQ(Items(), c.Items) << c.Args[0];
  }
  // The counters follow: every item waits again.
  const auto shown = Cli({"task", "show", dir.Path() + "program/Tasks/General/127_0.hxt"}).Out;
  EXPECT_NE(shown.find("Pages Saved: 0\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Total Bytes: 0\n"), std::string::npos) << shown;
}

TEST_F(ItemsTest, BadUsageAndUnknownItemsAreRefused) {
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--pace", "0"}).Code, 1);
  // Each entry is refused with exit code 2 and a message on stderr. The set covers: no task, an
  // unknown task, an unknown state name, an option without its value, mark without an option, two
  // mark options together, and a bare URL.
  const std::vector<std::vector<std::string>> bad = {
      {"items"},
      {"items", "General/none"},
      {"items", "General/127_0", "--state", "Sleeping"},
      {"items", "General/127_0", "--type"},
      {"mark", "General/127_0"},
      {"mark", "General/none", "--all"},
      {"mark", "General/127_0", "--all", "--errors"},
      {"mark", "General/127_0", "--selected"},
      {"mark", "General/127_0", "--errors", "--selected", server.BaseUrl() + "/a.html"},
      {"mark", "General/127_0", "--bogus"},
      {"mark", "General/127_0", server.BaseUrl() + "/a.html"},
  };
  for (const auto& args : bad) {
    const auto r = Cli(args);
    EXPECT_EQ(r.Code, 2) << args.back();
    EXPECT_FALSE(r.Err.empty()) << args.back();
  }
  const std::string before = Items();
  // One known URL and one unknown URL: the whole command fails with code 1. The Items comparison
  // below shows that a.html was not marked either.
  const auto unknown = Cli({"mark", "General/127_0", "--selected", server.BaseUrl() + "/a.html",
                            server.BaseUrl() + "/nowhere.html"});
  EXPECT_EQ(unknown.Code, 1);
  EXPECT_NE(unknown.Err.find("nowhere.html"), std::string::npos) << unknown.Err;
  EXPECT_EQ(Items(), before) << "nothing marked when an item is unknown";
}

TEST_F(ItemsTest, AMissingListHasNoItemsAnUnreadableOneIsAnError) {
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--pace", "0"}).Code, 1);
  const std::string dwn = dir.Path() + "program/Tasks/General/127_0.dwn";
  // With the downloads list gone, items lists nothing and still exits 0.
  std::filesystem::remove(dwn);
  const auto none = Cli({"items", "General/127_0"});
  EXPECT_EQ(none.Code, 0) << none.Err;
  EXPECT_EQ(none.Out, "");
  // A directory in the list's place cannot be read as a file, which gives the "cannot be read"
  // error checked below.
  std::filesystem::create_directory(dwn);
  const auto unreadable = Cli({"items", "General/127_0"});
  EXPECT_EQ(unreadable.Code, 1);
  EXPECT_NE(unreadable.Err.find("cannot be read"), std::string::npos) << unreadable.Err;
  const auto mark = Cli({"mark", "General/127_0", "--all"});
  EXPECT_EQ(mark.Code, 1);
  EXPECT_NE(mark.Err.find("cannot be read"), std::string::npos) << mark.Err;
  EXPECT_TRUE(std::filesystem::is_directory(dwn)) << "nothing written over it";
}

TEST_F(ItemsTest, MarkWaitsForTheFrontEndThatRunsTasks) {
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--pace", "0"}).Code, 1);
  ScriptedResponse slow = Page("<html>slow</html>");
  // The delay keeps the resumed run busy long enough for the mark below to meet it.
  slow.DelayBeforeHeaders = 3s;
  server.Route("/missing.html", slow);
  ASSERT_EQ(Cli({"mark", "General/127_0", "--errors"}).Code, 0);
  CliProcess run({"run", "General/127_0", "--resume"}, env);
  // A second request for missing.html means the resumed run has started fetching (the first
  // request came from the get). The deadline bounds the wait at 20 seconds.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (server.RequestCount("/missing.html") < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  // A mark issued while another process runs tasks is refused with exit code 1.
  const auto refused = Cli({"mark", "General/127_0", "--all"});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_NE(refused.Err.find("another Harvix is running tasks"), std::string::npos) << refused.Err;
  EXPECT_EQ(run.Wait().Code, 0);
  // An empty None listing after the run is the evidence that the refused --all left no item
  // waiting.
  EXPECT_EQ(Items({"--state", "None"}), "") << "the refused mark changed nothing";
}

}  // namespace
