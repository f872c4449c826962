// harvix-cli report after a real mirror: every link of the summary and the
// index pages reaches a file, nothing of a hostile title is live markup, and
// the task list data file is written for the skin page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string Unescape(std::string text) {
  for (const auto& [from, to] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::string(from).size(), to);
  return text;
}

// A GIF of 3 by 2 pixels, with no colour table.
const std::string kGif("GIF89a\x03\x00\x02\x00\x00\x00\x00,\0\0\0\0\x03\x00\x02\x00\x00\x02\x02\x44\x01\x00;", 29);
const char* const kHostile = "<script>alert(1)</script>\"><b>";

class ReportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCli({"settings", "Engine Pace", "0"}, env).Code, 0);
    std::string index = "<html><head><title>Start " + std::string(kHostile) + "</title></head><body>";
    for (int i = 1; i <= 25; ++i) {
      const std::string n = std::to_string(i);
      index += "<a href=\"p" + n + ".html\">" + n + "</a><img src=\"img/i" + n + ".gif\">";
      Serve("/p" + n + ".html", "text/html",
            "<html><head><title>" + (i == 7 ? std::string(kHostile) : "Page " + n) + "</title></head></html>");
      Serve("/img/i" + n + ".gif", "image/gif", kGif);
    }
    // "%" in a local name must be encoded in the report's links.
    index += "<img src=\"img/100%off.png\"></body></html>";
    Serve("/index.html", "text/html", index);
    // A "%" that starts no escape goes on the wire as "%25".
    Serve("/img/100%25off.png", "image/png", "\x89PNG\r\n\x1a\nnot really");
    const auto got = RunCli({"get", site.BaseUrl() + "/index.html", "--pace", "0"}, env);
    ASSERT_EQ(got.Code, 0) << got.Err;
  }
  void Serve(const std::string& target, const std::string& type, const std::string& body) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", type}};
    r.Body = body;
    site.Route(target, r);
  }
  std::string Root() const {
    return dir.Path() + "home/My Intranet/127.0.0.1\xC2\xA6" + std::to_string(site.Port()) + "/";
  }

  TempDir dir;
  LoopbackServer site;
  std::vector<std::string> env = SandboxEnv(dir.Path(), {"PATH=" + dir.Path() + "bin:/usr/bin:/bin"});
};

TEST_F(ReportCliTest, EveryLinkOfTheReportsReachesAFile) {
  const auto r = RunCli({"report", "General/127_0"}, env);
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, Root() + "!127_0_summary.htm\n");

  // 26 pages and 26 images: two index files of each kind.
  const std::vector<std::string> reports = {"!127_0_summary.htm", "!127_0_pages_1.htm", "!127_0_pages_2.htm",
                                            "!127_0_images_1.htm", "!127_0_images_2.htm"};
  EXPECT_FALSE(fs::exists(Root() + "!127_0_pages_3.htm"));
  EXPECT_FALSE(fs::exists(Root() + "!127_0_images_3.htm"));
  static const std::regex link(R"re((?:href|src|background)="([^"]*)")re");
  int local = 0, images = 0;
  for (const auto& name : reports) {
    SCOPED_TRACE(name);
    const std::string page = ReadTextFile(Root() + name);
    ASSERT_FALSE(page.empty());
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
      const std::string raw = Unescape((*it)[1]);
      // The start page has no referrer.
      if (raw.empty() || raw.rfind("http://", 0) == 0 || raw == "about:blank") continue;
      const std::string target = PercentDecode(raw);
      if (target.rfind("!images/", 0) == 0) {
        ++images;
        EXPECT_TRUE(fs::is_regular_file(Root() + target)) << target;
        continue;
      }
      ++local;
      ASSERT_EQ(target[0], '/') << target;
      EXPECT_TRUE(fs::is_regular_file(target)) << target;
    }
    // The hostile title is text wherever it shows.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("</script>\"><b>"), std::string::npos);
  }
  EXPECT_GT(local, 26 * 3);
  EXPECT_GT(images, 5);
  const std::string images1 =
      ReadTextFile(Root() + "!127_0_images_1.htm") + ReadTextFile(Root() + "!127_0_images_2.htm");
  EXPECT_NE(images1.find("W: 3, H: 2"), std::string::npos);
  EXPECT_NE(images1.find("W: 0, H: 0"), std::string::npos) << "the PNG";
  EXPECT_NE(images1.find("100%25off.png\"><br><br>"), std::string::npos);
  EXPECT_NE(ReadTextFile(Root() + "!127_0_pages_1.htm").find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;"),
            std::string::npos);
}

TEST_F(ReportCliTest, OpenHandsTheSummaryToTheDefaultProgram) {
  // A stand-in for xdg-open that notes what it was asked to open.
  fs::create_directories(dir.Path() + "bin");
  const std::string opener = dir.Path() + "bin/xdg-open";
  WriteTextFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + dir.Path() + "opened\"\n");
  ::chmod(opener.c_str(), 0755);
  const auto r = RunCli({"report", "General/127_0", "--open"}, env);
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(ReadTextFile(dir.Path() + "opened"), Root() + "!127_0_summary.htm");

  EXPECT_EQ(RunCli({"report", "General/none"}, env).Code, 2);
  EXPECT_EQ(RunCli({"report"}, env).Code, 2);
  EXPECT_EQ(RunCli({"report", "General/127_0", "--bogus"}, env).Code, 2);
}

TEST_F(ReportCliTest, TaskListDataFileForTheSkinPage) {
  const auto r = RunCli({"report", "--tasks", "General"}, env);
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string page = dir.Path() + "program/Skins/Default/tasks.htm";
  EXPECT_EQ(r.Out, page + "\n");
  EXPECT_TRUE(fs::is_regular_file(page));
  const std::string data = ReadTextFile(dir.Path() + "program/temp/tasks.txt");
  ASSERT_EQ(data.rfind("TaskName,Title,Status,", 0), 0u) << data;
  const std::string line = data.substr(data.find("\r\n") + 2);
  // The values as they are, quotes and all; the start page exists.
  EXPECT_EQ(line.rfind("127_0,\"Start " + std::string(kHostile) + "\",\"Task Complete\",", 0), 0u) << line;
  EXPECT_NE(line.find(",\"" + Root() + "index.html\","), std::string::npos) << line;
  EXPECT_EQ(RunCli({"report", "--tasks", "Nowhere"}, env).Code, 2);
}

}  // namespace
