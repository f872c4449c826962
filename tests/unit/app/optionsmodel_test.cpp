// The preferences: what the dialog loads, and what confirming it writes to
// the settings store, with the rules for proxy values and history sizes.
#include "app/optionsmodel.h"

#include <gtest/gtest.h>

#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "engine/socketlist.h"
#include "support/tempdir.h"

namespace {

// "(absent)" as the fallback tells a missing entry from one stored empty.
std::string Stored(const char* name) { return ReadSetting(kSettingsKey, name, "(absent)"); }

TEST(ProxyAuthorizationTest, SplitsAtTheFirstColon) {
  struct Case {
    const char* Stored;
    const char* User;
    const char* Password;
  } cases[] = {
      {"user:secret", "user", "secret"},
      {"user:pa:ss", "user", "pa:ss"},
      {"no-colon", "", "no-colon"},
      {":only-password", "", "only-password"},
      {"only-user:", "only-user", ""},
  };
  for (const auto& c : cases) {
    // The first colon splits, so "user:pa:ss" gives "user" and "pa:ss"; text without a colon is
    // all password.
    const auto [user, password] = SplitProxyAuthorization(c.Stored);
    EXPECT_EQ(user, c.User) << c.Stored;
    EXPECT_EQ(password, c.Password) << c.Stored;
  }
}

TEST(ProxyAuthorizationTest, StoredOnlyWithBothParts) {
  // Both parts must be non-empty; otherwise nothing is stored.
  EXPECT_EQ(JoinProxyAuthorization("user", "pa:ss"), "user:pa:ss");
  EXPECT_EQ(JoinProxyAuthorization("", "secret"), "");
  EXPECT_EQ(JoinProxyAuthorization("user", ""), "");
}

TEST(ProxyAddressTest, TrimmedAndWithoutALowerCaseHttpPrefix) {
  EXPECT_EQ(ProxyAddressToStore("  http://proxy.lan \t"), "proxy.lan");
  EXPECT_EQ(ProxyAddressToStore("HTTP://proxy.lan"), "HTTP://proxy.lan");
  EXPECT_EQ(ProxyAddressToStore("proxy.lan/http://x"), "proxy.lan/http://x");
  EXPECT_EQ(ProxyAddressToStore("https://proxy.lan"), "https://proxy.lan");
}

TEST(HistorySizeTest, NonNumbersFallBack) {
  struct Case {
    const char* Typed;
    int Size;
  } cases[] = {{"15", 15}, {" 7 ", 7}, {"", 20}, {"abc", 20}, {"12x", 20}, {"0", 0}};
  // The trimmed text must be all digits: "", "abc" and "12x" give the fallback 20, while "0" is
  // kept.
  for (const auto& c : cases) EXPECT_EQ(HistorySize(c.Typed, 20), c.Size) << '"' << c.Typed << '"';
}

TEST(UserAgentChoicesTest, HarvixFirstThenTheNineOthers) {
  const auto& choices = UserAgentChoices();
  ASSERT_EQ(choices.size(), 10u);
  EXPECT_EQ(choices.front(), "Harvix");
  EXPECT_EQ(choices[3], "Anonymous");
  EXPECT_EQ(choices.back(), "Mozilla/4.06 [en] (WinNT; I)");
}

class OptionsModelTest : public ::testing::Test {
 protected:
  HarvixSandbox box;
};

TEST_F(OptionsModelTest, LoadsAbsentValuesAsTheirDefaultsWithoutWritingThem) {
  // Comparing the whole serialized store proves that loading writes no defaults.
  const std::string before = Registry().Serialize();
  const OptionsValues v = LoadOptions();
  EXPECT_EQ(Registry().Serialize(), before);
  EXPECT_FALSE(v.LastZipFolder);
  EXPECT_FALSE(v.LastUnzipFolder);
  EXPECT_EQ(v.ZipFolder, "");
  EXPECT_EQ(v.UserAgent, "Harvix");
  EXPECT_EQ(v.MaxUrlHistory, "20");
  EXPECT_EQ(v.MaxFileHistory, "10");
  EXPECT_EQ(v.ProxyUsername, "");
  EXPECT_EQ(v.ProxyPassword, "");
  EXPECT_EQ(v.DownloadsFolder, HXApp->DownloadsFolder());
}

TEST_F(OptionsModelTest, LoadsTheStoredTextsAsWritten) {
  // Values set through the application's setters and values written straight to the store are both
  // loaded as given.
  HXApp->SetUserAgent("Internet Explorer 4.01");
  HXApp->SetProxyAuthorization("me:pa:ss");
  WriteSetting(kSettingsKey, "Last Zip Folder", true);
  WriteSetting(kSettingsKey, "Zip Folder", std::string("/srv/zips"));
  const OptionsValues v = LoadOptions();
  EXPECT_EQ(v.UserAgent, "Internet Explorer 4.01");
  EXPECT_EQ(v.ProxyUsername, "me");
  EXPECT_EQ(v.ProxyPassword, "pa:ss");
  EXPECT_TRUE(v.LastZipFolder);
  EXPECT_EQ(v.ZipFolder, "/srv/zips");
}

TEST_F(OptionsModelTest, ApplyWritesEverySettingAtOnce) {
  OptionsValues v = LoadOptions();
  v.ZipLast = true;
  v.BeepOnCompletion = false;
  v.ShowSummaryOnCompletion = false;
  v.TempFolder = box.Dir().Path() + "tmp-Harvix";
  v.DownloadsFolder = box.Dir().Path() + "dl";
  v.IntranetFolder = box.Dir().Path() + "web";
  v.ZipFolder = "/z";
  v.UnzipFolder = "/u";
  v.UseProxy = true;
  v.ProxyAddress = " http://proxy.lan ";
  v.ProxyPort = " 3128 ";
  v.ProxyUsername = "me";
  v.ProxyPassword = "pw";
  v.UserAgent = "Anonymous";
  v.MaxUrlHistory = "oops";
  v.MaxFileHistory = "4";
  ApplyOptions(v);
  struct Expect {
    const char* Name;
    std::string Value;
  } expected[] = {
      {"Zip Last", "1"},
      {"Beep On Completion", "0"},
      {"Show Summary On Completion", "0"},
      {"Temp Folder", box.Dir().Path() + "tmp-Harvix/"},
      {"Downloads Folder", box.Dir().Path() + "dl/"},
      {"Local Intranet Folder", box.Dir().Path() + "web/"},
      {"Last Zip Folder", "0"},
      {"Zip Folder", "/z"},
      {"Last Unzip Folder", "0"},
      {"Unzip Folder", "/u"},
      {"Use Proxy", "1"},
      {"Proxy Address", "proxy.lan"},
      {"Proxy Port", "3128"},
      {"Proxy Authorization", "me:pw"},
      {"User Agent", "Anonymous"},
      {"Max URL History", "20"},
      {"Max File History", "4"},
  };
  for (const auto& e : expected) EXPECT_EQ(Stored(e.Name), e.Value) << e.Name;
  // The application object follows, not only the store.
  EXPECT_EQ(HXApp->UserAgent, TranslateUserAgent("Anonymous"));
  EXPECT_EQ(HXApp->MaxUrlHistory, 20);
  EXPECT_TRUE(HXApp->ZipLast);
}

TEST_F(OptionsModelTest, LastFolderChoicesKeepTheStoredFolders) {
  WriteSetting(kSettingsKey, "Zip Folder", std::string("/kept/zip"));
  WriteSetting(kSettingsKey, "Unzip Folder", std::string("/kept/unzip"));
  OptionsValues v = LoadOptions();
  // With both Last flags set, the typed folders are dropped and the stored ones stay.
  v.LastZipFolder = v.LastUnzipFolder = true;
  v.ZipFolder = "/typed/zip";
  v.UnzipFolder = "/typed/unzip";
  ApplyOptions(v);
  EXPECT_EQ(Stored("Last Zip Folder"), "1");
  EXPECT_EQ(Stored("Zip Folder"), "/kept/zip");
  EXPECT_EQ(Stored("Last Unzip Folder"), "1");
  EXPECT_EQ(Stored("Unzip Folder"), "/kept/unzip");
}

TEST_F(OptionsModelTest, ProxyReachesTheSlotsAndTheRestOfTheProgram) {
  OptionsValues v = LoadOptions();
  v.ProxyAddress = "127.0.0.1";
  v.ProxyPort = "8118";
  v.ProxyUsername = "me";
  v.ProxyPassword = "pw";
  v.UseProxy = false;
  ApplyOptions(v);
  // The slots read the store here; with Use Proxy off, neither the slots nor the rest of the
  // program get a proxy, although address and credentials are stored.
  ConfigureSlotsFromSettings();
  EXPECT_EQ(TThreadSocket::Settings().Proxy, "");
  EXPECT_FALSE(CurrentProgramProxy().has_value());

  v.UseProxy = true;
  ApplyOptions(v);
  ConfigureSlotsFromSettings();
  // The slots take address and port joined as "host:port".
  EXPECT_EQ(TThreadSocket::Settings().Proxy, "127.0.0.1:8118");
  EXPECT_EQ(TThreadSocket::Settings().ProxyUserPassword, "me:pw");
  const auto proxy = CurrentProgramProxy();
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->Host, "127.0.0.1");
  EXPECT_EQ(proxy->Port, 8118);
  EXPECT_EQ(proxy->User, "me");
  EXPECT_EQ(proxy->Password, "pw");
  // The slot settings are process-wide, so they are reset to defaults for later tests.
  TThreadSocket::Settings() = SlotSettings{};
}

}  // namespace
