/*
 * Builds the pages shown in the browser pane, writes them into the temp folder, and finds the
 * shipped user guide. The home page is a fixed HTML frame around one script line. That line's
 * string is the home address, read from the settings at each write and passed through
 * ScriptStringText. The About page HTML-escapes its version line and logo address instead. Both
 * writers create the folder first and return an empty path when the write fails.
 */
#include "viewer/homepage.h"

#include <filesystem>

#include "app/folders.h"
#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "reports/taskreports.h"
#include "viewer/browselocation.h"

namespace {

// Everything up to the open script block; HomePageHtml appends the forwarding line, then
// kHomeLinesAfter closes the block and the document.
constexpr const char* kHomeLinesBefore[] = {
    "<html>",
    "<head>",
    "<title>Harvix Home</title>",
    "<style type=\"text/css\">",
    "<!--",
    "  BODY { background: #336699; }",
    "  .p1 { margin-top: -20px; margin-left: 15px; font-family: \"Arial Black, Arial\"; font-size: 80px; "
    "text-align: left; color: #ffc000; }",
    "  .p2 { margin-top: -40px; margin-left: 220px;  font-family: \"Arial\"; font-size: 25px; text-align: left; "
    "color: #ffffff; }",
    "-->",
    "</style>",
    "</head>",
    "<body bgcolor=\"#336699\" text=\"#FFFFFF\" link=\"#71C2FF\" vlink=\"#71C2FF\" alink=\"#FFD700\">",
    "<div CLASS=\"p1\" align=\"center\">",
    "<p>Harvix</p>",
    "</div>",
    "<div CLASS=\"p2\" align=\"center\">",
    "<p>Version: 3.07</p>",
    "</div>",
    "<script LANGUAGE=\"Javascript\">",
    "  if (navigator.onLine) {",
};
constexpr const char* kHomeLinesAfter[] = {"  }", "</script>", "</body>", "</html>"};

// Two upper-case hex digits of a byte, high nibble first: 0x1B gives "1B".
std::string Hex2(unsigned char c) {
  const char* digits = "0123456789ABCDEF";
  return {digits[c >> 4], digits[c & 15]};
}

}  // namespace

// Escapes byte by byte, and multi-byte UTF-8 text passes through unchanged apart from the two line
// separators below. Example: a"b<c becomes a\"b\x3Cc, which the script reads back as the original
// text.
std::string ScriptStringText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      // "</script>" and "<!--" inside a script end or confuse it.
      case '<': out += "\\x3C"; break;
      case '>': out += "\\x3E"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes become hex escapes, a tab giving \x09.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x" + Hex2(c);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line inside older script engines.
          out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // Skips the two continuation bytes already written as the escape; the i + 2 < size test
          // above ensures both exist.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string HomePageHtml(const std::string& address) {
  // The document starts with an empty line and each line gets CR LF; the resize below drops the
  // pair after the last line.
  std::string html = "\r\n";
  for (const char* line : kHomeLinesBefore) html += std::string(line) + "\r\n";
  html += "    location.replace(\"" + ScriptStringText(address) + "\");\r\n";
  for (const char* line : kHomeLinesAfter) html += std::string(line) + "\r\n";
  html.resize(html.size() - 2);  // no line break after "</html>"
  return html;
}

// A missing setting and an empty one both fall back to the default address.
std::string HomeAddress() {
  const std::string stored = ReadSetting(kSettingsKey, "HOME URL", "");
  return stored.empty() ? std::string(kDefaultHomeAddress) : stored;
}

std::string WriteHomePage(const std::string& tempFolder) {
  // tempFolder is joined without a separator, so it must end with one.
  const std::string path = tempFolder + "harvix.htm";
  ForceDirectories(tempFolder);
  return WriteFileAtomic(path, HomePageHtml(HomeAddress()), false) ? path : std::string();
}

std::string AboutPageHtml(const std::string& versionWord, const std::string& logoUrl) {
  // The version line is built from the given word and kProductVersion, and is HTML-escaped below
  // together with the logo address, so neither can add markup.
  const std::string version = versionWord + " " + kProductVersion + " (Build 350) (17 Dec 1999)";
  // show() switches the tabs by class: show('credits') gives the credits div 'tab on' and the
  // about div 'tab'. It derives the link id 'tabCredits' by upper-casing the first letter.
  std::string html =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>Harvix About</title>\r\n"
      "<style>\r\n"
      "  body { background: #336699; color: #ffffff; font-family: Arial, sans-serif; margin: 24px; }\r\n"
      "  .tabs { border-bottom: 2px solid #ffc000; }\r\n"
      "  .tabs a { display: inline-block; padding: 6px 16px; color: #ffffff; text-decoration: none; "
      "background: #1d3d5c; margin-right: 4px; }\r\n"
      "  .tabs a.on { background: #ffc000; color: #1d3d5c; font-weight: bold; }\r\n"
      "  .tab { display: none; padding: 16px 4px; }\r\n"
      "  .tab.on { display: block; }\r\n"
      "  h1 { color: #ffc000; font-family: 'Arial Black', Arial, sans-serif; font-size: 48px; margin: 8px 0; }\r\n"
      "  a { color: #71c2ff; }\r\n"
      "</style>\r\n</head>\r\n<body>\r\n"
      "<div class=\"tabs\"><a href=\"#about\" id=\"tabAbout\" class=\"on\" onclick=\"show('about');return false;\">"
      "About</a><a href=\"#credits\" id=\"tabCredits\" onclick=\"show('credits');return false;\">Credits</a></div>\r\n"
      "<div class=\"tab on\" id=\"about\">\r\n<p><img src=\"" + HtmlEscape(logoUrl) + "\" alt=\"Harvix\"></p>\r\n"
      "<h1>Harvix</h1>\r\n<p id=\"version\">" + HtmlEscape(version) + "</p>\r\n"
      "<p>Downloads websites for offline use: into a folder of your personal intranet or into a ZIP archive.</p>\r\n"
      "</div>\r\n"
      "<div class=\"tab\" id=\"credits\">\r\n"
      "<p>The toolbar glyphs come from the Tango Desktop Project (public domain).</p>\r\n"
      "<p>Transfers by libcurl, archives by libzip and zlib, windows by Qt, pages shown by Qt WebEngine.</p>\r\n"
      "</div>\r\n"
      "<script>\r\nfunction show(name) {\r\n"
      "  ['about', 'credits'].forEach(function (n) {\r\n"
      "    document.getElementById(n).className = n === name ? 'tab on' : 'tab';\r\n"
      "    document.getElementById('tab' + n.charAt(0).toUpperCase() + n.slice(1)).className = "
      "n === name ? 'on' : '';\r\n"
      "  });\r\n}\r\n</script>\r\n</body>\r\n</html>\r\n";
  return html;
}

std::string WriteAboutPage(const std::string& tempFolder, const std::string& defaultSkinFolder) {
  const std::string path = tempFolder + "harvix_about.htm";
  ForceDirectories(tempFolder);
  const std::string logo = FileUrl(defaultSkinFolder + "hxlogo.gif");
  // The version word comes from the language strings, so the page follows the chosen language each
  // time it is rewritten.
  return WriteFileAtomic(path, AboutPageHtml(LanguageString(698), logo), false) ? path : std::string();
}

std::string UserGuidePage() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string resources = ResourcesFolder();
  // Installed beside the resources; in the source tree the guide stays in docs/.
  for (const std::string& candidate : {resources + "help/index.html", resources + "../docs/help/index.html"}) {
    // The installed location is tried first. weakly_canonical resolves the "../" of the
    // source-tree path, and with the error-code overloads neither call throws.
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
  }
  return "";
}
