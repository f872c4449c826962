/*
 * Maps each THXProfile field to one key of the "Profile" section of an IniFile: either a task file
 * the caller holds (LoadFrom, SaveTo) or the profile's own file (LoadFromFile, SaveToFile). A
 * missing or unreadable key takes the value SetReadDefaults gives a scratch object, or 0 or empty.
 * List fields are stored as comma text. The rest turns a profile into the six quoted fields under
 * ProfileCsvHeader and lists a folder's named profiles.
 */
#include "tasks/thxprofile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "tasks/commatext.h"
#include "tasks/inifile.h"
#include "url/textutil.h"

namespace {

constexpr const char* kSection = "Profile";

// An empty stored text leaves the list as it was.
void ReadList(const IniFile& ini, const char* key, std::vector<std::string>& list) {
  const std::string text = ini.ReadString(kSection, key, "");
  if (!text.empty()) list = FromCommaText(text);
}

// The int is cut to its low byte, so a stored 256 reads as 0 and -1 as 255.
std::uint8_t ReadByte(const IniFile& ini, const char* key, int def) {
  return static_cast<std::uint8_t>(ini.ReadInteger(kSection, key, def));
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

void THXProfile::SetReadDefaults() {
  PageLocation = 1;
  ResourceLocation = 2;
  Depth = -1;
  AggressiveParser = 1;
  ConvertFollowedLinks = 1;
  ConvertUnfollowedLinks = 1;
  UseStartPageTitle = true;
}

void THXProfile::LoadFrom(const IniFile& ini) {
  // d only supplies the defaults of the seven fields SetReadDefaults sets; the other fields
  // default to 0 or empty.
  THXProfile d;
  d.SetReadDefaults();
  Name = ini.ReadString(kSection, "Profile Name", "");
  ReadList(ini, "File Types", FileTypes);
  PageLocation = ReadByte(ini, "Page Location", d.PageLocation);
  ResourceLocation = ReadByte(ini, "Resource Location", d.ResourceLocation);
  Depth = ini.ReadInteger(kSection, "Depth", d.Depth);
  AggressiveParser = ReadByte(ini, "Aggressive Parser", d.AggressiveParser);
  ConvertFollowedLinks = ReadByte(ini, "Convert Followed Links", d.ConvertFollowedLinks);
  ConvertUnfollowedLinks = ReadByte(ini, "Convert Unfollowed Links", d.ConvertUnfollowedLinks);
  UseStartPageTitle = ini.ReadBool(kSection, "Use Start Page Title", d.UseStartPageTitle);
  ReadList(ini, "URL Filters Exclude", UrlFiltersExclude);
  ReadList(ini, "URL Filters Include", UrlFiltersInclude);
  PageFileSizeMin = ini.ReadInteger(kSection, "Page File Size Min", 0);
  PageFileSizeMax = ini.ReadInteger(kSection, "Page File Size Max", 0);
  ResourceFileSizeMin = ini.ReadInteger(kSection, "Resource File Size Min", 0);
  ResourceFileSizeMax = ini.ReadInteger(kSection, "Resource File Size Max", 0);
  // Negative budgets and limits become 0, meaning none; the page and resource size bounds above
  // are kept as stored.
  MaxFileSize = std::max<std::int64_t>(0, ini.ReadInt64(kSection, "Max File Size", 0));
  MaxPages = std::max(0, ini.ReadInteger(kSection, "Max Pages", 0));
  MaxSizeKB = std::max<std::int64_t>(0, ini.ReadInt64(kSection, "Max Size", 0));
  MaxMinutes = std::max(0, ini.ReadInteger(kSection, "Max Minutes", 0));
}

void THXProfile::SaveTo(IniFile& ini) const {
  // Every key is written on each save, but WriteString marks the file changed only where text
  // differs. An empty list is written as an empty value, which ReadList then skips.
  ini.WriteString(kSection, "Profile Name", Name);
  ini.WriteString(kSection, "File Types", ToCommaText(FileTypes));
  ini.WriteInteger(kSection, "Page Location", PageLocation);
  ini.WriteInteger(kSection, "Resource Location", ResourceLocation);
  ini.WriteInteger(kSection, "Depth", Depth);
  ini.WriteInteger(kSection, "Aggressive Parser", AggressiveParser);
  ini.WriteInteger(kSection, "Convert Followed Links", ConvertFollowedLinks);
  ini.WriteInteger(kSection, "Convert Unfollowed Links", ConvertUnfollowedLinks);
  ini.WriteBool(kSection, "Use Start Page Title", UseStartPageTitle);
  ini.WriteString(kSection, "URL Filters Exclude", ToCommaText(UrlFiltersExclude));
  ini.WriteString(kSection, "URL Filters Include", ToCommaText(UrlFiltersInclude));
  ini.WriteInteger(kSection, "Page File Size Min", PageFileSizeMin);
  ini.WriteInteger(kSection, "Page File Size Max", PageFileSizeMax);
  ini.WriteInteger(kSection, "Resource File Size Min", ResourceFileSizeMin);
  ini.WriteInteger(kSection, "Resource File Size Max", ResourceFileSizeMax);
  ini.WriteInteger(kSection, "Max File Size", MaxFileSize);
  ini.WriteInteger(kSection, "Max Pages", MaxPages);
  ini.WriteInteger(kSection, "Max Size", MaxSizeKB);
  ini.WriteInteger(kSection, "Max Minutes", MaxMinutes);
}

void THXProfile::LoadFromFile() {
  // Read before the exists check: a missing file is no damage and loads as all defaults. An
  // existing one is reported when unreadable, faulty, or, only if nothing else was found, lacking
  // the section. The profile is loaded from whatever was read in every case.
  const IniFile ini(FileName);
  std::error_code ec;
  if (std::filesystem::exists(FileName, ec)) {
    std::vector<std::string> problems;
    if (ini.ReadError() != 0) problems.push_back(std::string("cannot be read: ") + std::strerror(ini.ReadError()));
    problems.insert(problems.end(), ini.Problems().begin(), ini.Problems().end());
    if (problems.empty() && !ini.SectionExists(kSection)) problems.emplace_back("no [Profile] section");
    ReportDamagedFile("profile file", FileName, problems);
  }
  LoadFrom(ini);
}

bool THXProfile::SaveToFile() {
  // The file is read again before writing so lines outside the section survive; when that read
  // failed, UpdateFile returns false without writing.
  ForcePrivateDirectories(std::filesystem::path(FileName).parent_path().string());
  IniFile ini(FileName);
  SaveTo(ini);
  return ini.UpdateFile();
}

std::string LocationText(int location) {
  switch (location) {
    case 0: return "within the selected directory";
    case 1: return "within the selected site";
    case 2: return "anywhere";
    // Values outside 0 to 2 give empty text; AggressiveParserText does the same.
    default: return "";
  }
}

std::string AggressiveParserText(int level) {
  switch (level) {
    case 0: return "off";
    case 1: return "SCRIPT tags only";
    case 2: return "entire page";
    default: return "";
  }
}

std::string THXProfile::DescriptionLine() const {
  std::string types;
  // Each type is followed by two spaces, so {"htm", "jpg"} gives "htm  jpg  "; no types gives
  // "All". Depth -1 shows "all levels", 0 "current page", 3 "current page + 3".
  for (const auto& t : FileTypes) types += t + "  ";
  if (FileTypes.empty()) types = "All";
  const std::string depth = Depth == -1  ? "all levels"
                            : Depth == 0 ? "current page"
                                         : "current page + " + std::to_string(Depth);
  return Quoted(Name) + "," + Quoted(types) + "," + Quoted(LocationText(PageLocation)) + "," +
         Quoted(LocationText(ResourceLocation)) + "," + Quoted(depth) + "," +
         Quoted(AggressiveParserText(AggressiveParser));
}

std::string ProfileCsvHeader() {
  return "Profile Name,File Types,Retrieve Page Location,Retrieve Media Location,Depth,Aggressive Parser";
}

std::vector<std::string> ProfileNames(const std::string& profilesFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form a folder that cannot be opened gives an empty list; only files
  // directly in it count, their extension compared ignoring case.
  for (const auto& entry : std::filesystem::directory_iterator(profilesFolder, ec)) {
    const auto& p = entry.path();
    if (entry.is_regular_file(ec) && SameText(p.extension().string(), ".hxp"))
      names.push_back(p.stem().string());
  }
  std::sort(names.begin(), names.end(), CaseInsensitiveLess{});
  return names;
}
