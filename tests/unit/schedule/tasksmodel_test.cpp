// What the Tasks window decides, without a window: the commands a selection
// enables by task state, Delete to the trash with the active-task list and
// the current task, Run and Schedule on a task file, in-place renames, the
// Pages list from a downloads file, and the report commands' plans.
#include "schedule/tasksmodel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/thxapp.h"
#include "app/trash.h"
#include "archive/zipcomponent.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

// Stands in for every dialog: it records each question, message and error, answers with the fixed
// Answer and Method, and counts run dialogs and zip windows. Resetting Method to nullopt plays a
// cancelled run dialog.
struct ScriptedFrontend : Frontend {
  MsgAnswer Answer = MsgAnswer::No;
  std::optional<int> Method = 1;
  std::vector<std::string> Questions, Messages, Errors;
  int RunDialogs = 0, ZipWindows = 0;
  void ShowZipWindow() override { ++ZipWindows; }
  // The buttons and default answer are ignored; every question gets Answer.
  MsgAnswer AskUser(const std::string& text, MsgButtons, MsgAnswer) override {
    Questions.push_back(text);
    return Answer;
  }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  std::optional<int> ChooseRunMethod(const THXTask&) override {
    ++RunDialogs;
    return Method;
  }
};

class TasksModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MoveToTrash follows XDG_DATA_HOME, so pointing it into the sandbox's home puts trashed files
    // under Trash() instead of the user's own trash.
    setenv("XDG_DATA_HOME", (box.HomeDir() + "data").c_str(), 1);
    SetFrontend(&ui);
  }
  void TearDown() override {
    SetFrontend(nullptr);
    // HXApp is checked first because TearDown may run after the sandbox has already dropped the
    // app.
    if (HXApp) HXApp->DropCurrentTask();
    unsetenv("XDG_DATA_HOME");
  }
  std::string Folder(const std::string& category) { return HXApp->TasksFolder + category + "/"; }
  // Writes a task file into the category folder and returns its path. A scheduled task gets a
  // schedule string and lands in HXApp->ActiveTasks, which the delete and rename tests rely on.
  std::string Save(const std::string& name, int status, const std::string& category = "General") {
    fs::create_directories(Folder(category));
    THXTask t;
    t.FileName = Folder(category) + name + ".hxt";
    t.Name = name;
    t.Category = category;
    t.Url = "http://" + name + ".example.com/";
    t.IntranetMode = true;
    t.Destination = box.Dir().Path() + "intranet/";
    t.Status = status;
    if (status == tsScheduled) t.Schedule = "Daily at 10:00:00";
    t.SaveToFile();
    return t.FileName;
  }
  void MakeCurrent(const std::string& path, int status) {
    // The task is loaded from disk but its status is changed only in memory, so the file's status
    // and the current task's status can differ as the cases need.
    HXApp->SetCurrentTask(THXTask::LoadTask(path));
    HXApp->CurrentTask->Status = status;
  }
  std::string Trash() { return box.HomeDir() + "data/Trash/"; }

  HarvixSandbox box;
  ScriptedFrontend ui;
};

// ---- UpdateCommands --------------------------------------------------------

TEST_F(TasksModelTest, CommandsFollowTheSelectionAndTheTaskState) {
  const std::string task = Save("site", tsUnscheduled);
  const std::string other = Save("other", tsUnscheduled);
  // TaskSelection::Of sorts a path by its place below the tasks folder: a task file, a category
  // folder or the root.
  const auto file = TaskSelection::Of(task, HXApp->TasksFolder);
  const auto folder = TaskSelection::Of(Folder("General"), HXApp->TasksFolder);
  const auto root = TaskSelection::Of(HXApp->TasksFolder, HXApp->TasksFolder);
  ASSERT_EQ(file.What, TaskSelection::TaskFile);
  ASSERT_EQ(folder.What, TaskSelection::Folder);
  ASSERT_TRUE(root.IsRoot);
  enum Current { NoCurrent, SelectedIsCurrent, OtherIsCurrent };
  // Each row gives a selection, the status read from its file and which task is current, then the
  // expected command flags and caption. The selected task's file status decides unless it is
  // itself current, in which case the current status wins; Stop needs the selected task to be
  // current and downloading or download complete. A category can be deleted only while no task in
  // it is downloading.
  struct Case {
    const char* name;
    TaskSelection selection;
    int fileStatus;
    Current current;
    int currentStatus;
    bool run, del, properties, schedule, stop, explore, newCategory, reports;
    const char* caption;
  } cases[] = {
      {"category", folder, 0, NoCurrent, 0, false, true, false, false, false, false, true, false, kScheduleCaption},
      {"root node", root, 0, NoCurrent, 0, false, false, false, false, false, false, true, false, kScheduleCaption},
      {"unscheduled task", file, tsUnscheduled, NoCurrent, 0, true, true, true, true, false, true, false, true,
       kScheduleCaption},
      {"scheduled task", file, tsScheduled, NoCurrent, 0, false, false, false, true, false, true, false, true,
       kUnscheduleCaption},
      {"file says downloading", file, tsDownloading, NoCurrent, 0, false, false, false, false, false, true, false,
       true, kScheduleCaption},
      {"current and downloading", file, tsStopped, SelectedIsCurrent, tsDownloading, false, false, false, false, true,
       true, false, true, kScheduleCaption},
      {"current and download complete", file, tsStopped, SelectedIsCurrent, tsDownloadComplete, false, false, false,
       false, true, true, false, true, kScheduleCaption},
      {"current but stopped", file, tsStopped, SelectedIsCurrent, tsStopped, true, true, true, true, false, true,
       false, true, kScheduleCaption},
      {"another task runs", file, tsStopped, OtherIsCurrent, tsDownloading, true, true, true, true, false, false,
       false, true, kScheduleCaption},
      {"category of the running task", folder, 0, SelectedIsCurrent, tsDownloading, false, false, false, false, false,
       false, true, false, kScheduleCaption},
      {"category while it is stopped", folder, 0, SelectedIsCurrent, tsStopped, false, true, false, false, false,
       false, true, false, kScheduleCaption},
  };
  for (const Case& c : cases) {
    // Dropped first in every case, so a current task from the previous row cannot leak into this
    // one.
    HXApp->DropCurrentTask();
    if (c.current != NoCurrent) MakeCurrent(c.current == OtherIsCurrent ? other : task, c.currentStatus);
    // The file status is passed here rather than read, so one file serves every row.
    const TaskCommands got = UpdateCommands(c.selection, c.fileStatus, HXApp->CurrentTask.get());
    EXPECT_EQ(got.Run, c.run) << c.name;
    EXPECT_EQ(got.Delete, c.del) << c.name;
    EXPECT_EQ(got.Properties, c.properties) << c.name;
    EXPECT_EQ(got.Schedule, c.schedule) << c.name;
    EXPECT_EQ(got.Stop, c.stop) << c.name;
    EXPECT_EQ(got.Explore, c.explore) << c.name;
    EXPECT_EQ(got.NewCategory, c.newCategory) << c.name;
    EXPECT_EQ(got.Reports, c.reports) << c.name;
    // New Task is enabled whatever is selected.
    EXPECT_TRUE(got.NewTask) << c.name;
    EXPECT_EQ(got.ScheduleCaption, c.caption) << c.name;
  }
}

TEST_F(TasksModelTest, CommandsReadTheStatusFromTheTaskFile) {
  const std::string task = Save("queued", tsScheduled);
  // Without a status argument the command set reads it from the task file: scheduled gives the
  // Unschedule caption and no Run.
  const TaskCommands c = UpdateCommands(TaskSelection::Of(task, HXApp->TasksFolder), nullptr);
  EXPECT_EQ(c.ScheduleCaption, kUnscheduleCaption);
  EXPECT_FALSE(c.Run);
  // A path that lies outside the tasks folder and does not exist is classified as no selection.
  EXPECT_EQ(TaskSelection::Of(box.Dir().Path() + "nothing.hxt", HXApp->TasksFolder).What, TaskSelection::None);
}

// ---- Delete ----------------------------------------------------------------

TEST_F(TasksModelTest, DeletingATaskMovesItsFilesToTheTrashAndOffTheLists) {
  const std::string task = Save("site", tsScheduled);
  // The downloads list and converted-links record share the task's base name, so deleting the task
  // has to take them along.
  const std::string list = Folder("General") + "site.dwn";
  WriteTextFile(list, "http://site.example.com/\n5\t200 OK\tHTML\n");
  const std::string record = Folder("General") + "site.cnv";
  WriteTextFile(record, "HARVIX CONVERTED LINKS 1\nEND\n");
  ASSERT_EQ(HXApp->ActiveTasks, std::vector<std::string>{task});
  MakeCurrent(task, tsScheduled);

  // With No nothing is deleted; the question text, trailing space included, is compared exactly.
  ui.Answer = MsgAnswer::No;
  EXPECT_FALSE(DeleteSelection(TaskSelection::Of(task, HXApp->TasksFolder)).Deleted);
  EXPECT_TRUE(fs::exists(task));
  EXPECT_EQ(ui.Questions, std::vector<std::string>{"Are you sure you want to delete the selected Task? "});

  ui.Answer = MsgAnswer::Yes;
  const DeleteOutcome out = DeleteSelection(TaskSelection::Of(task, HXApp->TasksFolder));
  EXPECT_TRUE(out.Deleted);
  // DroppedCurrent is set because the deleted task was the current one.
  EXPECT_TRUE(out.DroppedCurrent);
  EXPECT_TRUE(out.Errors.empty());
  EXPECT_FALSE(fs::exists(task));
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.hxt"));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.dwn"));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.cnv"));
  // The .trashinfo record keeps the task's original path, so the trash can restore it.
  EXPECT_NE(ReadTextFile(Trash() + "info/site.hxt.trashinfo").find("Path=" + task + "\n"), std::string::npos);
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
  // The active-tasks file on disk is rewritten empty, not only the list in memory.
  EXPECT_EQ(ReadTextFile(HXApp->ActiveTasksFileName()), "");
  EXPECT_EQ(HXApp->CurrentTask, nullptr);
  // Nothing brings it back: the schedule finds nothing and writes nothing.
  EXPECT_EQ(HXApp->FindDueTask(Now() + 10), nullptr);
  EXPECT_FALSE(fs::exists(task));
}

TEST_F(TasksModelTest, DeletingACategoryTrashesEveryTaskInIt) {
  const std::string a = Save("a", tsScheduled, "Sites");
  const std::string b = Save("b", tsUnscheduled, "Sites");
  const std::string kept = Save("kept", tsScheduled, "General");
  ui.Answer = MsgAnswer::Yes;
  // A category goes to the trash as one folder, so its tasks end up below Trash/files/Sites/.
  EXPECT_TRUE(DeleteSelection(TaskSelection::Of(Folder("Sites"), HXApp->TasksFolder)).Deleted);
  EXPECT_EQ(ui.Questions.back(),
            "Are you sure you want to remove the category 'Sites' and delete all the Tasks it contains.?");
  EXPECT_FALSE(fs::exists(Folder("Sites")));
  EXPECT_TRUE(fs::exists(Trash() + "files/Sites/a.hxt"));
  // Only the category's tasks leave the active list; kept stays.
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{kept});
}

TEST_F(TasksModelTest, TheRunningTaskAndItsCategoryAreNotDeleted) {
  const std::string task = Save("busy", tsDownloading, "Sites");
  MakeCurrent(task, tsDownloading);
  ui.Answer = MsgAnswer::Yes;
  // Both the running task and its category are refused with a message and never reach the Yes/No
  // question.
  for (const std::string& path : {task, Folder("Sites")}) {
    const DeleteOutcome out = DeleteSelection(TaskSelection::Of(path, HXApp->TasksFolder));
    EXPECT_FALSE(out.Deleted) << path;
  }
  EXPECT_TRUE(ui.Questions.empty());
  EXPECT_EQ(ui.Messages.size(), 2u);
  EXPECT_TRUE(fs::exists(task));
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  // The root is never deleted, whatever it holds.
  EXPECT_FALSE(DeleteSelection(TaskSelection::Of(HXApp->TasksFolder, HXApp->TasksFolder)).Deleted);
}

TEST(Trash, NamesDoNotCollideAndAMissingPathIsAnError) {
  TempDir dir;
  // This test has no fixture, so it points XDG_DATA_HOME at its own TempDir.
  setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
  WriteTextFile(dir.Path() + "my task.hxt", "one");
  ASSERT_TRUE(MoveToTrash(dir.Path() + "my task.hxt").Ok);
  WriteTextFile(dir.Path() + "my task.hxt", "two");
  const TrashResult second = MoveToTrash(dir.Path() + "my task.hxt");
  ASSERT_TRUE(second.Ok) << second.Error;
  // A second file of the same name is stored with ".2" appended instead of overwriting the first.
  EXPECT_EQ(second.TrashedAs, dir.Path() + "data/Trash/files/my task.hxt.2");
  EXPECT_EQ(ReadTextFile(second.TrashedAs), "two");
  const std::string info = ReadTextFile(dir.Path() + "data/Trash/info/my task.hxt.2.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The space in the original path is written as %20 in the info file.
  EXPECT_NE(info.find("my%20task.hxt\nDeletionDate="), std::string::npos) << info;
  // Trashing a path that does not exist fails with an error that names the file.
  const TrashResult missing = MoveToTrash(dir.Path() + "gone.hxt");
  EXPECT_FALSE(missing.Ok);
  EXPECT_NE(missing.Error.find("gone.hxt"), std::string::npos);
  unsetenv("XDG_DATA_HOME");
}

// ---- Run and Schedule --------------------------------------------------------

TEST_F(TasksModelTest, RunOfTheCurrentTaskUsesTheMethodChosenInTheRunDialog) {
  const std::string task = Save("again", tsStopped);
  {
    auto t = THXTask::LoadTask(task);
    // A nonzero TotalBytes and the saved rmRestart give the dialog's choice something to replace.
    t->TotalBytes = 2048;
    t->RunMethod = rmRestart;
    t->SaveToFile();
  }
  MakeCurrent(task, tsStopped);
  ui.Method = rmSmartUpdate;
  ASSERT_TRUE(RunTaskFile(task));
  EXPECT_EQ(ui.RunDialogs, 1);
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  // The method chosen in the dialog replaces the saved rmRestart, and the task is scheduled to run
  // "Now".
  EXPECT_EQ(HXApp->CurrentTask->RunMethod, rmSmartUpdate);
  EXPECT_EQ(HXApp->CurrentTask->Schedule, "Now");
  // FindDueTask with no time finds the task just queued and keeps the chosen method.
  const auto due = HXApp->FindDueTask();
  ASSERT_NE(due, nullptr);
  EXPECT_EQ(due->RunMethod, rmSmartUpdate);

  // Cancel leaves the task as it was.
  Save("cancel", tsStopped);
  // Save's return value is not used above, so the path is built again.
  const std::string cancel = Folder("General") + "cancel.hxt";
  {
    auto t = THXTask::LoadTask(cancel);
    t->TotalBytes = 1;
    t->SaveToFile();
  }
  // The frontend now answers like a cancelled dialog; RunTaskFile must return false and leave the
  // file's status stopped.
  ui.Method.reset();
  EXPECT_FALSE(RunTaskFile(cancel));
  EXPECT_EQ(THXTask::LoadTask(cancel)->Status, tsStopped);
}

TEST_F(TasksModelTest, ScheduleCommandSchedulesOrUnschedules) {
  const std::string task = Save("plan", tsUnscheduled);
  int asked = 0;
  // Counts every time the command asks for a schedule, so the test can tell when it asks and when
  // it does not.
  const ScheduleAsk weekly = [&]() -> std::optional<ScheduleSetting> {
    ++asked;
    return ScheduleSetting{"Weekly every Mon at 10:00:00", Now() + 1};
  };
  // A dialog that returns no setting makes the command fail and leaves the task unscheduled.
  EXPECT_FALSE(ScheduleCommand(task, [&]() -> std::optional<ScheduleSetting> {
    ++asked;
    return std::nullopt;
  }));
  EXPECT_EQ(THXTask::LoadTask(task)->Status, tsUnscheduled);
  ASSERT_TRUE(ScheduleCommand(task, weekly));
  auto t = THXTask::LoadTask(task);
  EXPECT_EQ(t->Status, tsScheduled);
  EXPECT_EQ(t->Schedule, "Weekly every Mon at 10:00:00");
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{task});
  // Scheduled, the command unschedules without asking.
  ASSERT_TRUE(ScheduleCommand(task, weekly));
  // Only the first two calls asked, so asked is 2; the unscheduling call did not ask.
  EXPECT_EQ(asked, 2);
  t = THXTask::LoadTask(task);
  EXPECT_EQ(t->Status, tsUnscheduled);
  EXPECT_EQ(t->Schedule, "");
  // Unscheduling clears the schedule text, resets NextRun to 0 and takes the task off the active
  // list.
  EXPECT_EQ(t->NextRun, 0);
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
}

TEST_F(TasksModelTest, RenameInPlaceTakesTheListEntryNameAndDownloadsAlong) {
  const std::string old = Save("old", tsScheduled);
  WriteTextFile(Folder("General") + "old.dwn", "http://old.example.com/\n5\t\tHTML\n");
  WriteTextFile(Folder("General") + "old.cnv", "HARVIX CONVERTED LINKS 1\nEND\n");
  const std::string renamed = Folder("General") + "new.hxt";
  // The file system rename happens first; TaskPathRenamed only brings the app's records up to date
  // afterwards.
  fs::rename(old, renamed);
  TaskPathRenamed(old, renamed);
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{renamed});
  // The task's Name follows the new file's base name.
  EXPECT_EQ(THXTask::LoadTask(renamed)->Name, "new");
  // The downloads list and the converted-links record are renamed along with the task, with their
  // content kept.
  EXPECT_TRUE(fs::exists(Folder("General") + "new.dwn"));
  EXPECT_FALSE(fs::exists(Folder("General") + "old.dwn"));
  EXPECT_EQ(ReadTextFile(Folder("General") + "new.cnv"), "HARVIX CONVERTED LINKS 1\nEND\n");
  EXPECT_FALSE(fs::exists(Folder("General") + "old.cnv"));
  // A category renamed: the entries below it follow.
  fs::rename(Folder("General"), Folder("Sites"));
  // Renaming a category rewrites every active entry below the old folder to the new one.
  TaskPathRenamed(Folder("General"), Folder("Sites"));
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{Folder("Sites") + "new.hxt"});
}

// ---- Pages list ----------------------------------------------------------------

TEST_F(TasksModelTest, PagesListShowsSavedPagesUpToTheLimit) {
  const std::string task = Save("big", tsUnscheduled);
  std::string text;
  // Writes one item: its URL line, then a tab-separated data line with the state first, the type
  // third and the title ninth.
  auto item = [&](const std::string& url, const std::string& state, const std::string& type, const std::string& title) {
    text += url + "\n" + state + "\t200 OK\t" + type + "\t0\t1\t\t\t1\t" + title + "\t10\t\n";
  };
  // Of these five items only untitled.html is listed: the .css and .JS items are left out although
  // typed HTML, as are the item in state 4 and the image.
  item("http://big.example.com/style.css", "5", "HTML", "sheet");
  item("http://big.example.com/code.JS", "6", "HTML", "script");
  item("http://big.example.com/queued.html", "4", "HTML", "queued");
  item("http://big.example.com/pic.gif", "5", "Images", "picture");
  item("http://big.example.com/untitled.html", "5", "HTML", "");
  // 800 saved pages are more than the 500-row limit, so the list stops at Page 498 after
  // untitled.html.
  for (int i = 0; i < 800; ++i) item("http://big.example.com/p" + std::to_string(i) + ".html", "7", "HTML", "Page " + std::to_string(i));
  WriteTextFile(Folder("General") + "big.dwn", text);
  auto t = THXTask::LoadTask(task);
  const auto rows = ReadTaskPages(*t, 500);
  ASSERT_EQ(rows.size(), 500u);
  // An item without a title is shown by its file name.
  EXPECT_EQ(rows[0].Caption, "untitled.html");
  EXPECT_EQ(rows[1].Caption, "Page 0");
  EXPECT_EQ(rows[499].Caption, "Page 498");
  // The local file is the task's output folder plus the URL's path below the host.
  EXPECT_EQ(rows[1].LocalFile, t->OutputFolder() + "p0.html");
  EXPECT_EQ(PagesStatusText(rows.size(), 500), "Displaying 500 of first 500 items");
  EXPECT_EQ(ReadTaskPages(*t, 3).size(), 3u);
}

TEST_F(TasksModelTest, PagesListReadsOldSeparatorsAndToleratesMissingFiles) {
  const std::string task = Save("old", tsUnscheduled);
  auto t = THXTask::LoadTask(task);
  // A task with no downloads file gives an empty list rather than an error.
  EXPECT_TRUE(ReadTaskPages(*t, 500).empty());
  const std::string s = "\xB6";
  // The old format uses a single separator byte instead of tabs and CR LF line ends; b.htm is in
  // state 2 and is not listed.
  WriteTextFile(Folder("General") + "old.dwn",
                "http://old.example.com/a.html\r\n5" + s + "200" + s + "HTML" + s + s + s + s + s + s + "Title A" + s +
                    "\r\nhttp://old.example.com/b.htm\r\n2" + s + s + "HTML" + s + "\r\n");
  const auto rows = ReadTaskPages(*t, 500);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Caption, "Title A");
}

namespace {

// One item of a downloads file: its URL line and a data line whose title is
// its last field.
std::string ItemLines(const std::string& url, const std::string& state, const std::string& type,
                      const std::string& title, const char* end = "\n") {
  // Each line ends with `end`, so the same item can be written with LF or CR LF line ends.
  return url + end + state + "\t200 OK\t" + type + "\t0\t1\t\t\t1\t" + title + end;
}

std::vector<std::string> Captions(const std::vector<TaskPageRow>& rows) {
  std::vector<std::string> c;
  for (const TaskPageRow& r : rows) c.push_back(r.Caption);
  return c;
}

// Every row a scan delivers, and how many deliveries there were.
struct Collected {
  std::vector<TaskPageRow> Rows;
  int Calls = 0;
};
// Scans with output folder "/out/" and a callback that always returns true, so the whole file is
// read; the returned total must equal the rows delivered.
Collected Scan(const std::string& file, int most) {
  Collected c;
  const TaskPagesSource source{file, "/out/", ""};
  const std::size_t total = ScanTaskPages(source, most, [&c](std::vector<TaskPageRow>&& rows) {
    ++c.Calls;
    for (TaskPageRow& r : rows) c.Rows.push_back(std::move(r));
    return true;
  });
  EXPECT_EQ(total, c.Rows.size());
  return c;
}

// Turns the main-thread queue until the loader's read has ended.
bool PumpUntilIdle(const TaskPagesLoader& loader) {
  // The 20-second deadline makes a read that never ends fail the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (loader.Busy()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MainThread().processPending();
    // Waits at most 10 ms for new main-thread work, so Busy is checked again often.
    MainThread().waitForWork(std::chrono::milliseconds(10));
  }
  return true;
}

// The writing end of a named pipe, opened once a reader has begun to open
// it: a read of the pipe waits for what the test writes, however long.
int OpenPipeWriter(const std::string& fifo) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // A non-blocking open for writing fails with ENXIO while no reader has the FIFO open, so it is
    // retried every 2 ms until the loader's read opens it. Success, any other error or the
    // 10-second deadline returns at once. The returned descriptor stays non-blocking, which the
    // loader test relies on when the pipe fills up.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > end) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// An item counts only once its data line has ended, so a last line without its newline drops that
// item. States 4 and 10 show that state 10 counts and 4 does not. The type must be "HTML" exactly,
// in that case. With no title field the file name is shown, and a data line too short to hold a
// type shows nothing. The limit cuts the list after that many rows, and 0 lists nothing.
TEST_F(TasksModelTest, PagesScanTakesWholeItemsOnly) {
  const std::string a = ItemLines("http://s.example.com/a.html", "7", "HTML", "A");
  const struct {
    const char* Name;
    std::string Text;
    int Most;
    std::vector<std::string> Shown;
  } cases[] = {
      {"last line ended", a + ItemLines("http://s.example.com/b.html", "5", "HTML", "B"), 500, {"A", "B"}},
      {"last data line cut short", a + "http://s.example.com/b.html\n7\t200 OK\tHTML\t0\t1\t\t\t1\tB is cut", 500, {"A"}},
      {"URL line without its data", a + "http://s.example.com/b.html\n", 500, {"A"}},
      {"URL line cut short", a + "http://s.example.com/b.ht", 500, {"A"}},
      {"line ends CR LF", ItemLines("http://s.example.com/c.html", "6", "HTML", "C", "\r\n"), 500, {"C"}},
      {"states 4 and 10", ItemLines("http://s.example.com/q.html", "4", "HTML", "Q") +
                              ItemLines("http://s.example.com/z.html", "10", "HTML", "Z"), 500, {"Z"}},
      {"type is HTML exactly", ItemLines("http://s.example.com/x.html", "7", "HTMLX", "X") +
                                   ItemLines("http://s.example.com/y.html", "7", "html", "Y"), 500, {}},
      {"type as the last field", "http://s.example.com/d.html\n7\t200 OK\tHTML\n", 500, {"d.html"}},
      {"no type field", "http://s.example.com/e.html\n7\tHTML\n", 500, {}},
      {"limit reached", a + a + a, 2, {"A", "A"}},
      {"limit 0", a, 0, {}},
      {"empty file", "", 500, {}},
  };
  const std::string file = box.Dir().Path() + "list.dwn";
  for (const auto& c : cases) {
    WriteTextFile(file, c.Text);
    EXPECT_EQ(Captions(Scan(file, c.Most).Rows), c.Shown) << c.Name;
  }
  // A missing file yields no rows.
  EXPECT_EQ(Scan(box.Dir().Path() + "missing.dwn", 500).Rows.size(), 0u);
}

TEST_F(TasksModelTest, PagesScanStreamsBlockByBlockAndKeepsItemsAcrossBlocks) {
  // About 2.6 MB: pages every 997 items, so some straddle a block's end, and
  // one page whose title alone is longer than a block.
  std::string text, longTitle(1'500'000, 'x');
  std::vector<std::string> pages;
  // Pages fall at i = 0, 997, ... 39880, which is 41 items, plus item 20000 with the long title,
  // 42 rows in all, well below the limit of 500.
  for (int i = 0; i < 40'000; ++i) {
    const std::string url = "http://s.example.com/folder/item" + std::to_string(i) + ".html";
    const bool page = i % 997 == 0;
    const std::string title = i == 20'000 ? longTitle : std::string("P").append(std::to_string(i));
    if (page || i == 20'000) pages.push_back(title);
    text += ItemLines(url, page || i == 20'000 ? "7" : "5", page || i == 20'000 ? "HTML" : "Images", title);
  }
  const std::string file = box.Dir().Path() + "big.dwn";
  WriteTextFile(file, text);
  const Collected all = Scan(file, 500);
  EXPECT_EQ(Captions(all.Rows), pages);
  EXPECT_GT(all.Calls, 2) << "rows reach the caller as the file is read, not at its end";
  // The URL's path below the host is mapped onto the "/out/" output folder.
  EXPECT_EQ(all.Rows[0].LocalFile, "/out/folder/item0.html");
  // The caller can stop the scan after any block; what it has is all it gets.
  int calls = 0;
  std::size_t seen = 0;
  // The callback returns false on its first call, so the scan ends after the first block; the
  // total counts only the rows delivered so far, fewer than all 42.
  const std::size_t total = ScanTaskPages({file, "/out/", ""}, 500, [&](std::vector<TaskPageRow>&& rows) {
    seen += rows.size();
    return ++calls < 1;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(total, seen);
  EXPECT_LT(total, pages.size());
}

TEST_F(TasksModelTest, PagesLoaderDeliversOnTheMainThreadAndDropsASupersededRead) {
  const std::string first = box.Dir().Path() + "first.dwn", second = box.Dir().Path() + "second.dwn";
  WriteTextFile(first, ItemLines("http://s.example.com/1.html", "7", "HTML", "First"));
  WriteTextFile(second, ItemLines("http://s.example.com/2.html", "7", "HTML", "Second") +
                            ItemLines("http://s.example.com/3.html", "7", "HTML", "Third"));
  TaskPagesLoader loader;
  std::vector<std::string> shown;
  std::vector<std::size_t> ends;
  bool offThread = false;
  const auto here = std::this_thread::get_id();
  // Records whether any delivery runs on another thread; every delivery must arrive on the test's
  // thread.
  auto rows = [&](std::vector<TaskPageRow>&& found) {
    offThread |= std::this_thread::get_id() != here;
    for (const TaskPageRow& r : found) shown.push_back(r.Caption);
  };
  auto done = [&](std::size_t total) { ends.push_back(total); };
  // Clears any earlier queued work, so the wait below sees only this loader's.
  MainThread().processPending();
  loader.Start({first, "/out/", ""}, 500, rows, done);
  EXPECT_TRUE(loader.Busy());
  // The first read's rows are on their way when the second read starts.
  MainThread().waitForWork(std::chrono::seconds(10));
  loader.Start({second, "/out/", ""}, 500, rows, done);
  ASSERT_TRUE(PumpUntilIdle(loader));
  // The first read's queued rows are dropped, and done is called once, with the second read's
  // total of 2.
  EXPECT_EQ(shown, (std::vector<std::string>{"Second", "Third"}));
  EXPECT_EQ(ends, std::vector<std::size_t>{2});
  EXPECT_FALSE(offThread);
  // Cancelled: nothing more arrives, and the loader is free.
  shown.clear();
  loader.Start({first, "/out/", ""}, 500, rows, done);
  loader.Cancel();
  // Cancel frees the loader at once; the pumping that follows must bring neither rows nor a done
  // call.
  EXPECT_FALSE(loader.Busy());
  for (int i = 0; i < 20; ++i) {
    MainThread().waitForWork(std::chrono::milliseconds(5));
    MainThread().processPending();
  }
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(ends.size(), 1u);
}

TEST_F(TasksModelTest, PagesLoaderStopsReadingASupersededFileAndNeverWaitsForABlockedOne) {
  // A write to a pipe nobody reads any more fails instead of ending the test.
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  const std::string fifo = box.Dir().Path() + "slow.dwn", other = box.Dir().Path() + "other.dwn";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteTextFile(other, ItemLines("http://s.example.com/o.html", "7", "HTML", "Other"));
  std::vector<std::string> shown;
  auto rows = [&](std::vector<TaskPageRow>&& found) {
    for (const TaskPageRow& r : found) shown.push_back(r.Caption);
  };
  {
    TaskPagesLoader loader;
    // The loader's read opens the FIFO, and OpenPipeWriter waits until that has happened.
    loader.Start({fifo, "/out/", ""}, 500, rows, nullptr);
    const int writer = OpenPipeWriter(fifo);
    ASSERT_GE(writer, 0);
    const std::string slow = ItemLines("http://s.example.com/s.html", "7", "HTML", "Slow");
    // One whole item is written before the read is superseded, yet it must never be shown.
    ASSERT_EQ(::write(writer, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
    loader.Start({other, "/out/", ""}, 500, rows, nullptr);
    // The superseded read closes its file at the next block: the writer
    // learns it from a broken pipe.
    const std::string more(64 * 1024, '\n');
    bool closed = false;
    // Writes 64 KiB blocks until the write fails with EPIPE. A full pipe gives EAGAIN, retried
    // after 1 ms; any other error stops the loop, and 20 seconds is the upper limit.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !closed && std::chrono::steady_clock::now() < end;) {
      if (::write(writer, more.data(), more.size()) < 0) {
        closed = errno == EPIPE;
        if (errno != EAGAIN && errno != EPIPE) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ::close(writer);
    EXPECT_TRUE(closed);
    // The second read, of an ordinary file, must still end and deliver only its own item.
    ASSERT_TRUE(PumpUntilIdle(loader));
    EXPECT_EQ(shown, std::vector<std::string>{"Other"});
  }
  // A loader dropped while its read waits in the file system lets go at
  // once (this test would hang otherwise); what the read finds later never
  // arrives.
  shown.clear();
  int writer = -1;
  {
    // The loader is destroyed at the end of this scope while its worker may still be waiting to
    // read the FIFO; the destructor must not wait for that read.
    TaskPagesLoader loader;
    loader.Start({fifo, "/out/", ""}, 500, rows, nullptr);
    writer = OpenPipeWriter(fifo);
    ASSERT_GE(writer, 0);
  }
  // The worker may have closed the pipe already (a broken pipe) or still
  // read this.
  const std::string late = ItemLines("http://s.example.com/l.html", "7", "HTML", "Late");
  // The result is ignored because both a broken pipe and a completed write are allowed here.
  [[maybe_unused]] const ssize_t written = ::write(writer, late.data(), late.size());
  ::close(writer);
  for (int i = 0; i < 20; ++i) {
    MainThread().waitForWork(std::chrono::milliseconds(5));
    MainThread().processPending();
  }
  // Whatever the dropped loader's worker read must never reach the callback.
  EXPECT_TRUE(shown.empty());
  std::signal(SIGPIPE, oldPipe);
}

// ---- Reports ------------------------------------------------------------------

TEST_F(TasksModelTest, ReportPlansBrowseWhatExistsAndAskToRunAMissingArchive) {
  const std::string path = Save("site", tsStopped);
  auto task = THXTask::LoadTask(path);
  // With no report file yet the plan is Create.
  EXPECT_EQ(PlanTaskReport(*task, "_summary.htm").Step, ReportStep::Create);
  const std::string summary = TaskReportFile(*task, "_summary.htm");
  // The report file is the output folder, "!", the task's name and the suffix.
  EXPECT_EQ(summary, task->OutputFolder() + "!site_summary.htm");
  WriteTextFile(summary, "<html></html>");
  const ReportPlan plan = PlanTaskReport(*task, "_summary.htm");
  EXPECT_EQ(plan.Step, ReportStep::Browse);
  EXPECT_EQ(plan.File, summary);
  // An empty suffix plans Create even though the summary now exists.
  EXPECT_EQ(PlanTaskReport(*task, "").Step, ReportStep::Create);

  // Zip mode without its archive: the question; No does nothing, Yes asks
  // for a run.
  task->IntranetMode = false;
  task->Destination = box.Dir().Path() + "missing.zip";
  task->SaveToFile();
  ui.Answer = MsgAnswer::No;
  EXPECT_EQ(PlanTaskReport(*task, "_pages_1.htm").Step, ReportStep::Stop);
  EXPECT_EQ(THXTask::LoadTask(path)->Status, tsStopped);
  ui.Answer = MsgAnswer::Yes;
  EXPECT_EQ(PlanTaskReport(*task, "_pages_1.htm").Step, ReportStep::Stop);
  EXPECT_EQ(ui.Questions.size(), 2u);
  EXPECT_EQ(THXTask::LoadTask(path)->Status, tsScheduled);
  // Browsing it offline says why nothing opens.
  EXPECT_EQ(OfflineStartPage(*task), "");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{
                             "This task has not been run, or its resulting zip file no longer exists."});
}

TEST_F(TasksModelTest, BrowsingAZipModeTaskExtractsItsArchiveFirst) {
  const std::string path = Save("zipped", tsZipped);
  auto task = THXTask::LoadTask(path);
  task->IntranetMode = false;
  task->Destination = box.Dir().Path() + "zipped.zip";
  task->SaveToFile();
  // The archive holds the start page under its name below the temp folder.
  const std::string temp = task->OutputFolder();
  const std::string start = task->StartPageFile();
  // The start page must lie below the output folder so its relative path can serve as the archive
  // entry.
  ASSERT_EQ(start.rfind(temp, 0), 0u) << start;
  const std::string entry = start.substr(temp.size());
  const std::string src = box.Dir().Path() + "src/";
  fs::create_directories(fs::path(src + entry).parent_path());
  WriteTextFile(src + entry, "<html>home</html>");
  TZipComponent zip;
  zip.ZipFileName = task->Destination;
  zip.BaseFolder = src;
  zip.FilesToProcess = {entry};
  // An Add result of 0 or less is taken as success.
  ASSERT_LE(zip.Add(), 0);
  // The extracted copy is removed so OfflineStartPage has to extract it from the archive.
  fs::remove_all(temp + entry);

  // Extracting shows the zip window once and registers the archive with the zip manager.
  EXPECT_EQ(OfflineStartPage(*task), start);
  EXPECT_EQ(ui.ZipWindows, 1);
  EXPECT_EQ(ReadTextFile(start), "<html>home</html>");
  EXPECT_NE(ExistingZipManager()->FindArchiveNode(task->Destination), nullptr);
  // The zip manager is released here, so the next test starts without this archive registered.
  FreeZipManager();
}

// While another zip-mode run writes into the temp folder, the archive is
// extracted into a folder of its own: Browse Offline and the reports show
// the archive's files from there, never the run's files of the same names.
TEST_F(TasksModelTest, DuringAnotherZipRunTheTaskIsBrowsedWhereItsArchiveWasExtracted) {
  // A temp folder of this test's own: the default one is shared by every
  // process of the user, and the files this test plants there must stay.
  HXApp->SetTempFolder(box.Dir().Path() + "Harvix-temp/");
  const std::string path = Save("zipped", tsZipped);
  auto task = THXTask::LoadTask(path);
  task->IntranetMode = false;
  task->Destination = box.Dir().Path() + "zipped.zip";
  task->SaveToFile();
  const std::string temp = task->OutputFolder();
  // For a zip-mode task the output folder is the app's temp folder, which is why another run's
  // files can share names with the archive's.
  ASSERT_EQ(temp, HXApp->TempFolder());
  ASSERT_EQ(temp.rfind(box.Dir().Path(), 0), 0u) << temp;
  const std::string start = task->StartPageFile();
  const std::string summary = TaskReportFile(*task, "_summary.htm");
  const std::string pages = TaskReportFile(*task, "_pages_1.htm");
  ASSERT_EQ(start.rfind(temp, 0), 0u) << start;
  const std::string src = box.Dir().Path() + "src/";
  TZipComponent zip;
  zip.ZipFileName = task->Destination;
  zip.BaseFolder = src;
  // The archive holds only the start page and the summary; the pages index is left out.
  for (const auto& [file, text] : {std::pair{start, "<html>home</html>"}, std::pair{summary, "<html>summary</html>"}}) {
    const std::string entry = file.substr(temp.size());
    fs::create_directories(fs::path(src + entry).parent_path());
    WriteTextFile(src + entry, text);
    zip.FilesToProcess.push_back(entry);
  }
  ASSERT_LE(zip.Add(), 0);
  // The other run's files under the same names in the temp folder, and a
  // page index the archive lacks.
  for (const std::string& file : {start, summary, pages}) {
    fs::create_directories(fs::path(file).parent_path());
    WriteTextFile(file, "<html>the other run's</html>");
  }
  TZipObj running;
  running.FileName = box.Dir().Path() + "other.zip";
  // Reports another archive as the one being written, which is what sends this archive's
  // extraction into a folder of its own.
  ZipManager().RunningArchive = [&running] { return &running; };

  const std::string page = OfflineStartPage(*task);
  const ZipTreeNode* node = ExistingZipManager()->FindArchiveNode(task->Destination);
  ASSERT_NE(node, nullptr);
  const std::string folder = node->Data->ExtractFolder;
  // The extract folder lies below the temp folder's "_zips/" subfolder.
  ASSERT_EQ(folder.rfind(temp + "_zips/", 0), 0u) << folder;
  // The page keeps its path relative to the output folder, now below the extract folder.
  EXPECT_EQ(page, folder + start.substr(temp.size()));
  EXPECT_EQ(ReadTextFile(page), "<html>home</html>");

  const ReportPlan plan = PlanTaskReport(*task, "_summary.htm");
  EXPECT_EQ(plan.Step, ReportStep::Browse);
  // The summary is browsed from the extract folder, not from the temp folder that holds the other
  // run's copy.
  EXPECT_EQ(plan.File, folder + summary.substr(temp.size()));
  EXPECT_EQ(ReadTextFile(plan.File), "<html>summary</html>");
  // Not in the archive: made anew, whatever the temp folder holds.
  EXPECT_EQ(PlanTaskReport(*task, "_pages_1.htm").Step, ReportStep::Create);
  for (const std::string& file : {start, summary, pages})
    EXPECT_EQ(ReadTextFile(file), "<html>the other run's</html>") << "the run's files stay as they were";
  FreeZipManager();
}

}  // namespace
