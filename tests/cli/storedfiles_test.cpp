// What harvix-cli keeps on disk and shows of it: private modes, failed
// writes, damaged files, passwords and control characters never echoed,
// and the downloads list a stopped run leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Files beside the given one whose names say they are temp files.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path().string());
  return found;
}

class StoredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedResponse page;
    page.Body = "<html>home</html>";
    server.Route("/index.html", page);
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  std::string Config() const { return dir.Path() + "config/"; }
  std::string General() const { return dir.Path() + "program/Tasks/General/"; }
  TempDir dir;
  LoopbackServer server;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST_F(StoredFilesTest, FilesThatMayHoldAPasswordArePrivate) {
  // Folders and files of an earlier version, open to everyone: tightened
  // when next written.
  fs::create_directories(Config());
  fs::create_directories(General());
  ::chmod(Config().c_str(), 0755);
  ::chmod(General().c_str(), 0755);
  WriteTextFile(Config() + "registry.reg", "Windows Registry Editor Version 5.00\n");
  ::chmod((Config() + "registry.reg").c_str(), 0644);
  ASSERT_EQ(Cli({"settings", "Proxy Authorization", "me:secret"}).Code, 0);
  ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
  const auto r = Cli({"get", server.BaseUrl() + "/index.html", "--user", "u", "--password", "p", "--save-profile",
                      "Mine"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  struct Case { std::string path; mode_t mode; } cases[] = {
      {Config() + "registry.reg", 0600},
      {Config(), 0700},
      {General() + "127_0.hxt", 0600},
      {General() + "127_0.dwn", 0600},
      {General(), 0700},
      {dir.Path() + "program/Profiles/Mine.hxp", 0600},
      {dir.Path() + "program/Profiles/", 0700},
  };
  for (const auto& c : cases) EXPECT_EQ(ModeOf(c.path), c.mode) << c.path;
  // Nor does the terminal show the proxy's password.
  const auto shown = Cli({"settings"});
  EXPECT_NE(shown.Out.find("Proxy Authorization=me:(set)\n"), std::string::npos) << shown.Out;
  EXPECT_EQ(shown.Out.find("secret"), std::string::npos);
}

TEST_F(StoredFilesTest, TaskShowNeverPrintsAPasswordOrAControlCharacter) {
  const std::string file = dir.File("t.hxt");
  WriteTextFile(file,
                "[Task]\nTask Name=evil\x1b]0;owned\x07name\x1b[2J\nURL=http://bob:hunter2@example.org/\n"
                "Password=s3cret\nComment=bell\x07 csi\xc2\x9b" "31m c1\x9b" "1m tab\tend\n"
                "[URLs]\nURL0=https://ann:pw@a.example/x\n[Profile]\nProfile Name=p\n");
  const auto r = Cli({"task", "show", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  for (const char* line : {"Name: evilname\n", "URL: http://bob:(set)@example.org/\n",
                           "URL0: https://ann:(set)@a.example/x\n", "Password: (set)\n",
                           "Comment: bell csi c1 tab\tend\n"})
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "\n" << r.Out;
  for (const char* secret : {"hunter2", "s3cret", ":pw@", "\x1b", "\x07", "\x9b"})
    EXPECT_EQ(r.Out.find(secret), std::string::npos) << secret;
}

TEST_F(StoredFilesTest, CredentialsInTheStartUrlBecomeTheTasks) {
  ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
  server.RequireBasicAuth("/", "bob", "p@ss:w");
  const std::string url = "http://bob:p%40ss%3Aw@127.0.0.1:" + std::to_string(server.Port()) + "/index.html";
  const auto r = Cli({"get", url});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err.find("p%40ss"), std::string::npos) << r.Err;
  // Named after the host, not after the user.
  const auto shown = Cli({"task", "show", General() + "127_0.hxt"});
  ASSERT_EQ(shown.Code, 0) << shown.Err;
  for (const std::string& line : {"URL: " + server.BaseUrl() + "/index.html\n", std::string("User Name: bob\n"),
                                 std::string("Password: (set)\n")})
    EXPECT_NE(shown.Out.find(line), std::string::npos) << line << shown.Out;
  EXPECT_EQ(ReadTextFile(dir.Path() + "home/My Intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/index.html"), "<html>home</html>\r\n");
  // The list holds no credentials either.
  EXPECT_EQ(ReadTextFile(General() + "127_0.dwn").find("bob"), std::string::npos);
  // One task has one pair.
  const auto two = Cli({"fetch", "http://a:b@127.0.0.1:1/x", "http://a:c@127.0.0.1:1/y"});
  EXPECT_EQ(two.Code, 2);
  EXPECT_NE(two.Err.find("different user names or passwords"), std::string::npos) << two.Err;
  EXPECT_EQ(two.Err.find("a:c@"), std::string::npos) << two.Err;
}

TEST_F(StoredFilesTest, AFailedSettingsWriteFailsAndKeepsTheFile) {
  ASSERT_EQ(Cli({"settings", "Connections", "4"}).Code, 0);
  const std::string before = ReadTextFile(Config() + "registry.reg");
  const auto r = RunCliWithFileLimit({"settings", "Connections", "9"}, env, 0);
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("Connections was not saved: cannot write " + Config() + "registry.reg: File too large"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Out.find("Connections=9"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadTextFile(Config() + "registry.reg"), before);
  EXPECT_TRUE(Leftovers(Config()).empty());
  EXPECT_EQ(Cli({"settings", "Connections"}).Out, "4\n");
}

TEST_F(StoredFilesTest, AFailedTaskOrListWriteEndsTheRunWithItsReason) {
  ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html"}).Code, 0);
  const std::string task = ReadTextFile(General() + "127_0.hxt"), list = ReadTextFile(General() + "127_0.dwn");
  const auto r = RunCliWithFileLimit({"run", "General/127_0", "--restart"}, env, 0);
  EXPECT_NE(r.Code, 0);
  EXPECT_NE(r.Err.find("cannot write " + General() + "127_0.hxt: File too large"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("cannot write " + General() + "127_0.dwn: File too large"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadTextFile(General() + "127_0.hxt"), task);
  EXPECT_EQ(ReadTextFile(General() + "127_0.dwn"), list);
  EXPECT_TRUE(Leftovers(General()).empty());
}

TEST_F(StoredFilesTest, ArchiveEntryNamesReachTheTerminalWithoutControls) {
  const std::string src = dir.Path() + "src/";
  fs::create_directories(src);
  WriteTextFile(src + "evil\x1b]0;owned\x07name\x1b[2J.txt", "x");
  const std::string archive = dir.Path() + "a.zip";
  const std::string add = "cd '" + src + "' && HARVIX_CONFIG_DIR='" + Config() + "' HOME='" + dir.Path() +
                          "' '" HARVIX_CLI "' zip add '" + archive + "' evil* >/dev/null 2>&1";
  ASSERT_EQ(std::system(add.c_str()), 0);
  const auto r = Cli({"zip", "list", archive});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Out.find("evil"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.Out.find('\x07'), std::string::npos);
}

// A damaged file is named with its line, kept aside before anything can
// rewrite it, and what it holds is never written back shorter.
TEST_F(StoredFilesTest, DamagedFilesAreReportedAndKeptAside) {
  ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html", "--save-profile", "P"}).Code, 0);
  const std::string hxt = General() + "127_0.hxt", dwn = General() + "127_0.dwn";
  const std::string hxp = dir.Path() + "program/Profiles/P.hxp";
  const std::string goodTask = ReadTextFile(hxt), goodList = ReadTextFile(dwn), goodProfile = ReadTextFile(hxp);
  const std::string url = server.BaseUrl() + "/index.html";
  struct Case {
    const char* what;
    std::string file, content;
    std::vector<std::string> command;
    std::string message;
  } cases[] = {
      {"garbage task", hxt, goodTask + "}}}garbage{{{\n", {"task", "show", hxt}, "is damaged (line "},
      {"binary task", hxt, std::string("[Task]\nTask Name=x") + '\0' + "\x01\x02\n[Profile]\n", {"task", "show", hxt},
       ": binary data"},
      {"truncated task", hxt, goodTask.substr(0, goodTask.find("[Profile]") + 5), {"task", "show", hxt},
       ": not a section, a key or a comment"},
      {"task cut at a line", hxt, goodTask.substr(0, goodTask.find("[Profile]")), {"task", "show", hxt},
       "no [Profile] section"},
      {"garbage profile", hxp, "[Profile]\nDepth=2\n\x7f\x45LF\x02\x01\n", {"get", url, "--profile", "P"},
       "The profile file " + hxp + " is damaged (line 3: not a section"},
      {"garbage list", dwn, goodList + "not a url\r\n5\tgarbage\r\n", {"run", "General/127_0", "--resume"},
       "The downloads file " + dwn + " is damaged (line "},
      {"truncated list", dwn, goodList + url + "x\r\n5\t2", {"run", "General/127_0", "--resume"},
       ": cut short (no line end)"},
  };
  for (const auto& c : cases) {
    // Undo the last case's file, and drop the copies it kept.
    WriteTextFile(hxt, goodTask);
    WriteTextFile(dwn, goodList);
    WriteTextFile(hxp, goodProfile);
    for (const char* bad : {".bad", ".bad1"})
      for (const std::string& f : {hxt, dwn, hxp}) fs::remove(f + bad);
    WriteTextFile(c.file, c.content);
    const auto r = Cli(c.command);
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.what << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.file + ".bad"), std::string::npos) << c.what << ": " << r.Err;
    EXPECT_EQ(ReadTextFile(c.file + ".bad"), c.content) << c.what;
    EXPECT_EQ(ModeOf(c.file + ".bad"), 0600u) << c.what;
    // Whatever was rewritten still holds every line it held.
    const std::string now = ReadTextFile(c.file);
    for (std::size_t at = 0, end; at < c.content.size(); at = end + 1) {
      end = std::min(c.content.find('\n', at), c.content.size());
      std::string line = c.content.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find("Status=") == 0 || line.find("Run Method=") == 0 || line.find("Last Run=") == 0 ||
          line.find("Next Run=") == 0 || line.find("Schedule=") == 0 || line.find("Elapsed Time=") == 0)
        continue;  // the run's own record
      EXPECT_NE(now.find(line), std::string::npos) << c.what << ": lost \"" << line << "\"";
    }
  }
}

TEST_F(StoredFilesTest, AnEmptyOrUnreadableListIsNoUpdate) {
  ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
  ASSERT_EQ(Cli({"get", server.BaseUrl() + "/index.html"}).Code, 0);
  const std::string dwn = General() + "127_0.dwn";
  WriteTextFile(dwn, "");
  for (const char* method : {"--update", "--resume", "--recover"}) {
    const auto r = Cli({"run", "General/127_0", method});
    EXPECT_EQ(r.Code, 2) << method;
    EXPECT_NE(r.Err.find("The downloads file " + dwn + " is empty"), std::string::npos) << method << r.Err;
  }
  fs::remove(dwn);
  fs::create_directory(dwn);  // exists, and no read gets through
  const auto r = Cli({"run", "General/127_0", "--update"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("The downloads file " + dwn + " cannot be read (Is a directory)"), std::string::npos) << r.Err;
  EXPECT_TRUE(fs::is_directory(dwn));
  EXPECT_EQ(server.RequestCount("/index.html"), 1);
}

// At the default pace, transfers held by the server: the periodic save
// writes the items as Downloading; a stop must write them back as waiting.
TEST_F(StoredFilesTest, AStoppedRunLeavesNoItemInProgressOnDisk) {
  ScriptedResponse held;
  held.Body = "GIF89a...";
  held.StallMidBodyForever = true;
  ScriptedResponse page;
  page.Body = "<html><img src=\"a.gif\"><img src=\"b.gif\"></html>";
  server.Route("/held.html", page);
  server.Route("/a.gif", held);
  server.Route("/b.gif", held);
  CliProcess get({"get", server.BaseUrl() + "/held.html"}, env);
  const std::string dwn = General() + "127_0.dwn";
  auto inProgress = [&] {
    const std::string list = ReadTextFile(dwn);
    return list.find("\r\n1\t") != std::string::npos || list.find("\r\n2\t") != std::string::npos;
  };
  // Both media armed and the periodic save (every eleventh second) done.
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/b.gif") > 0 && inProgress(); }, 40s)) << get.ErrSoFar();
  get.Signal(SIGINT);
  const auto r = get.Wait();
  EXPECT_EQ(r.Code, 3) << r.Err;
  EXPECT_FALSE(inProgress()) << ReadTextFile(dwn);
  EXPECT_NE(ReadTextFile(dwn).find("/b.gif\r\n0\t"), std::string::npos) << ReadTextFile(dwn);
}

}  // namespace
