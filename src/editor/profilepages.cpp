/*
 * Translates between a stored THXProfile and the ProfileForm the method pages show, in both
 * directions, and keeps the URL filter lists and the named profile files. ProfileFormFromFile
 * reads a file, or takes defaults, and passes the result to ProfileFormFrom. SaveProfileAs goes
 * the other way: it copies the file-size fields from a base profile, then runs ApplyProfile. Each
 * filter entry is a four-character kind marker followed by the text, and IndexOf compares entries
 * ignoring case for both adding and replacing. ProfileSelection clears its selection when a
 * control changes, except while loading.
 */
#include "editor/profilepages.h"

#include <algorithm>
#include <filesystem>

#include "url/textutil.h"

ProfileForm ProfileFormFrom(const THXProfile& p) {
  ProfileForm f;
  f.ProfileName = p.Name;
  f.UseStartPageTitle = p.UseStartPageTitle;
  f.AllTypes = p.FileTypes.empty();
  f.CheckedTypes = p.FileTypes;
  f.PageLocation = p.PageLocation;
  f.ResourceLocation = p.ResourceLocation;
  // Depth -1 means all levels and 0 the start page only. Any other value, even a negative one,
  // becomes Levels with at least kMinLevels, so a depth of -5 shows as 1 level.
  if (p.Depth == -1) {
    f.Depth = DepthChoice::All;
  } else if (p.Depth == 0) {
    f.Depth = DepthChoice::PageOnly;
  } else {
    f.Depth = DepthChoice::Levels;
    f.Levels = std::max(kMinLevels, p.Depth);
  }
  f.Include = p.UrlFiltersInclude;
  f.Exclude = p.UrlFiltersExclude;
  f.AggressiveParser = p.AggressiveParser;
  f.ConvertFollowed = p.ConvertFollowedLinks;
  f.ConvertUnfollowed = p.ConvertUnfollowedLinks;
  f.MaxPages = p.MaxPages;
  f.MaxSizeKB = p.MaxSizeKB;
  f.MaxMinutes = p.MaxMinutes;
  return f;
}

void ApplyProfile(const ProfileForm& f, THXProfile& p) {
  p.Name = f.ProfileName;
  // This reverses the depth mapping. Levels is clamped up to kMinLevels, so a form holding Levels
  // 0 saves depth 1 and cannot become 0, which reads back as page only.
  p.Depth = f.Depth == DepthChoice::All ? -1 : f.Depth == DepthChoice::PageOnly ? 0 : std::max(kMinLevels, f.Levels);
  // An empty type list stands for all types, so when AllTypes is set the checked types are dropped
  // rather than saved.
  p.FileTypes = f.AllTypes ? std::vector<std::string>{} : f.CheckedTypes;
  p.PageLocation = static_cast<std::uint8_t>(f.PageLocation);
  p.ResourceLocation = static_cast<std::uint8_t>(f.ResourceLocation);
  p.UseStartPageTitle = f.UseStartPageTitle;
  p.UrlFiltersExclude = f.Exclude;
  p.UrlFiltersInclude = f.Include;
  p.AggressiveParser = static_cast<std::uint8_t>(f.AggressiveParser);
  p.ConvertFollowedLinks = static_cast<std::uint8_t>(f.ConvertFollowed);
  p.ConvertUnfollowedLinks = static_cast<std::uint8_t>(f.ConvertUnfollowed);
  // Negative budget values are stored as 0; for example, MaxPages -3 writes 0.
  p.MaxPages = std::max(0, f.MaxPages);
  p.MaxSizeKB = std::max<std::int64_t>(0, f.MaxSizeKB);
  p.MaxMinutes = std::max(0, f.MaxMinutes);
}

ProfileForm ProfileFormFromFile(const std::string& profilesFolder, const std::string& name) {
  THXProfile p;
  if (name.empty()) {
    // The empty name is the custom entry, so defaults are set instead of reading a file.
    p.SetReadDefaults();
  } else {
    p.FileName = profilesFolder + name + ".hxp";
    p.LoadFromFile();
  }
  ProfileForm f = ProfileFormFrom(p);
  // The name asked for replaces whatever name the file holds, so the box selects the entry it was
  // opened with.
  f.ProfileName = name;
  return f;
}

std::string FilterEntry(FilterKind kind, const std::string& text) {
  const char* marker = kind == FilterKind::PageLinks ? "[PL]" : kind == FilterKind::MediaLinks ? "[ML]" : "[AL]";
  return marker + text;
}

FilterShown ShowFilterEntry(const std::string& entry) {
  FilterShown shown;
  shown.AllLinks = ContainsText(entry, "[AL]");
  shown.PageLinks = ContainsText(entry, "[PL]");
  shown.MediaLinks = ContainsText(entry, "[ML]");
  // Every marker is four characters, so the text starts at index 4, and an entry of four
  // characters or fewer shows an empty text. The flags are found anywhere in the entry, not only
  // at its start.
  shown.Text = entry.size() > 4 ? entry.substr(4) : std::string();
  return shown;
}

namespace {
std::optional<std::size_t> IndexOf(const std::vector<std::string>& list, const std::string& entry) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return SameText(e, entry); });
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}
}  // namespace

std::optional<std::size_t> AddFilter(std::vector<std::string>& list, FilterKind kind, const std::string& text) {
  if (text.empty()) return std::nullopt;
  const std::string entry = FilterEntry(kind, text);
  // The duplicate check covers the whole entry including its marker, so "[PL]a" and "[AL]a" can
  // both be in the list.
  if (IndexOf(list, entry)) return std::nullopt;
  list.push_back(entry);
  return list.size() - 1;
}

bool ReplaceFilter(std::vector<std::string>& list, std::size_t index, FilterKind kind, const std::string& text) {
  if (text.empty() || index >= list.size()) return false;
  const std::string entry = FilterEntry(kind, text);
  // A match at the same index is not a duplicate. Replacing an entry with itself, or changing only
  // its case, succeeds.
  if (const auto at = IndexOf(list, entry); at && *at != index) return false;
  list[index] = entry;
  return true;
}

bool ProfileSelection::ControlChanged(ProfileControl control) {
  // The link conversion choices are left out: they say
  // how pages are written, not which pages are fetched.
  if (Loading || control == ProfileControl::LinkConversion) return false;
  // Clearing the name selects the empty (custom) entry.
  selected_.clear();
  return true;
}

std::vector<std::string> FillProfileList(const std::string& profilesFolder) {
  // The empty entry at index 0 stands for custom settings.
  std::vector<std::string> list{""};
  for (std::string& name : ProfileNames(profilesFolder)) list.push_back(std::move(name));
  return list;
}

bool ProfileListed(const std::string& profilesFolder, const std::string& name) {
  const auto names = ProfileNames(profilesFolder);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool SaveProfileAs(const ProfileForm& form, const THXProfile& base, const std::string& profilesFolder,
                   const std::string& name) {
  // The name is checked before any path is built from it, so it cannot reach outside the profiles
  // folder.
  if (!IsPlainName(name)) return false;
  THXProfile p;
  // The file-size limits are not on the pages, so they come from base; ApplyProfile then sets
  // everything the form holds.
  p.PageFileSizeMin = base.PageFileSizeMin;
  p.PageFileSizeMax = base.PageFileSizeMax;
  p.ResourceFileSizeMin = base.ResourceFileSizeMin;
  p.ResourceFileSizeMax = base.ResourceFileSizeMax;
  p.MaxFileSize = base.MaxFileSize;
  ApplyProfile(form, p);
  // Overwriting "site" when "Site" is listed writes "Site.hxp": names are
  // one profile whatever their case, and a second file would shadow it.
  std::string stored = name;
  for (const std::string& listed : ProfileNames(profilesFolder))
    if (SameText(listed, name)) stored = listed;
  p.Name = stored;
  p.FileName = profilesFolder + stored + ".hxp";
  return p.SaveToFile();
}

bool DeleteProfile(const std::string& profilesFolder, const std::string& name) {
  if (!IsPlainName(name)) return false;
  std::error_code ec;
  // The call returns false both when the file did not exist and when removal failed. The
  // error_code keeps it from throwing.
  return std::filesystem::remove(profilesFolder + name + ".hxp", ec);
}
