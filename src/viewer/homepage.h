#pragma once
// The pages the program writes for the browser pane: the home page that
// forwards to the home address when the computer is online, and the About
// page. Both go into the temp folder and are rewritten at every use.
#include <string>

// Where the home page forwards when "HOME URL" is empty.
inline constexpr const char* kDefaultHomeAddress = "https://harvix.org/start/";
// The outside pages of the browse row and the help menu.
inline constexpr const char* kDailyNewsAddress = "https://harvix.org/news/daily/";
inline constexpr const char* kWebLinksAddress = "https://harvix.org/links/";
inline constexpr const char* kOnlineHelpAddress = "https://harvix.org/help/";
inline constexpr const char* kSkinsDownloadAddress = "https://harvix.org/skins/";

// The home page document, CR LF lines after one empty line, the last line
// without a break. The address goes into a script string: it is escaped so
// that no setting can end the string or the script.
std::string HomePageHtml(const std::string& address);
// The text of a double-quoted script string that reads back as text.
std::string ScriptStringText(const std::string& text);

// "HOME URL", or kDefaultHomeAddress when it is empty.
std::string HomeAddress();
// Writes HomePageHtml(HomeAddress()) to tempFolder + "harvix.htm" and returns
// that path; empty when the file could not be written.
std::string WriteHomePage(const std::string& tempFolder);

// The About page: a tab with the logo, the product name and the version
// line, and a tab with the credits. logoUrl is the address of hxlogo.gif.
std::string AboutPageHtml(const std::string& versionWord, const std::string& logoUrl);
// Writes it to tempFolder + "harvix_about.htm"; the path, or empty.
std::string WriteAboutPage(const std::string& tempFolder, const std::string& defaultSkinFolder);

// The start page of the user guide shipped with the program (docs/help in
// the source tree, share/harvix/help once installed); empty when missing.
std::string UserGuidePage();
