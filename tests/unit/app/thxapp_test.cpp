/*
 * Tests THXApp, reached through HXApp, inside a HarvixSandbox. The tests cover defaults that store
 * nothing, setters that write at once and survive box.Restart(), folder setters that normalise
 * paths, the user-agent translation, and the front end's notice when the current task changes.
 * They also cover the active-task list, which ResetActiveTasks and FindDueTask keep in step with
 * task files on disk. Saving a scheduled task through SaveTask puts its path on ActiveTasks, as
 * the check for four entries shows.
 */
#include "app/thxapp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/frontend.h"
#include "app/settingsstore.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

class THXAppTest : public ::testing::Test {
 protected:
  HarvixSandbox box;
  // The reference is bound to the object HXApp pointed at when the fixture was built, so after
  // box.Restart() the tests read through HXApp instead.
  THXApp& app = *HXApp;

  std::string TaskPath(const std::string& name) { return app.TasksFolder + "General/" + name + ".hxt"; }
  // nextRun defaults to 0, which FindDueTask treats as due.
  void SaveTask(const std::string& name, int status, const std::string& schedule, TDateTime nextRun = 0) {
    THXTask t;
    t.Name = name;
    t.FileName = TaskPath(name);
    t.Status = status;
    t.Schedule = schedule;
    t.NextRun = nextRun;
    t.SaveToFile();
  }
};

TEST_F(THXAppTest, FreshSettingsTakeTheirDefaults) {
  EXPECT_EQ(app.Connections, 5);
  EXPECT_EQ(app.Priority, 5);
  EXPECT_EQ(app.Language, "Native");
  EXPECT_EQ(app.Skin, "Default");
  EXPECT_EQ(app.LastCategory, "General");
  EXPECT_EQ(app.LastTask, "General");
  EXPECT_EQ(app.MaxUrlHistory, 20);
  EXPECT_EQ(app.MaxFileHistory, 10);
  EXPECT_EQ(app.MaxItemsToDisplay, 500);
  EXPECT_EQ(app.SaveInterval, 10);
  EXPECT_EQ(app.EnginePace, 1000);
  EXPECT_TRUE(app.ShowSummaryOnCompletion);
  EXPECT_TRUE(app.BeepOnCompletion);
  EXPECT_FALSE(app.ZipLast);
  EXPECT_FALSE(app.UseProxy);
  EXPECT_EQ(app.SaveMode(), 1);
  // The default header combines the program name, the version and kProductHomePage.
  EXPECT_EQ(app.UserAgent, std::string("Harvix/3.07 (") + kProductHomePage + ")");
  EXPECT_EQ(app.TasksFolder, box.ProgramDir() + "Tasks/");
  EXPECT_EQ(app.ProfilesFolder, box.ProgramDir() + "Profiles/");
  EXPECT_EQ(app.DefaultSkinFolder, box.ProgramDir() + "Skins/Default/");
  EXPECT_EQ(app.SkinFolder(), box.ProgramDir() + "Skins/Default/");
  EXPECT_TRUE(app.BrandingUrl.empty());
  // Reading the defaults stored nothing.
  EXPECT_FALSE(Registry().KeyExists(kSettingsKey));
}

TEST_F(THXAppTest, UserAgentTableIsExactAndCaseSensitive) {
  // Only exact names are translated. Empty and Harvix give the program's own header, Anonymous
  // gives an empty header, and any other text, including lowercase anonymous, is sent as given.
  struct Case { const char* stored; std::string header; } cases[] = {
      {"", std::string("Harvix/3.07 (") + kProductHomePage + ")"},
      {"Harvix", std::string("Harvix/3.07 (") + kProductHomePage + ")"},
      {"Internet Explorer 4.01", "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)"},
      {"Netscape Navigator 4.05", "Mozilla/4.05 [en] (Win95; I)"},
      {"Anonymous", ""},
      {"anonymous", "anonymous"},
      {"MyBot/1.0", "MyBot/1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateUserAgent(c.stored), c.header) << c.stored;
}

TEST_F(THXAppTest, AnonymousUserAgentHoldsAfterARestart) {
  // The store keeps the name Anonymous while the live header is empty, so a restart translates the
  // name again instead of reading back an empty header.
  app.SetUserAgent("Anonymous");
  EXPECT_EQ(app.UserAgent, "");
  box.Restart();
  EXPECT_EQ(HXApp->UserAgent, "");
  EXPECT_EQ(ReadSetting(kSettingsKey, "User Agent", "x"), "Anonymous");
}

TEST_F(THXAppTest, TempFolderSetterKeepsTheProductWordInTheFolderName) {
  const std::string root = box.Dir().Path();
  // If the last path component lacks the product word, Harvix/ is appended (Work becomes
  // Work/Harvix/, and harvix/sub becomes harvix/sub/Harvix/). Otherwise only a trailing slash is
  // added.
  struct Case { std::string given, stored; } cases[] = {
      {root + "Work", root + "Work/Harvix/"},
      {root + "Harvix-tmp", root + "Harvix-tmp/"},
      {root + "harvix/sub", root + "harvix/sub/Harvix/"},
      {"/", "/Harvix/"},
      {box.HomeDir(), box.HomeDir() + "Harvix/"},
  };
  for (const auto& c : cases) {
    app.SetTempFolder(c.given);
    EXPECT_EQ(ReadSetting(kSettingsKey, "Temp Folder", ""), c.stored) << c.given;
  }
  // An empty folder falls back to the home folder with Harvix/ appended.
  app.SetTempFolder("");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Temp Folder", ""), box.HomeDir() + "Harvix/");
}

TEST_F(THXAppTest, DefaultTempFolderIsPrivateAndCreated) {
  const std::string t = app.TempFolder();
  EXPECT_NE(t.find("Harvix-"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(t));
  EXPECT_FALSE(Registry().Get(kSettingsKey, "Temp Folder"));  // not stored
}

TEST_F(THXAppTest, TempFolderFollowsEveryChangeOfItsSetting) {
  // Each TempFolder call reads the setting again and creates the folder if needed, so a value
  // written or deleted directly in the store is picked up on the next call.
  const std::string first = box.Dir().Path() + "harvix-first/", second = box.Dir().Path() + "harvix-second/";
  app.SetTempFolder(first);
  EXPECT_EQ(app.TempFolder(), first);
  EXPECT_EQ(app.TempFolder(), first);
  // Written past the application (the settings command, a test).
  WriteSetting(kSettingsKey, "Temp Folder", second);
  EXPECT_EQ(app.TempFolder(), second);
  EXPECT_TRUE(fs::is_directory(second));
  // Gone: the default folder of the session.
  Registry().DeleteValue(kSettingsKey, "Temp Folder");
  EXPECT_NE(app.TempFolder().find("Harvix-"), std::string::npos);
  app.SetTempFolder(first);
  EXPECT_EQ(app.TempFolder(), first);
}

TEST_F(THXAppTest, EmptyFolderSettersFallBackToTheirDefaults) {
  // An empty downloads folder is stored as Downloads/ under the program folder. A given path gets
  // a trailing slash and is created.
  app.SetDownloadsFolder("");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Downloads Folder", ""), box.ProgramDir() + "Downloads/");
  app.SetDownloadsFolder(box.Dir().Path() + "zips");
  EXPECT_EQ(app.DownloadsFolder(), box.Dir().Path() + "zips/");
  EXPECT_TRUE(fs::is_directory(box.Dir().Path() + "zips"));
  // Reading the intranet folder with nothing stored writes its default to the store, unlike
  // TempFolder.
  EXPECT_EQ(app.IntranetFolder(), box.HomeDir() + "My Intranet/");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Local Intranet Folder", ""), box.HomeDir() + "My Intranet/");
}

TEST_F(THXAppTest, EmptyLastCategoryIsGeneralNowButEmptyAfterRestart) {
  // The empty value is stored as is, while memory keeps General until a restart reads the empty
  // string back.
  app.SetLastCategory("");
  EXPECT_EQ(app.LastCategory, "General");
  box.Restart();
  EXPECT_EQ(HXApp->LastCategory, "");
}

TEST_F(THXAppTest, SettersWriteAtOnce) {
  app.SetConnections(9);
  app.SetBeepOnCompletion(false);
  app.SetProxyAddress("proxy.local");
  app.SetSaveMode(0);
  box.Restart();
  EXPECT_EQ(HXApp->Connections, 9);
  EXPECT_FALSE(HXApp->BeepOnCompletion);
  EXPECT_EQ(HXApp->ProxyAddress, "proxy.local");
  EXPECT_EQ(HXApp->SaveMode(), 0);
}

TEST_F(THXAppTest, PriorityChangeRestartsTheBalance) {
  // Changing the priority zeroes both handed counters of the current task and stores the new
  // value.
  auto task = std::make_unique<THXTask>();
  task->PagesHanded = 4;
  task->MediaHanded = 9;
  app.SetCurrentTask(std::move(task));
  app.SetPriority(8);
  EXPECT_EQ(app.CurrentTask->PagesHanded, 0);
  EXPECT_EQ(app.CurrentTask->MediaHanded, 0);
  EXPECT_EQ(ReadSetting(kSettingsKey, "Priority", 0), 8);
}

TEST_F(THXAppTest, BrandingUrlComesFromTheShortcutFile) {
  // With a URL line the shortcut file sets BrandingUrl, and without one it gives kProductHomePage.
  // With no file at all, BrandingUrl stays empty, as the defaults test shows.
  WriteTextFile(box.ProgramDir() + "branding.url", "[InternetShortcut]\nURL=https://example.org/brand\n");
  box.Restart();
  EXPECT_EQ(HXApp->BrandingUrl, "https://example.org/brand");
  WriteTextFile(box.ProgramDir() + "branding.url", "[InternetShortcut]\n");
  box.Restart();
  EXPECT_EQ(HXApp->BrandingUrl, kProductHomePage);
}

struct RecordingFrontend : Frontend {
  std::vector<THXTask*> bound;
  // Each notice is kept in order, including null.
  void CurrentTaskChanged(THXTask* t) override { bound.push_back(t); }
};

TEST_F(THXAppTest, CurrentTaskReplacementTellsTheFrontEnd) {
  RecordingFrontend ui;
  SetFrontend(&ui);
  auto first = std::make_unique<THXTask>();
  THXTask* firstPtr = first.get();
  app.SetCurrentTask(std::move(first));
  app.SetCurrentTask(std::make_unique<THXTask>());
  // Each SetCurrentTask reports the new task, and DropCurrentTask returns the task it held and
  // reports null, which makes three notices.
  auto dropped = app.DropCurrentTask();
  SetFrontend(nullptr);
  ASSERT_EQ(ui.bound.size(), 3u);
  EXPECT_EQ(ui.bound[0], firstPtr);
  EXPECT_EQ(ui.bound[1], dropped.get());
  EXPECT_EQ(ui.bound[2], nullptr);
  EXPECT_FALSE(app.CurrentTask);
}

TEST_F(THXAppTest, ResetActiveTasksExaminesEveryListedTaskOnce) {
  // Now() + 2 puts the Daily runs in the future, so they stay scheduled.
  const TDateTime future = Now() + 2;
  SaveTask("first", tsScheduled, "Daily", future);
  SaveTask("second", tsScheduled, "Daily", future);
  SaveTask("third", tsScheduled, "Daily", future);
  // The first was left downloading when the program ended.
  {
    auto t = THXTask::LoadTask(TaskPath("first"));
    t->Status = tsDownloading;
    t->SaveToFile();
  }
  SaveTask("now", tsScheduled, "Now");
  ASSERT_EQ(app.ActiveTasks.size(), 4u);
  // After the restart, ResetActiveTasks unschedules the task left downloading and the one
  // scheduled Now, which also loses its schedule, and keeps the future ones. It then rewrites the
  // list file with CRLF line ends.
  box.Restart();
  HXApp->ResetActiveTasks();
  EXPECT_EQ(HXApp->ActiveTasks, (std::vector<std::string>{TaskPath("second"), TaskPath("third")}));
  EXPECT_EQ(THXTask::LoadTask(TaskPath("first"))->Status, tsUnscheduled);
  EXPECT_EQ(THXTask::LoadTask(TaskPath("now"))->Status, tsUnscheduled);
  EXPECT_EQ(THXTask::LoadTask(TaskPath("now"))->Schedule, "");
  EXPECT_EQ(THXTask::LoadTask(TaskPath("second"))->Status, tsScheduled);
  EXPECT_EQ(THXTask::LoadTask(TaskPath("third"))->Schedule, "Daily");
  EXPECT_EQ(ReadTextFile(HXApp->ActiveTasksFileName()), TaskPath("second") + "\r\n" + TaskPath("third") + "\r\n");
}

TEST_F(THXAppTest, MissingTaskFilesLeaveTheListAndAreNotRecreated) {
  SaveTask("gone", tsScheduled, "Now");
  SaveTask("due", tsScheduled, "Now");
  fs::remove_all(app.TasksFolder + "General/gone.hxt");
  // FindDueTask takes the missing file's path off ActiveTasks without recreating the file, and
  // returns the task that is due.
  auto due = app.FindDueTask();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->Name, "due");
  EXPECT_EQ(app.ActiveTasks, std::vector<std::string>{TaskPath("due")});
  EXPECT_FALSE(fs::exists(TaskPath("gone")));
  fs::remove(TaskPath("due"));
  // ResetActiveTasks drops a missing file the same way and leaves an empty list file.
  app.ResetActiveTasks();
  EXPECT_TRUE(app.ActiveTasks.empty());
  EXPECT_FALSE(fs::exists(TaskPath("due")));
  EXPECT_EQ(ReadTextFile(app.ActiveTasksFileName()), "");
}

TEST_F(THXAppTest, FindDueTaskSkipsFutureRunsAndTakesZeroAsDue) {
  SaveTask("later", tsScheduled, "Daily", Now() + 1);
  // A run one day ahead is not due, so nothing is returned.
  EXPECT_FALSE(app.FindDueTask());
  SaveTask("never-set", tsScheduled, "Once", 0);
  auto due = app.FindDueTask();
  ASSERT_TRUE(due);
  EXPECT_EQ(due->Name, "never-set");
}

}  // namespace
