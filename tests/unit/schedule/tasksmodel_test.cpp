// What the Tasks window decides, without a window: the commands a selection
// enables by task state, Delete to the trash with the active-task list and
// the current task, Run and Schedule on a task file, in-place renames, the
// Pages list from a downloads file, and the report commands' plans.
#include "schedule/tasksmodel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "app/trash.h"
#include "archive/zipcomponent.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

struct ScriptedFrontend : Frontend {
  MsgAnswer Answer = MsgAnswer::No;
  std::optional<int> Method = 1;
  std::vector<std::string> Questions, Messages, Errors;
  int RunDialogs = 0, ZipWindows = 0;
  void ShowZipWindow() override { ++ZipWindows; }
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
    setenv("XDG_DATA_HOME", (box.HomeDir() + "data").c_str(), 1);
    SetFrontend(&ui);
  }
  void TearDown() override {
    SetFrontend(nullptr);
    if (HXApp) HXApp->DropCurrentTask();
    unsetenv("XDG_DATA_HOME");
  }
  std::string Folder(const std::string& category) { return HXApp->TasksFolder + category + "/"; }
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
  const auto file = TaskSelection::Of(task, HXApp->TasksFolder);
  const auto folder = TaskSelection::Of(Folder("General"), HXApp->TasksFolder);
  const auto root = TaskSelection::Of(HXApp->TasksFolder, HXApp->TasksFolder);
  ASSERT_EQ(file.What, TaskSelection::TaskFile);
  ASSERT_EQ(folder.What, TaskSelection::Folder);
  ASSERT_TRUE(root.IsRoot);
  enum Current { NoCurrent, SelectedIsCurrent, OtherIsCurrent };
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
    HXApp->DropCurrentTask();
    if (c.current != NoCurrent) MakeCurrent(c.current == OtherIsCurrent ? other : task, c.currentStatus);
    const TaskCommands got = UpdateCommands(c.selection, c.fileStatus, HXApp->CurrentTask.get());
    EXPECT_EQ(got.Run, c.run) << c.name;
    EXPECT_EQ(got.Delete, c.del) << c.name;
    EXPECT_EQ(got.Properties, c.properties) << c.name;
    EXPECT_EQ(got.Schedule, c.schedule) << c.name;
    EXPECT_EQ(got.Stop, c.stop) << c.name;
    EXPECT_EQ(got.Explore, c.explore) << c.name;
    EXPECT_EQ(got.NewCategory, c.newCategory) << c.name;
    EXPECT_EQ(got.Reports, c.reports) << c.name;
    EXPECT_TRUE(got.NewTask) << c.name;
    EXPECT_EQ(got.ScheduleCaption, c.caption) << c.name;
  }
}

TEST_F(TasksModelTest, CommandsReadTheStatusFromTheTaskFile) {
  const std::string task = Save("queued", tsScheduled);
  const TaskCommands c = UpdateCommands(TaskSelection::Of(task, HXApp->TasksFolder), nullptr);
  EXPECT_EQ(c.ScheduleCaption, kUnscheduleCaption);
  EXPECT_FALSE(c.Run);
  EXPECT_EQ(TaskSelection::Of(box.Dir().Path() + "nothing.hxt", HXApp->TasksFolder).What, TaskSelection::None);
}

// ---- Delete ----------------------------------------------------------------

TEST_F(TasksModelTest, DeletingATaskMovesItsFilesToTheTrashAndOffTheLists) {
  const std::string task = Save("site", tsScheduled);
  const std::string list = Folder("General") + "site.dwn";
  WriteTextFile(list, "http://site.example.com/\n5\t200 OK\tHTML\n");
  const std::string record = Folder("General") + "site.cnv";
  WriteTextFile(record, "HARVIX CONVERTED LINKS 1\nEND\n");
  ASSERT_EQ(HXApp->ActiveTasks, std::vector<std::string>{task});
  MakeCurrent(task, tsScheduled);

  ui.Answer = MsgAnswer::No;
  EXPECT_FALSE(DeleteSelection(TaskSelection::Of(task, HXApp->TasksFolder)).Deleted);
  EXPECT_TRUE(fs::exists(task));
  EXPECT_EQ(ui.Questions, std::vector<std::string>{"Are you sure you want to delete the selected Task? "});

  ui.Answer = MsgAnswer::Yes;
  const DeleteOutcome out = DeleteSelection(TaskSelection::Of(task, HXApp->TasksFolder));
  EXPECT_TRUE(out.Deleted);
  EXPECT_TRUE(out.DroppedCurrent);
  EXPECT_TRUE(out.Errors.empty());
  EXPECT_FALSE(fs::exists(task));
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.hxt"));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.dwn"));
  EXPECT_TRUE(fs::exists(Trash() + "files/site.cnv"));
  EXPECT_NE(ReadTextFile(Trash() + "info/site.hxt.trashinfo").find("Path=" + task + "\n"), std::string::npos);
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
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
  EXPECT_TRUE(DeleteSelection(TaskSelection::Of(Folder("Sites"), HXApp->TasksFolder)).Deleted);
  EXPECT_EQ(ui.Questions.back(),
            "Are you sure you want to remove the category 'Sites' and delete all the Tasks it contains.?");
  EXPECT_FALSE(fs::exists(Folder("Sites")));
  EXPECT_TRUE(fs::exists(Trash() + "files/Sites/a.hxt"));
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{kept});
}

TEST_F(TasksModelTest, TheRunningTaskAndItsCategoryAreNotDeleted) {
  const std::string task = Save("busy", tsDownloading, "Sites");
  MakeCurrent(task, tsDownloading);
  ui.Answer = MsgAnswer::Yes;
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
  setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
  WriteTextFile(dir.Path() + "my task.hxt", "one");
  ASSERT_TRUE(MoveToTrash(dir.Path() + "my task.hxt").Ok);
  WriteTextFile(dir.Path() + "my task.hxt", "two");
  const TrashResult second = MoveToTrash(dir.Path() + "my task.hxt");
  ASSERT_TRUE(second.Ok) << second.Error;
  EXPECT_EQ(second.TrashedAs, dir.Path() + "data/Trash/files/my task.hxt.2");
  EXPECT_EQ(ReadTextFile(second.TrashedAs), "two");
  const std::string info = ReadTextFile(dir.Path() + "data/Trash/info/my task.hxt.2.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  EXPECT_NE(info.find("my%20task.hxt\nDeletionDate="), std::string::npos) << info;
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
    t->TotalBytes = 2048;
    t->RunMethod = rmRestart;
    t->SaveToFile();
  }
  MakeCurrent(task, tsStopped);
  ui.Method = rmSmartUpdate;
  ASSERT_TRUE(RunTaskFile(task));
  EXPECT_EQ(ui.RunDialogs, 1);
  ASSERT_NE(HXApp->CurrentTask, nullptr);
  EXPECT_EQ(HXApp->CurrentTask->RunMethod, rmSmartUpdate);
  EXPECT_EQ(HXApp->CurrentTask->Schedule, "Now");
  const auto due = HXApp->FindDueTask();
  ASSERT_NE(due, nullptr);
  EXPECT_EQ(due->RunMethod, rmSmartUpdate);

  // Cancel leaves the task as it was.
  Save("cancel", tsStopped);
  const std::string cancel = Folder("General") + "cancel.hxt";
  {
    auto t = THXTask::LoadTask(cancel);
    t->TotalBytes = 1;
    t->SaveToFile();
  }
  ui.Method.reset();
  EXPECT_FALSE(RunTaskFile(cancel));
  EXPECT_EQ(THXTask::LoadTask(cancel)->Status, tsStopped);
}

TEST_F(TasksModelTest, ScheduleCommandSchedulesOrUnschedules) {
  const std::string task = Save("plan", tsUnscheduled);
  int asked = 0;
  const ScheduleAsk weekly = [&]() -> std::optional<ScheduleSetting> {
    ++asked;
    return ScheduleSetting{"Weekly every Mon at 10:00:00", Now() + 1};
  };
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
  EXPECT_EQ(asked, 2);
  t = THXTask::LoadTask(task);
  EXPECT_EQ(t->Status, tsUnscheduled);
  EXPECT_EQ(t->Schedule, "");
  EXPECT_EQ(t->NextRun, 0);
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
}

TEST_F(TasksModelTest, RenameInPlaceTakesTheListEntryNameAndDownloadsAlong) {
  const std::string old = Save("old", tsScheduled);
  WriteTextFile(Folder("General") + "old.dwn", "http://old.example.com/\n5\t\tHTML\n");
  WriteTextFile(Folder("General") + "old.cnv", "HARVIX CONVERTED LINKS 1\nEND\n");
  const std::string renamed = Folder("General") + "new.hxt";
  fs::rename(old, renamed);
  TaskPathRenamed(old, renamed);
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{renamed});
  EXPECT_EQ(THXTask::LoadTask(renamed)->Name, "new");
  EXPECT_TRUE(fs::exists(Folder("General") + "new.dwn"));
  EXPECT_FALSE(fs::exists(Folder("General") + "old.dwn"));
  EXPECT_EQ(ReadTextFile(Folder("General") + "new.cnv"), "HARVIX CONVERTED LINKS 1\nEND\n");
  EXPECT_FALSE(fs::exists(Folder("General") + "old.cnv"));
  // A category renamed: the entries below it follow.
  fs::rename(Folder("General"), Folder("Sites"));
  TaskPathRenamed(Folder("General"), Folder("Sites"));
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{Folder("Sites") + "new.hxt"});
}

// ---- Pages list ----------------------------------------------------------------

TEST_F(TasksModelTest, PagesListShowsSavedPagesUpToTheLimit) {
  const std::string task = Save("big", tsUnscheduled);
  std::string text;
  auto item = [&](const std::string& url, const std::string& state, const std::string& type, const std::string& title) {
    text += url + "\n" + state + "\t200 OK\t" + type + "\t0\t1\t\t\t1\t" + title + "\t10\t\n";
  };
  item("http://big.example.com/style.css", "5", "HTML", "sheet");
  item("http://big.example.com/code.JS", "6", "HTML", "script");
  item("http://big.example.com/queued.html", "4", "HTML", "queued");
  item("http://big.example.com/pic.gif", "5", "Images", "picture");
  item("http://big.example.com/untitled.html", "5", "HTML", "");
  for (int i = 0; i < 800; ++i) item("http://big.example.com/p" + std::to_string(i) + ".html", "7", "HTML", "Page " + std::to_string(i));
  WriteTextFile(Folder("General") + "big.dwn", text);
  auto t = THXTask::LoadTask(task);
  const auto rows = ReadTaskPages(*t, 500);
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[0].Caption, "untitled.html");
  EXPECT_EQ(rows[1].Caption, "Page 0");
  EXPECT_EQ(rows[499].Caption, "Page 498");
  EXPECT_EQ(rows[1].LocalFile, t->OutputFolder() + "p0.html");
  EXPECT_EQ(PagesStatusText(rows.size(), 500), "Displaying 500 of first 500 items");
  EXPECT_EQ(ReadTaskPages(*t, 3).size(), 3u);
}

TEST_F(TasksModelTest, PagesListReadsOldSeparatorsAndToleratesMissingFiles) {
  const std::string task = Save("old", tsUnscheduled);
  auto t = THXTask::LoadTask(task);
  EXPECT_TRUE(ReadTaskPages(*t, 500).empty());
  const std::string s = "\xB6";
  WriteTextFile(Folder("General") + "old.dwn",
                "http://old.example.com/a.html\r\n5" + s + "200" + s + "HTML" + s + s + s + s + s + s + "Title A" + s +
                    "\r\nhttp://old.example.com/b.htm\r\n2" + s + s + "HTML" + s + "\r\n");
  const auto rows = ReadTaskPages(*t, 500);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Caption, "Title A");
}

// ---- Reports ------------------------------------------------------------------

TEST_F(TasksModelTest, ReportPlansBrowseWhatExistsAndAskToRunAMissingArchive) {
  const std::string path = Save("site", tsStopped);
  auto task = THXTask::LoadTask(path);
  EXPECT_EQ(PlanTaskReport(*task, "_summary.htm").Step, ReportStep::Create);
  const std::string summary = TaskReportFile(*task, "_summary.htm");
  EXPECT_EQ(summary, task->OutputFolder() + "!site_summary.htm");
  WriteTextFile(summary, "<html></html>");
  const ReportPlan plan = PlanTaskReport(*task, "_summary.htm");
  EXPECT_EQ(plan.Step, ReportStep::Browse);
  EXPECT_EQ(plan.File, summary);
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
  ASSERT_EQ(start.rfind(temp, 0), 0u) << start;
  const std::string entry = start.substr(temp.size());
  const std::string src = box.Dir().Path() + "src/";
  fs::create_directories(fs::path(src + entry).parent_path());
  WriteTextFile(src + entry, "<html>home</html>");
  TZipComponent zip;
  zip.ZipFileName = task->Destination;
  zip.BaseFolder = src;
  zip.FilesToProcess = {entry};
  ASSERT_LE(zip.Add(), 0);
  fs::remove_all(temp + entry);

  EXPECT_EQ(OfflineStartPage(*task), start);
  EXPECT_EQ(ui.ZipWindows, 1);
  EXPECT_EQ(ReadTextFile(start), "<html>home</html>");
  EXPECT_NE(ExistingZipManager()->FindArchiveNode(task->Destination), nullptr);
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
  ZipManager().RunningArchive = [&running] { return &running; };

  const std::string page = OfflineStartPage(*task);
  const ZipTreeNode* node = ExistingZipManager()->FindArchiveNode(task->Destination);
  ASSERT_NE(node, nullptr);
  const std::string folder = node->Data->ExtractFolder;
  ASSERT_EQ(folder.rfind(temp + "_zips/", 0), 0u) << folder;
  EXPECT_EQ(page, folder + start.substr(temp.size()));
  EXPECT_EQ(ReadTextFile(page), "<html>home</html>");

  const ReportPlan plan = PlanTaskReport(*task, "_summary.htm");
  EXPECT_EQ(plan.Step, ReportStep::Browse);
  EXPECT_EQ(plan.File, folder + summary.substr(temp.size()));
  EXPECT_EQ(ReadTextFile(plan.File), "<html>summary</html>");
  // Not in the archive: made anew, whatever the temp folder holds.
  EXPECT_EQ(PlanTaskReport(*task, "_pages_1.htm").Step, ReportStep::Create);
  for (const std::string& file : {start, summary, pages})
    EXPECT_EQ(ReadTextFile(file), "<html>the other run's</html>") << "the run's files stay as they were";
  FreeZipManager();
}

}  // namespace
