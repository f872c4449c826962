// The zip windows through their real widgets: the zip manager's tree, page
// list and entry list and the commands on them, the zip wizard's pages and
// checks, the extraction dialog, and one archive made, listed, changed and
// extracted end to end from the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "archive/ui/tformextract.h"
#include "archive/ui/tformzip.h"
#include "archive/ui/twizfilezip.h"
#include "archive/ui/zipviewmodels.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "windowkit.h"

namespace fs = std::filesystem;

// These overloads sit at global scope, beside QString and QStringList. This lets gtest find them
// and print readable text in failure messages instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) { *os << "{" << l.join(" | ").toStdString() << "}"; }

namespace {

// The desktop front end in test mode, with the status line kept.
struct ZipFrontend : HarvixFrontend {
  // Every status text reaching this front end is appended here. The tests read the last entry; the
  // progress argument is dropped.
  QStringList Statuses;
  void ShowStatus(const std::string& text, int) override { Statuses << QString::fromStdString(text); }
};

struct Entry {
  // Name is the entry's path in the archive, Text its file content, and Comment the entry comment
  // given when it is added.
  std::string Name, Text, Comment;
};

// Runs the action on the first modal dialog of the given class to come up;
// another modal one (the dialog that opens it) is passed over.
template <class D>
void WhenModalOf(std::function<void(D*)> action) {
  // The timer polls the active modal widget every 10 ms. On the first one that casts to D, it
  // stops and schedules its own deletion before running the action. A modal dialog the action
  // opens therefore cannot trigger it a second time. Until a matching dialog appears, the timer
  // keeps polling.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* modal = qobject_cast<D*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

class ZipWindowTest : public ::testing::Test {
 protected:
  // Both front ends run in test mode, so questions and messages are recorded rather than shown.
  // The HTML and Images file-type groups are written for the page list and browse-by-kind to use.
  // The temp folder is placed in the sandbox, and entries are extracted under it.
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    ui.SetTestMode(true);
    SetFrontend(&ui);
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;");
    HXApp->SetTempFolder(sandbox.Dir().Path() + "harvix-temp");
    fs::create_directories(HXApp->TempFolder());
    temp = HXApp->TempFolder();
  }
  void TearDown() override {
    SetFrontend(nullptr);
    // Resetting the zip manager closes the archives opened by this test before the sandbox holding
    // them goes away.
    FreeZipManager();
  }

  std::string MakeArchive(const std::string& name, const std::vector<Entry>& entries) {
    // Files are written under "src-<name>/", which is also BaseFolder, so entry names are the
    // relative names given.
    const std::string src = sandbox.Dir().Path() + "src-" + name + "/";
    TZipComponent zip;
    zip.ZipFileName = sandbox.Dir().Path() + name;
    zip.BaseFolder = src;
    for (const Entry& e : entries) {
      fs::create_directories(fs::path(src + e.Name).parent_path());
      WriteTextFile(src + e.Name, e.Text);
      // Each entry is added on its own with a fresh OnFileComment, so every entry gets its own
      // comment. Add returning 0 or less counts as success here.
      zip.OnFileComment = [c = e.Comment](const std::string&) { return c; };
      zip.FilesToProcess = {e.Name};
      EXPECT_LE(zip.Add(), 0) << e.Name;
    }
    return zip.ZipFileName;
  }

  // A zip window in a window of its own, as the dock holds it.
  TFormZip* Window() {
    // Each call replaces the previous host. The form is laid out to fill a 900x320 window, as the
    // dock would hold it. Waiting for exposure gives the views real geometry, so visualRect and
    // mouse clicks land on rows.
    host = std::make_unique<QWidget>();
    host->resize(900, 320);
    auto* form = new TFormZip(host.get());
    auto* layout = new QHBoxLayout(host.get());
    layout->addWidget(form);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return form;
  }

  static ZipTreeModel* TreeModel(TFormZip* form) { return static_cast<ZipTreeModel*>(form->Tree()->model()); }
  static void Click(TFormZip* form, const ZipTreeNode* node) {
    // If the row is visible, it is clicked at its center. Otherwise the index is set directly.
    // Either way the tree's current item changes. processEvents then runs the queued slots before
    // the caller checks. A failed ASSERT returns only from this helper.
    const QModelIndex index = TreeModel(form)->IndexOf(node);
    ASSERT_TRUE(index.isValid());
    form->Tree()->setFocus();
    form->Tree()->scrollTo(index);
    const QRect r = form->Tree()->visualRect(index);
    if (r.isValid() && form->Tree()->viewport()->rect().contains(r.center())) {
      QTest::mouseClick(form->Tree()->viewport(), Qt::LeftButton, {}, r.center());
    } else {
      form->Tree()->setCurrentIndex(index);
    }
    QApplication::processEvents();
  }
  static QStringList Names(TFormZip* form) {
    QStringList out;
    auto* model = form->List()->model();
    for (int r = 0; r < model->rowCount(); ++r)
      out << model->index(r, zcPath).data().toString() + model->index(r, zcName).data().toString();
    return out;
  }
  static QStringList PageTexts(TFormZip* form) {
    QStringList out;
    auto* model = form->PageList()->model();
    // This reads column 0 of the Pages tab's list.
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
    return out;
  }

  HarvixSandbox sandbox;
  ZipFrontend ui;
  std::string temp;
  std::unique_ptr<QWidget> host;
};

// Content sizes are 19, 8, 8 and 11 bytes, 46 in all. Only the two .htm entries carry comments,
// and only they appear as pages.
const std::vector<Entry> kSite = {
    {"index.htm", "<title>Home</title>", "Home"},
    {"docs/a.htm", "<p>a</p>", "Chapter A"},
    {"docs/img/p.gif", "GIF89a-p", ""},
    {"notes.txt", "plain notes", ""},
};

TEST_F(ZipWindowTest, ListsTheArchiveByFolderAndByPageAndSortsByAnyColumn) {
  const std::string path = MakeArchive("site.zip", kSite);
  TFormZip* form = Window();
  form->OpenArchive(QString::fromStdString(path));
  TZipManager& zip = ZipManager();
  ZipTreeNode* root = TZipManager::ArchiveRoot(zip.Selected());
  ASSERT_NE(root, nullptr);
  const QModelIndex rootIndex = TreeModel(form)->IndexOf(root);
  EXPECT_EQ(rootIndex.data().toString(), "site.zip");
  EXPECT_TRUE(form->Tree()->isExpanded(rootIndex));
  EXPECT_EQ(TreeModel(form)->IndexOf(root->Data->Entries.Find("index.htm")).data().toString(), "index.htm   (Home)");
  EXPECT_EQ(Names(form), QStringList({"docs/a.htm", "docs/img/p.gif", "index.htm", "notes.txt"}));
  // The status is "Total: N files  unpacked / packed bytes (ratio%)", where ratio = round(100 -
  // packed * 100 / 46). For example, 23 packed bytes would give 50%.
  EXPECT_EQ(ui.Statuses.last(), "Total: 4 files  " + QString::number(19 + 8 + 8 + 11) + " / " +
                                    QString::number(zip.Rows.TotalPacked()) + " bytes (" +
                                    QString::number(std::lround(100.0 - zip.Rows.TotalPacked() * 100.0 / 46)) + "%)");

  // A folder lists its own entries (the library's mask takes its subfolders too).
  Click(form, root->Data->Folders.Find("docs/img/"));
  // The "docs/img/" folder node lists only p.gif. The "docs/" node lists a.htm and also p.gif from
  // its subfolder.
  EXPECT_EQ(Names(form), QStringList({"docs/img/p.gif"}));
  Click(form, root->Data->Folders.Find("docs/"));
  EXPECT_EQ(Names(form), QStringList({"docs/a.htm", "docs/img/p.gif"}));

  // Sorting by a header click, and back the other way.
  Click(form, root);
  auto* header = form->List()->horizontalHeader();
  const auto sizes = [form] {
    QStringList out;
    for (int r = 0; r < form->List()->model()->rowCount(); ++r)
      out << form->List()->model()->index(r, zcSize).data().toString();
    return out;
  };
  // Clicking 5 pixels inside the Size header sorts ascending, and a second click sorts descending.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(zcSize) + 5, 5));
  EXPECT_EQ(sizes(), QStringList({"8", "8", "11", "19"}));
  // a.htm and p.gif are both 8 bytes. A stable sort leaves a.htm, which was listed first, in
  // front.
  EXPECT_EQ(Names(form).value(0), "docs/a.htm") << "ties keep the order they had";
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(zcSize) + 5, 5));
  EXPECT_EQ(sizes(), QStringList({"19", "11", "8", "8"}));
  EXPECT_EQ(form->List()->model()->index(0, zcRatio).data().toString().right(1), "%");

  // The pages of the archive on the other tab, with their comments.
  auto* tabs = form->findChild<QTabWidget*>("pcZips");
  tabs->setCurrentIndex(1);
  // The Pages tab lists only the .htm entries, by file name with their comments. notes.txt and the
  // gif are absent.
  EXPECT_EQ(PageTexts(form), QStringList({"index.htm   (Home)", "a.htm   (Chapter A)"}));

  // Selecting rows shows their totals.
  form->List()->selectRow(Names(form).indexOf("index.htm"));
  // Selecting a row turns the status into the selection's totals: one file of 19 bytes.
  EXPECT_TRUE(ui.Statuses.last().startsWith("Selected 1 files  19 / ")) << ui.Statuses.last().toStdString();
}

TEST_F(ZipWindowTest, SelectionExtractsOnceAndIsRefusedWhileBusyOrLocked) {
  const std::string a = MakeArchive("a.zip", kSite);
  const std::string b = MakeArchive("b.zip", {{"other.htm", "other", ""}});
  TFormZip* form = Window();
  form->OpenArchive(QString::fromStdString(a));
  form->OpenArchive(QString::fromStdString(b));
  TZipManager& zip = ZipManager();
  ZipTreeNode* ra = zip.FindArchiveNode(a);
  ZipTreeNode* rb = zip.FindArchiveNode(b);
  // The archive opened last becomes the selected one. Selecting an archive's own node extracts
  // nothing, so other.htm is not in temp.
  ASSERT_EQ(zip.Selected(), rb);
  EXPECT_FALSE(fs::exists(temp + "other.htm")) << "an archive's own node is not extracted";

  // An entry of the Zips tab: the archive becomes current, is extracted
  // once, and the entry is shown.
  ui.ClearRecorded();
  // Clicking an entry of the other archive makes it the manager's current zip, extracts the whole
  // archive into temp, and records a browse of that entry.
  Click(form, ra->Data->Entries.Find("index.htm"));
  EXPECT_EQ(zip.Zip.ZipFileName, a);
  EXPECT_TRUE(ui.Recorded().contains("browse: " + QString::fromStdString(temp) + "index.htm")) << ui.Recorded().join("|").toStdString();
  EXPECT_EQ(ReadTextFile(temp + "docs/img/p.gif"), "GIF89a-p") << "the whole archive";
  // The extracted gif is removed, so a second extraction would show up by bringing it back.
  fs::remove(temp + "docs/img/p.gif");
  Click(form, ra->Data->Entries.Find("docs/a.htm"));
  EXPECT_FALSE(fs::exists(temp + "docs/img/p.gif")) << "not extracted again";
  EXPECT_TRUE(ui.Recorded().contains("browse: " + QString::fromStdString(temp) + "docs/a.htm"));

  // While a listing runs, and to another archive while a run adds a file,
  // the tree stays where it is.
  ZipTreeNode* before = zip.Selected();
  // lmFolder stands for a listing in progress. While it is set, the click on rb is refused. qWait
  // lets the tree's current index return to the node that is still selected.
  zip.ListingMode = lmFolder;
  Click(form, rb);
  zip.ListingMode = lmNone;
  QTest::qWait(20);
  EXPECT_EQ(zip.Selected(), before);
  EXPECT_EQ(ZipTreeModel::NodeOf(form->Tree()->currentIndex()), before) << "the view follows the refusal";
  // With SelectionLocked set, moving to another archive is refused, but moving within the selected
  // archive's own tree is allowed.
  zip.SelectionLocked = true;
  Click(form, rb);
  QTest::qWait(20);
  EXPECT_EQ(zip.Selected(), before);
  Click(form, ra);
  EXPECT_EQ(zip.Selected(), ra) << "within the same archive it moves";
  zip.SelectionLocked = false;
}

TEST_F(ZipWindowTest, DeleteKeyOnRowsAndOnTreeNodesAndBrowseByKind) {
  const std::string path = MakeArchive("d.zip", kSite);
  TFormZip* form = Window();
  // The window must be active so the later key presses reach the focused view.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  form->OpenArchive(QString::fromStdString(path));
  TZipManager& zip = ZipManager();
  ZipTreeNode* root = TZipManager::ArchiveRoot(zip.Selected());

  // Browse from the list: a picture alone is extracted and opened by its
  // program; a page makes the archive present and goes to the browser pane.
  const int gif = Names(form).indexOf("docs/img/p.gif");
  form->List()->setFocus();
  form->List()->selectRow(gif);
  const QPoint at = form->List()->visualRect(form->List()->model()->index(gif, 0)).center();
  // A press and release before the double click put the gif row under the mouse as current. The
  // picture alone is extracted and handed to its program, which shows as an "open:" record.
  QTest::mousePress(form->List()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(form->List()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(form->List()->viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(DesktopFrontend().Recorded().contains("open: " + QString::fromStdString(temp) + "docs/img/p.gif"))
      << DesktopFrontend().Recorded().join("|").toStdString() << " / " << ui.Recorded().join("|").toStdString();
  EXPECT_FALSE(fs::exists(temp + "index.htm")) << "only that entry";
  const int page = Names(form).indexOf("index.htm");
  form->List()->selectRow(page);
  // Browsing a page instead extracts the whole archive, as notes.txt appearing shows, and sends
  // the page to the browser pane.
  form->miBrowseClick(true);
  EXPECT_TRUE(ui.Recorded().contains("browse: " + QString::fromStdString(temp) + "index.htm"));
  EXPECT_TRUE(fs::exists(temp + "notes.txt"));

  // Two rows with Del: gone from the archive, the tree and the list.
  form->List()->setFocus();
  form->List()->clearSelection();
  form->List()->selectionModel()->select(form->List()->model()->index(Names(form).indexOf("notes.txt"), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->List()->selectionModel()->select(form->List()->model()->index(Names(form).indexOf("docs/a.htm"), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Del on the two selected rows removes both from the archive, the tree and the list. "docs/"
  // stays because docs/img/p.gif is still in it.
  QTest::keyClick(form->List(), Qt::Key_Delete);
  EXPECT_EQ(Names(form), QStringList({"docs/img/p.gif", "index.htm"}));
  EXPECT_EQ(zip.Zip.EntryCount(), 2);
  EXPECT_FALSE(root->Data->Entries.Contains("docs/a.htm"));
  EXPECT_TRUE(root->Data->Folders.Contains("docs/"));

  // The folder node on the tree: its question, No keeps it, Yes takes it
  // with everything below it.
  Click(form, root->Data->Folders.Find("docs/"));
  ui.ClearRecorded();
  ui.ScriptAnswer(MsgAnswer::No);
  // Del on a folder node asks first. The question is LanguageString 701, then the folder name
  // without its slash, then LanguageString 702. No keeps both entries.
  QTest::keyClick(form->Tree(), Qt::Key_Delete);
  EXPECT_EQ(ui.Recorded(), QStringList({"ask: " + QString::fromStdString(LanguageString(701) + " docs " + LanguageString(702))}));
  EXPECT_EQ(zip.Zip.EntryCount(), 2);
  ui.ScriptAnswer(MsgAnswer::Yes);
  // Yes removes the folder with p.gif under it. Selection falls back to the archive root, which is
  // left with one child row, index.htm.
  QTest::keyClick(form->Tree(), Qt::Key_Delete);
  EXPECT_EQ(zip.Zip.EntryCount(), 1);
  EXPECT_FALSE(root->Data->Folders.Contains("docs/"));
  EXPECT_EQ(zip.Selected(), root) << (zip.Selected() ? zip.Selected()->Text : "none");
  EXPECT_EQ(TreeModel(form)->rowCount(TreeModel(form)->IndexOf(root)), 1);
}

TEST_F(ZipWindowTest, RenameInPlaceAndTheRunningArchiveStays) {
  const std::string path = MakeArchive("old name.zip", {{"x.htm", "x", ""}});
  TFormZip* form = Window();
  form->OpenArchive(QString::fromStdString(path));
  TZipManager& zip = ZipManager();
  ZipTreeNode* root = TZipManager::ArchiveRoot(zip.Selected());
  // Only archive nodes are editable in the tree; an entry's flags lack ItemIsEditable.
  EXPECT_FALSE(TreeModel(form)->flags(TreeModel(form)->IndexOf(root->Data->Entries.Find("x.htm"))) & Qt::ItemIsEditable)
      << "only an archive is renamed in place";

  // The rename opens an inline editor on the selected archive node. Return commits the edit, which
  // renames the file on disk and updates the node's file name and text.
  form->miZipRenameClick();
  auto* editor = form->Tree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "new name.zip");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits a moment later
  EXPECT_EQ(root->Data->FileName, sandbox.Dir().Path() + "new name.zip");
  EXPECT_TRUE(fs::exists(sandbox.Dir().Path() + "new name.zip"));
  EXPECT_EQ(TreeModel(form)->IndexOf(root).data().toString(), "new name.zip");

  // The archive of a running zip-mode task: Close, Delete and a rename are
  // refused with a word why.
  const TZipObj* running = root->Data;
  // When RunningArchive returns this archive, Close and Delete each record one message and do
  // nothing: the archive stays open and its file stays on disk.
  zip.RunningArchive = [running] { return running; };
  ui.ClearRecorded();
  Click(form, root);
  form->miCloseClick();
  QTest::keyClick(form->Tree(), Qt::Key_Delete);
  EXPECT_EQ(ui.Recorded().size(), 2) << ui.Recorded().join("|").toStdString();
  EXPECT_TRUE(ui.Recorded().value(0).startsWith("message: The archive new name.zip takes the files of the running download"));
  EXPECT_EQ(zip.Archives().size(), 1u);
  EXPECT_TRUE(fs::exists(root->Data->FileName));
  zip.RunningArchive = nullptr;
}

// A zip-mode run's adds show in the tree at once and in the list a moment
// later, while the user looks at the run's archive.
TEST_F(ZipWindowTest, ARunsArchiveFillsOnScreen) {
  // Opening a path that does not exist yet still gives an archive node to add to.
  TFormZip* form = Window();
  TZipManager& zip = ZipManager();
  const std::string archive = sandbox.Dir().Path() + "run.zip";
  form->OpenArchive(QString::fromStdString(archive));
  ZipTreeNode* root = zip.FindArchiveNode(archive);
  ASSERT_NE(root, nullptr);
  for (int i = 0; i < 3; ++i) {
    const std::string file = temp + "site/page" + std::to_string(i) + ".htm";
    fs::create_directories(temp + "site");
    WriteTextFile(file, "<p>" + std::to_string(i) + "</p>");
    // ManualAdd false makes the add behave as a run's add. AddTaskFiles returns one flag per file.
    // After each add, the tree's "site/" folder has one more row; the list may lag and is waited
    // for below.
    zip.ManualAdd = false;
    ASSERT_EQ(zip.AddTaskFiles({{file, "Page " + std::to_string(i)}}, root), std::vector<bool>{true});
    zip.ManualAdd = true;
    const QModelIndex site = TreeModel(form)->IndexOf(root->Data->Folders.Find("site/"));
    ASSERT_TRUE(site.isValid());
    EXPECT_EQ(TreeModel(form)->rowCount(site), i + 1);
  }
  EXPECT_EQ(TreeModel(form)->IndexOf(root->Data->Entries.Find("site/page2.htm")).data().toString(), "page2.htm   (Page 2)");
  EXPECT_TRUE(WaitFor([&] { return form->List()->model()->rowCount() == 3; }, std::chrono::seconds(5)));
}

// File > Reopen: the recent archives; one that is gone is reported and
// taken off the list.
TEST_F(ZipWindowTest, RecentArchivesReopenOrAreForgotten) {
  // Recent files come back most recent first: kept, added last, is "&1". Triggering gone.zip
  // reports LanguageString 732, the path and 733, and removes it from the list.
  const std::string kept = MakeArchive("kept.zip", {{"k.htm", "k", ""}});
  const std::string gone = sandbox.Dir().Path() + "gone.zip";
  AddRecentZipFile(gone);
  AddRecentZipFile(kept);
  SetFrontend(&DesktopFrontend());
  TFormHarvix main;
  main.show();
  auto* reopen = main.findChild<QMenu*>("miReopen");
  ASSERT_NE(reopen, nullptr);
  emit reopen->aboutToShow();
  ASSERT_EQ(reopen->actions().size(), 2);
  EXPECT_EQ(reopen->actions()[0]->text().toStdString(), "&1 " + kept);
  reopen->actions()[1]->trigger();
  EXPECT_TRUE(DesktopFrontend().Recorded().contains(
      QString::fromStdString("error: " + LanguageString(732) + "\n" + gone + "\n" + LanguageString(733))));
  EXPECT_EQ(RecentZipFiles(), std::vector<std::string>{kept});
  emit reopen->aboutToShow();
  reopen->actions()[0]->trigger();
  ASSERT_NE(ZipManager().FindArchiveNode(kept), nullptr);
  EXPECT_TRUE(main.findChild<TFormZip*>("FormZip")->isVisible());
}

// A long extraction runs on a worker: the window's timers keep firing, the
// progress window shows, and its Cancel stops the extraction part way.
TEST_F(ZipWindowTest, ALongOperationShowsProgressAndCanBeCancelled) {
  // This builds 3000 stored (Compression 0) files of 4000 bytes each, so the extraction takes long
  // enough to cancel. SetProgressDelay(0) shows the progress window at once.
  const std::string src = sandbox.Dir().Path() + "many/";
  fs::create_directories(src);
  TZipComponent z;
  z.ZipFileName = sandbox.Dir().Path() + "many.zip";
  z.BaseFolder = src;
  z.Compression = 0;
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    WriteTextFile(src + name, std::string(4000, static_cast<char>('a' + i % 26)));
    z.FilesToProcess.push_back(name);
  }
  ASSERT_LE(z.Add(), 0);
  TFormZip* form = Window();
  form->SetProgressDelay(0);
  form->OpenArchive(QString::fromStdString(z.ZipFileName));

  int ticks = 0;
  QTimer heartbeat;
  // The heartbeat counts its ticks. A nonzero count shows the event loop kept running during the
  // extraction.
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
  heartbeat.start(5);
  bool shown = false;
  QTimer watch;
  // The watch timer clicks the progress dialog's only push button once it is visible, which
  // cancels the extraction.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = host->findChild<QProgressDialog*>("dlgZipProgress");
    if (!progress || !progress->isVisible()) return;
    shown = true;
    watch.stop();
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
  });
  watch.start(5);
  const std::string out = sandbox.Dir().Path() + "out/";
  WhenModal([&](QWidget* dialog) {
    Find<QLineEdit>(dialog, "edExtractTo")->setText(QString::fromStdString(out));
    Find<QCheckBox>(dialog, "cbOverwrite")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>(dialog, "btnExtract"), Qt::LeftButton);
  });
  form->miZipUnzipClick();
  EXPECT_TRUE(shown);
  EXPECT_GT(ticks, 0) << "the window's own timers ran meanwhile";
  const auto extracted = std::distance(fs::directory_iterator(out), fs::directory_iterator());
  // A cancel leaves fewer than all 3000 files extracted, the manager not busy, and no error
  // recorded.
  EXPECT_LT(extracted, count);
  EXPECT_FALSE(ZipManager().Busy());
  EXPECT_FALSE(ui.Recorded().join("|").contains("error")) << "a cancel is no error";
}

TEST_F(ZipWindowTest, WizardPagesChecksAndDroppedFiles) {
  const std::string folder = sandbox.Dir().Path() + "drop/";
  fs::create_directories(folder + "sub");
  WriteTextFile(folder + "one.txt", "1");
  ZipWizardModel model;
  model.Load("");
  // one.txt is added twice but counted once, so the title reports 2 files dropped: one.txt and the
  // folder.
  model.AddFile(folder + "one.txt");
  model.AddFile(folder + "sub");
  model.AddFile(folder + "one.txt");
  TwizFileZip wizard(model);
  wizard.show();
  EXPECT_EQ(wizard.windowTitle(), "File Zip Wizard - 2 files dropped.");
  auto* back = Find<QPushButton>(&wizard, "btnBack");
  auto* next = Find<QPushButton>(&wizard, "btnNext");
  auto* name = Find<QLineEdit>(&wizard, "edFilename");
  EXPECT_FALSE(back->isEnabled());
  // Next reads LanguageString 740 on the first page and 738 on the last.
  EXPECT_EQ(next->text().toStdString(), LanguageString(740));
  EXPECT_EQ(Find<QToolButton>(&wizard, "btnNewZip")->toolTip(), "Create a new Zip file");
  EXPECT_EQ(Find<QToolButton>(&wizard, "btnOpenZip")->toolTip(), "Open an existing Zip file");

  // A name without a folder stays on the first page, with ".zip" added.
  name->setText("justaname");
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(wizard.Page(), 0);
  EXPECT_EQ(name->text(), "justaname.zip");
  EXPECT_EQ(ui.Recorded().value(0).toStdString(), "error: " + LanguageString(736) + "\n" + LanguageString(737));
  name->setText(QString::fromStdString(sandbox.Dir().Path() + "made"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(wizard.Page(), 1);
  EXPECT_EQ(name->text().toStdString(), sandbox.Dir().Path() + "made.zip");
  EXPECT_TRUE(back->isEnabled());

  // The dropped folder shows "Recurse Folders"; removing its row takes it out.
  auto* files = Find<QTreeWidget>(&wizard, "lvFiles");
  auto* recurse = Find<QCheckBox>(&wizard, "cbRecurse");
  ASSERT_EQ(files->topLevelItemCount(), 2);
  EXPECT_TRUE(recurse->isVisibleTo(&wizard));
  EXPECT_TRUE(recurse->isChecked());
  EXPECT_EQ(files->topLevelItem(0)->text(0), "one.txt");
  // A folder row has an empty name column and its path, with a trailing slash, in column 1.
  // Removing the row takes the folder out of the model's file list.
  EXPECT_EQ(files->topLevelItem(1)->text(0), "");
  EXPECT_EQ(files->topLevelItem(1)->text(1).toStdString(), folder + "sub/");
  files->topLevelItem(1)->setSelected(true);
  QTest::mouseClick(Find<QPushButton>(&wizard, "btnRemoveFiles"), Qt::LeftButton);
  EXPECT_EQ(model.FileList(), std::vector<std::string>{folder + "one.txt"});

  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(next->text().toStdString(), LanguageString(738));
  Find<QSlider>(&wizard, "tbCompression")->setValue(9);
  QTest::mouseClick(next, Qt::LeftButton);
  // The final Next accepts the dialog and stores the slider value, 9, in the model.
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
  EXPECT_EQ(model.Compression, 9);

  // Escape leaves the settings as they were.
  ZipWizardModel other;
  other.Load("");
  TwizFileZip second(other);
  second.show();
  Find<QSlider>(&second, "tbCompression")->setValue(3);
  // Escape rejects the dialog, and no Compression setting is written; -1 is the read default.
  QTest::keyClick(&second, Qt::Key_Escape);
  EXPECT_EQ(second.result(), QDialog::Rejected);
  EXPECT_EQ(ReadSetting(kSettingsKey, "Compression", -1), -1);
}

// The "New Zip File" dialog on an existing archive: Cancel of the wizard
// leaves it as it was; Finish makes a new one in its place.
TEST_F(ZipWindowTest, NewZipFileReplacesAnExistingArchiveOnlyOnFinish) {
  // WhenModalOf calls are nested: the wizard, then the file dialog that btnNewZip opens, then Qt's
  // replace question. The first pass cancels the wizard. The second clicks Next three times to
  // finish. Only the finish replaces the archive, which then holds fresh.txt alone.
  const std::string path = MakeArchive("keep.zip", {{"old.htm", "old", ""}});
  const std::string bytes = ReadTextFile(path);
  const std::string add = sandbox.Dir().Path() + "fresh.txt";
  WriteTextFile(add, "fresh");
  TFormZip* form = Window();
  for (const bool finish : {false, true}) {
    WhenModalOf<TwizFileZip>([&](TwizFileZip* wizard) {
      // The file dialog: the existing archive's name, accepted (Qt asks
      // whether to replace it; that question is answered Yes).
      WhenModalOf<QFileDialog>([&](QFileDialog* dialog) {
        WhenModalOf<QMessageBox>([](QMessageBox* question) {
          if (QAbstractButton* yes = question->button(QMessageBox::Yes)) yes->click();
          else question->accept();
        });
        // "fileNameEdit" is the name field of Qt's own file dialog.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        edit->setText(QString::fromStdString(path));
        QTest::keyClick(edit, Qt::Key_Return);
      });
      QTest::mouseClick(Find<QToolButton>(wizard, "btnNewZip"), Qt::LeftButton);
      // For a new archive, the Freshen option is disabled.
      EXPECT_FALSE(Find<QRadioButton>(wizard, "rbFreshen")->isEnabled());
      EXPECT_EQ(ReadTextFile(path), bytes) << "nothing deleted before Finish";
      if (!finish) {
        QTest::mouseClick(Find<QPushButton>(wizard, "btnCancel"), Qt::LeftButton);
        return;
      }
      auto* next = Find<QPushButton>(wizard, "btnNext");
      QTest::mouseClick(next, Qt::LeftButton);
      QTest::mouseClick(next, Qt::LeftButton);
      QTest::mouseClick(next, Qt::LeftButton);
    });
    form->miNewFileZipClick({QString::fromStdString(add)});
    if (!finish) {
      EXPECT_EQ(ReadTextFile(path), bytes) << "Cancel leaves it untouched";
    }
  }
  ZipTreeNode* root = ZipManager().FindArchiveNode(path);
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->Data->Entries.Contains("old.htm"));
  EXPECT_EQ(root->Data->Entries.Count(), 1u);
  EXPECT_EQ(ZipManager().Zip.EntryCount(), 1);
}

TEST_F(ZipWindowTest, ExtractionDialogRemembersItsChoices) {
  // The stored folder and the Overwrite choice preload the dialog. AllFiles false selects
  // "Selected files".
  WriteSetting(kSettingsKey, "Unzip Folder", sandbox.Dir().Path());
  WriteSetting(kSettingsKey, "Extract Overwrite", true);
  ZipExtractModel model;
  model.Load();
  model.AllFiles = false;
  TFormExtract dialog(model);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Unzip");
  auto* to = Find<QLineEdit>(&dialog, "edExtractTo");
  auto* unzip = Find<QPushButton>(&dialog, "btnExtract");
  EXPECT_EQ(to->text().toStdString(), sandbox.Dir().Path());
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "rbSelectedFiles")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(&dialog, "cbOverwrite")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, "cbUsePaths")->isChecked());
  to->clear();
  // Unzip stays disabled while the folder field is empty.
  EXPECT_FALSE(unzip->isEnabled()) << "no folder, no Unzip";
  // A folder picked in the tree.
  auto* tree = Find<QTreeView>(&dialog, "tvFolders");
  auto* folders = static_cast<QFileSystemModel*>(tree->model());
  const QString target = QString::fromStdString(sandbox.Dir().Path() + "src");
  fs::create_directories(target.toStdString());
  // Picking a folder in the tree fills the field with that path plus a trailing slash and enables
  // Unzip.
  tree->setCurrentIndex(folders->index(target));
  EXPECT_EQ(to->text(), target + "/");
  EXPECT_TRUE(unzip->isEnabled());
  Find<QCheckBox>(&dialog, "cbUsePaths")->setChecked(true);
  QTest::mouseClick(unzip, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.Folder, target.toStdString() + "/");
  // Accepting saves Use Paths. The stored Unzip Folder keeps the sandbox path rather than the
  // folder just picked.
  EXPECT_TRUE(ReadSetting(kSettingsKey, "Extract Use Paths", false));
  EXPECT_EQ(ReadSetting(kSettingsKey, "Unzip Folder", ""), sandbox.Dir().Path()) << "Last Unzip Folder is off";
}

// What a user does from the main window: drops a folder, makes an archive of
// it with paths in the wizard, looks at it by folder and by page, deletes an
// entry, extracts it through the dialog; the extracted tree is the folder
// without that entry, and two other readers accept the archive.
TEST_F(ZipWindowTest, EndToEndFromAFolderToAnExtractedCopy) {
  // files holds five entries. After one is deleted, four remain for the external readers to check.
  const std::string source = sandbox.Dir().Path() + "site/";
  const std::map<std::string, std::string> files = {
      {"index.html", "<title>Start</title><a href=\"docs/one.html\">one</a>"},
      {"docs/one.html", "<title>One</title>" + std::string(300, 'o')},
      {"docs/two.html", "<title>Two</title>"},
      {"docs/pics/a.gif", "GIF89a" + std::string(20, '\1')},
      {"data/table.csv", "a,b\n1,2\n"},
  };
  for (const auto& [name, text] : files) {
    fs::create_directories(fs::path(source + name).parent_path());
    WriteTextFile(source + name, text);
  }
  const std::string archive = sandbox.Dir().Path() + "made/site.zip";
  fs::create_directories(sandbox.Dir().Path() + "made");
  SetFrontend(&DesktopFrontend());
  TFormHarvix main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  WhenModal([&](QWidget* wizard) {
    EXPECT_EQ(wizard->windowTitle(), "File Zip Wizard - 1 file dropped.");
    Find<QLineEdit>(wizard, "edFilename")->setText(QString::fromStdString(archive));
    auto* next = Find<QPushButton>(wizard, "btnNext");
    QTest::mouseClick(next, Qt::LeftButton);
    Find<QCheckBox>(wizard, "cbUsePaths")->setChecked(true);
    EXPECT_TRUE(Find<QCheckBox>(wizard, "cbRecurse")->isChecked());
    QTest::mouseClick(next, Qt::LeftButton);
    Find<QSlider>(wizard, "tbCompression")->setValue(9);
    QTest::mouseClick(next, Qt::LeftButton);
  });
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(source))});
  // The drop event is sent only after the drag-enter is accepted. The drop opens the wizard that
  // WhenModal above fills in: paths on, recursion on, compression 9.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&main, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&main, &drop);

  auto* form = main.findChild<TFormZip*>("FormZip");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  TZipManager& zip = ZipManager();
  ZipTreeNode* root = zip.FindArchiveNode(archive);
  ASSERT_NE(root, nullptr);
  // With paths stored, entries carry the absolute source path minus its leading "/", e.g.
  // "tmp/x/site/docs/one.html".
  const std::string base = source.substr(1);  // entries keep the path without its "/"
  EXPECT_EQ(root->Data->Entries.Count(), files.size());

  // By folder.
  Click(form, root->Data->Folders.Find(base + "docs/"));
  EXPECT_EQ(Names(form), QStringList({QString::fromStdString(base + "docs/one.html"),
                                      QString::fromStdString(base + "docs/pics/a.gif"),
                                      QString::fromStdString(base + "docs/two.html")}));
  // By page.
  form->findChild<QTabWidget*>("pcZips")->setCurrentIndex(1);
  // Pages are listed in archive order; here index.html comes last.
  EXPECT_EQ(PageTexts(form), QStringList({"one.html", "two.html", "index.html"})) << "in the archive's order";
  form->findChild<QTabWidget*>("pcZips")->setCurrentIndex(0);

  // One entry deleted from the list.
  form->List()->setFocus();
  form->List()->selectRow(Names(form).indexOf(QString::fromStdString(base + "docs/two.html")));
  // miZipDeleteClick removes the selected row, leaving 4 entries.
  form->miZipDeleteClick();
  EXPECT_EQ(zip.Zip.EntryCount(), static_cast<long long>(files.size() - 1));

  // Extracted through the dialog, with paths, from the archive's node.
  Click(form, root);
  const std::string out = sandbox.Dir().Path() + "out/";
  fs::create_directories(out);
  WhenModal([&](QWidget* dialog) {
    EXPECT_TRUE(Find<QRadioButton>(dialog, "rbAllFiles")->isChecked());
    Find<QLineEdit>(dialog, "edExtractTo")->setText(QString::fromStdString(out));
    Find<QCheckBox>(dialog, "cbUsePaths")->setChecked(true);
    QTest::mouseClick(Find<QPushButton>(dialog, "btnExtract"), Qt::LeftButton);
  });
  // Zip > Unzip..., enabled as the menu opens with the focus in the tree.
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  form->Tree()->setFocus();
  auto* unzip = main.findChild<QAction*>("miZipUnzip");
  // Emitting aboutToShow makes the Zip menu update its actions. Unzip is enabled because the focus
  // is in the tree with the archive node selected.
  emit main.findChild<QMenu*>("mnuZip")->aboutToShow();
  ASSERT_TRUE(unzip->isEnabled());
  unzip->trigger();

  std::map<std::string, std::string> extracted;
  // The archive is extracted with paths into out + base. This map must equal the source files
  // minus docs/two.html.
  for (const auto& e : fs::recursive_directory_iterator(out + base))
    if (e.is_regular_file()) extracted[fs::relative(e.path(), out + base).generic_string()] = ReadTextFile(e.path().string());
  std::map<std::string, std::string> expected = files;
  expected.erase("docs/two.html");
  EXPECT_EQ(extracted, expected);

  const std::string quoted = "'" + archive + "'";
  // Two outside readers check the archive. unzip -tq must succeed, and Python's zipfile must find
  // no bad entry and exactly 4 names.
  EXPECT_EQ(std::system(("unzip -tq " + quoted + " >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "sys.exit(z.testzip() is not None or len(z.namelist()) != 4)' " + quoted)
                            .c_str()),
            0);
}

TEST_F(ZipWindowTest, TheWindowFollowsTheLanguage) {
  SetFrontend(&DesktopFrontend());
  TFormHarvix main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  // ShowZipWindow brings up the dock's zip form so its tabs and headers can be read.
  DesktopFrontend().ShowZipWindow();
  auto* form = main.findChild<TFormZip*>("FormZip");
  ASSERT_NE(form, nullptr);
  auto* tabs = Find<QTabWidget>(form, "pcZips");
  QAbstractItemModel* rows = form->List()->model();
  const auto shown = [&] {
    QStringList texts = {tabs->tabText(0), tabs->tabText(1)};
    for (int c = 0; c < rows->columnCount(); ++c) texts << rows->headerData(c, Qt::Horizontal).toString();
    return texts;
  };
  const QStringList english = {"Zips", "Pages", "Name", "Size", "Packed", "Ratio", "Modified", "Path"};
  EXPECT_EQ(shown(), english);
  // Switching language retranslates both tab titles and every column header. Switching to "Native"
  // restores English.
  main.SelectLanguage("Deutsch");
  EXPECT_EQ(shown(),
            QStringList({"Archive", "Seiten", "Name", "Größe", "Gepackt", "Verhältnis", "Geändert", "Pfad"}));
  // The header view's own model must show the new text too, not only the list's model.
  EXPECT_EQ(form->List()->horizontalHeader()->model()->headerData(1, Qt::Horizontal).toString(), "Größe");
  main.SelectLanguage("Native");
  EXPECT_EQ(shown(), english);
}

}  // namespace
