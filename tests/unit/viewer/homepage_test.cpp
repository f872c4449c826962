/*
 * Checks the generated start and about pages and the user guide lookup. HomePageHtml wraps an
 * address in a fixed document whose script replaces the location when the browser is online. The
 * tests compare that document to exact surrounding text and check how the address is escaped.
 * HomeAddress reads a setting with a built-in fallback. WriteHomePage and WriteAboutPage write
 * fixed file names into a given temp folder and return the path.
 */
#include "viewer/homepage.h"

#include <gtest/gtest.h>

#include <string>

#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "support/tempdir.h"

namespace {

// The document around the script line, as the home page must read.
const std::string kBefore =
    "\r\n<html>\r\n<head>\r\n<title>Harvix Home</title>\r\n<style type=\"text/css\">\r\n<!--\r\n"
    "  BODY { background: #336699; }\r\n"
    "  .p1 { margin-top: -20px; margin-left: 15px; font-family: \"Arial Black, Arial\"; font-size: 80px; "
    "text-align: left; color: #ffc000; }\r\n"
    "  .p2 { margin-top: -40px; margin-left: 220px;  font-family: \"Arial\"; font-size: 25px; text-align: left; "
    "color: #ffffff; }\r\n"
    "-->\r\n</style>\r\n</head>\r\n"
    "<body bgcolor=\"#336699\" text=\"#FFFFFF\" link=\"#71C2FF\" vlink=\"#71C2FF\" alink=\"#FFD700\">\r\n"
    "<div CLASS=\"p1\" align=\"center\">\r\n<p>Harvix</p>\r\n</div>\r\n"
    "<div CLASS=\"p2\" align=\"center\">\r\n<p>Version: 3.07</p>\r\n</div>\r\n"
    "<script LANGUAGE=\"Javascript\">\r\n  if (navigator.onLine) {\r\n";
// Together with kBefore this must equal the page byte for byte, CRLF line endings included.
const std::string kAfter = "  }\r\n</script>\r\n</body>\r\n</html>";

// Finds the script line by its four-space indent and returns it without the CRLF. If the marker is
// absent, find returns npos and substr throws std::out_of_range.
std::string ScriptLine(const std::string& html) {
  const std::size_t from = html.find("    location.replace(");
  return html.substr(from, html.find("\r\n", from) - from);
}

}  // namespace

TEST(HomePageHtml, IsTheDocumentWithTheAddressInItsScript) {
  // With nothing to escape, the address appears unchanged between double quotes.
  EXPECT_EQ(HomePageHtml("https://example.com/start/"),
            kBefore + "    location.replace(\"https://example.com/start/\");\r\n" + kAfter);
}

// Whatever the setting holds, it stays one script string: the rest of the
// document is unchanged and nothing can close the string or the script.
TEST(HomePageHtml, EscapesTheAddressInTheScript) {
  const struct {
    const char* Name;
    std::string Address;
    std::string Line;
  } cases[] = {
      {"quote", "http://x/\");alert(1);(\"", R"(    location.replace("http://x/\");alert(1);(\"");)"},
      {"backslash", "http://x/a\\", R"(    location.replace("http://x/a\\");)"},
      {"backslash then quote", "a\\\"b", R"(    location.replace("a\\\"b");)"},
      {"end of script", "http://x/</script><script>alert(1)</script>",
       R"(    location.replace("http://x/\x3C/script\x3E\x3Cscript\x3Ealert(1)\x3C/script\x3E");)"},
      {"line breaks", "a\r\nb", R"(    location.replace("a\r\nb");)"},
      {"single quote", "it's", R"(    location.replace("it\'s");)"},
      {"line separator", "a\xE2\x80\xA8" "b", R"(    location.replace("a\u2028b");)"},
      {"plain text and UTF-8", "http://bücher.example/ä?q=1&r=2",
       "    location.replace(\"http://bücher.example/ä?q=1&r=2\");"},
  };
  for (const auto& c : cases) {
    const std::string html = HomePageHtml(c.Address);
    EXPECT_EQ(ScriptLine(html), c.Line) << c.Name;
    // Comparing the whole page shows the escaping changed nothing outside the string.
    EXPECT_EQ(html, kBefore + c.Line + "\r\n" + kAfter) << c.Name;
  }
}

TEST(HomePage, FollowsTheHomeUrlSettingAndFallsBackToTheBuiltInAddress) {
  // The sandbox keeps settings and written files in a temporary folder.
  HarvixSandbox sandbox;
  // With no HOME URL setting, the built-in address is used.
  EXPECT_EQ(HomeAddress(), kDefaultHomeAddress);
  const std::string temp = sandbox.Dir().Path() + "temp/";
  const std::string page = WriteHomePage(temp);
  EXPECT_EQ(page, temp + "harvix.htm");
  EXPECT_EQ(ReadTextFile(page), HomePageHtml(kDefaultHomeAddress));

  // A quote in the setting shows that the written file is escaped, not only the value HomeAddress
  // returns.
  WriteSetting(kSettingsKey, "HOME URL", std::string("http://127.0.0.1/home\"page"));
  EXPECT_EQ(HomeAddress(), "http://127.0.0.1/home\"page");
  // Rewritten at every use.
  WriteHomePage(temp);
  EXPECT_EQ(ScriptLine(ReadTextFile(page)), R"(    location.replace("http://127.0.0.1/home\"page");)");
}

TEST(AboutPage, HasTheVersionLineTheLogoAndTwoTabs) {
  // The given word comes before the fixed version line, and the logo address becomes the img
  // source. The word is HTML-escaped, so "<b>" shows as "&lt;b&gt;".
  const std::string html = AboutPageHtml("Version", "file:///skins/Default/hxlogo.gif");
  EXPECT_NE(html.find("<title>Harvix About</title>"), std::string::npos);
  EXPECT_NE(html.find(">Version 3.07 (Build 350) (17 Dec 1999)</p>"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"file:///skins/Default/hxlogo.gif\""), std::string::npos);
  EXPECT_NE(html.find("id=\"about\""), std::string::npos);
  EXPECT_NE(html.find("id=\"credits\""), std::string::npos);
  // A language file's word is text, never markup.
  EXPECT_NE(AboutPageHtml("<b>Version</b>", "x").find("&lt;b&gt;Version&lt;/b&gt; 3.07"), std::string::npos);
}

TEST(AboutPage, IsWrittenToTheTempFolderWithTheDefaultSkinsLogo) {
  HarvixSandbox sandbox;
  const std::string temp = sandbox.Dir().Path() + "my temp/";
  // The logo's file URL is built from the skin folder, and a space in the temp path does not stop
  // the page from being written.
  const std::string page = WriteAboutPage(temp, "/program/Skins/Default/");
  EXPECT_EQ(page, temp + "harvix_about.htm");
  EXPECT_NE(ReadTextFile(page).find("src=\"file:///program/Skins/Default/hxlogo.gif\""), std::string::npos);
}

TEST(UserGuide, TheShippedGuideIsFound) {
  // An empty result means the guide was not found, which stops the test before the file is read.
  const std::string page = UserGuidePage();
  ASSERT_FALSE(page.empty());
  EXPECT_NE(ReadTextFile(page).find("<title>"), std::string::npos);
}
