/*
 * Tests how a URL maps to a file below a local root and how links between saved pages are
 * rewritten. Characters a file system cannot hold become the marks kQ, kS, kB and kD, and query
 * pages keep or gain an extension. Dot segments cannot climb above the root, other hosts and ports
 * go under "_hosts", and long names are cut to leave room. Differential tests run fixed and
 * generated inputs through these functions and through the plain versions in before::, and require
 * equal results. The last test follows each link as a browser would and checks that it lands on
 * the target's file.
 */
#include "url/localfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/tempdir.h"
#include "url/tbwurl.h"
#include "unit/url/url_reference.h"

namespace {

const std::string kQ = "\xC2\xBF";   // ¿ for "?"
const std::string kS = "\xC2\xA1";   // ¡ for "/" in a query
const std::string kB = "\xC2\xA6";   // ¦ for ":" and "|"
const std::string kD = "\xC2\xB0";   // ° for "*"

TEST(LocalFileNameTest, UrlsMapBelowTheRoot) {
  // r is the root, and "h" is the home host, whose files go directly under r.
  const std::string r = "/web/h/";
  const std::string long300 = std::string(295, 'n') + ".html";
  // A folder URL gets a document named after its last folder, and "html" at the host root. A query
  // turns "?" into kQ and "/" into kS and decodes "&amp;". It gains ".html" unless the path's
  // resource extension can be repeated, as .css, .JS, .woff2 and .png are; .php does not count.
  // ".asp" becomes ".html", so ".aspx" becomes ".htmlx". The 300-byte name is cut to 237 + 5 = 242
  // bytes. Other hosts and ports go under _hosts, and ports 80 and 443 count as no port.
  struct Case { std::string url, file; } cases[] = {
      {"http://h/a/index.html", "/web/h/a/index.html"},
      {"http://h/", "/web/h/html"},
      {"http://h/a/", "/web/h/a/a.html"},
      {"http://h/a/p.php?id=1&amp;x=/y", "/web/h/a/p.php" + kQ + "id=1&x=" + kS + "y.html"},
      {"http://h/img/pic.php?f=a.gif", "/web/h/img/pic.php" + kQ + "f=a.gif"},
      {"http://h/css/site.css?v=3", "/web/h/css/site.css" + kQ + "v=3.css"},
      {"http://h/js/app.JS?v=3", "/web/h/js/app.JS" + kQ + "v=3.JS"},
      {"http://h/f/font.woff2?v=1", "/web/h/f/font.woff2" + kQ + "v=1.woff2"},
      {"http://h/img/logo.png?w=20&amp;h=10", "/web/h/img/logo.png" + kQ + "w=20&h=10.png"},
      {"http://h/list.php?page=2", "/web/h/list.php" + kQ + "page=2.html"},
      {"http://h/site.css.php?v=1", "/web/h/site.css.php" + kQ + "v=1.html"},
      {"http://h/a/x.asp", "/web/h/a/x.html"},
      {"http://h/a/x.aspx", "/web/h/a/x.htmlx"},
      {"http://h/a/my%20file.html", "/web/h/a/my file.html"},
      {"http://h/a/b|c*d.htm", "/web/h/a/b" + kB + "c" + kD + "d.htm"},
      {"http://h/" + long300, "/web/h/" + std::string(237, 'n') + ".html"},
      {"http://w.a.b/", "/web/h/_hosts/w.a.b/w.a.html"},  // another host than the home host
      {"http://h:80/x.gif", "/web/h/x.gif"},  // the scheme's own port is no other site
      {"http://h:81/x.gif", "/web/h/_hosts/h" + kB + "81/x.gif"},
      {"https://h:443/x.gif", "/web/h/x.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalFileName(r, URLDirectory(c.url), c.url, "h"), c.file) << c.url;
}

// Dot segments are resolved and any step above the root is dropped. The last segment "passwd",
// with no extension, ends up as a folder holding its default document. A host ".." becomes "_..".
TEST(LocalFileNameTest, NoUrlLeavesTheRoot) {
  const std::string r = "/web/h/";
  struct Case { std::string url, file; } cases[] = {
      {"http://h/../../x.html", "/web/h/x.html"},
      {"http://h/a/../../../etc/passwd", "/web/h/etc/passwd/passwd.html"},
      {"http://h/a/./b/../c.gif", "/web/h/a/c.gif"},
      {"http://h/..", "/web/h/html"},
      {"http://../x.gif", "/web/h/_hosts/_../x.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalFileName(r, URLDirectory(c.url), c.url, "h"), c.file) << c.url;
}

TEST(LocalFileNameTest, LongNamesLeaveRoomForATempSuffix) {
  // Each character is two bytes, so 200 of them make 400 bytes.
  const std::string umlaut = "\xC3\xB6";
  std::string name;
  for (int i = 0; i < 200; ++i) name += umlaut;  // 400 bytes
  const std::string file = LimitNameLength(name + ".html");
  // 237 bytes would split a character: its first byte goes too.
  EXPECT_EQ(file, name.substr(0, 236) + ".html");
  // 236 + 6 = 242 bytes, and the extension is kept.
  EXPECT_EQ(LimitNameLength(std::string(300, 'a') + ".woff2"), std::string(236, 'a') + ".woff2");
  // An extension too long to keep is cut with the rest.
  EXPECT_EQ(LimitNameLength(std::string(300, 'a') + "." + std::string(100, 'e')), std::string(242, 'a'));
  // Names the file system takes are kept, up to its 255 bytes.
  EXPECT_EQ(LimitNameLength(std::string(250, 'a') + ".html"), std::string(250, 'a') + ".html");
  EXPECT_EQ(LimitNameLength("short.html"), "short.html");
}

TEST(LocalLinkTest, RelativeLinksBetweenPagesOfOneHost) {
  // A link is relative to the base's local folder. A space stays "%20", kQ's bytes are written as
  // %C2%BF, and "%" becomes %25. In this two-argument form the base's host and port act as home,
  // so from h:8081 its files sit at the root and plain h goes under _hosts/h.
  struct Case { const char *url, *base, *link; } cases[] = {
      {"http://h/a/c/q.html", "http://h/a/b/", "../c/q.html"},
      {"http://h/a/", "http://h/", "a/a.html"},
      {"http://h/x.html", "http://h/", "x.html"},
      {"http://h/a/my%20file.html", "http://h/a/", "my%20file.html"},
      {"http://h/x.php?q=1", "http://h/", "x.php%C2%BFq=1.html"},
      {"http://h/100%.html", "http://h/", "100%25.html"},
      {"http://other/x.gif", "http://h/a/", "../_hosts/other/x.gif"},
      {"http://h:8081/x.gif", "http://h/a/", "../_hosts/h%C2%A68081/x.gif"},
      {"http://h:8081/a/x.gif", "http://h:8081/", "a/x.gif"},
      {"http://h/x.gif", "http://h:8081/", "_hosts/h/x.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalLink(c.url, c.base), c.link) << c.url;
}

TEST(LocalNameHelpersTest, PartsOfTheMapping) {
  // "%3a" decodes to ":" and so becomes kB, and "//" shrinks to "/" and "///" to "//". After the
  // first "?", each "/" is kS and each later "?" is kQ again.
  EXPECT_EQ(EncodeLocalName("a%3ab:c|d*e//f///g?x/y?z"), "a" + kB + "b" + kB + "c" + kB + "d" + kD + "e/f//g" + kQ + "x" + kS + "y" + kQ + "z");
  // "&AMP;" decodes in any case and "%20" becomes a space. "%41" and the characters < > " are kept
  // as they are.
  EXPECT_EQ(EncodeLocalName("a&AMP;b%20c<d>\"e%41"), "a&b c<d>\"e%41");
  EXPECT_EQ(DefaultDocumentName("http://h/a/b/"), "b.html");
  EXPECT_EQ(DefaultDocumentName("http://w.a.b/"), "w.a.html");
  EXPECT_EQ(DefaultDocumentName("http://h/"), "html");
  EXPECT_EQ(DefaultDocumentName("/"), "");
  // Separators of either kind count, so two give "../../".
  EXPECT_EQ(UpLevels("a/b\\"), "../../");
  EXPECT_EQ(RelativeURL("http://h/a/c/q.html", "http://h/a/b/"), "../c/q.html");
  // A URL on another host comes back absolute, while a bare path counts as the base's host.
  EXPECT_EQ(RelativeURL("http://x/q.html", "http://h/a/"), "http://x/q.html");
  EXPECT_EQ(RelativeURL("/q.html", "http://h/a/b/"), "../../q.html");
  // Each illegal character is replaced one for one, so the length stays the same.
  EXPECT_EQ(ReplaceIllegalChars("A/B: C?", ' '), "A B  C ");
  EXPECT_EQ(FileNameWithoutExt("/t/site.v2.hxt"), "site.v2");
  EXPECT_EQ(SlashesToBackslashes("a/b"), "a\\b");
  EXPECT_EQ(BackslashesToSlashes("a\\b"), "a/b");
}

TEST(LocalNameDifferentialTest, NamePartsMatchThePlainRules) {
  // The generator runs from a fixed seed, 21.
  before::OddUrls gen(21);
  std::vector<std::string> texts = {"", "?", "//", "///", "%2%200", "&amp;amp;", "%3a%3A%3", "a?b/c?d//e", "::||**",
                                    "&AmP;", "%20%20", "x?//y", std::string(300, 'x') + ".html"};
  // Odd i gives Noise and even i gives Any, so 20000 generated texts follow the fixed ones.
  for (int i = 0; i < 20000; ++i) texts.push_back(i % 2 ? gen.Noise() : gen.Any());
  for (const auto& text : texts) {
    EXPECT_EQ(EncodeLocalName(text), before::EncodeLocalName(text)) << text;
    EXPECT_EQ(DefaultDocumentName(text), before::DefaultDocumentName(text)) << text;
    EXPECT_EQ(LimitNameLength(text), before::LimitNameLength(text)) << text;
    EXPECT_EQ(EscapeLinkPath(text), before::EscapeLinkPath(text)) << text;
  }
  // Every byte value 0 to 255 is tried alone.
  for (int i = 0; i < 256; ++i) {
    const std::string byte(1, static_cast<char>(i));
    EXPECT_EQ(EscapeLinkPath(byte), before::EscapeLinkPath(byte)) << i;
    EXPECT_EQ(EncodeLocalName(byte), before::EncodeLocalName(byte)) << i;
  }
}

TEST(LocalNameDifferentialTest, FilesAndLinksMatchThePlainMapping) {
  before::OddUrls gen(22);
  const std::string root = "/out/site/";
  std::vector<std::string> pages = {"http://h/", "http://h/a/b/page.html", "http://h/a/p.asp?x=1",
                                    "http://cdn.h/lib/x.js", "http://H/Deep/er/", "https://www.example-shop.com/",
                                    "http://h/dir.aspx/x.asp/", "http://h/..", "h/a/", ""};
  for (int i = 0; i < 30; ++i) pages.push_back(gen.Url());
  std::vector<std::string> targets;
  for (int i = 0; i < 700; ++i) targets.push_back(i % 3 ? gen.Url() : gen.Any());
  // The homes include none and an uppercase "H", so host matching is checked both ways.
  for (const char* home : {"", "h", "H", "www.example-shop.com", "other.org"}) {
    for (const auto& page : pages) {
      const std::string base = before::URLDirectory(page);
      // One linker is built per base and home and reused for every target.
      const LocalLinker linker(base, home);
      for (const auto& target : targets) {
        // ASSERT stops at the first mismatch instead of logging one failure per target.
        ASSERT_EQ(LocalFileName(root, base, target, home), before::LocalFileName(root, base, target, home))
            << target << " from " << page << " home " << home;
        ASSERT_EQ(linker.Link(target), before::LocalLink(target, base, home))
            << target << " from " << page << " home " << home;
        // The parse pass hands over the split its normalisation made, for a
        // URL without "#": the same link.
        std::string normal = target;
        URLParts split;
        // Only targets with no "#" before or after NormalizeURL take the split path. AppendLink
        // with that split must give what Link gives for the normalised text.
        if (target.find('#') == std::string::npos && NormalizeURL(normal, &split) &&
            normal.find('#') == std::string::npos) {
          std::string link;
          linker.AppendLink(link, normal, &split);
          ASSERT_EQ(link, linker.Link(normal)) << normal << " from " << page << " home " << home;
        }
      }
      EXPECT_EQ(LocalLink(page, base, home), before::LocalLink(page, base, home)) << page;
    }
  }
  for (const auto& target : targets)
    for (const auto& page : pages) EXPECT_EQ(RelativeURL(target, page), before::RelativeURL(target, page)) << target;
}

TEST(LocalNameHelpersTest, UniqueNamesAndCopies) {
  TempDir dir;
  WriteTextFile(dir.File("site.hxt"), "x");
  // An existing name gets "(0)" before its extension, then "(1)" once "(0)" exists as well. A free
  // name comes back unchanged.
  EXPECT_EQ(UniqueFileName(dir.File("site.hxt")), dir.File("site(0).hxt"));
  WriteTextFile(dir.File("site(0).hxt"), "x");
  EXPECT_EQ(UniqueFileName(dir.File("site.hxt")), dir.File("site(1).hxt"));
  EXPECT_EQ(UniqueFileName(dir.File("new.hxt")), dir.File("new.hxt"));
  // The missing folders deep/er are created for the copy.
  EXPECT_TRUE(CopyFileCreatingFolder(dir.File("site.hxt"), dir.File("deep/er/copy.hxt")));
  EXPECT_EQ(ReadTextFile(dir.File("deep/er/copy.hxt")), "x");
  EXPECT_FALSE(CopyFileCreatingFolder(dir.File("missing"), dir.File("x/y")));
}

// What a browser does with a relative link in a page on disk: join it to
// the page's folder, drop dot segments, decode the escapes.
std::string BrowserTarget(const std::string& pageFolder, const std::string& link) {
  // A "%" is decoded only when two characters follow it, so "%C2%BF" gives kQ's two bytes back.
  std::string joined = pageFolder + link, decoded;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '%' && i + 2 < joined.size()) {
      decoded += static_cast<char>(std::stoi(joined.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += joined[i];
    }
  }
  // lexically_normal resolves ".." and "." as a browser joins the path.
  return std::filesystem::path(decoded).lexically_normal().string();
}

TEST(LocalLinkTest, EveryLinkLandsOnTheFileOfItsUrl) {
  const std::string root = "/out/site/";
  const std::string longName = std::string(300, 'L') + ".html";
  const char* pages[] = {"http://h/", "http://h/a/b/page.html", "http://h/a/p.asp?x=1", "http://cdn.h/lib/x.js",
                         "http://h/deep/er/than/that/"};
  const std::string targets[] = {
      "http://h/a/p.php?id=1&x=/y?z", "http://h/dir/a%20b.html", "http://h/%41b.html", "http://h/c:d|e*f.gif",
      "http://h/x.asp", "http://h/a/b/", "http://h/" + longName, "http://cdn.h/img/logo.gif",
      "http://other.org/", "http://h/../../escape.html", "http://h/q.cgi?a=b#frag", "http://h/100%25.html",
      "http://h/dir.aspx/x.asp"};
  for (const char* page : pages) {
    const std::string pageFile = LocalFileName(root, URLDirectory(page), page, "h");
    // The folder keeps its trailing slash so that links join onto it directly.
    const std::string pageFolder = pageFile.substr(0, pageFile.rfind('/') + 1);
    for (const auto& target : targets) {
      const std::string file = LocalFileName(root, URLDirectory(target), target, "h");
      // Every target's file starts with the root, even "../../escape.html".
      EXPECT_EQ(file.rfind(root, 0), 0u) << target;
      const std::string link = LocalLink(target, URLDirectory(page), "h");
      EXPECT_EQ(BrowserTarget(pageFolder, link), file) << page << " -> " << target << " via " << link;
    }
  }
}

}  // namespace
