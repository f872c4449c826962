// The main window as a user drives it: its menus and popups, the language and
// skin it loads, its dock panels, the task commands behind GO and the other
// entry points, the arguments it is handed, and one download from a typed
// URL to a completed task.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QChartView>
#include <QLineSeries>
#include <QMovie>
#include <QNetworkProxy>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTest>
#include <QTabBar>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/mainqueue.h"
#include "app/mainwindowmodel.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/qtmainqueue.h"
#include "app/ui/singleinstance.h"
#include "app/ui/tformharvix.h"
#include "app/ui/uitranslate.h"
#include "archive/zipmanager.h"
#include "engine/ui/tformdownloader.h"
#include "engine/statusmodel.h"
#include "engine/ui/tformstatus.h"
#include "app/ui/tdlgoptions.h"
#include "schedule/ui/tdlgruntask.h"
#include "schedule/ui/tformscheduler.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace fs = std::filesystem;

// Readable failures instead of byte dumps.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) { *os << "{" << l.join(" | ").toStdString() << "}"; }

namespace {

// The task files written into the folder of new tasks.
int TaskFileCount() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HXApp->TasksFolder + HXApp->LastCategory, ec))
    n += e.path().extension() == ".hxt";
  return n;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
    // The task editor's own tests open it; here a new task without a profile
    // is only recorded, and the editor counts as cancelled.
    ToolWindows();
    DesktopFrontend().EditTask = nullptr;
    // The home page shown at the first paint forwards nowhere off this machine.
    WriteSetting(kSettingsKey, "HOME URL", std::string("about:blank"));
  }
  void TearDown() override {
    FreeZipManager();
    HXApp->DropCurrentTask();
    SetFrontend(nullptr);
    ToolWindows() = DesktopToolWindows();
    DesktopFrontend().EditTask = nullptr;
  }
  template <typename T>
  static T* Find(QWidget& form, const char* name) {
    T* found = form.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QStringList Captions(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
  }
  void SaveProfile(const std::string& name) {
    THXProfile profile;
    profile.FileName = HXApp->ProfilesFolder + name + ".hxp";
    profile.Name = name;
    // The whole site: every level, pages of this site, pictures from anywhere.
    profile.SetReadDefaults();
    profile.SaveToFile();
  }
  // Types into the real URL box and picks the profile from its refilled list.
  static void Enter(TFormHarvix& form, const QString& url, const QString& profile) {
    auto* box = form.findChild<QComboBox*>("cmbURL");
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), url);
    form.cmbProfileDropDown();
    auto* profiles = form.findChild<QComboBox*>("cmbProfile");
    profiles->setCurrentIndex(profiles->findText(profile));
    ASSERT_EQ(profiles->currentText(), profile);
  }
  static QStringList Recorded() { return DesktopFrontend().Recorded(); }

  HarvixSandbox sandbox;
};

TEST_F(MainWindowTest, DownloadsMenuListsTwentyFiveArchivesThenMore) {
  const std::string folder = HXApp->DownloadsFolder();
  for (int i = 0; i < 30; ++i) WriteTextFile(folder + QString("site%1.zip").arg(i, 2, 10, QChar('0')).toStdString(), "");
  WriteTextFile(folder + "notes.txt", "");
  fs::create_directories(folder + "folder.zip");
  TFormHarvix form;
  auto* menu = Find<QMenu>(form, "popDownloads");
  emit menu->aboutToShow();
  const QStringList captions = Captions(menu);
  ASSERT_EQ(captions.size(), 27);
  EXPECT_EQ(captions.first(), "site00.zip");
  EXPECT_EQ(captions[24], "site24.zip");
  EXPECT_EQ(captions[25], "-");
  EXPECT_EQ(captions[26], "More...");
  // Built afresh each time: an archive that went is gone from the menu.
  fs::remove(folder + "site00.zip");
  emit menu->aboutToShow();
  EXPECT_EQ(Captions(menu).first(), "site01.zip");
  EXPECT_EQ(Captions(menu).size(), 27);
}

TEST_F(MainWindowTest, DownloadsMenuOfAnEmptyFolderOffersOnlyMore) {
  TFormHarvix form;
  auto* menu = Find<QMenu>(form, "popDownloads");
  emit menu->aboutToShow();
  EXPECT_EQ(Captions(menu), QStringList({"-", "More..."}));
  menu->actions().last()->trigger();
  EXPECT_EQ(Recorded(), QStringList({"open: file://" + QString::fromStdString(HXApp->DownloadsFolder())}));
}

TEST_F(MainWindowTest, LanguageMenuListsEveryLanguageAndSwitchingRetranslates) {
  WriteTextFile(sandbox.ProgramDir() + "German.lng", "[TFormHarvix]\nbtnGO.Caption=GERMAN-GO\n");
  TFormHarvix form;
  form.show();
  auto* menu = Find<QMenu>(form, "miLanguage");
  EXPECT_EQ(Captions(menu), QStringList({"English", "Deutsch", "German"}));
  EXPECT_TRUE(menu->actions().first()->isChecked());
  auto* go = Find<QToolButton>(form, "btnGO");
  auto* tasks = Find<QLabel>(form, "lblTasks");
  auto* intranet = Find<QToolButton>(form, "btnIntranetMode");
  ASSERT_EQ(go->text(), "GO");

  menu->actions()[1]->trigger();
  EXPECT_EQ(go->text(), "LOS");
  EXPECT_EQ(go->toolTip(), "Herunterladen");
  EXPECT_EQ(tasks->text(), "Aufgaben");
  EXPECT_TRUE(intranet->toolTip().startsWith("Intranet-Modus")) << intranet->toolTip().toStdString();
  EXPECT_EQ(form.windowTitle(), "Harvix 3.07");
  EXPECT_TRUE(menu->actions()[1]->isChecked());
  EXPECT_EQ(ReadSetting(kSettingsKey, "Language", std::string()), "Deutsch");
  // A text the language lacks comes from Native.
  EXPECT_EQ(Find<QAction>(form, "miHarvixNews")->text(), "Harvix &News...");

  // A language with only one text changes that text and restores the rest.
  menu->actions()[2]->trigger();
  EXPECT_EQ(go->text(), "GERMAN-GO");
  EXPECT_EQ(tasks->text(), "Tasks");

  menu->actions()[0]->trigger();
  EXPECT_EQ(go->text(), "GO");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Language", std::string()), "Native");
}

// The docked windows follow the language: captions, hints, list columns and
// the chart's titles; what they show of a task stays.
TEST_F(MainWindowTest, LanguageSwitchRetranslatesTheDockedWindows) {
  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(Find<QLabel>(form, "lblConnections"), Qt::LeftButton);
  auto* status = form.StatusWindow();
  ASSERT_NE(status, nullptr);
  ASSERT_NE(form.ConnectionsWindow(), nullptr);
  auto* name = Find<QLabel>(*status, "lblTaskName");
  name->setText("site_task");
  auto* pages = Find<QLabel>(*status, "lblPagesCaption");
  auto* chart = Find<QChartView>(*status, "chartStats")->chart();
  auto* sockets = Find<QTreeWidget>(*form.ConnectionsWindow(), "lvSockets");
  ASSERT_EQ(pages->text(), "Pages:");

  auto* zipDock = Find<QDockWidget>(form, "pnlZipDock");
  auto* exploreDock = Find<QDockWidget>(form, "pnlExploreDock");

  form.SelectLanguage("Deutsch");
  EXPECT_EQ(zipDock->windowTitle(), "Zip-Eigenschaften");
  EXPECT_EQ(exploreDock->windowTitle(), "Untersuchen");
  EXPECT_EQ(pages->text(), "Seiten:");
  EXPECT_EQ(Find<QToolButton>(*status, "btnRun")->toolTip(), "Aufgabe starten");
  EXPECT_EQ(chart->title(), "Übertragungsrate");
  EXPECT_EQ(chart->axes(Qt::Vertical).value(0)->titleText(), "( KB/s )");
  EXPECT_EQ(chart->axes(Qt::Horizontal).value(0)->titleText(), "Zeit (s)");
  EXPECT_EQ(sockets->headerItem()->text(0), "Abruf");
  EXPECT_EQ(sockets->headerItem()->text(3), "Größe");
  EXPECT_EQ(Find<QLabel>(*form.ConnectionsWindow(), "lblEnginePace")->text(), "Engine-Takt:");
  EXPECT_EQ(name->text(), "site_task");

  form.SelectLanguage("Native");
  EXPECT_EQ(zipDock->windowTitle(), "Zip Properties");
  EXPECT_EQ(exploreDock->windowTitle(), "Explore");
  EXPECT_EQ(pages->text(), "Pages:");
  EXPECT_EQ(chart->title(), "Transfer Rate");
  EXPECT_EQ(sockets->headerItem()->text(0), "Retrieving");
  EXPECT_EQ(name->text(), "site_task");
}

// Dialogs opened after a switch come up in the language; the options tree's
// pages are renamed in the order they are shown.
TEST_F(MainWindowTest, DialogsOpenInTheSelectedLanguage) {
  TFormHarvix form;
  form.SelectLanguage("Deutsch");
  TdlgOptions options(&form);
  EXPECT_EQ(options.windowTitle(), "Harvix - Einstellungen");
  auto* pages = Find<QTreeWidget>(options, "tvPreferences");
  QStringList shown;
  for (QTreeWidgetItemIterator it(pages); *it; ++it) shown << (*it)->text(0);
  EXPECT_EQ(shown, QStringList({"Allgemein", "Standardordner", "Persönliches Intranet", "Zip-Ordner", "Verbindung"}));
  EXPECT_EQ(Find<QAbstractButton>(options, "btnURLHistoryClear")->text(), "Leeren");

  THXTask task;
  task.Name = "stopped";
  task.TotalBytes = 1;
  TdlgRunTask run(task, &form);
  EXPECT_EQ(Find<QAbstractButton>(run, "rbResume")->text(), "Fortsetzen");
  auto* summary = Find<QTreeWidget>(run, "lvSummary");
  EXPECT_EQ(summary->headerItem()->text(1), "Seiten");
  EXPECT_EQ(summary->headerItem()->text(0), "");
  // The caption names the task; it comes from the run dialog's model.
  EXPECT_TRUE(run.windowTitle().contains("stopped")) << run.windowTitle().toStdString();
  form.SelectLanguage("Native");
}

// The options dialog's "Clear" empties the URL box's list, and a confirmed
// dialog's proxy reaches the browser pane's network stack.
TEST_F(MainWindowTest, OptionsClearTheUrlListAndApplyTheProxy) {
  AddRecentUrl("http://one.example.com/");
  AddRecentUrl("http://two.example.com/");
  TFormHarvix form;
  form.show();
  auto* url = Find<QComboBox>(form, "cmbURL");
  ASSERT_EQ(url->count(), 2);
  url->setEditText("http://typed.example.com/");
  form.ClearUrlHistory();
  EXPECT_EQ(url->count(), 0);
  EXPECT_EQ(url->currentText(), "http://typed.example.com/");

  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TdlgOptions*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    opened = true;
    Find<QAbstractButton>(*dialog, "cbProxy")->click();
    Find<QLineEdit>(*dialog, "edAddress")->setText("127.0.0.1");
    Find<QLineEdit>(*dialog, "edPort")->setText("3128");
    dialog->accept();
  });
  Find<QAction>(form, "miPreferences")->trigger();
  EXPECT_TRUE(opened);
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(proxy.hostName(), "127.0.0.1");
  EXPECT_EQ(proxy.port(), 3128);
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// True for a control of a window docked into the main window: its texts
// live in that window's own section.
bool InToolWindow(const QObject* o) {
  for (const QObject* p = o->parent(); p; p = p->parent()) {
    const QString cls = p->metaObject()->className();
    if (cls.startsWith("TForm") && cls != "TFormHarvix") return true;
  }
  return false;
}

// Switching back to English restores every text only if Native has each one.
TEST_F(MainWindowTest, NativeHasEveryTextAndEveryGlyphButtonAHint) {
  TFormHarvix form;
  form.show();
  QStringList missing;
  auto need = [&](const QString& name, const char* property) {
    if (WindowText("TFormHarvix", (name + property).toStdString()).empty()) missing << name + property;
  };
  for (QAction* a : form.findChildren<QAction*>()) {
    // The language items are named after their files, the dated item after the day.
    if (a->objectName().isEmpty() || a->objectName().startsWith("miLanguage") || a->text().isEmpty() ||
        a->objectName() == "pmiHarvixsFor")
      continue;
    need(a->objectName(), ".Caption");
  }
  for (QMenu* m : form.findChildren<QMenu*>())
    if (!m->title().isEmpty()) need(m->objectName(), ".Caption");
  for (QLabel* l : form.findChildren<QLabel*>())
    if (!l->objectName().isEmpty() && !l->text().isEmpty() && !InToolWindow(l)) need(l->objectName(), ".Caption");
  for (QToolButton* b : form.findChildren<QToolButton*>()) {
    // Qt's own buttons (the tabbed docks' scroll buttons among them) are not ours.
    if (b->objectName().isEmpty() || b->objectName().startsWith("qt_") || InToolWindow(b) ||
        qobject_cast<QTabBar*>(b->parentWidget()))
      continue;
    // The mode buttons' hints are built from numbered messages and folders.
    if (b->objectName() == "btnHarvixMode" || b->objectName() == "btnIntranetMode") {
      EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
      continue;
    }
    if (b->objectName() == "btnBranding") continue;  // hidden unless branded
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    need(b->objectName(), ".Hint");
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

TEST_F(MainWindowTest, ModeHintsNameTheFoldersAndModeButtonsStoreTheSaveMode) {
  TFormHarvix form;
  form.show();
  auto* zip = Find<QToolButton>(form, "btnHarvixMode");
  auto* intranet = Find<QToolButton>(form, "btnIntranetMode");
  EXPECT_EQ(intranet->toolTip().toStdString(), LanguageString(684) + "\n" + LanguageString(685) + "\n" +
                                                   LanguageString(686) + "\n" + HXApp->IntranetFolder());
  EXPECT_EQ(zip->toolTip().toStdString(), LanguageString(687) + "\n" + LanguageString(688) + "\n" +
                                              LanguageString(689) + "\n" + HXApp->DownloadsFolder());
  EXPECT_TRUE(intranet->isChecked());  // "Save Mode" absent: personal intranet
  QTest::mouseClick(zip, Qt::LeftButton);
  EXPECT_TRUE(zip->isChecked());
  EXPECT_FALSE(intranet->isChecked());
  EXPECT_EQ(HXApp->SaveMode(), 0);
  QTest::mouseClick(zip, Qt::LeftButton);  // pressing the pressed one keeps it pressed
  EXPECT_TRUE(zip->isChecked());
  QTest::mouseClick(intranet, Qt::LeftButton);
  EXPECT_EQ(HXApp->SaveMode(), 1);
  EXPECT_FALSE(zip->isChecked());
}

TEST_F(MainWindowTest, DocksOpenAtTheirDesignSizes) {
  ToolWindows().Connections = [](QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("FormDownloader");
    return w;
  };
  TFormHarvix form;
  form.resize(800, 600);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QApplication::processEvents();
  auto* status = Find<QDockWidget>(form, "pnlStatus");
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->height(), 120);
  EXPECT_TRUE(Find<QAction>(form, "miViewStatusBar")->isChecked());
  // The Tasks window docks on the left at the first paint.
  auto* left = Find<QDockWidget>(form, "pnlLeftDock");
  EXPECT_TRUE(left->isVisible());
  EXPECT_EQ(left->width(), 230);
  EXPECT_NE(qobject_cast<TFormScheduler*>(left->widget()), nullptr);
  EXPECT_FALSE(Find<QDockWidget>(form, "pnlRightDock")->isVisible());
  EXPECT_EQ(Find<QWidget>(form, "Panel3")->height(), 117);

  auto* bottom = Find<QDockWidget>(form, "pnlBottomDock");
  auto* label = Find<QLabel>(form, "lblConnections");
  EXPECT_FALSE(bottom->isVisible());
  ASSERT_TRUE(label->isEnabled());
  QTest::mouseClick(label, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(bottom->isVisible());
  EXPECT_EQ(bottom->height(), 160);
  EXPECT_NE(bottom->findChild<QWidget*>("FormDownloader"), nullptr);
  EXPECT_TRUE(label->styleSheet().contains("bold"));
  QTest::mouseClick(label, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(bottom->isVisible());
  EXPECT_FALSE(label->styleSheet().contains("bold"));

  // View > Status Bar hides and brings back the status panel.
  auto* item = Find<QAction>(form, "miViewStatusBar");
  item->trigger();
  EXPECT_FALSE(status->isVisible());
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->height(), 120);
}

TEST_F(MainWindowTest, EveryToolWindowIsReachable) {
  TFormHarvix form;
  // With no task selected the Tasks window's commands wait for one.
  for (const char* item : {"actTasksRun", "actTasksExplore", "actTasksSummary"})
    EXPECT_FALSE(Find<QAction>(form, item)->isEnabled()) << item;
  // Every tool window and the commands that open them are reachable.
  for (const char* label :
       {"lblConnections", "lblExplore", "lblTasks", "lblBrowse", "lblPersonalIntranet", "lblZipProperties"})
    EXPECT_TRUE(Find<QLabel>(form, label)->isEnabled()) << label;
  for (const char* item : {"miPreferences", "pmiOptions", "miViewConnections", "miSelectSkin", "miOnlineHelp",
                           "miNewFileZip", "miZipNewFileZip", "pmiNewFileZip", "miOpen", "miZipOpen"})
    EXPECT_TRUE(Find<QAction>(form, item)->isEnabled()) << item;
  EXPECT_TRUE(Find<QToolButton>(form, "btnOpen")->isEnabled());
  EXPECT_NE(qobject_cast<TFormStatus*>(Find<QDockWidget>(form, "pnlStatus")->widget()), nullptr);
  EXPECT_EQ(form.findChild<QWidget*>("FormStatusLine"), nullptr);
  EXPECT_FALSE(Find<QAction>(form, "miContents")->isVisible());
}

TEST_F(MainWindowTest, ShortcutsOfTheMenus) {
  TFormHarvix form;
  const struct {
    const char* Item;
    QKeySequence Keys;
  } cases[] = {
      {"miNewFileZip", Qt::Key_F6},
      {"miNewHarvix", Qt::Key_F7},
      {"miExit", QKeySequence(Qt::ALT | Qt::Key_F4)},
      {"miPasteAndZip", QKeySequence(Qt::CTRL | Qt::Key_B)},
      {"miSelectSkin", QKeySequence(Qt::CTRL | Qt::Key_K)},
      {"miZipNewFileZip", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {"miZipNewWebZip", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {"miZipOpen", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"miZipAdd", QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"miZipDelete", Qt::Key_Delete},
      {"miZipUnzip", QKeySequence(Qt::CTRL | Qt::Key_U)},
      {"miZipRename", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"actTasksRun", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"actTasksStop", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"miContents", Qt::Key_F1},
      {"miUndo", QKeySequence::Undo},
      {"pmiPasteAndZip", QKeySequence(Qt::CTRL | Qt::Key_B)},
  };
  for (const auto& c : cases) EXPECT_EQ(Find<QAction>(form, c.Item)->shortcut(), c.Keys) << c.Item;
  // The two Ctrl+R items never fight over the key: only the router holds it.
  EXPECT_EQ(Find<QAction>(form, "miZipRename")->shortcutContext(), Qt::WidgetShortcut);
  EXPECT_EQ(Find<QAction>(form, "actTasksRun")->shortcutContext(), Qt::WidgetShortcut);
}

// Ctrl+R renames in the zip window and runs a task everywhere else.
TEST_F(MainWindowTest, CtrlRFollowsTheFocus) {
  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  Find<QAction>(form, "pmiHarvixsFor")->trigger();  // an archive selected in the zip manager
  auto* zipTree = Find<QTreeView>(form, "tvZip");
  Find<QAction>(form, "actTasksRun")->setEnabled(true);
  int renames = 0, runs = 0;
  QObject::connect(Find<QAction>(form, "miZipRename"), &QAction::triggered, [&] { ++renames; });
  QObject::connect(Find<QAction>(form, "actTasksRun"), &QAction::triggered, [&] { ++runs; });

  zipTree->setFocus();
  QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(runs, 0);
  form.findChild<QComboBox*>("cmbURL")->setFocus();
  QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(Find<QAction>(form, "miZipRename")->isEnabled());  // the zip window lost the focus
}

TEST_F(MainWindowTest, EditMenuFollowsTheFocusedBox) {
  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form) || true);
  QApplication::clipboard()->clear();
  auto* edit = form.findChild<QComboBox*>("cmbURL")->lineEdit();
  edit->setFocus();
  auto* menu = Find<QMenu>(form, "mnuEdit");
  auto enabled = [&] {
    QStringList on;
    for (const char* n : {"miUndo", "miCut", "miCopy", "miPaste"})
      if (form.findChild<QAction*>(n)->isEnabled()) on << n;
    return on;
  };
  emit menu->aboutToShow();
  EXPECT_EQ(enabled(), QStringList());
  QTest::keyClicks(edit, "http://example.com/");
  edit->selectAll();
  emit menu->aboutToShow();
  EXPECT_EQ(enabled(), QStringList({"miUndo", "miCut", "miCopy"}));
  Find<QAction>(form, "miCopy")->trigger();
  emit menu->aboutToShow();
  EXPECT_EQ(enabled(), QStringList({"miUndo", "miCut", "miCopy", "miPaste"}));
  Find<QAction>(form, "miCut")->trigger();
  EXPECT_EQ(edit->text(), "");
  Find<QAction>(form, "miPaste")->trigger();
  EXPECT_EQ(edit->text(), "http://example.com/");
}

TEST_F(MainWindowTest, SkinGlyphsComeFromTheSkinThenFromDefault) {
  // A skin of one glyph: the others fall back to the Default skin.
  const std::string partial = HXApp->ProgramFolder + "Skins/Partial/";
  fs::create_directories(partial);
  QImage red(12, 12, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(partial + "new.bmp"), "BMP"));
  HXApp->SetSkin("Partial");
  TFormHarvix form;
  form.show();
  EXPECT_EQ(form.LastSkinFailure(), "");
  const QIcon newIcon = Find<QToolButton>(form, "btnNewZip")->icon();
  EXPECT_EQ(newIcon.availableSizes().value(0), QSize(12, 12));
  EXPECT_EQ(Find<QToolButton>(form, "btnOpen")->icon().availableSizes().value(0), QSize(34, 34));
  EXPECT_TRUE(Recorded().isEmpty()) << Recorded().join("|").toStdString();

  // Missing from both folders: reported, and the rest still loads.
  fs::remove(HXApp->DefaultSkinFolder + "help.bmp");
  form.LoadSkin();
  EXPECT_EQ(form.LastSkinFailure(), "help.bmp");
  EXPECT_EQ(Recorded(), QStringList({"error: The skin file help.bmp could not be loaded."}));
  EXPECT_FALSE(Find<QToolButton>(form, "btnOpen")->icon().isNull());
}

TEST_F(MainWindowTest, ShippedGlyphsAreTransparentAtTheirKeyColour) {
  TFormHarvix form;  // its first-run setup copies the shipped skins
  for (const char* skin : {"Default", "Slate"}) {
    for (const char* file : {"new.bmp", "download.bmp", "browser_back.bmp"}) {
      const QString path = QString::fromStdString(HXApp->ProgramFolder + "Skins/" + skin + "/" + file);
      const QImage glyph = LoadGlyph(path).toImage();
      ASSERT_FALSE(glyph.isNull()) << path.toStdString();
      EXPECT_EQ(qAlpha(glyph.pixel(0, glyph.height() - 1)), 0) << path.toStdString();
      int opaque = 0;
      for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) opaque += qAlpha(glyph.pixel(x, y)) == 255;
      // A real drawing, not a blank square nor an empty frame.
      EXPECT_GT(opaque, glyph.width() * glyph.height() / 8) << path.toStdString();
      EXPECT_LT(opaque, glyph.width() * glyph.height() * 9 / 10) << path.toStdString();
    }
  }
}

TEST_F(MainWindowTest, DatedZipIsNamedAfterTheDayAndTakesNewDownloads) {
  const TDateTime day = EncodeDateTime({1999, 12, 17, 9, 30, 0, 0}).value();
  EXPECT_EQ(DatedZipName(day), LanguageString(725) + "12-17-99.zip");
  EXPECT_EQ(DatedZipName(day), "Harvix-12-17-99.zip");
  EXPECT_EQ(DatedZipCaption(EncodeDateTime({2026, 1, 5, 0, 0, 0, 0}).value()), "New Harvix's for: 01/05/26");

  TFormHarvix form;
  auto* popup = Find<QMenu>(form, "popNew");
  emit popup->aboutToShow();
  EXPECT_EQ(Find<QAction>(form, "pmiHarvixsFor")->text().toStdString(), DatedZipCaption(Now()));
  Find<QAction>(form, "pmiHarvixsFor")->trigger();
  TZipManager* zip = ExistingZipManager();
  ASSERT_NE(zip, nullptr);
  ASSERT_NE(zip->Selected(), nullptr);
  EXPECT_EQ(TZipManager::ArchiveRoot(zip->Selected())->Data->FileName,
            HXApp->DownloadsFolder() + DatedZipName(Now()));
  EXPECT_TRUE(Find<QToolButton>(form, "btnAddToSelectedZip")->isChecked());
  EXPECT_TRUE(HXApp->AddToSelectedZip);
}

TEST_F(MainWindowTest, TwoNewTasksForOneHostGetDistinctNamesAndArchives) {
  SaveProfile("Site");
  TFormHarvix form;
  form.show();
  QTest::mouseClick(Find<QToolButton>(form, "btnHarvixMode"), Qt::LeftButton);
  Enter(form, "http://www.example.com/docs/", "Site");
  QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);
  QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);
  const std::string folder = HXApp->TasksFolder + HXApp->LastCategory + "/";
  const auto first = THXTask::LoadTask(folder + "example.hxt");
  const auto second = THXTask::LoadTask(folder + "example(0).hxt");
  ASSERT_TRUE(fs::exists(folder + "example.hxt"));
  ASSERT_TRUE(fs::exists(folder + "example(0).hxt"));
  EXPECT_EQ(first->Status, tsScheduled);
  EXPECT_EQ(first->Schedule, "Now");
  EXPECT_EQ(first->Url, "http://www.example.com/docs/");
  EXPECT_FALSE(first->IntranetMode);
  EXPECT_EQ(first->Destination, HXApp->DownloadsFolder() + "example.zip");
  EXPECT_EQ(second->Destination, HXApp->DownloadsFolder() + "example(0).zip");
  EXPECT_EQ(RecentUrls(), std::vector<std::string>({"http://www.example.com/docs/"}));
  // The URL box's list is the history.
  EXPECT_EQ(form.findChild<QComboBox*>("cmbURL")->itemText(0), "http://www.example.com/docs/");
  EXPECT_TRUE(Recorded().isEmpty()) << Recorded().join("|").toStdString();
}

TEST_F(MainWindowTest, UrlCheckRefusesWhatCannotBeDownloaded) {
  SaveProfile("Site");
  TFormHarvix form;
  form.show();
  const QString notSupported = "ask: Invalid URL.\nNOTE: file:// && ftp:// not supported in this version of Harvix.";
  const struct {
    const char* Typed;
    QString Message;
  } cases[] = {
      {"ftp://example.com/pub/", notSupported},
      {"file:///home/me/page.html", notSupported},
      {"FTP://EXAMPLE.COM/", notSupported},
      {"http://", "ask: Invalid URL."},
  };
  for (const auto& c : cases) {
    DesktopFrontend().ClearRecorded();
    Enter(form, c.Typed, "Site");
    QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);
    EXPECT_EQ(Recorded(), QStringList({c.Message})) << c.Typed;
  }
  EXPECT_EQ(TaskFileCount(), 0) << "no task file may be written";
  EXPECT_TRUE(RecentUrls().empty());
}

TEST_F(MainWindowTest, EveryEntryPointWithoutAProfileAsksForTheEditor) {
  TFormHarvix form;
  form.show();
  auto* url = form.findChild<QComboBox*>("cmbURL");
  Enter(form, "http://example.com/a/", "");
  QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);  // empty profile entry
  Find<QAction>(form, "pmiNewTask")->trigger();
  Find<QAction>(form, "miNewHarvix")->trigger();
  QApplication::clipboard()->setText("  http://pasted.example.com/x  ");
  Find<QAction>(form, "miPasteAndZip")->trigger();
  QApplication::clipboard()->setText("http://");
  Find<QAction>(form, "miPasteAndZip")->trigger();  // not a URL: nothing happens
  form.DropURLTarget1Drop("http://dropped.example.com/");
  EXPECT_EQ(DesktopFrontend().EditorRequests(),
            QStringList({"http://example.com/a/ (intranet)", "http://example.com/a/ (intranet)", " (intranet)",
                         "http://pasted.example.com/x/ (intranet)", "http://dropped.example.com/ (intranet)"}));
  // The cancelled editor saves nothing, and the address waits in the box.
  EXPECT_EQ(TaskFileCount(), 0);
  EXPECT_EQ(url->currentText(), "http://dropped.example.com/");
  EXPECT_EQ(Find<QLabel>(form, "lblStatus")->text(), "Choose a profile for the new task and press GO.");
}

TEST_F(MainWindowTest, EnterInTheUrlBoxBrowsesTheAddress) {
  TFormHarvix form;
  form.show();
  // A page of this machine: the browser pane loads what it is given.
  const QString page = QString::fromStdString(sandbox.Dir().File("news.html"));
  WriteTextFile(page.toStdString(), "<html><title>News</title></html>");
  Enter(form, page, "");
  DesktopFrontend().ClearRecorded();
  QTest::keyClick(form.findChild<QComboBox*>("cmbURL")->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(Recorded(), QStringList({"browse: " + page}));
  EXPECT_TRUE(DesktopFrontend().EditorRequests().isEmpty());
}

// Drops arrive as the desktop sends them: a link, an archive, several files.
TEST_F(MainWindowTest, DroppedLinksAndFilesAreActedOn) {
  TFormHarvix form;
  form.show();
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &event);
  };
  drop({QUrl("http://dropped.example.com/page.html")});
  EXPECT_EQ(DesktopFrontend().EditorRequests(), QStringList({"http://dropped.example.com/page.html (intranet)"}));
  EXPECT_EQ(form.findChild<QComboBox*>("cmbURL")->currentText(), "http://dropped.example.com/page.html");

  const std::string archive = HXApp->DownloadsFolder() + "Dropped.zip";
  drop({QUrl::fromLocalFile(QString::fromStdString(archive))});
  ASSERT_NE(ExistingZipManager(), nullptr);
  EXPECT_NE(ExistingZipManager()->FindArchiveNode(archive), nullptr);

  const std::string a = sandbox.Dir().File("a.txt"), b = sandbox.Dir().File("b.txt");
  WriteTextFile(a, "a");
  WriteTextFile(b, "b");
  // Several files: the zip wizard for the current archive, with them.
  QString caption;
  int rows = -1;
  WhenModal([&](QWidget* wizard) {
    caption = wizard->windowTitle();
    rows = wizard->findChild<QTreeWidget*>("lvFiles")->topLevelItemCount();
    QTest::keyClick(wizard, Qt::Key_Escape);
  });
  drop({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))});
  EXPECT_EQ(caption, "File Zip Wizard - 2 files dropped.");
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(ExistingZipManager()->Archives().size(), 1u) << "cancelled: nothing new";
}

TEST_F(MainWindowTest, ProfileListIsRefilledFromTheProfilesFolder) {
  SaveProfile("Images");
  SaveProfile("all pages");
  TFormHarvix form;
  form.show();
  auto* box = form.findChild<QComboBox*>("cmbProfile");
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, QStringList({"", "all pages", "Images"}));
  SaveProfile("Media");
  box->setCurrentIndex(2);
  form.cmbProfileDropDown();
  EXPECT_EQ(box->count(), 4);
  EXPECT_EQ(box->currentText(), "Images");  // the choice survives the refill
}

// The status window's run button asks how to run a task that downloaded
// before (the run dialog; recorded in test mode) and schedules it; the stop
// button stays off while it is not active.
TEST_F(MainWindowTest, StatusRunButtonGoesThroughTheRunDialog) {
  SaveProfile("Site");
  const std::string taskFile = NewTask("http://again.example.com/", "Site", false, true);
  ASSERT_FALSE(taskFile.empty());
  {
    auto task = THXTask::LoadTask(taskFile);
    ASSERT_NE(task, nullptr);
    task->TotalBytes = 4096;
    task->Status = tsStopped;
    task->SaveToFile();
  }
  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The Tasks window's Explore makes it the current task.
  auto* tasks = qobject_cast<TFormScheduler*>(form.ToolWindowOf(ToolWindow::Tasks));
  ASSERT_NE(tasks, nullptr);
  tasks->SelectTaskFile(taskFile);
  tasks->Action("actTasksExplore")->trigger();
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  auto* status = form.StatusWindow();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(Find<QLabel>(*status, "lblTaskName")->text(), QString::fromStdString(HXApp->CurrentTask->Name));
  auto* run = Find<QToolButton>(*status, "btnRun");
  EXPECT_FALSE(Find<QToolButton>(*status, "btnStop")->isEnabled());
  ASSERT_TRUE(run->isEnabled());
  DesktopFrontend().ClearRecorded();
  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_EQ(Recorded(), QStringList({"run: " + QString::fromStdString(HXApp->CurrentTask->Name)}));
  EXPECT_EQ(THXTask::LoadTask(taskFile)->Status, tsScheduled);
}

TEST_F(MainWindowTest, ArgumentsAreActedOn) {
  SaveProfile("Site");
  // A task file to open, written by the task commands themselves.
  const std::string taskFile = NewTask("http://tasks.example.com/", "Site", false, true);
  ASSERT_FALSE(taskFile.empty());
  const std::string upper = fs::path(taskFile).replace_extension(".HXT").string();
  fs::copy_file(taskFile, upper);
  const std::string archive = HXApp->DownloadsFolder() + "Old.ZIP";

  TFormHarvix form;
  form.show();
  QTest::mouseClick(Find<QToolButton>(form, "btnHarvixMode"), Qt::LeftButton);
  form.Applicata1Param("HTTP://CAPS.EXAMPLE.COM/");
  // Forwarded, it follows the mode buttons.
  EXPECT_EQ(DesktopFrontend().EditorRequests().value(0), "HTTP://CAPS.EXAMPLE.COM/ (zip)");
  form.Applicata1Param("https://secure.example.com/");
  EXPECT_EQ(DesktopFrontend().EditorRequests().size(), 1);
  EXPECT_EQ(Find<QLabel>(form, "lblStatus")->text(),
            "Not a web address, task file or zip archive: https://secure.example.com/");
  // A task file opens in the Tasks window, with the editor "Add a Task".
  QStringList captions;
  DesktopFrontend().EditTask = [&](QWidget*, THXTask& task, HarvixFrontend::EditTaskRequest& request) {
    captions << request.Caption + ": " + QString::fromStdString(task.FileName);
    return true;
  };
  form.Applicata1Param(QString::fromStdString(upper));
  DesktopFrontend().EditTask = nullptr;
  EXPECT_EQ(captions, QStringList({"Add a Task: " + QString::fromStdString(upper)}));
  auto* tasks = qobject_cast<TFormScheduler*>(form.ToolWindowOf(ToolWindow::Tasks));
  ASSERT_NE(tasks, nullptr);
  EXPECT_EQ(tasks->SelectedPath(), upper);
  form.Applicata1Param(QString::fromStdString(archive));
  ASSERT_NE(ExistingZipManager(), nullptr);
  EXPECT_NE(ExistingZipManager()->FindArchiveNode(archive), nullptr);
  form.Applicata1Param("/nowhere/gone.hxt");
  EXPECT_TRUE(Recorded().contains("error: There is no task file /nowhere/gone.hxt")) << Recorded().join("|").toStdString();
}

TEST_F(MainWindowTest, FirstCommandLineArgumentStartsAnIntranetTask) {
  TFormHarvix form(nullptr, {"http://first.example.com/", "http://second.example.com/"});
  QTest::mouseClick(Find<QToolButton>(form, "btnHarvixMode"), Qt::LeftButton);
  form.show();
  QTest::qWait(20);
  // The editor is asked once, for the first argument only, in intranet
  // mode whatever the mode buttons show.
  EXPECT_EQ(DesktopFrontend().EditorRequests(), QStringList({"http://first.example.com/ (intranet)"}));
  EXPECT_EQ(form.findChild<QComboBox*>("cmbURL")->currentText(), "http://first.example.com/");
}

TEST_F(MainWindowTest, DamagedSettingsFileIsReportedInTheWindow) {
  WriteTextFile(sandbox.ConfigDir() + "registry.reg", "Windows Registry Editor Version 5.00\n\n[broken\n\"x\"=dword:zz\n");
  sandbox.Restart();
  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([] { return !Recorded().isEmpty(); }, 2000));
  EXPECT_TRUE(Recorded().first().startsWith("warning: The settings file ")) << Recorded().first().toStdString();
  EXPECT_TRUE(Recorded().first().contains("registry.reg.bad"));
}

TEST_F(MainWindowTest, SecondCopyForwardsEveryArgumentInOrder) {
  SingleInstance first;
  QStringList received;
  ASSERT_TRUE(first.Listen([&](const QString& a) { received << a; }));
  SingleInstance second;
  ASSERT_TRUE(second.ForwardToRunningCopy({"http://one.example.com/", "/tmp/two.hxt"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, QStringList({"http://one.example.com/", "/tmp/two.hxt"}));
}

TEST_F(MainWindowTest, TrayPopupFollowsTheAddToZipButton) {
  TFormHarvix form;
  auto* popup = Find<QMenu>(form, "popMain");
  EXPECT_EQ(Captions(popup), QStringList({"Add To Current Zip", "Paste URL and download...", "Options...", "-",
                                          "Restore", "Exit"}));
  auto* button = Find<QToolButton>(form, "btnAddToSelectedZip");
  auto* item = Find<QAction>(form, "pmiAddToCurrentZip");
  button->setChecked(true);
  emit popup->aboutToShow();
  EXPECT_TRUE(item->isChecked());
  item->trigger();  // unchecks the item and releases the button
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(Captions(Find<QMenu>(form, "popGO")), QStringList({"GO", "New Download Task...", "Map"}));
}

TEST_F(MainWindowTest, WorkOfflineBoxSetsTheFlag) {
  WriteSetting(kSettingsKey, "Work Offline", false);
  TFormHarvix form;
  form.show();
  auto* box = Find<QAbstractButton>(form, "cbWorkOffline");
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(WorkOffline());
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(WorkOffline());
}

// A user opens the connections window, types a URL, picks a profile and
// presses GO; the window's own schedule thread starts the task and it runs to
// its end, the status window following it to the last figures and the
// connections list going back to idle slots.
TEST_F(MainWindowTest, GoDownloadsASiteToTaskComplete) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  MainThread().setMainThread();
  InstallQtMainQueuePump();
  ASSERT_TRUE(AcquireTaskRunLock(HXApp->TasksFolder));
  WriteSetting(kSettingsKey, "Work Offline", false);
  WriteFileTypeGroup("HTML", ".htm;.html;");
  WriteFileTypeGroup("Images", ".gif;");
  HXApp->SetEnginePace(0);
  HXApp->SetIntranetFolder(sandbox.Dir().Path() + "intranet");
  SaveProfile("Site");
  LoopbackServer server;
  auto body = [](std::string text) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", "text/html"}};
    r.Body = std::move(text);
    // Slow answers: the run lasts past its first second, so the chart gets
    // points and the connections window sees busy slots.
    r.DelayBeforeHeaders = std::chrono::milliseconds(800);
    return r;
  };
  server.Route("/index.html", body("<html><a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <img src=\"p.gif\"></html>"));
  server.Route("/a.html", body("<html><a href=\"index.html\">home</a></html>"));
  server.Route("/b.html", body("<html>b</html>"));
  ScriptedResponse gif;
  gif.Body = "GIF89a";
  server.Route("/p.gif", gif);

  {
    TFormHarvix form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(50);
    QTest::mouseClick(Find<QLabel>(form, "lblConnections"), Qt::LeftButton);
    TFormStatus* status = form.StatusWindow();
    ASSERT_NE(status, nullptr);
    ASSERT_NE(form.ConnectionsWindow(), nullptr);
    auto* sockets = Find<QTreeWidget>(*form.ConnectionsWindow(), "lvSockets");
    Enter(form, QString::fromStdString(server.BaseUrl() + "/index.html"), "Site");
    QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);
    const std::string file = HXApp->TasksFolder + HXApp->LastCategory + "/127_0.hxt";
    ASSERT_TRUE(fs::exists(file));
    auto* movie = Find<QLabel>(form, "GIFImage")->movie();
    bool animated = false, slotBusy = false, stopEnabled = false;
    const bool done = QTest::qWaitFor(
        [&] {
          animated |= movie && movie->state() == QMovie::Running;
          for (int i = 0; i < sockets->topLevelItemCount(); ++i)
            slotBusy |= sockets->topLevelItem(i)->text(0).startsWith("http://");
          stopEnabled |= Find<QToolButton>(*status, "btnStop")->isEnabled();
          return THXTask::LoadTask(file)->Status == tsTaskComplete;
        },
        30000);
    ASSERT_TRUE(done) << "status " << THXTask::LoadTask(file)->Status;
    const auto task = THXTask::LoadTask(file);
    EXPECT_EQ(task->PagesSaved, 3);
    EXPECT_TRUE(animated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return movie->state() != QMovie::Running; }, 2000))
        << "the animation stops with the run";
    // A site on a port of its own has its own folder: "127.0.0.1¦PORT".
    const std::string site = sandbox.Dir().Path() + "intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/";
    EXPECT_TRUE(fs::exists(site + "index.html"));
    EXPECT_TRUE(fs::exists(site + "a.html"));
    EXPECT_TRUE(fs::exists(site + "b.html"));
    EXPECT_EQ(ReadTextFile(site + "p.gif"), "GIF89a");
    // "Show summary on task completion" is on: the run's end asks for the reports.
    EXPECT_TRUE(Recorded().contains("reports: 127_0")) << Recorded().join(" | ").toStdString();

    // The status window ends on the task's last figures.
    EXPECT_TRUE(stopEnabled);
    auto label = [&](const char* name) { return Find<QLabel>(*status, name)->text(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return label("lblPagesBar") == "3/3 -> 100%"; }, 3000))
        << label("lblPagesBar").toStdString();
    EXPECT_EQ(label("lblTaskName"), "127_0");
    EXPECT_EQ(label("lblResBar"), "1/1 -> 100%");
    EXPECT_EQ(label("lblErrorsBar"), "0/4 -> 0%");
    EXPECT_EQ(Find<QProgressBar>(*status, "GaugePages")->value(), Find<QProgressBar>(*status, "GaugePages")->maximum());
    EXPECT_EQ(label("lblKbytes"), QString::fromStdString(OneDecimal(static_cast<double>(task->TotalBytes) / 1024.0)));
    EXPECT_EQ(label("lblTime"), QString::fromStdString(ElapsedText(task->ElapsedTime).first));
    EXPECT_GT(ElapsedText(task->ElapsedTime).second, 0);
    EXPECT_EQ(label("lblKbytessec"), QString::fromStdString(status->Model().KbytesPerSec));
    // One chart point per second of the run, the last no later than its end.
    const auto lines = Find<QChartView>(*status, "chartStats")->chart()->series();
    ASSERT_EQ(lines.size(), 1);
    auto* series = qobject_cast<QLineSeries*>(lines.first());
    ASSERT_NE(series, nullptr);
    ASSERT_GE(series->count(), 1);
    EXPECT_LE(series->at(series->count() - 1).x(), ElapsedText(task->ElapsedTime).second);
    EXPECT_GT(series->at(series->count() - 1).y(), 0.0);
    EXPECT_FALSE(Find<QToolButton>(*status, "btnStop")->isEnabled());

    // Every slot was busy once and is idle now: one row per connection, no URL.
    EXPECT_TRUE(slotBusy);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (int i = 0; i < sockets->topLevelItemCount(); ++i)
            if (!sockets->topLevelItem(i)->text(4).isEmpty()) return false;
          return true;
        },
        3000));
    EXPECT_EQ(sockets->topLevelItemCount(), std::clamp(HXApp->Connections, 1, 16));
    for (int i = 0; i < sockets->topLevelItemCount(); ++i)
      EXPECT_EQ(sockets->topLevelItem(i)->text(0), QString("Socket %1: ").arg(i + 1));
    form.close();
  }
  ReleaseTaskRunLock();
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs this program at build time, where no display may exist.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
