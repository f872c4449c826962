// The explore view through its real widgets: columns, rows, colours and
// images from the current task, the popup's enabling and commands, the click
// on a mark image (and only on it), browsing, rows a run appends, and the
// whole path in the main window: a missing page mirrored, its error seen,
// the page put back, "All errors" marked and a Resume that fetches it.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QTableView>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <string>

#include "app/mainqueue.h"
#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/qtmainqueue.h"
#include "app/ui/tformharvix.h"
#include "archive/zipmanager.h"
#include "engine/ui/tformstatus.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxprofile.h"
#include "tasks/thxtask.h"
#include "viewer/ui/tformexplore.h"

namespace fs = std::filesystem;

// Google Test picks up these PrintTo overloads when it prints the values of a failed comparison,
// so QString and QStringList values show as quoted text instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* os) { *os << "{" << l.join(" | ").toStdString() << "}"; }

namespace {

// Looks a child up by its object name. A miss records a non-fatal failure naming the object, and
// the null pointer is still returned to the caller.
template <typename T>
T* Find(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Each test gets its own sandbox and a fresh current task named "Site". The task is in intranet
// mode and saves under the sandbox's "out/" folder. The frontend is in test mode, so actions such
// as opening or browsing are recorded as "open: …", "browse: …" or "message: …" and can be read
// back through Recorded().
class TFormExploreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
    // These groups let FileTypeOfUrl in Add classify the ".html" and ".gif" URLs the tests store.
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;.jpg;");
    auto task = std::make_unique<THXTask>();
    task->Name = "Site";
    task->FileName = HXApp->TasksFolder + "General/Site.hxt";
    task->Url = "http://h.test/index.html";
    task->IntranetMode = true;
    task->Destination = sandbox.Dir().Path() + "out/";
    HXApp->SetCurrentTask(std::move(task));
  }
  // Frees the zip manager and drops the task the test made current. It then detaches the frontend
  // and puts the desktop tool windows back for the next test.
  void TearDown() override {
    FreeZipManager();
    HXApp->DropCurrentTask();
    SetFrontend(nullptr);
    ToolWindows() = DesktopToolWindows();
  }
  THXTask& Task() { return *HXApp->CurrentTask; }
  // Stores one queue item of the current task with the given state and mark. Title is the bare
  // name, and Type is derived from the URL through the groups written in SetUp. As the assertions
  // below read items back, the item for row n is GetItem(2n): row 1 is GetItem(2), and the 40th
  // row is GetItem(78).
  void Add(const std::string& name, std::uint8_t state, std::uint8_t mark = mkDownload) {
    THXQItem item(&Task());
    item.Url = "http://h.test/" + name;
    item.Type = FileTypeOfUrl(item.Url);
    item.State = state;
    item.Mark = mark;
    item.Title = name;
    item.Store();
  }
  // The display text of one cell of the list's model.
  static QString Cell(QTableView* list, int row, int column) {
    return list->model()->index(row, column).data().toString();
  }
  // The explore window, shown with the fixture's rows.
  TFormExplore& Shown() {
    // A fixed size lets every column header and row be laid out before visualRect and sectionSize
    // are measured.
    view.resize(900, 260);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    return view;
  }
  static QStringList Recorded() { return DesktopFrontend().Recorded(); }

  // Declared before view, so the view is destroyed first and the sandbox outlives it.
  HarvixSandbox sandbox;
  TFormExplore view;
};

// The four rows cover four states, and each must bring its own status caption, title colour and
// mark image.
TEST_F(TFormExploreTest, ColumnsRowsColoursAndImagesComeFromTheCurrentTask) {
  Add("index.html", isParsed);
  Add("gone.html", isError);
  Add("pic.gif", isNone, mkUnmarked);
  Add("now.gif", isDownloading);
  Shown();
  EXPECT_EQ(view.windowTitle(), "Explore");
  QTableView* list = Find<QTableView>(view, "lvExplore");
  ASSERT_EQ(list->model()->columnCount(), 10);
  const QStringList captions = {"Mark", "Status", "Title", "URL", "Type", "Size", "Last Modified",
                                "Download Result", "Level", "Referrer"};
  const int widths[] = {40, 70, 150, 150, 0, 70, 80, 100, 0, 0};  // 0: the default
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(list->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
    // The last column stretches to the list's edge.
    if (widths[c]) {
      EXPECT_EQ(list->horizontalHeader()->sectionSize(c), widths[c]) << c;
    }
  }
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  ASSERT_EQ(list->model()->rowCount(), 4);
  // One expectation per row, in the order Add stored them.
  const struct {
    int Row;
    const char* Status;
    QColor Colour;
    bool Image;
  } rows[] = {
      {0, "Parsed", QColor(0, 0, 128), true},
      {1, "Error", QColor(128, 0, 0), true},
      {2, "None", QColor(128, 128, 128), true},
      {3, "Downloading", QColor(0, 128, 0), true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Cell(list, r.Row, 1), r.Status);
    EXPECT_EQ(list->model()->index(r.Row, 2).data(Qt::ForegroundRole).value<QColor>(), r.Colour) << r.Status;
    EXPECT_EQ(!list->model()->index(r.Row, 0).data(Qt::DecorationRole).value<QIcon>().isNull(), r.Image) << r.Status;
    EXPECT_TRUE(Cell(list, r.Row, 0).isEmpty()) << "the Mark column shows its image only";
  }
  EXPECT_EQ(Cell(list, 2, 3), "http://h.test/pic.gif");
}

TEST_F(TFormExploreTest, ThePopupNeedsASelectionAndItsCommandsMarkTheSelectedRows) {
  Add("index.html", isParsed);
  Add("gone.html", isError);
  Add("pic.gif", isNone, mkUnmarked);
  Shown();
  QTableView* list = Find<QTableView>(view, "lvExplore");
  auto* popup = Find<QMenu>(view, "popExplore");
  const char* tops[] = {"pmiDownload", "pmiUpdate", "pmiMap", "pmiUnmark", "pmiBrowse"};
  // Emitting aboutToShow runs the handler that enables the entries without opening the menu. With
  // nothing selected, all five submenus must be disabled.
  emit popup->aboutToShow();
  for (const char* name : tops) EXPECT_FALSE(Find<QMenu>(view, name)->menuAction()->isEnabled()) << name;
  list->selectRow(0);
  emit popup->aboutToShow();
  for (const char* name : tops) EXPECT_TRUE(Find<QMenu>(view, name)->menuAction()->isEnabled()) << name;

  // Mark for update resets the parsed row to "None", and the view must show that straight away
  // rather than on a later tick.
  Find<QAction>(view, "pmiUpdateSelected")->trigger();
  EXPECT_EQ(Cell(list, 0, 1), "None") << "the row redraws at once";
  EXPECT_EQ(Task().GetItem(0)->Mark, mkUpdate);
  // Only the row in "Error" (GetItem(2)) is reset to "None" and marked for download.
  Find<QAction>(view, "pmiDownloadErrors")->trigger();
  EXPECT_EQ(Task().GetItem(2)->State, isNone);
  EXPECT_EQ(Task().GetItem(2)->Mark, mkDownload);
  Find<QAction>(view, "pmiUnmarkAll")->trigger();
  EXPECT_EQ(Task().GetItem(4)->Mark, mkUnmarked);
  EXPECT_FALSE(Task().Modified) << "saved with the task file";
  // The captions of the popup, in order.
  QStringList captions;
  for (QAction* a : popup->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Mark for download", "Mark for update", "Mark for mapping", "Unmark", "&Browse"}));
  QStringList download;
  for (QAction* a : Find<QMenu>(view, "pmiDownload")->actions()) download << a->text();
  EXPECT_EQ(download, QStringList({"Selected", "All", "All errors", "All unmarked"}));

  // A right press on a row not yet selected selects it, then opens the
  // popup with its entries enabled.
  list->clearSelection();
  // The press lands in the Title cell of row 1, which was cleared from the selection just above.
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, list->visualRect(list->model()->index(1, 2)).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
  EXPECT_TRUE(list->selectionModel()->isRowSelected(1));
  EXPECT_TRUE(Find<QMenu>(view, "pmiDownload")->menuAction()->isEnabled());
  popup->hide();
}

TEST_F(TFormExploreTest, AMarkCommandThatTakesLongShowsItsProgressAndKeepsTheWindowServed) {
  // Forty rows in "Error", so "All" has real work to do. RecountItems brings PageErrors up to date
  // before it is checked.
  for (int i = 0; i < 40; ++i) Add("p" + std::to_string(i) + ".html", isError);
  Task().RecountItems();
  ASSERT_EQ(Task().PageErrors, 40);
  Shown();
  // At once instead of after half a second, so a small list shows it.
  const int delay = TFormExplore::MarkProgressDelayMs;
  // A static value shared by every TFormExplore. It is put back right after the command so that
  // later tests see the normal delay.
  TFormExplore::MarkProgressDelayMs = 0;
  // Events are served while the command runs: this timer fires inside it.
  bool seen = false;
  QString label;
  // A zero-delay timer can only fire while the command is running if the command processes events
  // itself. So "seen" shows that the dialog was visible and window-modal during the work.
  QTimer::singleShot(0, &view, [&] {
    auto* dialog = view.findChild<QProgressDialog*>("dlgMarkProgress");
    seen = dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    if (dialog) label = dialog->labelText();
  });
  Find<QAction>(view, "pmiDownloadAll")->trigger();
  TFormExplore::MarkProgressDelayMs = delay;
  EXPECT_TRUE(seen);
  EXPECT_EQ(label, "Saving the list...");
  EXPECT_EQ(view.findChild<QProgressDialog*>("dlgMarkProgress"), nullptr) << "gone when the command ends";
  // GetItem(78) is the last of the forty rows, and the error count drops to zero once every row is
  // reset.
  EXPECT_EQ(Task().GetItem(78)->State, isNone);
  EXPECT_EQ(Task().PageErrors, 0);
}

TEST_F(TFormExploreTest, AClickOnTheMarkImageFlipsTheMarkAClickBesideItDoesNot) {
  Add("pic.gif", isNone, mkUnmarked);
  Add("gone.html", isError);
  Shown();
  QTableView* list = Find<QTableView>(view, "lvExplore");
  // The cell of row 0 in the Mark column, and the image rectangle IconRect places inside it.
  const QRect cell = list->visualRect(list->model()->index(0, 0));
  const QRect icon = TFormExplore::IconRect(cell);
  ASSERT_TRUE(cell.contains(icon));
  // Beside the image, in the same cell, and in the next column: nothing.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 1, cell.center().y()));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
  EXPECT_EQ(Task().GetItem(0)->Mark, mkUnmarked);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, icon.center());
  EXPECT_EQ(Task().GetItem(0)->Mark, mkDownload);
  // The cell must now show the very icon CheckImage hands out for eiDownload, which is compared by
  // its cache key.
  EXPECT_EQ(list->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
            ExploreTableModel::CheckImage(eiDownload).cacheKey());
  // Any button flips it.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, icon.center());
  EXPECT_EQ(Task().GetItem(0)->Mark, mkUnmarked);
  // The right button also opens the popup, at the pointer.
  auto* popup = Find<QMenu>(view, "popExplore");
  EXPECT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
  popup->hide();
  // An item in "Error" does not change.
  const QRect errorIcon = TFormExplore::IconRect(list->visualRect(list->model()->index(1, 0)));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, errorIcon.center());
  EXPECT_EQ(Task().GetItem(2)->Mark, mkDownload);
  EXPECT_EQ(Task().GetItem(2)->State, isError);
}

TEST_F(TFormExploreTest, BrowsingOpensTheRowOfflineOnlineOrInThePane) {
  Add("index.html", isParsed);
  Shown();
  QTableView* list = Find<QTableView>(view, "lvExplore");
  // The path the browse commands are expected to open for the row.
  const QString local = QString::fromStdString(Task().GetItem(0)->GetLocalFile());
  // Triggered before any row is selected, so nothing may be recorded.
  Find<QAction>(view, "pmiBrowseOnline")->trigger();
  EXPECT_TRUE(Recorded().isEmpty()) << "nothing without a selected row";
  list->selectRow(0);
  Find<QAction>(view, "pmiBrowseOnline")->trigger();
  Find<QAction>(view, "pmiBrowseOffline")->trigger();
  // The URL cell of row 0, where the double-click lands.
  const QRect cell = list->visualRect(list->model()->index(0, 3));
  // As a double-click arrives: a click, then the second press.
  auto doubleClick = [&] {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  };
  doubleClick();
  // In order: "Online" opens the URL, "Offline" opens the local file, and the double-click shows
  // the local file in the pane.
  EXPECT_EQ(Recorded(), QStringList({"open: http://h.test/index.html", "open: " + local, "browse: " + local}));

  // A zip-mode task whose archive is gone says so.
  Task().IntranetMode = false;
  Task().Destination = sandbox.Dir().Path() + "Gone.zip";
  DesktopFrontend().ClearRecorded();
  doubleClick();
  EXPECT_EQ(Recorded(),
            QStringList({"message: This task has not been run, or its resulting zip file no longer exists."}));
}

TEST_F(TFormExploreTest, RowsTheRunAppendsAppearOnTheTickAndTheSelectionStays) {
  Add("index.html", isParsed);
  Shown();
  QTableView* list = Find<QTableView>(view, "lvExplore");
  list->selectRow(0);
  // The item is stored after the view is already shown, so only the view's periodic refresh can
  // bring it in. The wait allows up to three seconds.
  Add("late.gif", isNone);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 2; }, 3000));
  EXPECT_TRUE(list->selectionModel()->isRowSelected(0));
  // Another task made current: its rows, from the top.
  auto other = std::make_unique<THXTask>();
  other->Name = "Other";
  other->FileName = HXApp->TasksFolder + "General/Other.hxt";
  // Making another task current must empty the list, since that task holds no items.
  HXApp->SetCurrentTask(std::move(other));
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 0; }, 3000));
}

// The main window with the program's own windows, as ./run starts it.
class ExploreInMainWindowTest : public ::testing::Test {
 protected:
  // The same frontend set-up as TFormExploreTest, but with no current task prepared: each test
  // here creates its own task through the main window.
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
  }
  void TearDown() override {
    FreeZipManager();
    HXApp->DropCurrentTask();
    SetFrontend(nullptr);
  }
  HarvixSandbox sandbox;
};

TEST_F(ExploreInMainWindowTest, AMissingPageShownAsAnErrorIsFetchedAfterMarkingAllErrorsAndResuming) {
  // With no proxy variables set, requests go straight to the loopback server.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  // Binds the main queue to this thread and lets the Qt event loop pump it, so work the run posts
  // to the main thread is done during the QTest waits below.
  MainThread().setMainThread();
  InstallQtMainQueuePump();
  // The lock a run needs. It is released at the end of the test.
  ASSERT_TRUE(AcquireTaskRunLock(HXApp->TasksFolder));
  // Work Offline off, engine pace zero and the intranet folder inside the sandbox. The fetched
  // pages are saved under that folder and read back below.
  WriteSetting(kSettingsKey, "Work Offline", false);
  WriteFileTypeGroup("HTML", ".htm;.html;");
  WriteFileTypeGroup("Images", ".gif;");
  HXApp->SetEnginePace(0);
  HXApp->SetIntranetFolder(sandbox.Dir().Path() + "intranet");
  // A saved profile named "Site" is what lets the profile box offer that entry after
  // cmbProfileDropDown refills it.
  THXProfile profile;
  profile.FileName = HXApp->ProfilesFolder + "Site.hxp";
  profile.Name = "Site";
  profile.SetReadDefaults();
  profile.SaveToFile();
  LoopbackServer server;
  // Builds a 200 response with an HTML content type and the given body.
  auto page = [](std::string text) {
    ScriptedResponse r;
    r.Headers = {{"Content-Type", "text/html"}};
    r.Body = std::move(text);
    return r;
  };
  server.Route("/index.html", page("<html><a href=\"a.html\">a</a> <a href=\"missing.html\">m</a></html>"));
  server.Route("/a.html", page("<html>a</html>"));
  ScriptedResponse missing;
  missing.StatusLine = "HTTP/1.1 404 Not Found";
  server.Route("/missing.html", missing);
  const std::string missingUrl = server.BaseUrl() + "/missing.html";
  {
    TFormHarvix form;
    form.resize(1000, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* label = Find<QLabel>(form, "lblExplore");
    ASSERT_TRUE(label->isEnabled());
    auto* box = form.findChild<QComboBox*>("cmbURL");
    box->setEditText(QString::fromStdString(server.BaseUrl() + "/index.html"));
    form.cmbProfileDropDown();
    auto* profiles = form.findChild<QComboBox*>("cmbProfile");
    profiles->setCurrentIndex(profiles->findText("Site"));
    QTest::mouseClick(Find<QToolButton>(form, "btnGO"), Qt::LeftButton);
    // Where the run saves its task. Each poll reloads that file from disk and waits up to 30
    // seconds for the completed status.
    const std::string file = HXApp->TasksFolder + HXApp->LastCategory + "/127_0.hxt";
    ASSERT_TRUE(QTest::qWaitFor([&] { return THXTask::LoadTask(file)->Status == tsTaskComplete; }, 30000));

    // The explore view shows the error.
    QTest::mouseClick(label, Qt::LeftButton);
    auto* view = qobject_cast<TFormExplore*>(form.ToolWindowOf(ToolWindow::Explore));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(label->styleSheet().contains("bold"));
    QTableView* list = Find<QTableView>(*view, "lvExplore");
    // The row whose URL column (column 3) holds the URL, or -1 when no row does.
    auto rowOf = [&](const std::string& url) {
      for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 3).data().toString().toStdString() == url) return r;
      return -1;
    };
    const int row = rowOf(missingUrl);
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->model()->index(row, 1).data().toString(), "Error");
    EXPECT_EQ(list->model()->index(row, 7).data().toString(), "404 Not Found");

    // The page put back, all errors marked through the popup, and a Resume.
    server.Route("/missing.html", page("<html>back</html>"));
    // Any selected row enables the popup's entries. The command then marks every row in "Error",
    // not only the selected one.
    list->selectRow(0);
    emit Find<QMenu>(*view, "popExplore")->aboutToShow();
    ASSERT_TRUE(Find<QMenu>(*view, "pmiDownload")->menuAction()->isEnabled());
    Find<QAction>(*view, "pmiDownloadErrors")->trigger();
    EXPECT_EQ(list->model()->index(row, 1).data().toString(), "None");
    // Resume from the status window. The wait needs both the saved status and a current task that
    // is no longer active, so the run has fully ended.
    QTest::mouseClick(Find<QToolButton>(*form.StatusWindow(), "btnRun"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return THXTask::LoadTask(file)->Status == tsTaskComplete && !HXApp->CurrentTask->IsActive(); }, 30000));
    // The fetched page is saved and parsed; the view shows it on its next tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->index(row, 1).data().toString() == "Parsed"; }, 3000))
        << list->model()->index(row, 1).data().toString().toStdString();
    EXPECT_EQ(list->model()->index(row, 7).data().toString(), "200 OK");
    // The page that already succeeded was requested once in all, so the resume fetched only the
    // page that had failed.
    EXPECT_EQ(server.RequestCount("/a.html"), 1) << "only what failed was fetched again";
    // The saved copy is read from the site's folder under the intranet folder. The text read back
    // ends with a CR LF that the served body lacks.
    const std::string site = sandbox.Dir().Path() + "intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/";
    EXPECT_EQ(ReadTextFile(site + "missing.html"), "<html>back</html>\r\n");

    // The label hides it again.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    form.close();
  }
  ReleaseTaskRunLock();
}

TEST_F(ExploreInMainWindowTest, ExploringATaskFileShowsItButNeverInPlaceOfARunningTask) {
  WriteFileTypeGroup("HTML", ".htm;.html;");
  // Saves a task file with the given number of HTML items and returns its path. Only that file
  // carries the items into the main window's Explore.
  auto write = [](const std::string& name, int items) {
    THXTask task;
    task.Name = name;
    task.FileName = HXApp->TasksFolder + "General/" + name + ".hxt";
    task.Url = "http://" + name + ".test/index.html";
    task.IntranetMode = true;
    for (int i = 0; i < items; ++i) {
      THXQItem item(&task);
      item.Url = "http://" + name + ".test/p" + std::to_string(i) + ".html";
      item.Type = "HTML";
      item.Store();
    }
    task.SaveDownloads();
    return task.FileName;
  };
  const std::string first = write("first", 2), second = write("second", 3);
  TFormHarvix form;
  form.show();
  // Exploring a file makes its task current and shows the explore window with that task's two
  // rows.
  DesktopFrontend().Explore(QString::fromStdString(first));
  auto* view = qobject_cast<TFormExplore*>(form.ToolWindowOf(ToolWindow::Explore));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(Find<QTableView>(*view, "lvExplore")->model()->rowCount(), 2);
  // A running task stays current: the other one is not explored.
  HXApp->CurrentTask->Status = tsDownloading;
  DesktopFrontend().Explore(QString::fromStdString(second));
  EXPECT_EQ(HXApp->CurrentTask->FileName, first);
  // Once the task is stopped, the same call replaces it, and the list shows the second task's
  // three rows.
  HXApp->CurrentTask->Status = tsStopped;
  DesktopFrontend().Explore(QString::fromStdString(second));
  EXPECT_EQ(HXApp->CurrentTask->FileName, second);
  EXPECT_EQ(Find<QTableView>(*view, "lvExplore")->model()->rowCount(), 3);
}

TEST_F(ExploreInMainWindowTest, TheViewFollowsTheLanguage) {
  TFormHarvix form;
  form.show();
  QTest::mouseClick(Find<QLabel>(form, "lblExplore"), Qt::LeftButton);
  auto* view = qobject_cast<TFormExplore*>(form.ToolWindowOf(ToolWindow::Explore));
  ASSERT_NE(view, nullptr);
  // Kept across the language switches, so the headers are checked on the same model.
  QAbstractItemModel* rows = Find<QTableView>(*view, "lvExplore")->model();
  ASSERT_EQ(rows->headerData(7, Qt::Horizontal).toString(), "Download Result");
  // Menu texts change at once, while the header captions only change once the model refreshes,
  // hence the waits of up to three seconds.
  form.SelectLanguage("Deutsch");
  EXPECT_EQ(Find<QMenu>(*view, "pmiDownload")->title(), "Zum Herunterladen markieren");
  EXPECT_EQ(Find<QAction>(*view, "pmiDownloadErrors")->text(), "Alle Fehler");
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows->headerData(7, Qt::Horizontal).toString() == "Download-Ergebnis"; },
                              3000));
  form.SelectLanguage("Native");
  EXPECT_EQ(Find<QMenu>(*view, "pmiDownload")->title(), "Mark for download");
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows->headerData(7, Qt::Horizontal).toString() == "Download Result"; },
                              3000));
}

}  // namespace
