#pragma once
// What the main window decides without drawing anything: the entries of the
// downloads menu, the dated archive's name, where a skin file comes from and
// the hints of the two mode buttons. Main thread only.
#include <string>
#include <vector>

#include "app/hxdatetime.h"

// The downloads menu shows at most this many archives before "More...".
inline constexpr std::size_t kDownloadsMenuLimit = 25;

// The file names of the "*.zip" files directly in the folder (extension in
// any letter case), in alphabetical order, at most kDownloadsMenuLimit.
std::vector<std::string> DownloadsMenuEntries(const std::string& folder);

// Today's date in the short date format with "-" for "/": "12-17-99".
std::string DatedZipDate(TDateTime date);
// Language string 725 + that date + ".zip".
std::string DatedZipName(TDateTime date);
// Language string 723 + the date with "/" (the New popup's dated item).
std::string DatedZipCaption(TDateTime date);

// A skin file from the selected skin's folder, else from the Default skin's;
// empty when neither has it.
std::string SkinFilePath(const std::string& fileName);

// The hints of the intranet-mode and the zip-mode button: three language
// strings and the folder, one to a line.
std::string IntranetModeHint();
std::string ZipModeHint();

// The URL history ("Recent URLs"), most recent first, at most MaxUrlHistory.
std::vector<std::string> RecentUrls();
// Moves the URL to the front (adding it when new) and saves the history.
void AddRecentUrl(const std::string& url);
// Trims the saved history to MaxUrlHistory.
void SaveRecentUrls(const std::vector<std::string>& urls);
