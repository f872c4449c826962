// One task's whole life through the real main window, as a user lives it:
// F7 opens the real editor, which makes a new category, edits a profile on
// the method pages and saves it under a new name, and plans a weekly run in
// the real schedule dialog; the Tasks window then shows the task under its
// category, runs it against a loopback site, opens it again with every field
// as it was saved, and sends it to the trash.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "editor/ui/tdlgsaveprofile.h"
#include "schedule/ui/tformscheduler.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace fs = std::filesystem;

// Readable failures instead of byte dumps.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

// Runs the action on the modal dialog captioned so, once it is the one on top:
// a dialog opened from another modal one must not be mistaken for its parent.
void WhenModalTitled(const QString& title, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, title, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->windowTitle() == title) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

void ChoosePage(QWidget* editor, const char* text) {
  auto* tree = Find<QTreeWidget>(editor, "tvPages");
  const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1) << text;
  tree->setCurrentItem(found.first());
}

// The names of the files below a folder and its subfolders.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) names.insert(e.path().filename().string());
  return names;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    setenv("XDG_DATA_HOME", (box.HomeDir() + "data").c_str(), 1);
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    DesktopFrontend().ScheduleDialog = nullptr;
    SetFrontend(&DesktopFrontend());
    FirstRunSetup();
    // The home page shown at the first paint forwards nowhere off this machine.
    WriteSetting(kSettingsKey, "HOME URL", std::string("about:blank"));
    WriteSetting(kSettingsKey, "Work Offline", false);
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;");
    HXApp->SetEnginePace(0);
    ASSERT_TRUE(AcquireTaskRunLock(HXApp->TasksFolder));
  }
  void TearDown() override {
    ReleaseTaskRunLock();
    HarvixFrontend& f = DesktopFrontend();
    f.EditTask = nullptr;
    f.ScheduleDialog = nullptr;
    if (HXApp) HXApp->DropCurrentTask();
    SetFrontend(nullptr);
    unsetenv("XDG_DATA_HOME");
  }
  HarvixSandbox box;
};

TEST_F(EndToEndTest, NewTaskIsEditedScheduledRunReopenedAndDeleted) {
  // A chain of pages two links deep and one further, a page the filter keeps
  // out, and a picture.
  LoopbackServer server;
  ScriptedResponse page;
  page.Headers = {{"Content-Type", "text/html"}};
  const auto route = [&](const std::string& path, const std::string& body) {
    page.Body = "<html><head><title>" + path + "</title></head>" + body + "</html>";
    server.Route(path, page);
  };
  route("/index.html", "<a href=\"a.html\">a</a> <a href=\"private.html\">p</a> <img src=\"p.gif\">");
  route("/a.html", "<a href=\"b.html\">b</a>");
  route("/b.html", "<a href=\"c.html\">c</a>");
  route("/c.html", "end");
  route("/private.html", "kept out");
  ScriptedResponse gif;
  gif.Headers = {{"Content-Type", "image/gif"}};
  gif.Body = "GIF89a";
  server.Route("/p.gif", gif);
  const QString url = QString::fromStdString(server.BaseUrl() + "/index.html");

  TFormHarvix form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* tasks = qobject_cast<TFormScheduler*>(form.ToolWindowOf(ToolWindow::Tasks));
  ASSERT_NE(tasks, nullptr);

  // ---- F7: the editor, filled in page by page.
  QString caption, exclude;
  WhenModal([&](QWidget* editor) {
    caption = editor->windowTitle();
    // Top down, as the dialog lays them out: a name typed before any URL is kept.
    Retype(Find<QLineEdit>(editor, "edTaskName"), "Loop");
    Find<QComboBox>(editor, "cmbTaskCategory")->setEditText("Sites");
    Retype(Find<QComboBox>(editor, "cmbURL")->lineEdit(), url);

    ChoosePage(editor, "Followed Links");
    auto* levels = Find<QSpinBox>(editor, "edLevels");
    levels->selectAll();
    QTest::keyClicks(levels, "2");
    ChoosePage(editor, "Exclude Filters");
    QTest::keyClicks(Find<QLineEdit>(editor, "edURLFilterEx"), "private");
    Click(Find<QPushButton>(editor, "btnExAdd"));
    auto* excluded = Find<QListWidget>(editor, "lbEx");
    if (excluded->count() == 1) exclude = excluded->item(0)->text();

    WhenModalTitled("Save Profile", [](QWidget* dialog) {
      Retype(static_cast<TdlgSaveProfile*>(dialog)->edProfileName(), "Two Levels");
      Click(Find<QPushButton>(dialog, "btnOK"));
    });
    Click(Find<QPushButton>(editor, "btnSaveProfile"));

    ChoosePage(editor, "Schedule");
    WhenModalTitled("Schedule Task", [](QWidget* dialog) {
      Click(Find<QCheckBox>(dialog, "cbMon"));
      Click(Find<QPushButton>(dialog, "btnOK"));
    });
    Click(Find<QToolButton>(editor, "btnSchedule"));
    Click(Find<QPushButton>(editor, "btnOK"));
  });
  auto* f7 = Find<QAction>(&form, "miNewHarvix");
  ASSERT_EQ(f7->shortcut(), QKeySequence(Qt::Key_F7));
  f7->trigger();
  EXPECT_EQ(caption, "Create New Task");
  ASSERT_EQ(exclude, "[AL]private") << "all links";

  const std::string file = HXApp->TasksFolder + "Sites/Loop.hxt";
  ASSERT_TRUE(fs::exists(file)) << [&] {
    std::string found;
    for (const auto& e : fs::recursive_directory_iterator(HXApp->TasksFolder)) found += e.path().string() + " ";
    return found + DesktopFrontend().Recorded().join(" | ").toStdString();
  }();
  ASSERT_TRUE(fs::exists(HXApp->ProfilesFolder + "Two Levels.hxp")) << "Save As... writes the profile";
  {
    const auto saved = THXTask::LoadTask(file);
    EXPECT_EQ(saved->Url, url.toStdString());
    EXPECT_EQ(saved->Profile.Name, "Two Levels");
    EXPECT_EQ(saved->Profile.Depth, 2);
    EXPECT_EQ(saved->Profile.UrlFiltersExclude, std::vector<std::string>{"[AL]private"});
    EXPECT_EQ(saved->Status, tsScheduled);
    EXPECT_EQ(saved->Schedule, "Weekly every Mon at 12:00:00");
  }

  // ---- The Tasks window: the task under its new category, scheduled. A
  // scheduled task is neither run, opened nor deleted until it is unscheduled.
  auto* tree = Find<QTreeView>(tasks, "tvTasks");
  tasks->SelectTaskFile(file);
  ASSERT_TRUE(WaitFor([&] { return tree->currentIndex().data().toString() == "Loop"; }, std::chrono::seconds(5)));
  EXPECT_EQ(tree->currentIndex().parent().data().toString(), "Sites");
  EXPECT_EQ(tasks->SelectedPath(), file);
  QAction* schedule = tasks->Action("actTasksSchedule");
  EXPECT_EQ(schedule->text(), "&Unschedule");
  for (const char* name : {"actTasksRun", "actTasksProperties", "actTasksDelete"})
    EXPECT_FALSE(tasks->Action(name)->isEnabled()) << name;
  tasks->Action("actTasksDetails")->trigger();
  const std::string details = ReadTextFile(HXApp->ProgramFolder + "temp/task_details.txt");
  EXPECT_NE(details.find("Weekly every Mon at 12:00:00"), std::string::npos) << details;
  EXPECT_NE(details.find("Two Levels"), std::string::npos) << details;
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{file});

  schedule->trigger();
  EXPECT_EQ(THXTask::LoadTask(file)->Status, tsUnscheduled);
  EXPECT_EQ(schedule->text(), "Schedu&le...");
  ASSERT_TRUE(tasks->Action("actTasksProperties")->isEnabled());

  // What the editor shows of the task through Properties; then, unless told
  // otherwise, Cancel.
  struct Shown {
    QString Caption, Url, Name, Category, Profile, Exclude, Schedule;
    int Levels = -1;
    bool LevelsChosen = false, ScheduleLater = false;
  };
  const auto properties = [&](const char* button) {
    Shown shown;
    WhenModal([&shown, button](QWidget* editor) {
      shown.Caption = editor->windowTitle();
      shown.Url = Find<QComboBox>(editor, "cmbURL")->currentText();
      shown.Name = Find<QLineEdit>(editor, "edTaskName")->text();
      shown.Category = Find<QComboBox>(editor, "cmbTaskCategory")->currentText();
      shown.Profile = Find<QComboBox>(editor, "cmbProfile")->currentText();
      shown.Levels = Find<QSpinBox>(editor, "edLevels")->value();
      shown.LevelsChosen = Find<QRadioButton>(editor, "rbLevels")->isChecked();
      auto* excluded = Find<QListWidget>(editor, "lbEx");
      for (int i = 0; i < excluded->count(); ++i) shown.Exclude += excluded->item(i)->text() + ";";
      shown.ScheduleLater = Find<QRadioButton>(editor, "rbScheduleLater")->isChecked();
      shown.Schedule = Find<QLineEdit>(editor, "edSchedule")->text();
      Click(Find<QPushButton>(editor, button));
    });
    tasks->SelectTaskFile(file);
    tasks->UpdateCommands();
    tasks->Action("actTasksProperties")->trigger();
    return shown;
  };
  const auto expectAsSaved = [&](const Shown& shown) {
    EXPECT_EQ(shown.Caption, "Edit Task");
    EXPECT_EQ(shown.Url, url);
    EXPECT_EQ(shown.Name, "Loop");
    EXPECT_EQ(shown.Category, "Sites");
    EXPECT_EQ(shown.Profile, "Two Levels");
    EXPECT_EQ(shown.Levels, 2);
    EXPECT_TRUE(shown.LevelsChosen);
    EXPECT_EQ(shown.Exclude, "[AL]private;");
    // Unscheduled: neither "Now" nor a planned time.
    EXPECT_TRUE(shown.ScheduleLater);
    EXPECT_EQ(shown.Schedule, "");
  };

  // ---- Properties, then Run Now!: the schedule thread runs it to the end
  // against the loopback site.
  {
    SCOPED_TRACE("before the run");
    expectAsSaved(properties("btnRunNow"));
  }
  ASSERT_TRUE(WaitFor([&] { return THXTask::LoadTask(file)->Status == tsTaskComplete; }))
      << "status " << THXTask::LoadTask(file)->Status;
  const auto ran = THXTask::LoadTask(file);
  const std::set<std::string> saved = FileNames(ran->Destination);
  for (const char* name : {"index.html", "a.html", "b.html", "p.gif"})
    EXPECT_TRUE(saved.count(name)) << name << " is saved in " << ran->Destination;
  EXPECT_FALSE(saved.count("c.html")) << "three links deep lies beyond two levels";
  EXPECT_FALSE(saved.count("private.html")) << "the exclude filter keeps it out";
  EXPECT_EQ(ran->PagesSaved, 3);

  // ---- Properties after the run: every field as it was saved.
  {
    SCOPED_TRACE("after the run");
    expectAsSaved(properties("btnCancel"));
  }

  // ---- Delete: to the trash, and out of the tree.
  tasks->SelectTaskFile(file);
  DesktopFrontend().ScriptAnswer(MsgAnswer::Yes);
  tasks->Action("actTasksDelete")->trigger();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(box.HomeDir() + "data/Trash/files/Loop.hxt"));
  const QPersistentModelIndex category = tree->currentIndex();
  EXPECT_EQ(category.data().toString(), "Sites");
  EXPECT_TRUE(WaitFor([&] { return tree->model()->rowCount(category) == 0; }, std::chrono::seconds(5)))
      << "the tree still lists " << tree->model()->index(0, 0, category).data().toString().toStdString();
  form.close();
}

}  // namespace
