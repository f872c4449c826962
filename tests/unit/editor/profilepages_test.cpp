/*
 * Tests how a profile passes through the editor's pages. ProfileFormFrom fills the form from a
 * THXProfile, and ApplyProfile writes the form back into a profile. Defaults are read for an empty
 * or missing profile name. ProfileSelection drops the selected name once a control changes outside
 * loading. The tests also cover the kind markers on filter entries and saving, listing, and
 * deleting named profiles in a sandbox.
 */
#include "editor/profilepages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/thxapp.h"
#include "support/tempdir.h"

namespace {

// Most values differ from the defaults checked in TheEmptyEntryAndAMissingFileGiveTheDefaults, so
// a field that is not copied shows up as a mismatch. The filter prefixes are the kind markers
// tested in FilterEntriesCarryTheirKindMarker.
THXProfile Sample() {
  THXProfile p;
  p.Name = "Docs";
  p.FileTypes = {".htm", ".pdf"};
  p.PageLocation = 0;
  p.ResourceLocation = 1;
  p.Depth = 7;
  p.AggressiveParser = 2;
  p.ConvertFollowedLinks = 0;
  p.ConvertUnfollowedLinks = kUnfollowedOnline;
  p.UseStartPageTitle = false;
  p.UrlFiltersInclude = {"[PL]news"};
  p.UrlFiltersExclude = {"[AL]logout", "[ML].iso"};
  p.MaxPages = 500;
  p.MaxSizeKB = 20480;
  p.MaxMinutes = 15;
  return p;
}

TEST(ProfilePagesTest, EveryShownValueGoesBackAsItCame) {
  const THXProfile in = Sample();
  THXProfile out;
  out.PageFileSizeMax = 99;  // not shown: kept from the task's profile
  out.MaxFileSize = 1234;
  // The round trip goes through the form only, so every field it preserves must exist on the form.
  ApplyProfile(ProfileFormFrom(in), out);
  EXPECT_EQ(out.Name, "Docs");
  EXPECT_EQ(out.FileTypes, in.FileTypes);
  EXPECT_EQ(out.PageLocation, 0);
  EXPECT_EQ(out.ResourceLocation, 1);
  EXPECT_EQ(out.Depth, 7);
  EXPECT_EQ(out.AggressiveParser, 2);
  EXPECT_EQ(out.ConvertFollowedLinks, 0);
  EXPECT_EQ(out.ConvertUnfollowedLinks, kUnfollowedOnline);
  EXPECT_FALSE(out.UseStartPageTitle);
  EXPECT_EQ(out.UrlFiltersInclude, in.UrlFiltersInclude);
  EXPECT_EQ(out.UrlFiltersExclude, in.UrlFiltersExclude);
  EXPECT_EQ(out.MaxPages, 500);
  EXPECT_EQ(out.MaxSizeKB, 20480);
  EXPECT_EQ(out.MaxMinutes, 15);
  EXPECT_EQ(out.PageFileSizeMax, 99);
  EXPECT_EQ(out.MaxFileSize, 1234);
}

// -1 means all levels and 0 means the page alone. Any positive depth is a number of levels, and
// the levels box falls back to kMinLevels when the depth is not a count.
TEST(ProfilePagesTest, DepthAndFileTypesMapToTheirControls) {
  struct Case {
    int depth;
    DepthChoice choice;
    int levels;
  } cases[] = {{-1, DepthChoice::All, kMinLevels}, {0, DepthChoice::PageOnly, kMinLevels}, {3, DepthChoice::Levels, 3},
               {25, DepthChoice::Levels, 25}};
  // Applying into a fresh profile checks that the form alone restores the depth, 25 included.
  for (const auto& c : cases) {
    THXProfile p;
    p.Depth = c.depth;
    const ProfileForm f = ProfileFormFrom(p);
    EXPECT_EQ(f.Depth, c.choice) << c.depth;
    EXPECT_EQ(f.Levels, c.levels) << c.depth;
    THXProfile back;
    ApplyProfile(f, back);
    EXPECT_EQ(back.Depth, c.depth) << "a depth beyond the spin box's range is kept";
  }
  // Sample lists file types, so "All" starts unchecked.
  ProfileForm f = ProfileFormFrom(Sample());
  EXPECT_FALSE(f.AllTypes);
  f.AllTypes = true;  // "All" wins over the marks it hides
  THXProfile p;
  ApplyProfile(f, p);
  EXPECT_TRUE(p.FileTypes.empty());
  f.AllTypes = false;
  f.CheckedTypes.clear();  // unchecked "All" with no mark: the engine's "all types"
  ApplyProfile(f, p);
  EXPECT_TRUE(p.FileTypes.empty());
}

// The empty list entry and a name with no file both fall back to the same defaults, while the form
// still shows the name it was asked for.
TEST(ProfilePagesTest, TheEmptyEntryAndAMissingFileGiveTheDefaults) {
  HarvixSandbox box;
  for (const char* name : {"", "Gone"}) {
    // Runs in the sandbox, so "Gone" has no profile file.
    const ProfileForm f = ProfileFormFromFile(HXApp->ProfilesFolder, name);
    EXPECT_EQ(f.ProfileName, name);
    EXPECT_EQ(f.PageLocation, 1) << name;
    EXPECT_EQ(f.ResourceLocation, 2) << name;
    EXPECT_EQ(f.Depth, DepthChoice::All) << name;
    EXPECT_EQ(f.AggressiveParser, 1) << name;
    EXPECT_EQ(f.ConvertFollowed, 1) << name;
    EXPECT_EQ(f.ConvertUnfollowed, 1) << name;
    EXPECT_TRUE(f.AllTypes) << name;
    EXPECT_TRUE(f.Include.empty() && f.Exclude.empty()) << name;
    EXPECT_TRUE(f.UseStartPageTitle) << name;
  }
}

// Changing any of these controls outside loading turns the selection custom: the name is cleared
// and Delete is disabled. A change to link conversion keeps the selected profile.
TEST(ProfilePagesTest, EveryControlButLinkConversionMakesTheSettingsCustom) {
  const ProfileControl custom[] = {ProfileControl::Location,      ProfileControl::Level,
                                   ProfileControl::Levels,        ProfileControl::AggressiveParser,
                                   ProfileControl::AllTypes,      ProfileControl::FileTypeCheck,
                                   ProfileControl::StartPageTitle, ProfileControl::FilterList,
                                   ProfileControl::Budget};
  // A new selection for each control, so one control's change cannot leave the next one already
  // custom.
  for (ProfileControl control : custom) {
    ProfileSelection s;
    s.Select("Site");
    {
      // Changes made while the scope is alive come from loading the form, so they must not count
      // as user edits.
      LoadingScope loading(s);
      EXPECT_FALSE(s.ControlChanged(control)) << "while loading";
    }
    EXPECT_EQ(s.Selected(), "Site");
    // Reports true because the change dropped the selection.
    EXPECT_TRUE(s.ControlChanged(control));
    EXPECT_EQ(s.Selected(), "");
    EXPECT_FALSE(s.DeleteEnabled());
  }
  ProfileSelection s;
  s.Select("Site");
  EXPECT_FALSE(s.ControlChanged(ProfileControl::LinkConversion));
  EXPECT_EQ(s.Selected(), "Site");
  EXPECT_TRUE(s.DeleteEnabled());
}

// An entry is a marker ([PL], [AL] or [ML]) followed by its text. AddFilter returns the new index,
// or a value that tests false when it refuses the entry.
TEST(ProfilePagesTest, FilterEntriesCarryTheirKindMarker) {
  std::vector<std::string> list;
  EXPECT_EQ(AddFilter(list, FilterKind::PageLinks, "news"), 0u);
  EXPECT_EQ(list, (std::vector<std::string>{"[PL]news"}));
  // Refused because "news" is already listed as a page-link filter and the texts differ only in
  // case.
  EXPECT_FALSE(AddFilter(list, FilterKind::PageLinks, "NEWS")) << "compared ignoring case";
  EXPECT_FALSE(AddFilter(list, FilterKind::AllLinks, "")) << "an empty text would match every link";
  EXPECT_EQ(AddFilter(list, FilterKind::MediaLinks, ".iso"), 1u);
  // ShowFilterEntry splits an entry back into its text and one flag for its kind.
  const FilterShown shown = ShowFilterEntry(list[0]);
  EXPECT_EQ(shown.Text, "news");
  EXPECT_TRUE(shown.PageLinks);
  EXPECT_FALSE(shown.AllLinks || shown.MediaLinks);
  // Replacing entry 1 with the same kind and text as entry 0 is refused, and the list stays
  // unchanged.
  EXPECT_FALSE(ReplaceFilter(list, 1, FilterKind::PageLinks, "news")) << "would hold the same entry twice";
  EXPECT_TRUE(ReplaceFilter(list, 1, FilterKind::AllLinks, ".img"));
  EXPECT_EQ(list, (std::vector<std::string>{"[PL]news", "[AL].img"}));
  // A bare marker gives empty text rather than failing.
  EXPECT_EQ(ShowFilterEntry("[ML]").Text, "");
}

// Profiles are stored as "<name>.hxp" in the profiles folder. Fields that are not on the form are
// taken from the base profile.
TEST(ProfilePagesTest, NamedProfilesAreSavedListedAndDeleted) {
  HarvixSandbox box;
  const std::string folder = HXApp->ProfilesFolder;
  THXProfile base;
  base.ResourceFileSizeMax = 77;
  ProfileForm f = ProfileFormFrom(Sample());
  ASSERT_TRUE(SaveProfileAs(f, base, folder, "Site"));
  ASSERT_TRUE(SaveProfileAs(f, base, folder, "alpha"));
  // The list starts with the empty entry, followed by names sorted so that "alpha" comes before
  // "Site".
  EXPECT_EQ(FillProfileList(folder), (std::vector<std::string>{"", "alpha", "Site"}));
  // The same name in other letters overwrites the listed file.
  f.MaxPages = 9;
  // "SITE" finds the existing "Site" file, so the file is rewritten and the listed spelling stays
  // "Site".
  ASSERT_TRUE(SaveProfileAs(f, base, folder, "SITE"));
  EXPECT_EQ(FillProfileList(folder), (std::vector<std::string>{"", "alpha", "Site"}));
  const ProfileForm back = ProfileFormFromFile(folder, "Site");
  EXPECT_EQ(back.MaxPages, 9);
  EXPECT_EQ(back.Include, f.Include);
  THXProfile stored;
  // Reading the file directly shows the stored name keeps the listed spelling, and that
  // ResourceFileSizeMax came from base.
  stored.FileName = folder + "Site.hxp";
  stored.LoadFromFile();
  EXPECT_EQ(stored.Name, "Site");
  EXPECT_EQ(stored.ResourceFileSizeMax, 77);
  // Empty names and names that are or contain a path are refused before anything is written.
  for (const char* bad : {"", "..", "a/b"}) EXPECT_FALSE(SaveProfileAs(f, base, folder, bad)) << bad;
  EXPECT_TRUE(DeleteProfile(folder, "alpha"));
  // A name that reaches outside the profiles folder is not deleted.
  EXPECT_FALSE(DeleteProfile(folder, "../Tasks/x"));
  EXPECT_EQ(FillProfileList(folder), (std::vector<std::string>{"", "Site"}));
}

}  // namespace
