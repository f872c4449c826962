/*
 * Tests skin handling: listing skin folders, finding a button image with fallback to the Default
 * skin, and a choice object that previews skins and then restores the remembered one. The last
 * test runs in a sandboxed app and checks both the applied skin and the stored setting.
 */
#include "viewer/skins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "reports/taskreports.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

TEST(Skins, ListedAlphabeticallyFoldersOnly) {
  TempDir dir;
  for (const char* name : {"slate", "Default", "Amber", "zebra"}) fs::create_directories(dir.Path() + name);
  // A plain file beside the folders must not be listed as a skin.
  WriteTextFile(dir.File("notes.txt"), "");
  EXPECT_EQ(ListSkins(dir.Path()), (std::vector<std::string>{"Amber", "Default", "slate", "zebra"}));
  // A directory that does not exist yields an empty list.
  EXPECT_TRUE(ListSkins(dir.Path() + "missing/").empty());
}

TEST(Skins, AButtonImageMissingFromASkinComesFromDefault) {
  TempDir dir;
  const std::string skin = dir.Path() + "Partial/", def = dir.Path() + "Default/";
  fs::create_directories(skin);
  fs::create_directories(def);
  WriteTextFile(skin + "new.bmp", "");
  WriteTextFile(def + "new.bmp", "");
  WriteTextFile(def + "open.bmp", "");
  // A file present in the skin wins over Default's copy.
  EXPECT_EQ(SkinPage(skin, def, "new.bmp"), skin + "new.bmp");
  EXPECT_EQ(SkinPage(skin, def, "open.bmp"), def + "open.bmp");
  // Missing in both: the Default skin's name, whose loading then fails.
  EXPECT_EQ(SkinPage(skin, def, "help.bmp"), def + "help.bmp");
}

TEST(Skins, CancellingRestoresTheSkinAfterSeveralPreviews) {
  HarvixSandbox sandbox;
  HXApp->SetSkin("Slate");
  std::vector<std::string> applied;
  // The callback records the app's skin each time one is applied.
  TSkinChoice choice([&] { applied.push_back(HXApp->Skin); });
  EXPECT_EQ(choice.Remembered(), "Slate");
  choice.Preview("Default");
  choice.Preview("Amber");
  // Each preview is stored at once, as a choice would be.
  EXPECT_EQ(ReadSetting(kSettingsKey, "Skin", ""), "Amber");
  choice.Restore();
  EXPECT_EQ(applied, (std::vector<std::string>{"Default", "Amber", "Slate"}));
  EXPECT_EQ(HXApp->Skin, "Slate");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Skin", ""), "Slate");
  // After a restart the skin comes from the stored setting, so this checks that the restore was
  // saved.
  sandbox.Restart();
  EXPECT_EQ(HXApp->Skin, "Slate");
}
