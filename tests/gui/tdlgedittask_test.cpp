// The task editor and its three small dialogs through their real widgets:
// the pages and their controls, name proposals, what OK and Run Now! write,
// the account dialog's certificate trust against a loopback HTTPS server,
// the profile box and its custom marking, the file-type tree, the filters,
// the schedule kept from the schedule dialog, and the main window's entry
// points that open the editor.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "editor/ui/tdlgeditfiletype.h"
#include "editor/ui/tdlgedittask.h"
#include "editor/ui/tdlgsaveprofile.h"
#include "editor/ui/tdlgusernamepassword.h"
#include "engine/httpclient.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace fs = std::filesystem;

// The SHA-256 fingerprint of a PEM certificate in 64 lower-case hex digits
// (certfingerprint.cpp: OpenSSL's headers and the front end's UI() clash).
std::string PemFingerprint(const std::string& pem);

namespace {

// Q turns a UTF-8 std::string into a QString for the widget calls and comparisons.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Retype replaces the whole text through key events: select all, Delete, then type. This makes the
// edit's text signals fire as they would for a user, and an empty text just leaves the field
// cleared.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Clicks at a fixed point 6 pixels from the left edge and halfway down the button, so the click
// lands inside the button whatever its width.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

class EditorTest : public ::testing::Test {
 protected:
  // Every test starts with no schedule dialog hook, an intranet folder inside the sandbox's home
  // folder, and three file-type groups. The file-type tree and its tests rely on those groups:
  // HTML (.htm, .html), Images (.gif, .jpg) and Documents (.docx, .doc).
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    DesktopFrontend().ScheduleDialog = nullptr;
    SetFrontend(&DesktopFrontend());
    HXApp->SetIntranetFolder(box.HomeDir() + "My Intranet/");
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;.jpg;");
    WriteFileTypeGroup("Documents", ".docx;.doc;");
  }
  // Both hooks are cleared and the current task dropped before the front end is unhooked, so no
  // later test sees a hook that captured this test's locals.
  void TearDown() override {
    DesktopFrontend().ScheduleDialog = nullptr;
    DesktopFrontend().EditTask = nullptr;
    HXApp->DropCurrentTask();
    SetFrontend(nullptr);
  }
  template <class W>
  static W* C(QWidget& w, const char* name) {
    return Find<W>(&w, name);
  }
  // Gives the front end's messages since the last ClearRecorded, each in the "kind: text" form the
  // checks compare against, such as "error: ..." or "ask: ...".
  static QStringList Recorded() { return DesktopFrontend().Recorded(); }
  // A saved task in "General" as the Tasks window's properties would load it.
  std::unique_ptr<THXTask> SavedTask(const std::string& name, const std::string& url) {
    THXTask t;
    t.FileName = HXApp->TasksFolder + "General/" + name + ".hxt";
    t.Name = name;
    t.Url = url;
    t.IntranetMode = true;
    t.Destination = HXApp->IntranetFolder();
    t.Profile.SetReadDefaults();
    EXPECT_TRUE(t.SaveToFile());
    return THXTask::LoadTask(t.FileName);
  }
  // Writes a profile with read defaults except its name, depth and PageLocation 0. The editor
  // shows PageLocation 0 by checking rbPagesDir, as the profile test checks.
  void SaveNamedProfile(const std::string& name, int depth) {
    THXProfile p;
    p.SetReadDefaults();
    p.Name = name;
    p.Depth = depth;
    p.PageLocation = 0;
    p.FileName = HXApp->ProfilesFolder + name + ".hxp";
    ASSERT_TRUE(p.SaveToFile());
  }
  // Searches child nodes too, so sub-pages such as "Include Filters" are found; the text must
  // match exactly one node.
  static void ChoosePage(TdlgEditTask& d, const char* text) {
    auto* tree = C<QTreeWidget>(d, "tvPages");
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text;
    tree->setCurrentItem(found.first());
  }
  // In Qt, setCurrentIndex does not emit activated, which fires only on a user's choice. The
  // explicit emit makes the editor react as it would to a user picking the profile.
  static void ChooseProfile(TdlgEditTask& d, const QString& name) {
    auto* box = C<QComboBox>(d, "cmbProfile");
    const int index = box->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // Gives each test its own home folder and program folders.
  HarvixSandbox box;
};

TEST_F(EditorTest, PagesFollowTheTreeAndEveryDesignedControlIsThere) {
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  d.show();
  EXPECT_EQ(d.windowTitle(), "Create New Task");
  for (const char* name :
       {"edTaskName", "cmbTaskCategory", "tvPages", "pnlPageTitle", "PageControl1", "rbStartPage", "cmbURL",
        "rbURLList", "edURL", "lbURLs", "btnAddURL", "btnRemoveURL", "btnReplaceURL", "cbUserNamePassword",
        "btnUserNamePassword", "rbIntranet", "edIntranetFolder", "btnNewIntranet", "rbZip", "edFileName", "btnNewZip", "btnOpenZip",
        "cbUseStartPageTitle", "rbScheduleNow", "rbScheduleAt", "edSchedule", "btnSchedule", "rbScheduleLater",
        "cmbProfile", "btnSaveProfile", "btnDeleteProfile", "cbAll", "tvFileTypes", "btnNew", "btnEdit", "btnDelete",
        "rbPagesDir", "rbPagesSite", "rbPagesAnywhere", "rbPageOnly", "rbLevels", "edLevels", "rbAll", "rbResDir",
        "rbResSite", "rbResAnywhere", "lbInc", "edURLFilterInc", "rbIncAll", "rbIncPages", "rbIncMedia", "btnIncAdd",
        "btnIncRemove", "btnIncReplace", "lbEx", "edURLFilterEx", "rbExAll", "rbExPages", "rbExMedia", "btnExAdd",
        "btnExReplace", "btnExRemove", "cbAggressiveParser", "rbAPScripts", "rbAPAll", "rbcflNone", "rbcflAll",
        "rbculNone", "rbculWebsite", "rbculAll", "rbculOnline", "edMaxPages", "edMaxSize", "edMaxMinutes", "btnOK",
        "btnCancel", "btnRunNow", "btnReset"})
    EXPECT_NE(d.findChild<QWidget*>(name), nullptr) << name;
  for (const char* icon : {"btnNewIntranet", "btnNewZip", "btnOpenZip", "btnSchedule"})
    EXPECT_FALSE(C<QToolButton>(d, icon)->toolTip().isEmpty()) << icon;

  // nodes and pages are parallel arrays: choosing nodes[i] in the tree has to show the stacked
  // page named pages[i].
  const char* nodes[] = {"Download URLs",  "Save to",         "Download Method",      "Filetypes",
                         "Followed Links", "URL Filters",     "Include Filters",      "Exclude Filters",
                         "Advanced",       "Followed Links (Adv)", "Link Conversion", "Schedule"};
  const char* pages[] = {"tsDownloadURLs",  "tsSaveTo",         "tsDownloadMethod",   "tsFiletypes",
                         "tsFollowedLinks", "tsURLFilters",     "tsIncludeFilters",   "tsExcludeFilters",
                         "tsAdvanced",      "tsFollowedLinksAdv", "tsLinkConversion", "tsSchedule"};
  auto* stack = C<QStackedWidget>(d, "PageControl1");
  for (std::size_t i = 0; i < std::size(nodes); ++i) {
    ChoosePage(d, nodes[i]);
    EXPECT_EQ(stack->currentWidget()->objectName(), pages[i]) << nodes[i];
    // With no profile chosen, the title is the node text after a single leading space.
    EXPECT_EQ(C<QLabel>(d, "pnlPageTitle")->text(), QString(" ") + nodes[i]) << "no profile chosen";
  }
}

// A language switch back to English restores every text only if Native has it.
TEST_F(EditorTest, NativeHasEveryCaptionAndHintOfTheEditorAndItsDialogs) {
  THXTask task;
  TdlgEditTask editor(task, "Edit Task");
  TdlgUserNamePassword account;
  TdlgSaveProfile profile;
  TdlgEditFileType fileType;
  const std::pair<QWidget*, const char*> windows[] = {
      {&editor, "TdlgEditTask"}, {&account, "TdlgUserNamePassword"}, {&profile, "TdlgSaveProfile"},
      {&fileType, "TdlgEditFileType"}};
  // Texts the windows set from their state.
  const QStringList dynamic = {"pnlPageTitle", "lblTrustedCertificate", "lblFingerprint"};
  // Collects every missing key in the form "section:name.Property", so one failure lists them all.
  QStringList missing;
  for (const auto& [window, section] : windows) {
    const auto need = [&](const QString& name, const char* property) {
      if (WindowText(section, (name + property).toStdString()).empty())
        missing << QString(section) + ":" + name + property;
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      // Skips unnamed buttons, Qt's internal qt_ buttons and buttons that belong to another
      // top-level window.
      if (b->objectName().isEmpty() || b->objectName().startsWith("qt_") || b->window() != window) continue;
      // Tool buttons are looked up as .Hint and other buttons as .Caption.
      if (qobject_cast<QToolButton*>(b)) need(b->objectName(), ".Hint");
      else need(b->objectName(), ".Caption");
    }
    // Only labels with fixed text need a caption: empty, word-wrapped and state-driven labels are
    // left out.
    for (QLabel* l : window->findChildren<QLabel*>())
      if (l->window() == window && !l->objectName().isEmpty() && !l->text().isEmpty() && !l->wordWrap() &&
          !dynamic.contains(l->objectName()))
        need(l->objectName(), ".Caption");
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
  // The page tree's texts are stored as one comma-separated value, in the tree's order.
  EXPECT_EQ(WindowText("TdlgEditTask", "tvPages.Items"),
            "Download URLs,Save to,Download Method,Filetypes,Followed Links,URL Filters,Include Filters,"
            "Exclude Filters,Advanced,Followed Links (Adv),Link Conversion,Schedule");
}

TEST_F(EditorTest, PageTitleNamesTheChosenProfileOnItsPages) {
  SaveNamedProfile("Site", 3);
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  ChooseProfile(d, "Site");
  ChoosePage(d, "Include Filters");
  // Under a chosen profile, a sub-page's title reads " Profile --> Page".
  EXPECT_EQ(C<QLabel>(d, "pnlPageTitle")->text(), " Site --> Include Filters");
  ChoosePage(d, "Save to");
  EXPECT_EQ(C<QLabel>(d, "pnlPageTitle")->text(), " Save to") << "a top node has no profile part";
}

TEST_F(EditorTest, CreateNewTaskProposesNamesUntilANameIsTyped) {
  // This file makes "abc_def" a taken name in General, the category the proposal starts in.
  WriteTextFile(HXApp->TasksFolder + "General/abc_def.hxt", "[Task]\n");
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  d.show();
  auto* url = C<QComboBox>(d, "cmbURL");
  Retype(url->lineEdit(), "http://abc.def/");
  // The name comes from the host with its dot replaced: "abc.def" gives "abc_def", and since that
  // is taken in General the proposal becomes "abc_def(0)".
  EXPECT_EQ(C<QLineEdit>(d, "edTaskName")->text(), "abc_def(0)");
  // The zip file name uses the same base and goes into the downloads folder.
  EXPECT_EQ(C<QLineEdit>(d, "edFileName")->text(), Q(HXApp->DownloadsFolder() + "abc_def.zip"));
  // A category where the name is free proposes it there.
  C<QComboBox>(d, "cmbTaskCategory")->setEditText("Other");
  // In "Other" no abc_def.hxt exists, so the proposal drops the "(0)".
  EXPECT_EQ(C<QLineEdit>(d, "edTaskName")->text(), "abc_def");

  THXTask second;
  TdlgEditTask typed(second, "Add a Task");
  typed.show();
  auto* typedUrl = C<QComboBox>(typed, "cmbURL");
  // The name is typed before the address here, so the address typed afterwards must not replace
  // it.
  typedUrl->lineEdit()->clear();
  Retype(C<QLineEdit>(typed, "edTaskName"), "My Mirror");
  QTest::keyClicks(typedUrl->lineEdit(), "http://xyz.org/");
  EXPECT_EQ(C<QLineEdit>(typed, "edTaskName")->text(), "My Mirror");
  // A typed task name does not stop the zip proposal: "xyz.org" still gives "xyz_org.zip".
  EXPECT_EQ(C<QLineEdit>(typed, "edFileName")->text(), Q(HXApp->DownloadsFolder() + "xyz_org.zip"));

  auto saved = SavedTask("site", "http://site.test/");
  TdlgEditTask edit(*saved, "Edit Task");
  edit.show();
  Retype(C<QComboBox>(edit, "cmbURL")->lineEdit(), "http://other.test/");
  EXPECT_EQ(C<QLineEdit>(edit, "edTaskName")->text(), "site") << "Edit Task proposes nothing";
}

TEST_F(EditorTest, OkNormalisesTheAddressOrKeepsTheDialogOpen) {
  THXTask task;
  task.FileName = HXApp->TasksFolder + "General/t.hxt";
  task.Name = "t";
  TdlgEditTask d(task, "Create New Task");
  d.show();
  auto* url = C<QComboBox>(d, "cmbURL");
  Retype(url->lineEdit(), "ftp://h/x");
  Retype(C<QLineEdit>(d, "edTaskName"), "t");
  Click(C<QPushButton>(d, "btnOK"));
  EXPECT_TRUE(d.isVisible());
  // An ftp address is refused with message 782, the dialog stays open and nothing is written.
  EXPECT_EQ(Recorded(), QStringList{"error: " + Q(LanguageString(782))});
  EXPECT_FALSE(fs::exists(task.FileName));
  // The normalised URL is shown, and is no new URL to propose a name for.
  Retype(url->lineEdit(), "h.x");
  Retype(C<QLineEdit>(d, "edTaskName"), "mine");
  // With the zip choice and a file name, OK asks the question made of strings 786 and 787, and the
  // dialog is still open after it.
  Click(C<QRadioButton>(d, "rbZip"));
  Retype(C<QLineEdit>(d, "edFileName"), "site.zip");
  DesktopFrontend().ClearRecorded();
  Click(C<QPushButton>(d, "btnOK"));
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Recorded(), QStringList{"ask: " + Q(LanguageString(786) + "\n" + LanguageString(787))});
  EXPECT_EQ(url->currentText(), "http://h.x/");
  EXPECT_EQ(C<QLineEdit>(d, "edTaskName")->text(), "mine");
  Retype(C<QLineEdit>(d, "edTaskName"), "t");
  Click(C<QRadioButton>(d, "rbIntranet"));
  Click(C<QPushButton>(d, "btnOK"));
  // Back in intranet mode with the name "t", OK accepts, and the normalised address is what gets
  // saved.
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(url->currentText(), "http://h.x/");
  auto back = THXTask::LoadTask(task.FileName);
  EXPECT_EQ(back->Url, "http://h.x/");
  // A task saved through a plain OK is stored as tsUnscheduled.
  EXPECT_EQ(back->Status, tsUnscheduled);
}

TEST_F(EditorTest, EscapeAndCancelLeaveTheTaskAsItWas) {
  auto saved = SavedTask("site", "http://site.test/");
  TdlgEditTask d(*saved, "Edit Task");
  d.show();
  Retype(C<QComboBox>(d, "cmbURL")->lineEdit(), "http://changed.test/");
  Click(C<QRadioButton>(d, "rbPagesAnywhere"));
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(saved->Url, "http://site.test/");
  EXPECT_EQ(THXTask::LoadTask(saved->FileName)->Url, "http://site.test/");
  // Neither the in-memory task nor its file has changed: the URL and PageLocation still hold the
  // values SavedTask loaded.
  EXPECT_EQ(saved->Profile.PageLocation, 1);
}

TEST_F(EditorTest, UrlListAddsReplacesAndRemovesCheckedAddresses) {
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  d.show();
  Click(C<QRadioButton>(d, "rbURLList"));
  auto* edit = C<QLineEdit>(d, "edURL");
  auto* list = C<QListWidget>(d, "lbURLs");
  auto* add = C<QPushButton>(d, "btnAddURL");
  auto* replace = C<QPushButton>(d, "btnReplaceURL");
  auto* remove = C<QPushButton>(d, "btnRemoveURL");
  // Choosing the list disables the single start-page box.
  EXPECT_FALSE(C<QComboBox>(d, "cmbURL")->isEnabled());
  edit->clear();
  EXPECT_FALSE(add->isEnabled());
  QTest::keyClicks(edit, "a.test");
  Click(add);
  Retype(edit, "HTTP://A.TEST/");
  Click(add);
  Retype(edit, "b.test/page.html");
  Click(add);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "http://a.test/");
  EXPECT_EQ(list->item(1)->text(), "http://b.test/page.html");
  EXPECT_FALSE(replace->isEnabled());
  // Selecting an entry copies its text into the edit and enables Replace and Remove.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(edit->text(), "http://b.test/page.html");
  EXPECT_TRUE(replace->isEnabled() && remove->isEnabled());
  Retype(edit, "ftp://c.test/");
  Click(replace);
  EXPECT_EQ(list->item(1)->text(), "http://b.test/page.html") << "Replace checks like Add";
  EXPECT_FALSE(Recorded().isEmpty());
  Retype(edit, "c.test/x.html");
  Click(replace);
  EXPECT_EQ(list->item(1)->text(), "http://c.test/x.html");
  Click(remove);
  EXPECT_EQ(list->count(), 1);
  // After a removal nothing is selected, so Replace and Remove are disabled again.
  EXPECT_FALSE(replace->isEnabled() || remove->isEnabled());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  // Removing the last entry leaves the list empty, which OK then refuses.
  Click(remove);
  DesktopFrontend().ClearRecorded();
  Click(C<QPushButton>(d, "btnOK"));
  EXPECT_TRUE(d.isVisible()) << "an empty list is refused";
  EXPECT_EQ(Recorded(), QStringList{"error: Add at least one Internet address (URL) to the list"});
}

TEST_F(EditorTest, AccountDialogNeedsBothFieldsAndACancelUnchecksTheBox) {
  TdlgUserNamePassword account;
  EXPECT_EQ(account.windowTitle(), "Account/Password");
  auto* ok = C<QPushButton>(account, "btnOK");
  EXPECT_FALSE(ok->isEnabled());
  QTest::keyClicks(account.edUserName(), "bob");
  // OK needs both a user name and a password.
  EXPECT_FALSE(ok->isEnabled()) << "a user name alone";
  QTest::keyClicks(account.edPassword(), "pw");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(account.edPassword()->echoMode(), QLineEdit::Password);

  auto saved = SavedTask("site", "http://site.test/");
  TdlgEditTask d(*saved, "Edit Task");
  d.show();
  auto* box = C<QCheckBox>(d, "cbUserNamePassword");
  // The callback passed to WhenModal acts on the dialog opened by the following click; Escape here
  // cancels the dialog that checking the box opens.
  WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  Click(box);
  EXPECT_FALSE(box->isChecked()) << "the cancelled dialog unchecks the box";
  WhenModal([](QWidget* modal) {
    auto* dialog = static_cast<TdlgUserNamePassword*>(modal);
    QTest::keyClicks(dialog->edUserName(), "alice");
    QTest::keyClicks(dialog->edPassword(), "secret");
    Click(Find<QPushButton>(modal, "btnOK"));
  });
  // Filling both fields and pressing OK checks the box, and the editor's OK then saves both into
  // the task file.
  Click(C<QPushButton>(d, "btnUserNamePassword"));
  EXPECT_TRUE(box->isChecked());
  Click(C<QPushButton>(d, "btnOK"));
  auto back = THXTask::LoadTask(saved->FileName);
  EXPECT_EQ(back->UserName, "alice");
  EXPECT_EQ(back->Password, "secret");
}

TEST_F(EditorTest, TrustThisSitesCertificateShowsAndKeepsItsFingerprint) {
  LoopbackServer server(LoopbackServer::Tls::On);
  // The expected fingerprint is the server's CA certificate as 64 hex digits, which later becomes
  // the task's TrustedCertificate.
  const std::string expected = PemFingerprint(server.CaCertificatePem());
  ASSERT_EQ(expected.size(), 64u);
  auto saved = SavedTask("secure", server.BaseUrl() + "/");
  TdlgEditTask d(*saved, "Edit Task");
  d.show();
  bool shown = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = static_cast<TdlgUserNamePassword*>(modal);
    auto* trust = Find<QCheckBox>(modal, "cbTrustCertificate");
    EXPECT_TRUE(trust->isEnabled()) << "an https start address has a certificate";
    Click(trust);
    // Right after the click, either the certificate read is still running or a certificate is
    // already held.
    EXPECT_TRUE(dialog->Reading() || !dialog->TrustedCertificate().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return !dialog->Reading(); }));
    const QString text = Find<QLabel>(modal, "lblFingerprint")->text();
    // The label shows the fingerprint in ShowFingerprint's form, not as the raw hex string.
    shown = text.contains(Q(ShowFingerprint(expected)));
    EXPECT_TRUE(Find<QPushButton>(modal, "btnOK")->isEnabled()) << "trust alone needs no account";
    Click(Find<QPushButton>(modal, "btnOK"));
  });
  Click(C<QPushButton>(d, "btnUserNamePassword"));
  EXPECT_TRUE(shown);
  // Trust given without an account leaves the account box unchecked but shows the
  // trusted-certificate label in the editor.
  EXPECT_FALSE(C<QCheckBox>(d, "cbUserNamePassword")->isChecked()) << "no account was given";
  EXPECT_TRUE(C<QLabel>(d, "lblTrustedCertificate")->isVisibleTo(&d));
  Click(C<QPushButton>(d, "btnOK"));
  auto back = THXTask::LoadTask(saved->FileName);
  EXPECT_EQ(back->TrustedCertificate, expected);
  // The trust is stored together with the host name localhost.
  EXPECT_EQ(back->TrustedHost, "localhost");

  // An address without TLS has no certificate to trust.
  TdlgUserNamePassword plain;
  // A plain http address has no certificate, so the trust box stays disabled.
  plain.SetSiteUrl("http://127.0.0.1/");
  EXPECT_FALSE(C<QCheckBox>(plain, "cbTrustCertificate")->isEnabled());
}

TEST_F(EditorTest, ProfileControlsMarkTheSettingsCustomButLinkConversionDoesNot) {
  SaveNamedProfile("Site", 3);
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  d.show();
  ChooseProfile(d, "Site");
  auto* profile = C<QComboBox>(d, "cmbProfile");
  // The loaded profile appears in the controls: Depth 3 checks rbLevels and shows 3, and
  // PageLocation 0 checks rbPagesDir.
  EXPECT_TRUE(C<QRadioButton>(d, "rbLevels")->isChecked());
  EXPECT_EQ(C<QSpinBox>(d, "edLevels")->value(), 3);
  EXPECT_TRUE(C<QRadioButton>(d, "rbPagesDir")->isChecked());
  EXPECT_TRUE(C<QPushButton>(d, "btnDeleteProfile")->isEnabled());
  ChoosePage(d, "Link Conversion");
  // Link conversion is task-specific: changing it keeps the profile name.
  Click(C<QRadioButton>(d, "rbculOnline"));
  EXPECT_EQ(profile->currentText(), "Site") << "link conversion keeps the profile";
  ChoosePage(d, "Followed Links");
  // Any other change empties the profile box to mark the settings as custom, and Delete is
  // disabled because no named profile is chosen. The clicked control keeps its new state, since no
  // profile is reloaded.
  Click(C<QRadioButton>(d, "rbPagesAnywhere"));
  EXPECT_EQ(profile->currentText(), "");
  EXPECT_FALSE(C<QPushButton>(d, "btnDeleteProfile")->isEnabled());
  EXPECT_TRUE(C<QRadioButton>(d, "rbPagesAnywhere")->isChecked()) << "nothing was loaded";

  // The empty entry resets every control to the defaults.
  ChooseProfile(d, "");
  EXPECT_TRUE(C<QRadioButton>(d, "rbPagesSite")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(d, "rbResAnywhere")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(d, "rbAll")->isChecked());
  EXPECT_TRUE(C<QCheckBox>(d, "cbAggressiveParser")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(d, "rbAPScripts")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(d, "rbcflAll")->isChecked());
  EXPECT_TRUE(C<QRadioButton>(d, "rbculWebsite")->isChecked());
  EXPECT_TRUE(C<QCheckBox>(d, "cbAll")->isChecked());
  EXPECT_FALSE(C<QTreeWidget>(d, "tvFileTypes")->isEnabled());
  EXPECT_TRUE(C<QCheckBox>(d, "cbUseStartPageTitle")->isChecked());
  EXPECT_EQ(C<QListWidget>(d, "lbInc")->count(), 0);

  // Unchecking the aggressive parser disables its choices.
  ChooseProfile(d, "Site");
  // Unchecking the parser both disables its choices and marks the settings as custom.
  Click(C<QCheckBox>(d, "cbAggressiveParser"));
  EXPECT_FALSE(C<QRadioButton>(d, "rbAPScripts")->isEnabled());
  EXPECT_EQ(profile->currentText(), "");
}

TEST_F(EditorTest, LevelsBudgetsAndConversionAreSavedFromTheirControls) {
  THXTask task;
  task.FileName = HXApp->TasksFolder + "General/lv.hxt";
  task.Name = "lv";
  task.Url = "http://lv.test/";
  TdlgEditTask d(task, "Create New Task");
  d.show();
  ChoosePage(d, "Followed Links");
  auto* levels = C<QSpinBox>(d, "edLevels");
  levels->selectAll();
  // The spin box ignores letters, so its value stays at 1.
  QTest::keyClicks(levels, "abc");
  EXPECT_EQ(levels->value(), 1) << "a spin box holds no text";
  EXPECT_EQ(levels->maximum(), 20);
  levels->selectAll();
  // Typing a level also checks rbLevels.
  QTest::keyClicks(levels, "5");
  EXPECT_TRUE(C<QRadioButton>(d, "rbLevels")->isChecked()) << "a changed level chooses levels";
  ChoosePage(d, "Advanced");
  // setValue changes the budgets without key events, and they are still saved.
  C<QSpinBox>(d, "edMaxPages")->setValue(250);
  C<QSpinBox>(d, "edMaxSize")->setValue(4096);
  C<QSpinBox>(d, "edMaxMinutes")->setValue(30);
  EXPECT_EQ(C<QSpinBox>(d, "edMaxMinutes")->text(), "30");
  ChoosePage(d, "Link Conversion");
  Click(C<QRadioButton>(d, "rbculOnline"));
  Click(C<QRadioButton>(d, "rbcflNone"));
  Click(C<QPushButton>(d, "btnOK"));
  auto back = THXTask::LoadTask(task.FileName);
  EXPECT_EQ(back->Profile.Depth, 5);
  EXPECT_EQ(back->Profile.MaxPages, 250);
  EXPECT_EQ(back->Profile.MaxSizeKB, 4096);
  EXPECT_EQ(back->Profile.MaxMinutes, 30);
  // rbculOnline is stored as kUnfollowedOnline and rbcflNone as 0.
  EXPECT_EQ(back->Profile.ConvertUnfollowedLinks, kUnfollowedOnline);
  EXPECT_EQ(back->Profile.ConvertFollowedLinks, 0);
  // Opened again, every value is where it was saved.
  TdlgEditTask again(*back, "Edit Task");
  // The new dialog reads the reloaded task, so its values come from the file.
  EXPECT_EQ(C<QSpinBox>(again, "edLevels")->value(), 5);
  EXPECT_EQ(C<QSpinBox>(again, "edMaxPages")->value(), 250);
  EXPECT_TRUE(C<QRadioButton>(again, "rbculOnline")->isChecked());
  EXPECT_EQ(C<QSpinBox>(again, "edMaxSize")->text(), "4096");
}

TEST_F(EditorTest, FileTypeTreeChecksGreysAndProtectsTheBuiltInTypes) {
  THXTask task;
  task.FileName = HXApp->TasksFolder + "General/types.hxt";
  task.Name = "types";
  task.Url = "http://types.test/";
  task.Profile.FileName = task.FileName;  // read from its file: its own values show
  // With .htm but not .html, HTML is partly checked; Images has no entry and is unchecked. Because
  // a list is given, cbAll is off and the tree is enabled.
  task.Profile.FileTypes = {".htm", ".doc"};
  TdlgEditTask d(task, "Edit Task");
  d.show();
  ChoosePage(d, "Filetypes");
  auto* tree = C<QTreeWidget>(d, "tvFileTypes");
  EXPECT_FALSE(C<QCheckBox>(d, "cbAll")->isChecked());
  EXPECT_TRUE(tree->isEnabled());
  const auto top = [&](const char* name) { return tree->findItems(name, Qt::MatchExactly).value(0); };
  ASSERT_TRUE(top("HTML") && top("Documents") && top("Images"));
  EXPECT_EQ(top("HTML")->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(top("Images")->checkState(0), Qt::Unchecked);
  // Checking a partly checked group clears it instead: HTML and its .htm both end up unchecked.
  top("HTML")->setCheckState(0, Qt::Checked);  // a click on the greyed box
  EXPECT_EQ(top("HTML")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(top("HTML")->child(0)->checkState(0), Qt::Unchecked);
  // Checking .jpg alone makes Images partly checked.
  top("Images")->child(1)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(top("Images")->checkState(0), Qt::PartiallyChecked);

  auto* del = C<QPushButton>(d, "btnDelete");
  tree->setCurrentItem(top("HTML"));
  // Delete is disabled on a group node and on .gif, and enabled on .doc.
  EXPECT_FALSE(del->isEnabled());
  tree->setCurrentItem(top("Images")->child(0));
  EXPECT_FALSE(del->isEnabled()) << ".gif";
  tree->setCurrentItem(top("Documents")->child(1));
  ASSERT_EQ(tree->currentItem()->text(0), ".doc");
  EXPECT_TRUE(del->isEnabled());
  // The Yes answer is scripted before the click, so the delete question is answered and .doc
  // leaves the Documents group, which becomes ".docx;".
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  Click(del);
  EXPECT_EQ(Recorded(), QStringList{"ask: " + Q(LanguageString(778) + " .doc " + LanguageString(781))});
  EXPECT_EQ(ReadSetting(kFileTypesKey, "Documents", ""), ".docx;");
  EXPECT_EQ(top("Images")->child(1)->checkState(0), Qt::Checked) << "the rebuilt tree keeps the marks";
  Click(C<QPushButton>(d, "btnOK"));
  // On OK the profile keeps only .jpg: .htm was cleared with HTML and .doc was deleted.
  EXPECT_EQ(task.Profile.FileTypes, (std::vector<std::string>{".jpg"}));
}

TEST_F(EditorTest, FileTypeDialogWritesTheTableAsTyped) {
  {
    TdlgEditFileType dialog;
    EXPECT_EQ(dialog.windowTitle(), "New File Type");
    EXPECT_FALSE(C<QPushButton>(dialog, "btnOK")->isEnabled()) << "a group needs a name";
    dialog.edFileType()->setText("Docs");
    dialog.edExtensions()->setText(".doc;.RTF");
    Click(C<QPushButton>(dialog, "btnOK"));
    // The extensions are stored as typed, case included, with a closing ";": ".doc;.RTF" becomes
    // ".doc;.RTF;".
    EXPECT_EQ(ReadSetting(kFileTypesKey, "Docs", ""), ".doc;.RTF;");
  }
  {
    TdlgEditFileType dialog;
    // In Edit mode the extensions of the named group are filled in when the dialog is shown.
    dialog.EditMode = "Edit";
    dialog.edFileType()->setText("Images");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit File Type");
    EXPECT_EQ(dialog.edExtensions()->text(), ".gif;.jpg;");
    dialog.edFileType()->setText("Pictures");
    Click(C<QPushButton>(dialog, "btnOK"));
  }
  // Renaming writes a new key "Pictures" and leaves "Images" in place.
  EXPECT_EQ(ReadSetting(kFileTypesKey, "Images", ""), ".gif;.jpg;");
  EXPECT_EQ(ReadSetting(kFileTypesKey, "Pictures", ""), ".gif;.jpg;");
  {
    TdlgEditFileType dialog;
    dialog.edFileType()->setText("Nothing");
    Click(C<QPushButton>(dialog, "btnOK"));
    // The "(absent)" default tells a missing key apart from an empty value: with no extensions the
    // key exists but is empty.
    EXPECT_EQ(ReadSetting(kFileTypesKey, "Nothing", "(absent)"), "") << "no lone \";\"";
  }
  {
    TdlgEditFileType dialog;
    dialog.edFileType()->setText("Cancelled");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Escape writes nothing, so the key is still missing.
    EXPECT_EQ(ReadSetting(kFileTypesKey, "Cancelled", "(absent)"), "(absent)");
  }
}

TEST_F(EditorTest, SaveAsWritesAProfileAndAsksBeforeOverwriting) {
  SaveNamedProfile("Site", 3);
  {
    TdlgSaveProfile dialog;
    EXPECT_EQ(dialog.windowTitle(), "Save Profile");
    auto* ok = C<QPushButton>(dialog, "btnOK");
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(dialog.edProfileName(), "x");
    EXPECT_TRUE(ok->isEnabled());
    Retype(dialog.edProfileName(), "");
    EXPECT_FALSE(ok->isEnabled());
  }
  THXTask task;
  TdlgEditTask d(task, "Create New Task");
  d.show();
  ChoosePage(d, "Include Filters");
  auto* edit = C<QLineEdit>(d, "edURLFilterInc");
  // An include entry is stored with a prefix for its kind: rbIncPages gives "[PL]news", and a
  // second Add of the same entry is ignored.
  QTest::keyClicks(edit, "news");
  Click(C<QRadioButton>(d, "rbIncPages"));
  Click(C<QPushButton>(d, "btnIncAdd"));
  Click(C<QPushButton>(d, "btnIncAdd"));
  auto* list = C<QListWidget>(d, "lbInc");
  ASSERT_EQ(list->count(), 1) << "the same entry is not added twice";
  EXPECT_EQ(list->item(0)->text(), "[PL]news");
  Click(C<QRadioButton>(d, "rbIncAll"));
  edit->clear();
  // Selecting the entry splits it back into its text and the radio button of its prefix.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(edit->text(), "news");
  EXPECT_TRUE(C<QRadioButton>(d, "rbIncPages")->isChecked());

  // saveAs installs the modal handler before clicking Save, and the handler types the name and
  // confirms.
  const auto saveAs = [&](const QString& name) {
    WhenModal([name](QWidget* modal) {
      auto* dialog = static_cast<TdlgSaveProfile*>(modal);
      Retype(dialog->edProfileName(), name);
      Click(Find<QPushButton>(modal, "btnOK"));
    });
    Click(C<QPushButton>(d, "btnSaveProfile"));
  };
  saveAs("News");
  EXPECT_EQ(C<QComboBox>(d, "cmbProfile")->currentText(), "News");
  THXProfile stored;
  stored.FileName = HXApp->ProfilesFolder + "News.hxp";
  stored.LoadFromFile();
  EXPECT_EQ(stored.UrlFiltersInclude, (std::vector<std::string>{"[PL]news"}));
  // Saving a profile does not change the task's own profile until OK.
  EXPECT_TRUE(task.Profile.FileName.empty()) << "the task itself changes only on OK";

  DesktopFrontend().ClearRecorded();
  DesktopFrontend().ScriptAnswer(MsgAnswer::No);
  saveAs("site");
  // "site" counts as the existing Site profile, so the overwrite question names it. After No,
  // Site.hxp still has Depth 3 and no filters.
  EXPECT_EQ(Recorded(), QStringList{"ask: The profile: site already exists.  Do you want to overwrite the existing "
                                    "profile?"});
  THXProfile site;
  site.FileName = HXApp->ProfilesFolder + "Site.hxp";
  site.LoadFromFile();
  EXPECT_EQ(site.Depth, 3) << "No writes nothing";
  EXPECT_TRUE(site.UrlFiltersInclude.empty()) << "No writes nothing";

  // Yes is scripted, so deleting the chosen profile removes both its file and its entry in the
  // box.
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  ChooseProfile(d, "News");
  Click(C<QPushButton>(d, "btnDeleteProfile"));
  EXPECT_FALSE(fs::exists(HXApp->ProfilesFolder + "News.hxp"));
  EXPECT_EQ(C<QComboBox>(d, "cmbProfile")->findText("News"), -1);
}

TEST_F(EditorTest, TheScheduleDialogsChoiceIsKeptAndShownAgain) {
  auto saved = SavedTask("weekly", "http://weekly.test/");
  {
    TdlgEditTask d(*saved, "Edit Task");
    ChoosePage(d, "Schedule");
    // Without a ScheduleDialog hook the schedule button is disabled.
    EXPECT_FALSE(C<QToolButton>(d, "btnSchedule")->isEnabled()) << "no schedule dialog in this program";
  }
  int asked = 0;
  // The hook returns the schedule text together with a next-run value, and the editor saves both
  // as they are.
  DesktopFrontend().ScheduleDialog = [&](QWidget*) -> std::optional<ScheduleSetting> {
    ++asked;
    return ScheduleSetting{"Weekly on Mon, Thu at 07:30:00", 46001.3125};
  };
  TdlgEditTask d(*saved, "Edit Task");
  d.show();
  ChoosePage(d, "Schedule");
  EXPECT_TRUE(C<QRadioButton>(d, "rbScheduleLater")->isChecked());
  Click(C<QToolButton>(d, "btnSchedule"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(C<QLineEdit>(d, "edSchedule")->text(), "Weekly on Mon, Thu at 07:30:00");
  // Accepting a schedule also checks rbScheduleAt.
  EXPECT_TRUE(C<QRadioButton>(d, "rbScheduleAt")->isChecked());
  Click(C<QPushButton>(d, "btnOK"));
  auto back = THXTask::LoadTask(saved->FileName);
  EXPECT_EQ(back->Status, tsScheduled);
  EXPECT_EQ(back->Schedule, "Weekly on Mon, Thu at 07:30:00");
  EXPECT_DOUBLE_EQ(back->NextRun, 46001.3125);

  // Properties again, then OK without visiting the page: the schedule stays.
  TdlgEditTask again(*back, "Edit Task");
  again.show();
  EXPECT_TRUE(C<QRadioButton>(again, "rbScheduleAt")->isChecked());
  EXPECT_EQ(C<QLineEdit>(again, "edSchedule")->text(), "Weekly on Mon, Thu at 07:30:00");
  Click(C<QPushButton>(again, "btnOK"));
  EXPECT_EQ(THXTask::LoadTask(saved->FileName)->Schedule, "Weekly on Mon, Thu at 07:30:00");
  // "Now" replaces it.
  TdlgEditTask now(*back, "Edit Task");
  now.show();
  ChoosePage(now, "Schedule");
  Click(C<QRadioButton>(now, "rbScheduleNow"));
  // Choosing Now clears the schedule text, and OK saves the schedule as "Now".
  EXPECT_EQ(C<QLineEdit>(now, "edSchedule")->text(), "");
  Click(C<QPushButton>(now, "btnOK"));
  EXPECT_EQ(THXTask::LoadTask(saved->FileName)->Schedule, "Now");
}

TEST_F(EditorTest, RunNowSchedulesNowAndResetReloadsTheTask) {
  auto saved = SavedTask("site", "http://site.test/");
  TdlgEditTask d(*saved, "Edit Task");
  d.show();
  auto* url = C<QComboBox>(d, "cmbURL");
  Retype(url->lineEdit(), "http://changed.test/");
  Click(C<QRadioButton>(d, "rbZip"));
  // Reset reloads the task: its address, the intranet choice, and the disabled zip file name
  // field.
  Click(C<QPushButton>(d, "btnReset"));
  EXPECT_EQ(url->currentText(), "http://site.test/");
  EXPECT_TRUE(C<QRadioButton>(d, "rbIntranet")->isChecked());
  EXPECT_FALSE(C<QLineEdit>(d, "edFileName")->isEnabled());
  // Run Now accepts the dialog, switches the schedule to Now, saves it as tsScheduled and adds the
  // task's file to ActiveTasks.
  Click(C<QPushButton>(d, "btnRunNow"));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(C<QRadioButton>(d, "rbScheduleNow")->isChecked());
  auto back = THXTask::LoadTask(saved->FileName);
  EXPECT_EQ(back->Schedule, "Now");
  EXPECT_EQ(back->Status, tsScheduled);
  EXPECT_NE(std::find(HXApp->ActiveTasks.begin(), HXApp->ActiveTasks.end(), saved->FileName),
            HXApp->ActiveTasks.end());
}

TEST_F(EditorTest, TheHookReportsACategoryMoveToItsCaller) {
  auto saved = SavedTask("site", "http://site.test/");
  const std::string oldFile = saved->FileName;
  HarvixFrontend::EditTaskRequest request{"Edit Task"};
  WhenModal([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), "Edit Task");
    Find<QComboBox>(modal, "cmbTaskCategory")->setEditText("Archive");
    Click(Find<QPushButton>(modal, "btnOK"));
  });
  // Changing the category to "Archive" moves the file out of General and sets CategoryChanged,
  // without any overwrite question.
  ASSERT_TRUE(TdlgEditTask::EditTask(nullptr, *saved, request));
  EXPECT_TRUE(request.CategoryChanged);
  EXPECT_FALSE(request.OverwriteConfirmed);
  EXPECT_FALSE(fs::exists(oldFile));
  EXPECT_TRUE(fs::exists(HXApp->TasksFolder + "Archive/site.hxt"));

  auto other = SavedTask("other", "http://other.test/");
  HarvixFrontend::EditTaskRequest add{"Add a Task"};
  // A new task named after an existing one asks to overwrite. Yes sets OverwriteConfirmed, and the
  // old file then holds the new task's URL.
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  THXTask fresh;
  fresh.Url = "http://fresh.test/";
  WhenModal([](QWidget* modal) {
    Retype(Find<QLineEdit>(modal, "edTaskName"), "other");
    Click(Find<QPushButton>(modal, "btnOK"));
  });
  ASSERT_TRUE(TdlgEditTask::EditTask(nullptr, fresh, add));
  EXPECT_TRUE(add.OverwriteConfirmed);
  EXPECT_EQ(THXTask::LoadTask(other->FileName)->Url, "http://fresh.test/");
}

// The main window's ways to a new task without a profile open the editor
// "Create New Task" on the task NewTask made; OK saves it where it says.
TEST_F(EditorTest, GoWithTheEmptyProfileAndF7OpenTheEditor) {
  TFormHarvix form;
  form.show();
  // Building the main window installs the EditTask hook that GO and F7 use.
  ASSERT_TRUE(static_cast<bool>(DesktopFrontend().EditTask)) << "the main window installs the editor";
  auto* url = form.findChild<QComboBox*>("cmbURL");
  url->lineEdit()->clear();
  QTest::keyClicks(url->lineEdit(), "http://www.example.com/docs/");
  // The drop-down is filled before index 0, the empty profile, is chosen.
  form.cmbProfileDropDown();
  form.findChild<QComboBox*>("cmbProfile")->setCurrentIndex(0);
  QString caption, shownUrl, shownName;
  WhenModal([&](QWidget* modal) {
    caption = modal->windowTitle();
    shownUrl = Find<QComboBox>(modal, "cmbURL")->currentText();
    shownName = Find<QLineEdit>(modal, "edTaskName")->text();
    Retype(Find<QLineEdit>(modal, "edTaskName"), "Docs");
    Click(Find<QPushButton>(modal, "btnOK"));
  });
  // GO with the empty profile opens the editor as a modal dialog, which the handler reads and then
  // confirms under the name "Docs".
  QTest::mouseClick(form.findChild<QToolButton*>("btnGO"), Qt::LeftButton);
  EXPECT_EQ(caption, "Create New Task");
  EXPECT_EQ(shownUrl, "http://www.example.com/docs/");
  EXPECT_EQ(shownName, "example");
  // The task is saved in the last used category under the typed name.
  const std::string file = HXApp->TasksFolder + HXApp->LastCategory + "/Docs.hxt";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(THXTask::LoadTask(file)->Url, "http://www.example.com/docs/");

  QString f7Caption;
  WhenModal([&](QWidget* modal) {
    f7Caption = modal->windowTitle();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  auto* f7 = form.findChild<QAction*>("miNewHarvix");
  ASSERT_NE(f7, nullptr);
  // The New action has F7 as its shortcut, and triggering it opens the same editor.
  EXPECT_EQ(f7->shortcut(), QKeySequence(Qt::Key_F7));
  f7->trigger();
  EXPECT_EQ(f7Caption, "Create New Task");
  int tasks = 0;
  // Counts the .hxt files in the category, where only Docs.hxt should be.
  for (const auto& e : fs::directory_iterator(HXApp->TasksFolder + HXApp->LastCategory))
    tasks += e.path().extension() == ".hxt";
  EXPECT_EQ(tasks, 1) << "a cancelled editor saves nothing";
}

}  // namespace
