// harvix-cli get over the fixture of later link forms and style sheets
// (tests/fixtures/modern), served by three loopback servers: the site, the
// same host name on another port, and another host. A link checker then
// opens every saved page and style sheet as a browser opens them from disk
// and resolves every reference: attributes, srcset candidates, style
// blocks and attributes, url() and @import of the sheets.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "modern";
const std::string kBar = "\xC2\xA6";  // ":" in a local name
const std::string kQm = "\xC2\xBF";   // "?" in a local name

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ContentType(const std::string& target) {
  const std::string ext = fs::path(target.substr(0, target.find('?'))).extension().string();
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},      {".css", "text/css"},       {".png", "image/png"},  {".gif", "image/gif"},
      {".jpg", "image/jpeg"},      {".webp", "image/webp"},    {".svg", "image/svg+xml"},
      {".js", "text/javascript"},  {".mjs", "text/javascript"}, {".vtt", "text/vtt"}, {".mp4", "video/mp4"},
      {".webm", "video/webm"},     {".mp3", "audio/mpeg"},     {".woff2", "font/woff2"}, {".rst", "text/plain"}};
  if (target.back() == '/') return "text/html";
  const auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

// A reference as a browser reads it: its text and where it was found.
struct Ref {
  std::string Where, Link;
};

// What a style sheet's text names, read the way a browser reads it:
// comments dropped, url() quoted or not (escapes read), @import of a string.
void CssRefs(const std::string& css, const std::string& where, std::vector<Ref>& refs) {
  static const std::regex comment(R"re(/\*[\s\S]*?\*/)re");
  static const std::regex url(R"re(url\(\s*(?:"([^"]*)"|'([^']*)'|((?:[^)\s\\]|\\.)*))\s*\))re",
                              std::regex::icase);
  static const std::regex import(R"re(@import\s+(?:"([^"]*)"|'([^']*)'))re", std::regex::icase);
  static const std::regex escape(R"re(\\(.))re");
  const std::string text = std::regex_replace(css, comment, " ");
  for (std::sregex_iterator m(text.begin(), text.end(), url), end; m != end; ++m) {
    const std::string link = (*m)[1].matched ? (*m)[1].str() : (*m)[2].matched ? (*m)[2].str() : (*m)[3].str();
    refs.push_back({where + ": " + m->str(), std::regex_replace(link, escape, "$1")});
  }
  for (std::sregex_iterator m(text.begin(), text.end(), import), end; m != end; ++m)
    refs.push_back({where + ": " + m->str(), (*m)[1].matched ? (*m)[1].str() : (*m)[2].str()});
}

// Every reference of a saved page: the link attributes of any tag, each
// srcset candidate, the style elements and style attributes.
std::vector<Ref> PageRefs(const std::string& page, const std::string& file) {
  static const std::regex tagRe(R"re(<([A-Za-z]+)((?:[^>"']|"[^"]*"|'[^']*')*)>)re");
  static const std::regex attrRe(R"re(([A-Za-z:-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re");
  static const std::regex styleRe(R"re(<style[^>]*>([\s\S]*?)</style>)re", std::regex::icase);
  std::vector<Ref> refs;
  for (std::sregex_iterator t(page.begin(), page.end(), tagRe), end; t != end; ++t) {
    const std::string tag = Lower((*t)[1]), rest = (*t)[2];
    const std::string where = file + ": <" + tag + ">";
    for (std::sregex_iterator a(rest.begin(), rest.end(), attrRe); a != end; ++a) {
      const std::string name = Lower((*a)[1]);
      const std::string value = (*a)[2].matched ? (*a)[2].str() : (*a)[3].matched ? (*a)[3].str() : (*a)[4].str();
      if (name == "href" || name == "src" || name == "background" || name == "poster" || name == "data" ||
          name == "xlink:href" || name == "lowsrc") {
        refs.push_back({where + " " + name, value});
      } else if (name == "srcset") {
        static const std::regex candidate(R"re(\s*([^\s,][^\s]*[^\s,]|[^\s,])[^,]*,?)re");
        for (std::sregex_iterator c(value.begin(), value.end(), candidate); c != end; ++c)
          refs.push_back({where + " srcset", (*c)[1]});
      } else if (name == "style") {
        CssRefs(value, where + " style", refs);
      }
    }
  }
  for (std::sregex_iterator s(page.begin(), page.end(), styleRe), end; s != end; ++s)
    CssRefs((*s)[1], file + ": <style>", refs);
  return refs;
}

// An 8-bit RGB or RGBA PNG without interlacing (what Chromium writes) as
// RGB bytes; empty when it is not one.
struct Image {
  std::size_t Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;
};

std::uint32_t BigEndian(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<unsigned char>(s[at + 3]);
}

Image ReadPng(const std::string& file) {
  const std::string png = ReadTextFile(file);
  Image image;
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return image;
  std::string data;
  std::size_t channels = 0;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return {};
    if (type == "IHDR") {
      image.Width = BigEndian(png, at + 8);
      image.Height = BigEndian(png, at + 12);
      const int depth = png[at + 16], color = png[at + 17], interlace = png[at + 20];
      if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return {};
      channels = color == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      data.append(png, at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0 || image.Width == 0) return {};
  const std::size_t stride = image.Width * channels;
  std::vector<unsigned char> raw(image.Height * (stride + 1));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK ||
      size != raw.size())
    return {};
  std::vector<unsigned char> pixels(image.Height * stride);
  for (std::size_t y = 0; y < image.Height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* in = &raw[y * (stride + 1) + 1];
    unsigned char* out = &pixels[y * stride];
    const unsigned char* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= channels ? out[x - channels] : 0, b = up ? up[x] : 0,
                c = up && x >= channels ? up[x - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      out[x] = static_cast<unsigned char>(in[x] + predicted);
    }
  }
  image.Rgb.reserve(image.Width * image.Height * 3);
  for (std::size_t i = 0; i < pixels.size(); i += channels) image.Rgb.insert(image.Rgb.end(), &pixels[i], &pixels[i] + 3);
  return image;
}

class ModernMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    ServeFolder(site, kFixture / "main");
    ServeFolder(port2, kFixture / "port2");
    ServeFolder(other, kFixture / "other");
    // Only as the page names them: with a query, and a folder.
    Serve(site, "/css/site.css?v=3", kFixture / "main/css/site.css");
    Serve(site, "/img/thumb.png?w=20", kFixture / "main/img/thumb.png");
    Serve(site, "/release-notes/", kFixture / "queries/release-notes.html");
  }
  void ServeFolder(LoopbackServer& server, const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string target = "/" + fs::relative(entry.path(), folder).generic_string();
      if (entry.is_regular_file() && target != "/css/site.css" && target != "/img/thumb.png")
        Serve(server, target, entry.path());
    }
  }
  void Serve(LoopbackServer& server, const std::string& target, const fs::path& file) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", ContentType(target)}};
    r.Body = ReadTextFile(file.string());
    if (r.Headers[0].second.rfind("text/", 0) == 0)
      r.Body = ReplaceAll(ReplaceAll(ReplaceAll(r.Body, "{{HOST}}", site.BaseUrl()), "{{HOST2}}", Host2()),
                          "{{PORT2}}", port2.BaseUrl());
    server.Route(target, r);
  }
  std::string Host2() const { return "http://localhost:" + std::to_string(other.Port()); }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  std::string Mirror() const { return dir.Path() + "out/127.0.0.1" + kBar + std::to_string(site.Port()) + "/"; }

  // Every problem a reader of the mirror meets: a relative reference that
  // reaches no file, one that leaves the mirror, a link of the sites left
  // at its web address although its item was saved.
  std::vector<std::string> Problems() const {
    std::vector<std::string> problems;
    const std::vector<std::string> online = {site.BaseUrl(), port2.BaseUrl(), Host2()};
    for (const auto& entry : fs::recursive_directory_iterator(Mirror())) {
      if (!entry.is_regular_file()) continue;
      const std::string file = fs::relative(entry.path(), Mirror()).generic_string();
      const std::string ext = entry.path().extension().string();
      std::vector<Ref> refs;
      if (ext == ".html") refs = PageRefs(ReadTextFile(entry.path().string()), file);
      else if (ext == ".css") CssRefs(ReadTextFile(entry.path().string()), file, refs);
      else continue;
      const fs::path folder = entry.path().parent_path();
      for (const auto& [where, link] : refs) {
        if (link.empty() || link[0] == '#' || Lower(link).rfind("data:", 0) == 0) continue;
        if (link.find("://") != std::string::npos) {
          // Only what the run refused (the source file of another site) or
          // could not fetch (answered 404) may stay online.
          if (link != Host2() + "/src/page.rst" && link != site.BaseUrl() + "/img/missing.png" &&
              link != site.BaseUrl() + "/img/gone.png")
            problems.push_back(where + ": left online: " + link);
          continue;
        }
        if (link[0] == '/') {
          problems.push_back(where + ": starts at the root of the disk: " + link);
          continue;
        }
        const std::string path = PercentDecode(link.substr(0, link.find_first_of("?#")));
        const fs::path landing = (folder / path).lexically_normal();
        const std::string inside = fs::relative(landing, Mirror()).generic_string();
        if (inside.rfind("..", 0) == 0) problems.push_back(where + ": climbs out of the mirror: " + link);
        else if (!fs::is_regular_file(landing)) problems.push_back(where + ": reaches no file: " + link);
      }
    }
    return problems;
  }

  TempDir dir;
  LoopbackServer site, port2, other;
  std::vector<std::string> env = SandboxEnv(dir.Path());
};

TEST_F(ModernMirrorTest, EveryReferenceOfTheMirrorReachesItsFileOffline) {
  const auto r = Cli({"get", site.BaseUrl() + "/index.html", "--out", dir.Path() + "out", "--pace", "0"});
  ASSERT_EQ(r.Code, 1) << r.Err;  // the two 404s
  const auto problems = Problems();
  std::string all;
  for (const auto& p : problems) all += "  " + p + "\n";
  EXPECT_TRUE(problems.empty()) << all;

  // Each form was followed: its file is there.
  for (const char* file : {"img/low.gif", "img/main.gif", "img/s2.png", "img/p-800.jpg", "img/p.webp",
                           "img/poster.png", "media/clip.webm", "media/subs.vtt", "media/sound.mp3",
                           "inner.html", "img/inner.png", "img/diagram.svg", "img/sprite2.svg", "img/svgimg2.png",
                           "img/button.png", "img/td.gif", "img/th.gif", "img/table.gif", "favicon.ico",
                           "site.webmanifest", "js/mod.mjs", "img/attr.png", "img/hero.png",
                           "css/inline-import.css", "img/inline-import.png", "img/body-bg.png", "img/quoted(1).png",
                           "img/esc(2).png", "fonts/body.eot", "fonts/body.woff2", "fonts/body.woff",
                           "css/base.css", "css/print.css", "css/deep/nested.css", "img/nested.png", "img/base.png",
                           "img/print.png", "img/from-js.png", "release-notes/release-notes.html", "guide.html"})
    EXPECT_TRUE(fs::is_regular_file(Mirror() + file)) << file;
  EXPECT_TRUE(fs::is_regular_file(Mirror() + "css/site.css" + kQm + "v=3.css"));
  EXPECT_TRUE(fs::is_regular_file(Mirror() + "img/thumb.png" + kQm + "w=20.png"));
  // Two sites on one host name keep their own files.
  const std::string port2Logo = Mirror() + "_hosts/127.0.0.1" + kBar + std::to_string(port2.Port()) + "/img/logo.png";
  ASSERT_TRUE(fs::is_regular_file(port2Logo));
  EXPECT_EQ(ReadTextFile(port2Logo), ReadTextFile((kFixture / "port2/img/logo.png").string()));
  EXPECT_EQ(ReadTextFile(Mirror() + "img/logo.png"), ReadTextFile((kFixture / "main/img/logo.png").string()));

  const std::string index = ReadTextFile(Mirror() + "index.html");
  for (const char* kept : {"var base_url = \".\";", "var up = \"..\";", "var docs = \"docs/\";",
                           "var selector = \".glossary-title\";", "/* .old { background: url(img/old.png); } */",
                           "href=\"release-notes/release-notes.html#team\"", "href=\"guide.html#intro\"",
                           "href=\"css/site.css%C2%BFv=3.css\""})
    EXPECT_NE(index.find(kept), std::string::npos) << kept;
  // What ended in an error is linked at its address once the run is over.
  EXPECT_NE(index.find("src=\"" + site.BaseUrl() + "/img/missing.png\""), std::string::npos) << index;
  // Anchors, imports and each sheet once: nothing asked twice, nothing of
  // the folder strings, and another site's source file not fetched.
  EXPECT_EQ(other.RequestCount("/src/page.rst"), 0);
  EXPECT_EQ(other.RequestCount("/pics/far.png"), 1);
  EXPECT_EQ(site.RequestCount("/css/base.css"), 1);
  EXPECT_EQ(site.RequestCount("/css/deep/nested.css"), 1);
  EXPECT_EQ(site.RequestCount("/.glossary-title"), 0);
  EXPECT_EQ(site.RequestCount("/img/old.png"), 0);
  const std::string sheet = ReadTextFile(Mirror() + "css/site.css" + kQm + "v=3.css");
  EXPECT_NE(sheet.find("url(../img/esc\\(2\\).png)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("url(data:image/gif;base64,R0lGODlhAQABAAAAACw=)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("url(" + site.BaseUrl() + "/img/gone.png)"), std::string::npos) << sheet;
}

TEST_F(ModernMirrorTest, UnfollowedLinksPointOnlineWhenTheRulesSaySo) {
  const auto r = Cli({"get", site.BaseUrl() + "/index.html", "--out", dir.Path() + "out", "--pace", "0", "--levels",
                      "0", "--convert-unfollowed", "3"});
  ASSERT_EQ(r.Code, 1) << r.Err;
  const std::string index = ReadTextFile(Mirror() + "index.html");
  EXPECT_NE(index.find("href=\"" + site.BaseUrl() + "/release-notes/#team\""), std::string::npos) << index;
  EXPECT_NE(index.find("href=\"" + site.BaseUrl() + "/guide.html#intro\""), std::string::npos) << index;
  EXPECT_FALSE(fs::exists(Mirror() + "guide.html"));
  // Frames are decided at the page's own level: still followed.
  EXPECT_NE(index.find("<iframe src=\"inner.html\""), std::string::npos) << index;
}

// The start page live and from disk, side by side in headless Chromium:
// the two screenshots may differ only where edges are smoothed.
TEST_F(ModernMirrorTest, TheCopyLooksLikeTheLiveSiteInABrowser) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is needed";
  ASSERT_EQ(Cli({"get", site.BaseUrl() + "/index.html", "--out", dir.Path() + "out", "--pace", "0"}).Code, 1);
  const auto shoot = [&](const std::string& url, const std::string& png) {
    const std::string cmd = "cd '" + dir.Path() + "' && HOME='" + dir.Path() + "home' no_proxy='*' chromium --headless " +
                            "--no-sandbox --disable-gpu --hide-scrollbars --no-first-run --user-data-dir='" +
                            dir.Path() + "chromium' --window-size=800,900 --force-device-scale-factor=1 " +
                            "--virtual-time-budget=3000 --screenshot='" + png + "' '" + url + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  };
  const std::string live = dir.Path() + "live.png", offline = dir.Path() + "offline.png";
  ASSERT_TRUE(shoot(site.BaseUrl() + "/index.html", live));
  ASSERT_TRUE(shoot("file://" + Mirror() + "index.html", offline));
  const Image a = ReadPng(live), b = ReadPng(offline);
  ASSERT_FALSE(a.Rgb.empty());
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  // A pixel counts as different when a channel is off by more than
  // smoothing makes; a few such pixels may line an edge.
  std::size_t different = 0;
  for (std::size_t i = 0; i < a.Rgb.size(); i += 3)
    for (std::size_t k = 0; k < 3; ++k)
      if (std::abs(int(a.Rgb[i + k]) - int(b.Rgb[i + k])) > 48) {
        ++different;
        break;
      }
  EXPECT_LE(different, a.Width * a.Height / 500) << different << " pixels differ; see " << live << " and " << offline;
}

}  // namespace
