// The Tasks window through its real widgets: the tree of categories and task
// files, the commands as a selection enables them, Schedule and Unschedule
// through the real schedule dialog, Delete to the trash, the Pages list, the
// editor's captions, the report commands and the main window's Task menu.
#include "schedule/ui/tformscheduler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/mainqueue.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "reports/taskreports.h"
#include "schedule/ui/tasktreemodel.h"
#include "schedule/ui/tdlgschedule.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace fs = std::filesystem;

// Readable failures instead of byte dumps.
void PrintTo(const QStringList& l, std::ostream* os) { *os << "{" << l.join(" | ").toStdString() << "}"; }

namespace {

class TasksWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (box.HomeDir() + "data").c_str(), 1);
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
    // The skins and the "General" category, as the program's first start makes them.
    FirstRunSetup();
  }
  void TearDown() override {
    HarvixFrontend& f = DesktopFrontend();
    f.EditTask = nullptr;
    f.ScheduleDialog = nullptr;
    f.Explore = nullptr;
    if (HXApp) HXApp->DropCurrentTask();
    SetFrontend(nullptr);
    unsetenv("XDG_DATA_HOME");
  }
  // The main window shown, with its Tasks window selecting path; null when
  // the window has none.
  static TFormScheduler* ShowWithTaskSelected(TFormHarvix& form, const std::string& path) {
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tasks = qobject_cast<TFormScheduler*>(form.ToolWindowOf(ToolWindow::Tasks));
    if (tasks) tasks->SelectTaskFile(path);
    return tasks;
  }
  std::string Folder(const std::string& category) { return HXApp->TasksFolder + category + "/"; }
  std::string Save(const std::string& name, int status, const std::string& category = "General") {
    fs::create_directories(Folder(category));
    THXTask t;
    t.FileName = Folder(category) + name + ".hxt";
    t.Name = name;
    t.Url = "http://" + name + ".example.com/";
    t.IntranetMode = true;
    t.Destination = box.Dir().Path() + "intranet/";
    t.Status = status;
    if (status == tsScheduled) t.Schedule = "Daily at 10:00:00";
    t.SaveToFile();
    return t.FileName;
  }
  // The names the tree shows below a folder, once it has read them.
  static QStringList Shown(TFormScheduler& w, const std::string& folder, int expected) {
    auto* tree = w.findChild<QTreeView*>("tvTasks");
    w.SelectTaskFile(folder);
    // The tree sorts as the folder is read: only a persistent index stays put.
    const QPersistentModelIndex at = tree->currentIndex();
    tree->expand(at);
    WaitFor([&] { return tree->model()->rowCount(at) >= expected; }, std::chrono::seconds(5));
    QStringList names;
    for (int r = 0; r < tree->model()->rowCount(at); ++r) names << tree->model()->index(r, 0, at).data().toString();
    return names;
  }
  static QStringList Recorded() { return DesktopFrontend().Recorded(); }

  HarvixSandbox box;
};

TEST_F(TasksWindowTest, TreeShowsCategoriesAndTaskFilesOnly) {
  Save("beta", tsUnscheduled);
  Save("alpha", tsScheduled);
  WriteTextFile(Folder("General") + "alpha.dwn", "");
  fs::create_directories(Folder("Sites"));
  HXApp->SetLastCategory("Sites");
  TFormScheduler w;
  EXPECT_EQ(w.windowTitle(), "Tasks");
  // Created on the category used last.
  EXPECT_EQ(w.SelectedPath(), Folder("Sites").substr(0, Folder("Sites").size() - 1));
  EXPECT_EQ(Shown(w, HXApp->TasksFolder, 2), QStringList({"General", "Sites"}));
  EXPECT_EQ(Shown(w, Folder("General"), 2), QStringList({"alpha", "beta"}));
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  EXPECT_EQ(tree->model()->rowCount(tree->rootIndex()), 1) << "only the tasks folder at the top";
  EXPECT_EQ(tree->model()->index(0, 0, tree->rootIndex()).data().toString(), "Tasks");
  // Every toolbar button has its hint; Browse Offline and Page Thumbnails are hidden.
  auto* bar = w.findChild<QToolBar*>("ToolBar1");
  w.show();
  QStringList hidden;
  for (auto* button : bar->findChildren<QToolButton*>()) {
    QAction* a = button->defaultAction();
    if (!a) continue;
    EXPECT_FALSE(button->toolTip().isEmpty()) << a->objectName().toStdString();
    EXPECT_FALSE(button->icon().isNull()) << a->objectName().toStdString();
    if (!button->isVisible()) hidden << a->objectName();
  }
  EXPECT_EQ(hidden, QStringList({"actTasksBrowseOffline", "actTasksPageThumbs"}));
  EXPECT_EQ(w.Action("actTasksRefresh")->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(w.Action("actTasksRun")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(w.Action("actTasksStop")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
}

TEST_F(TasksWindowTest, CommandsFollowTheSelection) {
  const std::string task = Save("site", tsScheduled);
  TFormScheduler w;
  w.SelectTaskFile(Folder("General"));
  EXPECT_EQ(HXApp->LastCategory, "General");
  for (const char* on : {"actTasksNewCategory", "actTasksDelete", "actTasksNewTask"})
    EXPECT_TRUE(w.Action(on)->isEnabled()) << on;
  for (const char* off : {"actTasksRun", "actTasksSchedule", "actTasksProperties", "actTasksSummary", "actTasksExplore"})
    EXPECT_FALSE(w.Action(off)->isEnabled()) << off;
  w.SelectTaskFile(task);
  // Written to the settings once the selection rests.
  EXPECT_TRUE(WaitFor([&] { return ReadSetting(kSettingsKey, "Last Task", std::string()) == task; },
                      std::chrono::seconds(3)));
  EXPECT_EQ(ReadSetting(kSettingsKey, "Last Category", std::string()), "General");
  EXPECT_EQ(w.Action("actTasksSchedule")->text(), "&Unschedule");
  EXPECT_FALSE(w.Action("actTasksRun")->isEnabled());
  EXPECT_FALSE(w.Action("actTasksNewCategory")->isEnabled());
  // The running current task: Stop only; its category cannot be deleted.
  HXApp->SetCurrentTask(THXTask::LoadTask(task));
  HXApp->CurrentTask->Status = tsDownloading;
  w.TasksChanged();
  EXPECT_TRUE(w.Action("actTasksStop")->isEnabled());
  for (const char* off : {"actTasksRun", "actTasksDelete", "actTasksProperties", "actTasksSchedule"})
    EXPECT_FALSE(w.Action(off)->isEnabled()) << off;
  w.SelectTaskFile(Folder("General"));
  EXPECT_FALSE(w.Action("actTasksDelete")->isEnabled());
  HXApp->CurrentTask->Status = tsStopped;
}

TEST_F(TasksWindowTest, ScheduleTogglesThroughTheRealDialog) {
  const std::string task = Save("plan", tsScheduled);
  TFormScheduler w;
  w.show();
  w.SelectTaskFile(task);
  QAction* schedule = w.Action("actTasksSchedule");
  ASSERT_EQ(schedule->text(), "&Unschedule");
  schedule->trigger();
  EXPECT_EQ(THXTask::LoadTask(task)->Status, tsUnscheduled);
  EXPECT_EQ(THXTask::LoadTask(task)->Schedule, "");
  EXPECT_EQ(schedule->text(), "Schedu&le...");

  // Weekly on Monday at the dialog's default time.
  WhenModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Schedule Task");
    QTest::mouseClick(dialog->findChild<QCheckBox*>("cbMon"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  });
  schedule->trigger();
  const auto planned = THXTask::LoadTask(task);
  EXPECT_EQ(planned->Status, tsScheduled);
  EXPECT_EQ(planned->Schedule, "Weekly every Mon at 12:00:00");
  EXPECT_EQ(WeekdayOf(planned->NextRun), 1);
  EXPECT_EQ(schedule->text(), "&Unschedule");
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{task});
}

TEST_F(TasksWindowTest, DeleteSendsTheTaskToTheTrashAndTheTreeDropsIt) {
  const std::string task = Save("gone", tsStopped);
  const std::string kept = Save("kept", tsUnscheduled);
  TFormScheduler w;
  ASSERT_EQ(Shown(w, Folder("General"), 2).size(), 2);
  w.SelectTaskFile(task);
  DesktopFrontend().ScriptAnswer(MsgAnswer::No);
  w.Action("actTasksDelete")->trigger();
  EXPECT_TRUE(fs::exists(task));
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  w.Action("actTasksDelete")->trigger();
  EXPECT_FALSE(fs::exists(task));
  EXPECT_TRUE(fs::exists(box.HomeDir() + "data/Trash/files/gone.hxt"));
  // The parent is selected, and the tree no longer lists the task.
  EXPECT_EQ(w.SelectedPath() + "/", Folder("General"));
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  EXPECT_TRUE(WaitFor([&] { return tree->model()->rowCount(tree->currentIndex()) == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(Shown(w, Folder("General"), 1), QStringList({"kept"}));
  EXPECT_EQ(Recorded().first(), "ask: Are you sure you want to delete the selected Task? ");
}

TEST_F(TasksWindowTest, PagesListShowsTheFirstSavedPagesAndOpensThem) {
  const std::string task = Save("big", tsStopped);
  std::string text = "http://big.example.com/site.css\n5\t\tHTML\t\t\t\t\t\tsheet\n";
  for (int i = 0; i < 800; ++i)
    text += "http://big.example.com/p" + std::to_string(i) + ".html\n6\t200\tHTML\t\t\t\t\t\tPage " + std::to_string(i) + "\n";
  WriteTextFile(Folder("General") + "big.dwn", text);
  TFormScheduler w;
  w.show();
  w.SelectTaskFile(task);
  DesktopFrontend().ClearRecorded();
  w.tvTasksDblClick();
  EXPECT_TRUE(WaitFor([&] { return !w.PagesLoading(); }));
  EXPECT_EQ(w.PageCount(), 500);
  // The double click showed the task's details first.
  EXPECT_TRUE(Recorded().value(0).endsWith("task_details.htm")) << Recorded().value(0).toStdString();
  auto* list = w.findChild<QTreeView*>("lvTaskItems");
  EXPECT_TRUE(list->isHeaderHidden());
  EXPECT_TRUE(list->isColumnHidden(1));
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Page 0");
  list->setCurrentIndex(list->model()->index(3, 0));
  const std::string page = THXTask::LoadTask(task)->OutputFolder() + "p3.html";
  EXPECT_EQ(Recorded().last(), "browse: " + QString::fromStdString(page));
  // Selecting it again opens nothing.
  const int before = Recorded().size();
  list->setCurrentIndex(list->model()->index(3, 0));
  EXPECT_EQ(Recorded().size(), before);

  // After a Refresh the tree's double click still acts once, on the task
  // still selected.
  int refreshes = 0;
  QObject::connect(w.Action("actTasksRefresh"), &QAction::triggered, [&] { ++refreshes; });
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.findChild<QTreeView*>("tvTasks")->setFocus();
  QTest::keyClick(w.findChild<QTreeView*>("tvTasks"), Qt::Key_F5);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(w.SelectedPath(), task);
  DesktopFrontend().ClearRecorded();
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  emit tree->doubleClicked(tree->currentIndex());
  EXPECT_EQ(Recorded().filter("task_details.htm").size(), 1) << Recorded().join(" | ").toStdString();
  EXPECT_TRUE(WaitFor([&] { return !w.PagesLoading(); }));
  EXPECT_EQ(w.PageCount(), 500);
}

namespace {

// A downloads file of saved pages with these titles.
std::string PagesText(const std::string& site, const QStringList& titles) {
  std::string text;
  for (const QString& t : titles)
    text += "http://" + site + "/" + t.toStdString() + ".html\n7\t200 OK\tHTML\t0\t1\t\t\t1\t" + t.toStdString() + "\n";
  return text;
}

QStringList ListedPages(TFormScheduler& w) {
  auto* list = w.findChild<QTreeView*>("lvTaskItems");
  QStringList shown;
  for (int r = 0; r < list->model()->rowCount(); ++r) shown << list->model()->index(r, 0).data().toString();
  return shown;
}

// The writing end of a named pipe once a reader has begun to open it: the
// read of that downloads file waits for what the test writes.
int OpenPipeWriter(const std::string& fifo) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > end) return fd;
    QTest::qWait(2);
  }
}

// The status line's texts, which the pages list writes its count to.
struct StatusRecorder : Frontend {
  QStringList Texts;
  void ShowStatus(const std::string& text, int) override { Texts << QString::fromStdString(text); }
};

}  // namespace

TEST_F(TasksWindowTest, PagesListOfAnotherTaskReplacesAReadStillRunning) {
  const std::string slow = Save("slow", tsStopped), quick = Save("quick", tsStopped);
  ASSERT_EQ(::mkfifo((Folder("General") + "slow.dwn").c_str(), 0600), 0);
  WriteTextFile(Folder("General") + "quick.dwn", PagesText("quick.example.com", {"Q1", "Q2", "Q3"}));
  TFormScheduler w;
  w.show();
  w.SelectTaskFile(slow);
  w.ShowTaskPages();
  const int writer = OpenPipeWriter(Folder("General") + "slow.dwn");
  ASSERT_GE(writer, 0);
  // The first pages show while the file is still being read.
  const std::string first = PagesText("slow.example.com", {"S1", "S2"});
  ASSERT_EQ(::write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_TRUE(WaitFor([&] { return w.PageCount() == 2; }));
  EXPECT_TRUE(w.PagesLoading());
  EXPECT_EQ(ListedPages(w), QStringList({"S1", "S2"}));
  // The window answers meanwhile: another task's pages are asked for, and
  // what the first read finds after that never shows.
  w.SelectTaskFile(quick);
  w.ShowTaskPages();
  const std::string more = PagesText("slow.example.com", {"S3", "S4"});
  ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(writer);
  ASSERT_TRUE(WaitFor([&] { return !w.PagesLoading(); }));
  QTest::qWait(20);
  EXPECT_EQ(ListedPages(w), QStringList({"Q1", "Q2", "Q3"}));
  // A row opens its own task's page.
  DesktopFrontend().ClearRecorded();
  w.findChild<QTreeView*>("lvTaskItems")->setCurrentIndex(w.findChild<QTreeView*>("lvTaskItems")->model()->index(2, 0));
  EXPECT_EQ(Recorded(), QStringList({"browse: " + QString::fromStdString(THXTask::LoadTask(quick)->OutputFolder() + "Q3.html")}));
}

TEST_F(TasksWindowTest, ClosingTheWindowWhileItsPagesAreReadIsSafe) {
  const std::string slow = Save("slow", tsStopped), other = Save("other", tsStopped);
  ASSERT_EQ(::mkfifo((Folder("General") + "slow.dwn").c_str(), 0600), 0);
  WriteTextFile(Folder("General") + "other.dwn", PagesText("other.example.com", {"O1"}));
  StatusRecorder status;
  SetFrontend(&status);
  auto w = std::make_unique<TFormScheduler>();
  w->show();
  w->SelectTaskFile(slow);
  w->ShowTaskPages();
  const int writer = OpenPipeWriter(Folder("General") + "slow.dwn");
  ASSERT_GE(writer, 0);
  // Closed while the read waits for its file: the window goes at once.
  w.reset();
  // The read stops at once or takes this and drops it; a pipe closed
  // already answers with an error, not a signal.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  const std::string text = PagesText("slow.example.com", {"S1", "S2"});
  [[maybe_unused]] const ssize_t written = ::write(writer, text.data(), text.size());
  ::close(writer);
  std::signal(SIGPIPE, oldPipe);
  QTest::qWait(100);
  EXPECT_TRUE(status.Texts.filter("Displaying").isEmpty()) << status.Texts.join(" | ").toStdString();
  // A window made afterwards reads its pages as usual.
  TFormScheduler again;
  again.SelectTaskFile(other);
  again.ShowTaskPages();
  ASSERT_TRUE(WaitFor([&] { return !again.PagesLoading(); }));
  EXPECT_EQ(ListedPages(again), QStringList({"O1"}));
  EXPECT_EQ(status.Texts.filter("Displaying").value(0), "Displaying 1 of first 500 items");
  SetFrontend(&DesktopFrontend());
}

TEST_F(TasksWindowTest, NewCategoryIsCreatedAndRenamedInPlace) {
  TFormScheduler w;
  w.show();
  w.SelectTaskFile(Folder("General"));
  w.Action("actTasksNewCategory")->trigger();
  ASSERT_TRUE(fs::is_directory(Folder("General") + "New Category"));
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  EXPECT_EQ(tree->currentIndex().data().toString(), "New Category");
  EXPECT_TRUE(tree->model()->setData(tree->currentIndex(), "Sites"));
  EXPECT_TRUE(fs::is_directory(Folder("General") + "Sites"));
  // A task file renamed keeps its extension.
  const std::string task = Save("old", tsUnscheduled);
  w.SelectTaskFile(task);
  EXPECT_TRUE(tree->model()->setData(tree->currentIndex(), "fresh"));
  EXPECT_TRUE(fs::exists(Folder("General") + "fresh.hxt"));
  EXPECT_EQ(THXTask::LoadTask(Folder("General") + "fresh.hxt")->Name, "fresh");
}

// The rows the tree shows below an index, as they are now (nothing read).
QStringList RowsBelow(QTreeView* tree, const QModelIndex& at) {
  QStringList names;
  for (int r = 0; r < tree->model()->rowCount(at); ++r) names << tree->model()->index(r, 0, at).data().toString();
  return names;
}

TEST_F(TasksWindowTest, RefreshMergesWhatChangedOnDiskAndKeepsOpenFoldersAndTheSelection) {
  const std::string kept = Save("kept", tsUnscheduled);
  const std::string gone = Save("gone", tsUnscheduled);
  Save("other", tsUnscheduled, "Sites");
  TFormScheduler w;
  w.show();
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  auto* model = qobject_cast<TaskTreeModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(Shown(w, Folder("Sites"), 1), QStringList({"other"}));
  ASSERT_EQ(Shown(w, Folder("General"), 2), QStringList({"gone", "kept"}));
  w.SelectTaskFile(kept);
  const QPersistentModelIndex keptRow = tree->currentIndex();
  const QPersistentModelIndex general = keptRow.parent(), sites = model->IndexOf(Folder("Sites"), false);
  const QPersistentModelIndex root = general.parent();

  fs::remove(gone);
  Save("new", tsUnscheduled);
  Save("more", tsUnscheduled, "Sites");
  fs::create_directories(Folder("Added"));
  WriteTextFile(Folder("General") + "new.dwn", "");
  w.Action("actTasksRefresh")->trigger();
  EXPECT_TRUE(WaitFor([&] { return model->PendingReads() == 0 && RowsBelow(tree, general).size() == 2; },
                      std::chrono::seconds(5)));
  EXPECT_EQ(RowsBelow(tree, general), QStringList({"kept", "new"}));
  EXPECT_TRUE(WaitFor([&] { return RowsBelow(tree, sites).size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(RowsBelow(tree, sites), QStringList({"more", "other"}));
  EXPECT_EQ(RowsBelow(tree, root), QStringList({"Added", "General", "Sites"}));
  // The same rows, still open, the same one selected.
  ASSERT_TRUE(keptRow.isValid());
  EXPECT_EQ(tree->currentIndex(), QModelIndex(keptRow));
  EXPECT_EQ(w.SelectedPath(), kept);
  EXPECT_TRUE(tree->isExpanded(general));
  EXPECT_TRUE(tree->isExpanded(sites));
  EXPECT_FALSE(tree->isExpanded(model->IndexOf(Folder("Added"), false)));
}

TEST_F(TasksWindowTest, ATaskWrittenElsewhereAppearsInAnOpenCategory) {
  Save("first", tsUnscheduled);
  TFormScheduler w;
  w.show();
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  ASSERT_EQ(Shown(w, Folder("General"), 1), QStringList({"first"}));
  const QPersistentModelIndex general = tree->currentIndex();
  Save("second", tsUnscheduled);
  EXPECT_TRUE(WaitFor([&] { return RowsBelow(tree, general).size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(RowsBelow(tree, general), QStringList({"first", "second"}));
  fs::remove(Folder("General") + "first.hxt");
  EXPECT_TRUE(WaitFor([&] { return RowsBelow(tree, general).size() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(RowsBelow(tree, general), QStringList({"second"}));

  // A category removed, then made again under its name, is watched again.
  const QPersistentModelIndex root = general.parent();
  fs::remove_all(Folder("General"));
  ASSERT_TRUE(WaitFor([&] { return !RowsBelow(tree, root).contains("General"); }, std::chrono::seconds(5)));
  Save("third", tsUnscheduled);
  ASSERT_EQ(Shown(w, Folder("General"), 1), QStringList({"third"}));
  const QPersistentModelIndex again = tree->currentIndex();
  Save("fourth", tsUnscheduled);
  EXPECT_TRUE(WaitFor([&] { return RowsBelow(tree, again).size() == 2; }, std::chrono::seconds(5)))
      << RowsBelow(tree, again).join(",").toStdString();
}

TEST_F(TasksWindowTest, RenamedInPlaceTheRowTakesItsSortedPlaceAndStaysSelected) {
  const std::string alpha = Save("alpha", tsUnscheduled);
  Save("beta", tsUnscheduled);
  Save("gamma", tsUnscheduled);
  TFormScheduler w;
  w.show();
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  w.SelectTaskFile(alpha);
  const QPersistentModelIndex general = tree->currentIndex().parent();
  ASSERT_TRUE(tree->model()->setData(tree->currentIndex(), "zulu"));
  EXPECT_EQ(RowsBelow(tree, general), QStringList({"beta", "gamma", "zulu"}));
  EXPECT_EQ(tree->currentIndex().data().toString(), "zulu");
  EXPECT_EQ(w.SelectedPath(), Folder("General") + "zulu.hxt");
  // The selection steps run for the new name: it is the task written to the
  // settings once the selection rests.
  EXPECT_TRUE(WaitFor([&] { return ReadSetting(kSettingsKey, "Last Task", std::string()) == w.SelectedPath(); },
                      std::chrono::seconds(3)));
  // A name taken, or the tasks folder itself: refused, nothing moves.
  EXPECT_FALSE(tree->model()->setData(tree->currentIndex(), "beta"));
  EXPECT_FALSE(tree->model()->flags(general.parent()) & Qt::ItemIsEditable);
  EXPECT_EQ(RowsBelow(tree, general), QStringList({"beta", "gamma", "zulu"}));
}

// Only the rows in view are measured for the column's width: a long name
// further down widens it once it is scrolled into view, so that it can be
// scrolled to instead of being cut short.
TEST_F(TasksWindowTest, ALongNameScrolledIntoViewWidensTheColumn) {
  for (int i = 0; i < 60; ++i) Save("t" + std::to_string(100 + i), tsUnscheduled);
  const std::string longName = "zz_" + std::string(60, 'w');
  Save(longName, tsUnscheduled);
  TFormScheduler w;
  w.resize(230, 300);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* tree = w.findChild<QTreeView*>("tvTasks");
  ASSERT_EQ(Shown(w, Folder("General"), 61).size(), 61);
  const int needed = tree->fontMetrics().horizontalAdvance(QString::fromStdString(longName));
  QApplication::processEvents();
  EXPECT_LT(tree->header()->sectionSize(0), needed);
  tree->scrollToBottom();
  EXPECT_TRUE(WaitFor([&] { return tree->header()->sectionSize(0) >= needed; }, std::chrono::seconds(3)))
      << tree->header()->sectionSize(0) << " < " << needed;
}

TEST_F(TasksWindowTest, ScheduleCaptionsComeFromTheLanguageFile) {
  const std::string task = Save("plan", tsScheduled);
  TFormHarvix form;
  auto* tasks = ShowWithTaskSelected(form, task);
  ASSERT_NE(tasks, nullptr);
  QAction* own = tasks->Action("actTasksSchedule");
  QAction* menu = form.findChild<QMenu*>("miTask")->findChild<QAction*>("actTasksSchedule");
  ASSERT_NE(menu, nullptr);
  form.SelectLanguage("Deutsch");
  EXPECT_EQ(own->text(), "Planung &aufheben");
  EXPECT_EQ(menu->text(), "Planung &aufheben");
  own->trigger();
  EXPECT_EQ(THXTask::LoadTask(task)->Status, tsUnscheduled);
  EXPECT_EQ(own->text(), "&Planen...");
  emit form.findChild<QMenu*>("miTask")->aboutToShow();
  EXPECT_EQ(menu->text(), "&Planen...");
  form.SelectLanguage("Native");
  EXPECT_EQ(own->text(), "Schedu&le...");
  form.close();
}

TEST_F(TasksWindowTest, PropertiesOpensTheEditorCaptionedEditTask) {
  const std::string task = Save("site", tsStopped);
  TFormScheduler w;
  w.SelectTaskFile(task);
  w.Action("actTasksProperties")->trigger();
  EXPECT_TRUE(Recorded().isEmpty());
  QStringList captions;
  DesktopFrontend().EditTask = [&](QWidget*, THXTask& t, HarvixFrontend::EditTaskRequest& request) {
    captions << request.Caption;
    t.Comment = "edited";
    t.SaveToFile();
    return true;
  };
  w.Action("actTasksProperties")->trigger();
  w.AddTaskDialog(task);
  EXPECT_EQ(captions, QStringList({"Edit Task", "Add a Task"}));
  EXPECT_EQ(THXTask::LoadTask(task)->Comment, "edited");
  EXPECT_EQ(w.SelectedPath(), task);

  // The editor moves the current task to another category: the tree selects
  // it there and the current task follows.
  HXApp->SetCurrentTask(THXTask::LoadTask(task));
  const std::string moved = Folder("Sites") + "site.hxt";
  DesktopFrontend().EditTask = [&](QWidget*, THXTask& t, HarvixFrontend::EditTaskRequest&) {
    fs::create_directories(Folder("Sites"));
    fs::rename(t.FileName, moved);
    t.FileName = moved;
    return true;
  };
  w.Action("actTasksProperties")->trigger();
  EXPECT_EQ(w.SelectedPath(), moved);
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  EXPECT_EQ(HXApp->CurrentTask->FileName, moved);
}

TEST_F(TasksWindowTest, ReportCommandsWriteTheReportsOnceAndThenOpenThem) {
  const std::string path = Save("site", tsTaskComplete);
  {
    auto t = THXTask::LoadTask(path);
    WriteTextFile(t->DownloadsFileName(), "http://site.example.com/\n5\t200\tHTML\t\t0\t\t\t1\tHome\t10\t\n");
  }
  TFormScheduler w;
  w.show();
  w.SelectTaskFile(path);
  const std::string summary = TaskReportFile(*THXTask::LoadTask(path), "_summary.htm");
  DesktopFrontend().ClearRecorded();
  w.Action("actTasksSummary")->trigger();
  EXPECT_TRUE(fs::is_regular_file(summary));
  EXPECT_EQ(Recorded(), QStringList({"browse: " + QString::fromStdString(summary)}));
  DesktopFrontend().ClearRecorded();
  WriteTextFile(summary, "kept");
  w.Action("actTasksSummary")->trigger();
  EXPECT_EQ(ReadTextFile(summary), "kept") << "an existing report opens as it is";
  EXPECT_EQ(Recorded(), QStringList({"browse: " + QString::fromStdString(summary)}));
  w.Action("actTasksPageIndex")->trigger();
  EXPECT_EQ(Recorded().last(),
            "browse: " + QString::fromStdString(TaskReportFile(*THXTask::LoadTask(path), "_pages_1.htm")));

  // Page Thumbnails and the details of a category: the skin pages over
  // their data files.
  w.Action("actTasksPageThumbs")->trigger();
  EXPECT_TRUE(Recorded().last().endsWith("/task_page_thumbs.htm")) << Recorded().last().toStdString();
  EXPECT_EQ(ReadTextFile(HXApp->ProgramFolder + "temp/task_page_thumbs.txt").rfind("URL,LocalURL\r\n\"http://site", 0),
            0u);
  w.SelectTaskFile(Folder("General"));
  w.Action("actTasksDetails")->trigger();
  EXPECT_TRUE(Recorded().last().endsWith("/tasks.htm")) << Recorded().last().toStdString();
  const std::string list = ReadTextFile(HXApp->ProgramFolder + "temp/tasks.txt");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
}

TEST_F(TasksWindowTest, MainWindowTaskMenuRunsTheWindowsCommands) {
  const std::string task = Save("menu", tsStopped);
  TFormHarvix form;
  auto* tasks = ShowWithTaskSelected(form, task);
  ASSERT_NE(tasks, nullptr);
  auto* run = form.findChild<QMenu*>("miTask")->findChild<QAction*>("actTasksRun");
  ASSERT_NE(run, tasks->Action("actTasksRun"));
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(run->toolTip(), "Run Task");
  run->trigger();
  EXPECT_EQ(THXTask::LoadTask(task)->Status, tsScheduled);
  EXPECT_EQ(THXTask::LoadTask(task)->Schedule, "Now");
  // The menu follows: a task queued to run cannot be run again.
  EXPECT_FALSE(run->isEnabled());
  emit form.findChild<QMenu*>("miTask")->aboutToShow();
  EXPECT_EQ(form.findChild<QAction*>("actTasksSchedule")->text(), "&Unschedule");
  form.close();
}

// Deleting the current task from the docked window clears the main window's
// views and leaves no current task.
TEST_F(TasksWindowTest, DeletingTheCurrentTaskClearsTheMainWindowsViews) {
  const std::string task = Save("current", tsStopped);
  TFormHarvix form;
  auto* tasks = ShowWithTaskSelected(form, task);
  ASSERT_NE(tasks, nullptr);
  tasks->Action("actTasksExplore")->trigger();
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  auto* name = form.StatusWindow()->findChild<QLabel*>("lblTaskName");
  ASSERT_EQ(name->text(), "current");
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  tasks->Action("actTasksDelete")->trigger();
  EXPECT_EQ(HXApp->CurrentTask, nullptr);
  EXPECT_NE(name->text(), "current");
  EXPECT_FALSE(fs::exists(task));
  form.close();
}

// From the Tasks window to a finished run and its reports: Run on a task that
// never ran starts it at the schedule thread's next pass; the run ends with
// the reports asked for ("Show summary on task completion"), and the
// window's Task Summary then writes them and shows the summary.
TEST_F(TasksWindowTest, RunFromTheWindowDownloadsTheSiteAndItsSummaryOpens) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  ASSERT_TRUE(AcquireTaskRunLock(HXApp->TasksFolder));
  WriteSetting(kSettingsKey, "Work Offline", false);
  WriteFileTypeGroup("HTML", ".htm;.html;");
  WriteFileTypeGroup("Images", ".gif;");
  HXApp->SetEnginePace(0);
  LoopbackServer server;
  ScriptedResponse page;
  page.Headers = {{"Content-Type", "text/html"}};
  page.Body = "<html><head><title>Home</title></head><a href=\"a.html\">a</a> <img src=\"p.gif\"></html>";
  server.Route("/index.html", page);
  page.Body = "<html><head><title>Page A</title></head>a</html>";
  server.Route("/a.html", page);
  ScriptedResponse gif;
  gif.Body = "GIF89a";
  server.Route("/p.gif", gif);
  const std::string file = Save("loop", tsUnscheduled);
  {
    auto t = THXTask::LoadTask(file);
    t->Url = server.BaseUrl() + "/index.html";
    t->Profile.SetReadDefaults();
    t->SaveToFile();
  }
  {
    TFormHarvix form;
    auto* tasks = ShowWithTaskSelected(form, file);
    ASSERT_NE(tasks, nullptr);
    DesktopFrontend().ClearRecorded();
    QTest::mouseClick(tasks->findChild<QToolBar*>("ToolBar1")->widgetForAction(tasks->Action("actTasksRun")),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return THXTask::LoadTask(file)->Status == tsTaskComplete; }))
        << "status " << THXTask::LoadTask(file)->Status;
    EXPECT_TRUE(WaitFor([&] { return Recorded().contains("reports: loop"); }, std::chrono::seconds(5)))
        << Recorded().join(" | ").toStdString();
    EXPECT_EQ(THXTask::LoadTask(file)->PagesSaved, 2);
    // Not running any more: every command is back.
    tasks->UpdateCommands();
    EXPECT_TRUE(tasks->Action("actTasksRun")->isEnabled());
    EXPECT_FALSE(tasks->Action("actTasksStop")->isEnabled());

    DesktopFrontend().ClearRecorded();
    tasks->Action("actTasksSummary")->trigger();
    const std::string summary = TaskReportFile(*THXTask::LoadTask(file), "_summary.htm");
    EXPECT_EQ(Recorded(), QStringList({"browse: " + QString::fromStdString(summary)}));
    // The page index, written with it, lists the pages the run saved.
    const std::string index = ReadTextFile(TaskReportFile(*THXTask::LoadTask(file), "_pages_1.htm"));
    EXPECT_NE(index.find("Page A"), std::string::npos) << index;
    tasks->tvTasksDblClick();
    EXPECT_TRUE(WaitFor([&] { return !tasks->PagesLoading(); }));
    EXPECT_EQ(tasks->PageCount(), 2);
    form.close();
  }
  ReleaseTaskRunLock();
}

// ---- The schedule dialog ------------------------------------------------------

TEST(TdlgScheduleTest, CorrectsTheEditsAndShowsTheScheduleInWords) {
  HarvixSandbox box;
  DesktopFrontend().SetTestMode(true);
  DesktopFrontend().ClearRecorded();
  SetFrontend(&DesktopFrontend());
  TdlgSchedule dialog(nullptr, [] { return EncodeDateTime({2025, 1, 6, 9, 0, 0}).value(); });
  EXPECT_EQ(dialog.windowTitle(), "Schedule Task");
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("rbAt")->isChecked());
  EXPECT_EQ(dialog.findChild<QLabel*>("lblNextRun")->text(), " Next Run: 01/06/25  09:00:00");
  auto* hours = dialog.findChild<QSpinBox*>("edHours");
  auto* mins = dialog.findChild<QSpinBox*>("edMins");
  hours->setValue(30);
  mins->setValue(75);
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("rbEvery")->isChecked());
  EXPECT_EQ(hours->value(), 23);
  EXPECT_EQ(mins->value(), 59);
  EXPECT_EQ(dialog.findChild<QLabel*>("lblSchedule")->text(), " Run every 23 hours, 59 mins");
  EXPECT_EQ(dialog.Model().Description(), "Every 23 hours, 59 mins");

  // Weekly without a weekday: the warning, and the dialog stays open.
  QTest::mouseClick(dialog.findChild<QRadioButton*>("rbWeekly"), Qt::LeftButton);
  dialog.btnOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(DesktopFrontend().Recorded().size(), 1);
  dialog.findChild<QCheckBox*>("cbFri")->setChecked(true);
  EXPECT_EQ(dialog.Model().Description(), "Weekly every Fri at 12:00:00");
  EXPECT_EQ(dialog.findChild<QLabel*>("lblNextRun")->text(), " Next Run: 01/10/25  12:00:00");
  dialog.btnOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  SetFrontend(nullptr);
}

TEST(TdlgScheduleTest, CancelGivesNothing) {
  HarvixSandbox box;
  WhenModal([](QWidget* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); });
  EXPECT_FALSE(TdlgSchedule::Ask(nullptr).has_value());
}

}  // namespace
