/*
 * Makes the main window's choices that need no drawing: the archive menu, dated archive names
 * built from date parts, skin lookup, the mode hints, and the URL history. The history is stored
 * under one registry key as string values F0, F1, and so on. AddRecentUrl reads it, reorders it
 * and hands it to SaveRecentUrls, which rewrites the whole key.
 */
#include "app/mainwindowmodel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

std::vector<std::string> DownloadsMenuEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The extension match ignores case, so "A.ZIP" is listed; entries that fail their status check
    // are skipped.
    if (entry.is_regular_file(ec) && SameText(entry.path().extension().string(), ".zip")) names.push_back(name);
  }
  // Directory order differs between file systems; a sorted menu finds its
  // archive where the user looked last time.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Compares bytes after tolower, so "b.zip" sorts before "C.zip".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  });
  // The list is cut after sorting, so the menu keeps the alphabetically first 25.
  if (names.size() > kDownloadsMenuLimit) names.resize(kDownloadsMenuLimit);
  return names;
}

namespace {
std::string ShortDate(TDateTime date, char separator) {
  const DateTimeParts p = DecodeDateTime(date);
  char text[16];
  // For 17 December 1999 and '-', this gives "12-17-99"; for the year 2005, Year % 100 gives "05".
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", p.Month, separator, p.Day, separator, p.Year % 100);
  return text;
}
}  // namespace

std::string DatedZipDate(TDateTime date) { return ShortDate(date, '-'); }

std::string DatedZipName(TDateTime date) { return LanguageString(725) + DatedZipDate(date) + ".zip"; }

// Language texts lose their trailing blanks to the INI reader; the date
// needs one before it.
std::string DatedZipCaption(TDateTime date) { return LanguageString(723) + " " + ShortDate(date, '/'); }

std::string SkinFilePath(const std::string& fileName) {
  std::error_code ec;
  if (HXApp) {
    const std::string selected = HXApp->SkinFolder() + fileName;
    // The selected skin's file wins; the error_code overload turns a missing path into false
    // rather than an exception.
    if (fs::is_regular_file(selected, ec)) return selected;
    const std::string fallback = HXApp->DefaultSkinFolder + fileName;
    if (fs::is_regular_file(fallback, ec)) return fallback;
  }
  // Also empty when there is no app object.
  return "";
}

// Without an app object, the last line is empty.
std::string IntranetModeHint() {
  return LanguageString(684) + "\n" + LanguageString(685) + "\n" + LanguageString(686) + "\n" +
         (HXApp ? HXApp->IntranetFolder() : std::string());
}

std::string ZipModeHint() {
  return LanguageString(687) + "\n" + LanguageString(688) + "\n" + LanguageString(689) + "\n" +
         (HXApp ? HXApp->DownloadsFolder() : std::string());
}

namespace {
constexpr const char* kRecentUrlKey = "\\Software\\Brindlewood\\Harvix\\Recent URLs";
}

std::vector<std::string> RecentUrls() {
  std::vector<std::string> urls;
  // Integer values and empty strings under the key are skipped.
  for (const RegValue& v : Registry().Values(kRecentUrlKey))
    if (!v.IsInteger && !v.Str.empty()) urls.push_back(v.Str);
  return urls;
}

void SaveRecentUrls(const std::vector<std::string>& urls) {
  // Clamped to at least 1, so a MaxUrlHistory of 0 still keeps the newest URL; 20 applies when
  // there is no app object.
  const std::size_t max = static_cast<std::size_t>(std::max(1, HXApp ? HXApp->MaxUrlHistory : 20));
  // Deleting the key first drops surplus entries: shrinking the list from 20 URLs to 5 leaves no
  // F5 to F19 behind.
  Registry().DeleteKey(kRecentUrlKey);
  for (std::size_t i = 0; i < urls.size() && i < max; ++i) {
    RegValue v;
    v.Name = "F" + std::to_string(i);
    v.Str = urls[i];
    Registry().Put(kRecentUrlKey, v);
  }
}

void AddRecentUrl(const std::string& url) {
  if (url.empty()) return;
  std::vector<std::string> urls = RecentUrls();
  // Removes every exact, case-sensitive copy, so the URL appears only once, at the front.
  std::erase(urls, url);
  urls.insert(urls.begin(), url);
  SaveRecentUrls(urls);
}
