#pragma once
// The download-method pages of the task editor without their window: the
// values the controls show (ProfileForm), how a profile fills them and how
// they fill a profile, the URL filter entries with their kind markers, the
// named profiles, and when the settings become custom. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tasks/thxprofile.h"

// The "Depth" radio buttons: rbPageOnly, rbLevels, rbAll.
enum class DepthChoice { PageOnly, Levels, All };

inline constexpr int kMinLevels = 1;
inline constexpr int kMaxLevels = 20;

// What the method pages and "Rename zip file to start page title" show.
// A location, parser or conversion value that has no radio button is kept
// as it is: its group then shows no choice, and the value goes back
// unchanged.
struct ProfileForm {
  std::string ProfileName;  // cmbProfile; empty for custom settings
  bool UseStartPageTitle = true;
  bool AllTypes = true;  // cbAll
  std::vector<std::string> CheckedTypes;
  int PageLocation = 1, ResourceLocation = 2;
  DepthChoice Depth = DepthChoice::All;
  int Levels = kMinLevels;  // edLevels, for DepthChoice::Levels
  std::vector<std::string> Include, Exclude;
  int AggressiveParser = 1;  // 0 unchecked, 1 SCRIPT tags, 2 the entire page
  int ConvertFollowed = 1, ConvertUnfollowed = 1;
  std::int32_t MaxPages = 0;
  std::int64_t MaxSizeKB = 0;
  std::int32_t MaxMinutes = 0;
};

ProfileForm ProfileFormFrom(const THXProfile& profile);
// Copies the form into the profile; what the pages do not show (the file
// sizes) keeps what the profile held.
void ApplyProfile(const ProfileForm& form, THXProfile& profile);
// A profile file's values (every value its default when the file is
// missing, as for the empty entry), with its name selected.
ProfileForm ProfileFormFromFile(const std::string& profilesFolder, const std::string& name);

// URL filter entries: a four-character kind marker and the text.
enum class FilterKind { AllLinks, PageLinks, MediaLinks };
std::string FilterEntry(FilterKind kind, const std::string& text);
struct FilterShown {
  bool AllLinks = false, PageLinks = false, MediaLinks = false;
  std::string Text;  // from the fifth character on
};
FilterShown ShowFilterEntry(const std::string& entry);
// Adds the entry unless the list holds it (ignoring case); its index, or
// nothing when it was there or its text is empty (an empty text would
// match, or exclude, every link).
std::optional<std::size_t> AddFilter(std::vector<std::string>& list, FilterKind kind, const std::string& text);
// Puts the entry in place of the one at index; false (list unchanged) for
// an empty text or an entry the rest of the list already holds.
bool ReplaceFilter(std::vector<std::string>& list, std::size_t index, FilterKind kind, const std::string& text);

// Which control changed, for the custom marking.
enum class ProfileControl {
  Location, Level, Levels, AggressiveParser, AllTypes, FileTypeCheck, StartPageTitle, FilterList,
  LinkConversion, Budget,
};

// The profile box's selection and the Loading guard. A change of any
// control but the link conversion selects the empty entry (custom
// settings) unless the pages are being loaded.
class ProfileSelection {
 public:
  void Select(const std::string& name) { selected_ = name; }
  const std::string& Selected() const { return selected_; }
  bool DeleteEnabled() const { return !selected_.empty(); }
  // True when the change made the settings custom (the view then empties
  // the profile box and refreshes the page title).
  bool ControlChanged(ProfileControl control);
  bool Loading = false;

 private:
  std::string selected_;
};

// Sets Loading for as long as it lives.
class LoadingScope {
 public:
  explicit LoadingScope(ProfileSelection& s) : s_(s), was_(s.Loading) { s_.Loading = true; }
  ~LoadingScope() { s_.Loading = was_; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  ProfileSelection& s_;
  bool was_;
};

// The profile box's entries: an empty first entry, then the named profiles.
std::vector<std::string> FillProfileList(const std::string& profilesFolder);
bool ProfileListed(const std::string& profilesFolder, const std::string& name);
// Writes the form as the profile "name" (keeping what the pages do not show
// from base); false when the name cannot be a file name or the write failed.
bool SaveProfileAs(const ProfileForm& form, const THXProfile& base, const std::string& profilesFolder,
                   const std::string& name);
bool DeleteProfile(const std::string& profilesFolder, const std::string& name);
// A profile or task name that is a plain file name: not empty, no "/", not
// "." or "..".
bool IsPlainName(const std::string& name);
