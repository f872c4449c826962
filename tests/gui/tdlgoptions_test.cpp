// The options dialog: what it loads into its controls, the rules it keeps
// while open, what OK writes to the settings store, that Cancel and Esc
// write nothing, and the two "Clear" buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/tdlgoptions.h"
#include "support/tempdir.h"
#include "windowkit.h"

namespace {

// Registry key that holds the saved URL history; the Clear test writes one entry under it so that
// deleting the key can be seen.
constexpr const char* kRecentUrls = "\\Software\\Brindlewood\\Harvix\\Recent URLs";

// Reads a value under the settings key and returns "(absent)" when it is missing, so a value that
// was never written can be told apart from one written as an empty string.
std::string Stored(const char* name) { return ReadSetting(kSettingsKey, name, "(absent)"); }

class TdlgOptionsTest : public ::testing::Test {
 protected:
  // Questions the dialog asks go to this frontend, which records them and answers with ui.Answer;
  // TearDown removes it before the member is destroyed.
  void SetUp() override { SetFrontend(&ui); }
  void TearDown() override { SetFrontend(nullptr); }
  template <class W>
  W* Control(TdlgOptions& dialog, const char* name) {
    return Find<W>(&dialog, name);
  }
  // Selects the text, deletes it and types the new one as key presses, so the edit-driven rules
  // fire the way a user's typing would fire them; an empty text leaves the field empty.
  void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  HarvixSandbox box;
  WindowsFrontend ui;
};

TEST_F(TdlgOptionsTest, LoadsTheStoredValuesIntoTheControls) {
  // Proxy, user agent, URL history and beep go through the app's setters, while the two zip values
  // are written straight to the store.
  HXApp->SetUseProxy(true);
  HXApp->SetProxyAddress("proxy.lan");
  HXApp->SetProxyPort("3128");
  HXApp->SetProxyAuthorization("me:pa:ss");
  HXApp->SetUserAgent("Mozilla/4.06 [en] (WinNT; I)");
  HXApp->SetMaxUrlHistory(33);
  HXApp->SetBeepOnCompletion(false);
  WriteSetting(kSettingsKey, "Last Zip Folder", true);
  WriteSetting(kSettingsKey, "Zip Folder", std::string("/srv/zips"));
  TdlgOptions dialog;
  EXPECT_EQ(dialog.windowTitle(), "Harvix - Preferences");
  EXPECT_TRUE(Control<QCheckBox>(dialog, "cbProxy")->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, "edAddress")->text(), "proxy.lan");
  EXPECT_EQ(Control<QLineEdit>(dialog, "edPort")->text(), "3128");
  // The stored authorization splits at its first colon: "me:pa:ss" gives user "me" and password
  // "pa:ss", so the password may itself contain colons.
  EXPECT_EQ(Control<QLineEdit>(dialog, "edProxyUsername")->text(), "me");
  EXPECT_EQ(Control<QLineEdit>(dialog, "edProxyPassword")->text(), "pa:ss");
  EXPECT_EQ(Control<QLineEdit>(dialog, "edProxyPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Control<QComboBox>(dialog, "cmbUserAgent")->currentText(), "Mozilla/4.06 [en] (WinNT; I)");
  // Whatever agent is stored, the list's first entry stays "Harvix".
  EXPECT_EQ(Control<QComboBox>(dialog, "cmbUserAgent")->itemText(0), "Harvix");
  EXPECT_EQ(Control<QSpinBox>(dialog, "edMaxURLHistory")->value(), 33);
  // Nothing was stored for file history or the summary box, so these are the values loaded by
  // default.
  EXPECT_EQ(Control<QSpinBox>(dialog, "edMaxFileHistory")->value(), 10);
  EXPECT_FALSE(Control<QCheckBox>(dialog, "cbBeepOnCompletion")->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(dialog, "cbShowSummaryOnCompletion")->isChecked());
  // Loading a folder text never moves the choice it belongs to.
  EXPECT_TRUE(Control<QRadioButton>(dialog, "rbLastZipFolder")->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, "edZipFolder")->text(), "/srv/zips");
  // "Last Unzip Folder" was never written, so the unzip pair loads with the folder choice.
  EXPECT_TRUE(Control<QRadioButton>(dialog, "rbUnzipFolder")->isChecked());
  // The folders are compared with the app's own getters because their paths depend on the sandbox.
  EXPECT_EQ(Control<QLineEdit>(dialog, "edDownloadsFolder")->text().toStdString(), HXApp->DownloadsFolder());
  EXPECT_EQ(Control<QLineEdit>(dialog, "edIntranetFolder")->text().toStdString(), HXApp->IntranetFolder());
}

TEST_F(TdlgOptionsTest, TreeNodesSelectThePagesInOrder) {
  TdlgOptions dialog;
  auto* tree = Control<QTreeWidget>(dialog, "tvPreferences");
  auto* pages = Control<QStackedWidget>(dialog, "PageControl1");
  const char* expected[] = {"tsGeneral", "tsFolders", "tsIntranet", "tsZipFolders", "tsConnection"};
  int i = 0;
  // The iterator visits every item in pre-order, a parent before its children, so the five pages
  // must match tree order rather than top-level order.
  for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i) {
    tree->setCurrentItem(*it);
    // Stops the loop before it indexes past the five expected names; the check after the loop
    // catches a tree with fewer nodes.
    ASSERT_LT(i, 5);
    EXPECT_EQ(pages->currentWidget()->objectName(), expected[i]) << (*it)->text(0).toStdString();
  }
  EXPECT_EQ(i, 5);
}

TEST_F(TdlgOptionsTest, OpenDialogKeepsItsRules) {
  WriteSetting(kSettingsKey, "Last Zip Folder", true);
  WriteSetting(kSettingsKey, "Last Unzip Folder", true);
  TdlgOptions dialog;
  dialog.show();
  auto* proxy = Control<QCheckBox>(dialog, "cbProxy");
  // No proxy setting was stored, so the box starts unchecked and the address and port start
  // disabled.
  EXPECT_FALSE(Control<QLineEdit>(dialog, "edAddress")->isEnabled());
  EXPECT_FALSE(Control<QLineEdit>(dialog, "edPort")->isEnabled());
  proxy->setChecked(true);
  EXPECT_TRUE(Control<QLineEdit>(dialog, "edAddress")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(dialog, "edPort")->isEnabled());
  proxy->setChecked(false);
  EXPECT_FALSE(Control<QLineEdit>(dialog, "edAddress")->isEnabled());

  // Typing a zip folder switches its pair from "last" to the typed folder and leaves the unzip
  // pair on "last".
  QTest::keyClicks(Control<QLineEdit>(dialog, "edZipFolder"), "/z");
  EXPECT_TRUE(Control<QRadioButton>(dialog, "rbZipFolder")->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(dialog, "rbLastUnzipFolder")->isChecked());
  QTest::keyClicks(Control<QLineEdit>(dialog, "edUnzipFolder"), "/u");
  EXPECT_TRUE(Control<QRadioButton>(dialog, "rbUnzipFolder")->isChecked());
}

TEST_F(TdlgOptionsTest, OkWritesEverySetting) {
  // An old authorization is stored so the test can show that an empty password replaces it with an
  // empty value.
  HXApp->SetProxyAuthorization("old:secret");
  TdlgOptions dialog;
  dialog.show();
  Control<QCheckBox>(dialog, "cbZipLast")->setChecked(true);
  Control<QCheckBox>(dialog, "cbBeepOnCompletion")->setChecked(false);
  Control<QCheckBox>(dialog, "cbShowSummaryOnCompletion")->setChecked(false);
  // The expected values below show what OK adds: every folder gains a trailing slash, and the temp
  // folder also gains a "Harvix" subfolder.
  Retype(Control<QLineEdit>(dialog, "edTempFolder"), QString::fromStdString(box.Dir().Path() + "scratch"));
  Retype(Control<QLineEdit>(dialog, "edDownloadsFolder"), QString::fromStdString(box.Dir().Path() + "zips"));
  Retype(Control<QLineEdit>(dialog, "edIntranetFolder"), QString::fromStdString(box.Dir().Path() + "web"));
  // Typing checks rbZipFolder, so "Last Zip Folder" is saved as 0.
  Retype(Control<QLineEdit>(dialog, "edZipFolder"), "/zip/here");
  // Unzip order: check "last", type a folder (which switches to the folder choice), then check
  // "last" again; the result is "Last Unzip Folder" 1 with no "Unzip Folder" written at all.
  Control<QRadioButton>(dialog, "rbLastUnzipFolder")->setChecked(true);
  Retype(Control<QLineEdit>(dialog, "edUnzipFolder"), "/unzip/there");
  Control<QRadioButton>(dialog, "rbLastUnzipFolder")->setChecked(true);
  Control<QCheckBox>(dialog, "cbProxy")->setChecked(true);
  Retype(Control<QLineEdit>(dialog, "edAddress"), "  http://proxy.lan ");
  Retype(Control<QLineEdit>(dialog, "edPort"), " 8080 ");
  Retype(Control<QLineEdit>(dialog, "edProxyUsername"), "me");
  Retype(Control<QLineEdit>(dialog, "edProxyPassword"), "");
  Control<QComboBox>(dialog, "cmbUserAgent")->setCurrentText("MyAgent/1.0");
  auto* urls = Control<QSpinBox>(dialog, "edMaxURLHistory");
  // The spin box value is replaced by typing, so the saved 42 comes from the text the user typed.
  urls->selectAll();
  QTest::keyClicks(urls, "42");
  Control<QSpinBox>(dialog, "edMaxFileHistory")->setValue(3);
  QTest::mouseClick(Control<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const struct {
    const char* Name;
    std::string Value;
  } expected[] = {
      {"Zip Last", "1"},
      {"Beep On Completion", "0"},
      {"Show Summary On Completion", "0"},
      {"Temp Folder", box.Dir().Path() + "scratch/Harvix/"},  // its own name must carry the product word
      {"Downloads Folder", box.Dir().Path() + "zips/"},
      {"Local Intranet Folder", box.Dir().Path() + "web/"},
      {"Last Zip Folder", "0"},
      {"Zip Folder", "/zip/here"},
      {"Last Unzip Folder", "1"},
      {"Unzip Folder", "(absent)"},
      {"Use Proxy", "1"},
      {"Proxy Address", "proxy.lan"},
      {"Proxy Port", "8080"},
      {"Proxy Authorization", ""},  // no password, no authorization
      {"User Agent", "MyAgent/1.0"},
      {"Max URL History", "42"},
      {"Max File History", "3"},
  };
  // Each failure is tagged with the setting's name, because the loop alone would not say which
  // entry differed.
  for (const auto& e : expected) EXPECT_EQ(Stored(e.Name), e.Value) << e.Name;
  // OK also updates the running app's user agent, not only the stored value.
  EXPECT_EQ(HXApp->UserAgent, "MyAgent/1.0");
}

TEST_F(TdlgOptionsTest, CancelAndEscapeWriteNothing) {
  HXApp->SetMaxUrlHistory(20);
  // A snapshot of the whole store, taken before either dialog opens, lets any write at all show up
  // as a difference.
  const std::string before = Registry().Serialize();
  // A fresh dialog is used for each pass, first closed with Cancel and then with Esc, and both are
  // checked against the same snapshot.
  for (const bool escape : {false, true}) {
    TdlgOptions dialog;
    dialog.show();
    Control<QCheckBox>(dialog, "cbZipLast")->setChecked(true);
    Control<QCheckBox>(dialog, "cbProxy")->setChecked(true);
    auto* address = Control<QLineEdit>(dialog, "edAddress");
    QTest::keyClicks(address, "proxy.lan");
    Control<QSpinBox>(dialog, "edMaxURLHistory")->setValue(5);
    // Esc is sent to the focused address edit and reaches the dialog, which rejects.
    if (escape) QTest::keyClick(address, Qt::Key_Escape);
    else QTest::mouseClick(Control<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << (escape ? "Esc" : "Cancel");
    EXPECT_EQ(Registry().Serialize(), before) << (escape ? "Esc" : "Cancel");
  }
}

TEST_F(TdlgOptionsTest, ClearAsksFirstAndEmptiesTheSavedHistoryAtOnce) {
  WriteSetting(kRecentUrls, "F0", std::string("http://a.test/"));
  TdlgOptions dialog;
  int cleared = 0;
  dialog.OnClearUrlHistory = [&] { ++cleared; };
  // With "No", the question is still asked once, but the callback is not run and the key stays.
  ui.Answer = MsgAnswer::No;
  QTest::mouseClick(Control<QPushButton>(dialog, "btnURLHistoryClear"), Qt::LeftButton);
  ASSERT_EQ(ui.Questions.size(), 1u);
  EXPECT_EQ(ui.Questions[0], LanguageString(734));
  EXPECT_EQ(cleared, 0);
  EXPECT_TRUE(Registry().KeyExists(kRecentUrls));

  ui.Answer = MsgAnswer::Yes;
  QTest::mouseClick(Control<QPushButton>(dialog, "btnURLHistoryClear"), Qt::LeftButton);
  EXPECT_EQ(cleared, 1);
  // With "Yes", the key is deleted right away instead of waiting for OK.
  EXPECT_FALSE(Registry().KeyExists(kRecentUrls));
  // Even when the dialog is then cancelled.
  dialog.reject();
  EXPECT_FALSE(Registry().KeyExists(kRecentUrls));

  int files = 0;
  // ui.Answer is still Yes, and Questions keeps every question asked so far, so the file-history
  // question is the last one recorded.
  dialog.OnClearFileHistory = [&] { ++files; };
  QTest::mouseClick(Control<QPushButton>(dialog, "btnFileHistoryClear"), Qt::LeftButton);
  EXPECT_EQ(ui.Questions.back(), LanguageString(735));
  EXPECT_EQ(files, 1);
}

}  // namespace
