/*
 * Tests the profile part of the task files. It covers the comma text that stores a list in one INI
 * value and quotes items only when needed. It loads and saves THXProfile through its FileName,
 * with read defaults for absent or damaged keys, and checks the order of the keys written. It also
 * builds the six-field CSV line describing a profile's rules and lists profile names from a
 * folder.
 */
#include "tasks/thxprofile.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "tasks/commatext.h"
#include "tasks/inifile.h"

namespace {

using List = std::vector<std::string>;

// An item is quoted when it is empty or holds a space, comma, quote or tab, and a quote inside is
// doubled. An empty list gives "", while a list of one empty item gives "\"\"", so the two stay
// apart.
TEST(CommaTextTest, WritesQuotesOnlyWhereNeeded) {
  struct Case { List items; const char* text; } cases[] = {
      {{".htm", ".gif"}, ".htm,.gif"},
      {{"a b"}, "\"a b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"x,y", "z"}, "\"x,y\",z"},
      {{"a", "", "b"}, "a,,b"},
      {{""}, "\"\""},
      {{}, ""},
      {{"[AL]*tab\there"}, "\"[AL]*tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToCommaText(c.items), c.text) << c.text;
}

TEST(CommaTextTest, ReadsItemsAsStoredListsAreSplit) {
  // Unquoted text splits at commas and at spaces, so "a b" gives two items. Spaces around items
  // go, and a trailing comma adds no item, though ",," in the middle gives an empty one. A quote
  // never closed takes the rest as one item, and text right after a closing quote starts a new
  // item.
  struct Case { const char* text; List items; } cases[] = {
      {"\"a b\"", {"a b"}},
      {"a b", {"a", "b"}},
      {"  .htm , .gif,", {".htm", ".gif"}},
      {"a,,b", {"a", "", "b"}},
      {"\"\"", {""}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"unclosed", {"unclosed"}},
      {"\"a\"b", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FromCommaText(c.text), c.items) << c.text;
}

class ProfileFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  // file is built from dir, so dir must stay declared above it to be constructed first.
  std::string file = dir.File("profiles/Mine.hxp");
};

TEST_F(ProfileFileTest, AbsentKeysTakeTheReadDefaults) {
  WriteTextFile(file, "[Profile]\nProfile Name=Mine\n");
  THXProfile p;
  p.FileName = file;
  // Only Profile Name is in the file, so every other member takes its read default: locations 1
  // and 2, Depth -1, both link conversions 1.
  p.LoadFromFile();
  EXPECT_EQ(p.Name, "Mine");
  EXPECT_EQ(p.PageLocation, 1);
  EXPECT_EQ(p.ResourceLocation, 2);
  EXPECT_EQ(p.Depth, -1);
  EXPECT_EQ(p.AggressiveParser, 1);
  EXPECT_EQ(p.ConvertFollowedLinks, 1);
  EXPECT_EQ(p.ConvertUnfollowedLinks, 1);
  EXPECT_TRUE(p.UseStartPageTitle);
  EXPECT_TRUE(p.FileTypes.empty());
}

TEST_F(ProfileFileTest, SaveAndLoadRoundTripEveryMember) {
  THXProfile p;
  p.FileName = file;
  p.Name = "Images only";
  p.FileTypes = {".htm", ".gif"};
  p.PageLocation = 0;
  p.ResourceLocation = 1;
  p.Depth = 3;
  p.AggressiveParser = 2;
  p.ConvertFollowedLinks = 0;
  p.ConvertUnfollowedLinks = 2;
  p.UseStartPageTitle = false;
  p.UrlFiltersExclude = {"[AL]a b", "[PL]*.cgi"};
  p.UrlFiltersInclude = {"[ML]img"};
  p.PageFileSizeMax = 100;
  p.ResourceFileSizeMin = 7;
  // 5,000,000,000 exceeds 32 bits, so this checks that the size is saved and read back as 64 bits.
  p.MaxFileSize = 5'000'000'000;  // past 32 bits
  p.MaxPages = 250;
  p.MaxSizeKB = 4'000'000'000;
  p.MaxMinutes = 90;
  ASSERT_TRUE(p.SaveToFile());
  // The item with a space is quoted and the other is not, as ToCommaText writes lists.
  EXPECT_NE(ReadTextFile(file).find("URL Filters Exclude=\"[AL]a b\",[PL]*.cgi"), std::string::npos);

  THXProfile q;
  q.FileName = file;
  q.LoadFromFile();
  EXPECT_EQ(q.Name, p.Name);
  EXPECT_EQ(q.FileTypes, p.FileTypes);
  EXPECT_EQ(q.PageLocation, 0);
  EXPECT_EQ(q.ResourceLocation, 1);
  EXPECT_EQ(q.Depth, 3);
  EXPECT_EQ(q.AggressiveParser, 2);
  EXPECT_EQ(q.ConvertFollowedLinks, 0);
  EXPECT_EQ(q.ConvertUnfollowedLinks, 2);
  EXPECT_FALSE(q.UseStartPageTitle);
  EXPECT_EQ(q.UrlFiltersExclude, p.UrlFiltersExclude);
  EXPECT_EQ(q.UrlFiltersInclude, p.UrlFiltersInclude);
  EXPECT_EQ(q.PageFileSizeMax, 100);
  EXPECT_EQ(q.ResourceFileSizeMin, 7);
  EXPECT_EQ(q.MaxFileSize, 5'000'000'000);
  EXPECT_EQ(q.MaxPages, 250);
  EXPECT_EQ(q.MaxSizeKB, 4'000'000'000);
  EXPECT_EQ(q.MaxMinutes, 90);
}

TEST_F(ProfileFileTest, KeysAreWrittenInTheirOrder) {
  THXProfile p;
  p.FileName = file;
  // A default profile still writes every key, so each key below can be found.
  ASSERT_TRUE(p.SaveToFile());
  const std::string text = ReadTextFile(file);
  const char* order[] = {"Profile Name=", "File Types=", "Page Location=", "Resource Location=", "Depth=",
                         "Aggressive Parser=", "Convert Followed Links=", "Convert Unfollowed Links=",
                         "Use Start Page Title=", "URL Filters Exclude=", "URL Filters Include=",
                         "Page File Size Min=", "Page File Size Max=", "Resource File Size Min=",
                         "Resource File Size Max=", "Max File Size=", "Max Pages=", "Max Size=",
                         "Max Minutes="};
  std::size_t last = 0;
  for (const char* key : order) {
    // The leading "\n" matches a key only at the start of a line, never as the tail of a longer
    // key name.
    const auto at = text.find(std::string("\n") + key);
    ASSERT_NE(at, std::string::npos) << key;
    // at + 1 is where the key starts. It must lie past the previous key's start, so each key
    // follows the one listed before it.
    EXPECT_GT(at + 1, last) << key;
    last = at + 1;
  }
}

TEST_F(ProfileFileTest, DamagedValuesLoadWithDefaults) {
  // "0x0" reads as hex 0 and "deep" falls back to -1. The binary line after the empty "File
  // Types=" is no key. 300 is kept as a byte, so it reads as 300 - 256 = 44.
  WriteTextFile(file, "[Profile]\nDepth=deep\nPage Location=0x0\nFile Types=\n" + std::string("\0\xff\n", 3) +
                          "Resource Location=300\n");
  THXProfile p;
  p.FileName = file;
  p.LoadFromFile();
  EXPECT_EQ(p.Depth, -1);
  EXPECT_EQ(p.PageLocation, 0);
  EXPECT_EQ(p.ResourceLocation, static_cast<std::uint8_t>(300));  // kept as a byte
  EXPECT_TRUE(p.FileTypes.empty());
}

TEST(ProfileDescriptionTest, DescribesTheRulesInSixQuotedFields) {
  THXProfile p;
  p.Name = "Site";
  // Each case sets four rule members and expects six quoted fields in the order of
  // ProfileCsvHeader. Page location 0, 1 and 2 read "directory", "site" and "anywhere", and
  // resource location 9 gives an empty field. Depth -1 is "all levels", 0 is "current page" and 3
  // is "current page + 3". The parser values 0, 1 and 2 read "off", "SCRIPT tags only" and "entire
  // page". Each file type is followed by two spaces, and an empty list reads "All".
  struct Case { List types; int page, media, depth, aggressive; const char* line; } cases[] = {
      {{}, 1, 2, -1, 1, "\"Site\",\"All\",\"within the selected site\",\"anywhere\",\"all levels\",\"SCRIPT tags only\""},
      {{".htm", ".gif"}, 0, 9, 0, 0,
       "\"Site\",\".htm  .gif  \",\"within the selected directory\",\"\",\"current page\",\"off\""},
      {{}, 2, 1, 3, 2, "\"Site\",\"All\",\"anywhere\",\"within the selected site\",\"current page + 3\",\"entire page\""},
  };
  for (const auto& c : cases) {
    p.FileTypes = c.types;
    p.PageLocation = static_cast<std::uint8_t>(c.page);
    p.ResourceLocation = static_cast<std::uint8_t>(c.media);
    p.Depth = c.depth;
    p.AggressiveParser = static_cast<std::uint8_t>(c.aggressive);
    EXPECT_EQ(p.DescriptionLine(), c.line);
  }
  EXPECT_EQ(ProfileCsvHeader(),
            "Profile Name,File Types,Retrieve Page Location,Retrieve Media Location,Depth,Aggressive Parser");
}

TEST(ProfileNamesTest, ListsHxpFilesByName) {
  TempDir dir;
  // Only .hxp files directly in the folder count, in either case, so notes.txt and sub/c.hxp are
  // left out. Names come back without the extension, "A" before "b".
  for (const char* f : {"b.hxp", "A.HXP", "notes.txt", "sub/c.hxp"}) WriteTextFile(dir.File(f), "[Profile]\n");
  EXPECT_EQ(ProfileNames(dir.Path()), (List{"A", "b"}));
  // A folder that does not exist gives an empty list.
  EXPECT_TRUE(ProfileNames(dir.File("missing")).empty());
}

}  // namespace
