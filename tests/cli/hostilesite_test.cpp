// harvix-cli get against a site that serves what its URLs do not say: images
// and archives from scripts, pages in UTF-16, compressed or holding a NUL,
// links with spaces, dead links. What lands on disk, byte for byte, and what
// the terminal says about the failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

#define QM "\xC2\xBF"  // the stand-in for "?" in a local file name

const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xDE"s;
const std::string kZip = "PK\x03\x04\x14\0\0\0\0\0\0\0!\0a.txt\0\r\nPK\x05\x06\0\0"s;
const std::string kWide = "\xFF\xFE<\0a\0 \0h\0r\0e\0f\0=\0w\0.\0h\0t\0m\0l\0>\0"s;
const std::string kNulPage = "<html>\0<a href=\"after-nul.html\">after</a></html>"s;
// gzip of "<a href=\"unpacked.html\">u</a>"
const unsigned char kPacked[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xb3, 0x49, 0x54,
                                 0xc8, 0x28, 0x4a, 0x4d, 0xb3, 0x55, 0x2a, 0xcd, 0x2b, 0x48, 0x4c, 0xce, 0x4e,
                                 0x4d, 0xd1, 0xcb, 0x28, 0xc9, 0xcd, 0x51, 0xb2, 0x2b, 0xb5, 0xd1, 0x4f, 0xb4,
                                 0x03, 0x00, 0xba, 0x0a, 0x57, 0x22, 0x1d, 0x00, 0x00, 0x00};

class HostileSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    std::string index = "<html><title>Hostile</title>"
                        "<a href=\"dl.php?id=1\">png</a><a href=\"archive.cgi?f=a.zip\">zip</a>"
                        "<a href=\"wide.html\">wide</a><a href=\"nul.html\">nul</a>"
                        "<a href=\"packed.html\">packed</a><a href=\"my page.html\">spaced</a>";
    for (int i = 1; i <= 12; ++i) index += "<a href=\"gone" + std::to_string(i) + ".html\">gone</a>";
    Serve("/index.html", "text/html", index + "</html>");
    Serve("/dl.php?id=1", "image/png", kPng);
    Serve("/archive.cgi?f=a.zip", "", kZip);
    Serve("/wide.html", "text/html", kWide);
    Serve("/nul.html", "text/html", kNulPage);
    Serve("/after-nul.html", "text/html", "after");
    ScriptedResponse packed;
    packed.Headers = {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}};
    packed.Body.assign(reinterpret_cast<const char*>(kPacked), sizeof kPacked);
    site.Route("/packed.html", packed);
    Serve("/unpacked.html", "text/html", "unpacked");
    Serve("/my%20page.html", "text/html", "spaced out");
  }
  void Serve(const std::string& target, const std::string& type, const std::string& body) {
    ScriptedResponse r;
    if (!type.empty()) r.Headers = {{"Content-Type", type}};
    r.Body = body;
    site.Route(target, r);
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  // A site on a port of its own has its own folder: "127.0.0.1¦PORT".
  std::string Mirror() const {
    return dir.Path() + "home/My Intranet/127.0.0.1\xC2\xA6" + std::to_string(site.Port()) + "/";
  }
  std::string Bytes(const std::string& file) const { return ReadTextFile(Mirror() + file); }

  TempDir dir;
  LoopbackServer site;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST_F(HostileSiteTest, EveryBodyIsKeptAsItCameAndOnlyPagesAreRewritten) {
  const auto r = Cli({"get", site.BaseUrl() + "/index.html", "--pace", "0"});
  EXPECT_EQ(r.Code, 1) << r.Err;  // the dead links
  struct Case { const char* file; std::string bytes; } cases[] = {
      {"dl.php" QM "id=1.html", kPng},
      {"archive.cgi" QM "f=a.zip.html", kZip},
      {"wide.html", kWide},
      {"nul.html", "<html>\0<a href=\"after-nul.html\">after</a></html>\r\n"s},
      {"after-nul.html", "after\r\n"},
      {"packed.html", "<a href=\"unpacked.html\">u</a>\r\n"},
      {"unpacked.html", "unpacked\r\n"},
      {"my page.html", "spaced out\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bytes(c.file), c.bytes) << c.file;
  // The spaced link was requested encoded, and the page links to its file.
  EXPECT_EQ(site.RequestCount("/my%20page.html"), 1);
  EXPECT_NE(Bytes("index.html").find("<a href=\"my%20page.html\">"), std::string::npos) << Bytes("index.html");
  // Nothing of the UTF-16 page's link was followed.
  EXPECT_EQ(site.RequestCount("/w.html"), 0);
}

TEST_F(HostileSiteTest, TheFailedURLsAreListedWithTheirReasons) {
  // A status line meant for the terminal, not for the record.
  ScriptedResponse hostile;
  hostile.StatusLine = "HTTP/1.1 404 Gone\x1B]0;owned\x07\x1B[2J\xC2\x9B" "31m";
  site.Route("/gone1.html", hostile);
  const auto r = Cli({"get", site.BaseUrl() + "/index.html", "--pace", "0"});
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_NE(r.Err.find("Failed: " + site.BaseUrl() + "/gone1.html (404 Gone"), std::string::npos) << r.Err;
  for (const char* control : {"\x1B", "\x07", "\xC2\x9B"}) EXPECT_EQ(r.Err.find(control), std::string::npos) << r.Err;
  // Ten of the twelve, in list order, then how many more.
  for (int i = 2; i <= 12; ++i) {
    const std::string line = "Failed: " + site.BaseUrl() + "/gone" + std::to_string(i) + ".html (404 Not Found)\n";
    EXPECT_EQ(r.Err.find(line) != std::string::npos, i <= 10) << line << r.Err;
  }
  EXPECT_NE(r.Err.find("... and 2 more failed (--verbose lists them all)\n"), std::string::npos) << r.Err;
  const auto all = Cli({"run", "General/127_0", "--restart", "--verbose"});
  EXPECT_EQ(all.Code, 1) << all.Err;
  for (int i = 2; i <= 12; ++i)
    EXPECT_NE(all.Err.find("Failed: " + site.BaseUrl() + "/gone" + std::to_string(i) + ".html (404 Not Found)\n"),
              std::string::npos)
        << all.Err;
  EXPECT_EQ(all.Err.find("more failed"), std::string::npos) << all.Err;
}

TEST_F(HostileSiteTest, AMaximumSizeRefusesLargerFilesAndStaysWithTheTask) {
  Serve("/big.html", "text/html", std::string(5000, 'b'));
  Serve("/small.html", "text/html", "<a href=\"big.html\">big</a>");
  const auto r = Cli({"get", site.BaseUrl() + "/small.html", "--pace", "0", "--max-file-size", "4k"});
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_NE(r.Err.find("Failed: " + site.BaseUrl() + "/big.html (Larger than the maximum file size of 4096 bytes)"),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(fs::exists(Mirror() + "big.html"));
  const auto shown = Cli({"task", "show", dir.Path() + "program/Tasks/General/127_0.hxt"});
  EXPECT_NE(shown.Out.find("Max File Size: 4096\n"), std::string::npos) << shown.Out;
  EXPECT_EQ(Cli({"get", site.BaseUrl() + "/small.html", "--max-file-size", "4q"}).Code, 2);
}

}  // namespace
