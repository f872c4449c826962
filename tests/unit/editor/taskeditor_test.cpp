/*
 * Tests the task editor's form logic against task files in a sandbox. The fixture routes every
 * message to a RecordingFrontend, and SavedTask writes a task that stopped halfway: a .hxt file, a
 * .dwn downloads list, and a .cnv link record. FormFromTask fills a TaskForm, and ValidateTask
 * checks it, asking about overwrites through the front end. ApplyTask saves the form and moves or
 * removes the task's files, the active task list, and the app's current task to match. Names, list
 * URLs, profiles, and categories are checked on their own.
 */
#include "editor/taskeditor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/language.h"
#include "app/thxapp.h"
#include "editortestkit.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

// Every test gets its own sandbox and recorder. ActiveTasks and the current task live on HXApp, so
// tests that change them reset them before ending.
class TaskEditorTest : public ::testing::Test {
 protected:
  // Registering the recorder first means any message raised during setup is recorded rather than
  // shown.
  void SetUp() override {
    SetFrontend(&ui);
    HXApp->SetIntranetFolder(box.HomeDir() + "My Intranet/");
    WriteFileTypeGroup("HTML", ".htm;.html;");
  }
  // Cleared because ui is destroyed with the fixture, and the front end must not keep pointing at
  // it.
  void TearDown() override { SetFrontend(nullptr); }

  // Tasks live at "<tasks folder><category>/<name>". The extension tells the task file (.hxt), the
  // downloads list (.dwn), and the link record (.cnv) apart.
  std::string TaskFile(const std::string& category, const std::string& name) const {
    return HXApp->TasksFolder + category + "/" + name + ".hxt";
  }
  std::string ListFile(const std::string& category, const std::string& name) const {
    return HXApp->TasksFolder + category + "/" + name + ".dwn";
  }
  std::string RecordFile(const std::string& category, const std::string& name) const {
    return HXApp->TasksFolder + category + "/" + name + ".cnv";
  }
  // What a stopped run leaves of the links it converted.
  static constexpr const char* kRecord = "HARVIX CONVERTED LINKS 1\nP http://site.test/\nEND\n";
  // A task that ran part of the way: scheduled, with counters and a
  // downloads file of two items.
  std::unique_ptr<THXTask> SavedTask(const std::string& category, const std::string& name) {
    // The task is scheduled to run Now, so saving it should place it on HXApp->ActiveTasks.
    auto task = std::make_unique<THXTask>();
    task->FileName = TaskFile(category, name);
    task->Name = name;
    task->Url = "http://site.test/";
    task->IntranetMode = true;
    task->Destination = HXApp->IntranetFolder();
    task->Status = tsScheduled;
    task->Schedule = "Now";
    task->PagesSaved = 1;
    task->TotalPages = 2;
    task->TotalBytes = 1000;
    task->Profile.SetReadDefaults();
    task->Urls = {"http://site.test/", "http://site.test/more.html"};
    // Seeds the downloads from Urls. Urls is then emptied, so only the downloads file holds the
    // two addresses.
    task->AddStartUrls();
    task->Urls.clear();
    // The start page was fetched; the second page waits.
    auto first = task->GetItem(0);
    first->State = isSaved;
    first->Store();
    // Kept so the rename tests can check that the moved list has every line, not just the two
    // pages.
    listLines = task->Downloads.size();
    EXPECT_GT(listLines, 2u);
    EXPECT_TRUE(task->SaveDownloads());
    EXPECT_TRUE(fs::exists(ListFile(category, name)));
    // Written by hand, because nothing in this setup performs a run that would write the record.
    WriteTextFile(RecordFile(category, name), kRecord);
    // Returns the task as read back from its file, so tests start from what is on disk.
    return THXTask::LoadTask(task->FileName);
  }
  // Paths are compared exactly, so a renamed task is found only under its new path.
  bool Listed(const std::string& file) const {
    for (const auto& p : HXApp->ActiveTasks)
      if (p == file) return true;
    return false;
  }

  HarvixSandbox box;
  RecordingFrontend ui;
  std::size_t listLines = 0;
};

// Each case starts from a valid form (name "t" and an http address) and changes one thing. An
// empty told means the form must be accepted without any message.
TEST_F(TaskEditorTest, ValidateTaskRefusesWithItsMessages) {
  const std::string bad = "A valid Internet address (URL) is required";
  struct Case {
    const char* name;
    std::function<void(TaskForm&)> change;
    std::string told;  // empty: accepted
  } cases[] = {
      {"a bare host", [](TaskForm& f) { f.Url = "h.x"; }, ""},
      {"ftp", [](TaskForm& f) { f.Url = "ftp://h/x"; }, LanguageString(782)},
      {"no host", [](TaskForm& f) { f.Url = "http:///x"; }, bad},
      {"empty start address", [](TaskForm& f) { f.Url = ""; }, bad},
      {"empty URL list", [](TaskForm& f) { f.UseUrlList = true; },
       "Add at least one Internet address (URL) to the list"},
      {"URL list", [](TaskForm& f) { f.UseUrlList = true; f.Urls = {"http://a.test/"}; f.Url = ""; }, ""},
      {"no name", [](TaskForm& f) { f.TaskName = ""; }, LanguageString(784)},
      {"a path for a name", [](TaskForm& f) { f.TaskName = "../x"; },
       "A task name or category cannot contain \"/\" or be \".\" or \"..\""},
      {"a path for a category", [](TaskForm& f) { f.Category = ".."; },
       "A task name or category cannot contain \"/\" or be \".\" or \"..\""},
      {"archive without folder", [](TaskForm& f) { f.Intranet = false; f.ZipFile = "site.zip"; },
       LanguageString(786) + "\n" + LanguageString(787)},
      {"archive of an extension only", [](TaskForm& f) { f.Intranet = false; f.ZipFile = "/d/.zip"; },
       LanguageString(786) + "\n" + LanguageString(787)},
      {"archive folder only", [](TaskForm& f) { f.Intranet = false; f.ZipFile = "/d/"; },
       LanguageString(786) + "\n" + LanguageString(787)},
      {"archive", [](TaskForm& f) { f.Intranet = false; f.ZipFile = "/d/site"; }, ""},
      {"relative folder", [](TaskForm& f) { f.Intranet = true; f.IntranetFolder = "Web"; },
       LanguageString(788) + "\n" + LanguageString(789)},
  };
  // A fresh task each time, so no case sees another case's file.
  for (const auto& c : cases) {
    THXTask task;
    TaskForm form = FormFromTask(task);
    form.TaskName = "t";
    form.Url = "http://h.test/";
    c.change(form);
    ui.Errors.clear();
    ui.Questions.clear();
    // Set to true first, to check that ValidateTask clears it whenever no overwrite was agreed.
    bool overwrite = true;
    const bool ok = ValidateTask(form, task, overwrite);
    // Every refusal must come with exactly one message, and an acceptance with none.
    EXPECT_EQ(ok, c.told.empty()) << c.name;
    EXPECT_FALSE(overwrite) << c.name;
    if (c.told.empty()) {
      EXPECT_TRUE(ui.Told().empty()) << c.name;
    } else {
      EXPECT_EQ(ui.Told(), std::vector<std::string>{c.told}) << c.name;
    }
  }
  // Shows that accepting a form also normalises it: the bare host gains a scheme and a slash, and
  // the archive name gains ".zip".
  THXTask task;
  TaskForm form = FormFromTask(task);
  form.TaskName = "t";
  form.Url = "h.x";
  form.Intranet = false;
  form.ZipFile = "/d/site";
  bool overwrite = false;
  ASSERT_TRUE(ValidateTask(form, task, overwrite));
  EXPECT_EQ(form.Url, "http://h.x/");
  EXPECT_EQ(form.ZipFile, "/d/site.zip");
}

// With no queued answer, AskUser returns the safe default, which refuses the overwrite. Only a
// queued Yes lets the form replace another task's file.
TEST_F(TaskEditorTest, AnotherTasksFileIsReplacedOnlyAfterYes) {
  SavedTask("General", "other");
  auto mine = SavedTask("General", "mine");
  TaskForm form = FormFromTask(*mine);
  bool overwrite = false;
  // Both tasks are in General, but keeping its own name points the form at this task's own file.
  EXPECT_TRUE(ValidateTask(form, *mine, overwrite)) << "its own file is no other task";
  EXPECT_TRUE(ui.Questions.empty());
  form.TaskName = "other";
  EXPECT_FALSE(ValidateTask(form, *mine, overwrite));
  EXPECT_EQ(ui.Questions, std::vector<std::string>{LanguageString(785)});
  EXPECT_FALSE(overwrite);
  ui.Answers.push_back(MsgAnswer::Yes);
  EXPECT_TRUE(ValidateTask(form, *mine, overwrite));
  EXPECT_TRUE(overwrite);
}

// Each case starts from General/site and moves it. Afterwards nothing may remain under the old
// name: no task file, list, record, or ActiveTasks entry. The moved task must resume where it
// stopped.
TEST_F(TaskEditorTest, RenamingMovesTheDownloadsFileAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* category;
    const char* newName;
    bool categoryChanged;
  } cases[] = {{"rename", "General", "renamed", false},
               {"move", "Archive", "site", true},
               {"move and rename", "Archive", "renamed", true}};
  // SavedTask writes the same files each time, so the folder is cleared at the end of each case.
  for (const auto& c : cases) {
    auto task = SavedTask("General", "site");
    const std::string oldFile = task->FileName;
    ASSERT_TRUE(Listed(oldFile));
    TaskForm form = FormFromTask(*task);
    EXPECT_EQ(form.Category, "General") << c.name;
    EXPECT_EQ(form.Schedule, ScheduleChoice::Now) << c.name;
    form.TaskName = c.newName;
    form.Category = c.category;
    bool overwrite = false;
    ASSERT_TRUE(ValidateTask(form, *task, overwrite)) << c.name;
    // CategoryChanged is true only when the category differs.
    const ApplyResult r = ApplyTask(form, *task);
    ASSERT_TRUE(r.Saved) << c.name;
    EXPECT_EQ(r.CategoryChanged, c.categoryChanged) << c.name;
    const std::string newFile = TaskFile(c.category, c.newName);
    EXPECT_EQ(task->FileName, newFile) << c.name;
    EXPECT_FALSE(fs::exists(oldFile)) << c.name;
    EXPECT_FALSE(fs::exists(ListFile("General", "site"))) << c.name;
    EXPECT_FALSE(fs::exists(RecordFile("General", "site"))) << c.name;
    EXPECT_FALSE(Listed(oldFile)) << c.name;
    EXPECT_TRUE(Listed(newFile)) << c.name;
    // A Resume under the new name continues the old list with its counters.
    auto moved = THXTask::LoadTask(newFile);
    EXPECT_EQ(moved->DownloadsProblem(), "") << c.name;
    EXPECT_EQ(moved->Downloads.size(), listLines) << c.name;
    EXPECT_EQ(moved->PagesSaved, 1) << c.name;
    EXPECT_EQ(moved->TotalBytes, 1000) << c.name;
    EXPECT_EQ(task->DownloadsFileName(), ListFile(c.category, c.newName)) << c.name;
    EXPECT_EQ(moved->LinkRecordFileName(), RecordFile(c.category, c.newName)) << c.name;
    EXPECT_EQ(ReadTextFile(moved->LinkRecordFileName()), kRecord) << c.name;
    // Resume reads the moved list. The first page was saved, so the next page must be the second
    // address.
    moved->RunMethod = rmResume;
    moved->BeginResume();
    EXPECT_EQ(moved->PagesSaved, 1) << c.name;
    auto next = moved->NextPage();
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->Url, "http://site.test/more.html") << c.name << ": the run goes on where it stopped";
    // Both are reset so the next case's SavedTask and Listed start empty.
    fs::remove_all(HXApp->TasksFolder);
    HXApp->ActiveTasks.clear();
  }
}

// When name and category are unchanged, ApplyTask rewrites the file and keeps the downloads list
// next to it.
TEST_F(TaskEditorTest, KeepingNameAndCategoryRewritesTheSameFile) {
  auto task = SavedTask("General", "site");
  TaskForm form = FormFromTask(*task);
  form.Url = "http://other.test/";
  const ApplyResult r = ApplyTask(form, *task);
  EXPECT_TRUE(r.Saved);
  EXPECT_FALSE(r.CategoryChanged);
  EXPECT_TRUE(fs::exists(ListFile("General", "site")));
  EXPECT_EQ(THXTask::LoadTask(TaskFile("General", "site"))->Url, "http://other.test/");
}

// "other" has its own list, record, and comment. "mine" has its list and record removed, so after
// "mine" replaces "other", any list or record left behind would be the replaced task's.
TEST_F(TaskEditorTest, AReplacedTaskLeavesNoneOfItsFiles) {
  auto other = SavedTask("General", "other");
  other->Comment = "the other task";
  other->SaveToFile();
  auto mine = SavedTask("General", "mine");
  fs::remove(ListFile("General", "mine"));
  fs::remove(RecordFile("General", "mine"));
  TaskForm form = FormFromTask(*mine);
  form.TaskName = "other";
  ASSERT_TRUE(ApplyTask(form, *mine).Saved);
  // The downloads list belonged to the replaced task, so it must be gone too.
  EXPECT_FALSE(fs::exists(ListFile("General", "other"))) << "the replaced task's list is not this task's";
  EXPECT_FALSE(fs::exists(RecordFile("General", "other"))) << "nor its record";
  EXPECT_FALSE(fs::exists(TaskFile("General", "mine")));
  // The comment is empty, which shows the file now holds "mine" and not the replaced task.
  EXPECT_EQ(THXTask::LoadTask(TaskFile("General", "other"))->Comment, "");
}

// The schedule radio button decides what is saved. At keeps the text and next run time; Later and
// an empty At both unschedule; Now schedules the task again and lists it.
TEST_F(TaskEditorTest, TheScheduleShownIsTheScheduleKept) {
  auto task = SavedTask("General", "weekly");
  task->Schedule = "Weekly on Mon, Fri at 08:00:00";
  task->NextRun = 46000.25;
  task->SaveToFile();
  TaskForm form = FormFromTask(*task);
  EXPECT_EQ(form.Schedule, ScheduleChoice::At);
  EXPECT_EQ(form.At.Schedule, "Weekly on Mon, Fri at 08:00:00");
  // Saving unchanged must not recompute NextRun or alter the schedule text.
  ASSERT_TRUE(ApplyTask(form, *task).Saved);
  auto back = THXTask::LoadTask(task->FileName);
  EXPECT_EQ(back->Status, tsScheduled);
  EXPECT_EQ(back->Schedule, "Weekly on Mon, Fri at 08:00:00");
  EXPECT_DOUBLE_EQ(back->NextRun, 46000.25);

  form.Schedule = ScheduleChoice::Later;  // the text stays in the box, the radio button decides
  ASSERT_TRUE(ApplyTask(form, *task).Saved);
  back = THXTask::LoadTask(task->FileName);
  EXPECT_EQ(back->Status, tsUnscheduled);
  EXPECT_EQ(back->Schedule, "");
  EXPECT_FALSE(Listed(task->FileName));
  EXPECT_EQ(FormFromTask(*back).Schedule, ScheduleChoice::Later);

  // At with nothing chosen is saved as unscheduled rather than refused.
  form.Schedule = ScheduleChoice::At;
  form.At = {};
  ASSERT_TRUE(ApplyTask(form, *task).Saved);
  EXPECT_EQ(THXTask::LoadTask(task->FileName)->Status, tsUnscheduled) << "\"At:\" with nothing chosen";

  // Now sets the schedule text and adds the task back to ActiveTasks.
  form.Schedule = ScheduleChoice::Now;
  ASSERT_TRUE(ApplyTask(form, *task).Saved);
  back = THXTask::LoadTask(task->FileName);
  EXPECT_EQ(back->Schedule, "Now");
  EXPECT_EQ(back->Status, tsScheduled);
  EXPECT_TRUE(Listed(task->FileName));
}

// With the URL list on, the single address is cleared. The intranet folder gets a trailing "/",
// and turning the account off clears the stored user name and password.
TEST_F(TaskEditorTest, AccountDestinationAndUrlListGoIntoTheTask) {
  auto task = SavedTask("General", "site");
  TaskForm form = FormFromTask(*task);
  form.UseUrlList = true;
  form.Urls = {"http://a.test/", "http://b.test/x.html"};
  form.UseAccount = true;
  form.UserName = "bob";
  form.Password = "pw";
  // A 64-character value is used to check that it is stored unchanged.
  form.TrustedCertificate = std::string(64, 'a');
  form.TrustedHost = "a.test";
  form.IntranetFolder = "/srv/web";
  ASSERT_TRUE(ApplyTask(form, *task).Saved);
  auto back = THXTask::LoadTask(task->FileName);
  // Url is empty because the list holds the addresses.
  EXPECT_EQ(back->Url, "");
  EXPECT_EQ(back->Urls, form.Urls);
  EXPECT_EQ(back->UserName, "bob");
  EXPECT_EQ(back->Password, "pw");
  EXPECT_EQ(back->TrustedCertificate, std::string(64, 'a'));
  EXPECT_EQ(back->TrustedHost, "a.test");
  // The intranet folder was entered without a trailing slash, and the slash is added on save.
  EXPECT_EQ(back->Destination, "/srv/web/");
  EXPECT_TRUE(back->IntranetMode);
  form = FormFromTask(*back);
  EXPECT_TRUE(form.UseUrlList);
  EXPECT_TRUE(form.UseAccount);
  // Switching to an archive stores the archive path as the destination and turns intranet mode
  // off.
  form.UseAccount = false;
  form.Intranet = false;
  form.ZipFile = "/srv/site.zip";
  ASSERT_TRUE(ApplyTask(form, *back).Saved);
  back = THXTask::LoadTask(task->FileName);
  EXPECT_EQ(back->UserName, "");
  EXPECT_EQ(back->Password, "");
  EXPECT_EQ(back->Destination, "/srv/site.zip");
  EXPECT_FALSE(back->IntranetMode);
}

// The profile form shows the task's own settings. Its name is matched to the listed spelling, and
// a name that is not listed selects nothing.
TEST_F(TaskEditorTest, ProfilePagesOpenWithTheTasksProfile) {
  THXProfile named;
  named.SetReadDefaults();
  named.Name = "Site";
  named.Depth = 2;
  named.FileName = HXApp->ProfilesFolder + "Site.hxp";
  ASSERT_TRUE(named.SaveToFile());
  THXTask fresh;  // a new task without a profile file: the defaults, all levels
  fresh.Profile.Name = "Site";
  ProfileForm f = TaskProfileForm(fresh, HXApp->ProfilesFolder);
  EXPECT_EQ(f.ProfileName, "Site");
  EXPECT_EQ(f.Depth, DepthChoice::All);
  auto saved = SavedTask("General", "t");
  saved->Profile.Name = "SITE";  // listed in other letters
  saved->Profile.Depth = 0;
  saved->SaveToFile();
  f = TaskProfileForm(*THXTask::LoadTask(saved->FileName), HXApp->ProfilesFolder);
  EXPECT_EQ(f.ProfileName, "Site");
  EXPECT_EQ(f.Depth, DepthChoice::PageOnly) << "the task's own values, not the profile file's";
  saved->Profile.Name = "Gone";
  f = TaskProfileForm(*saved, HXApp->ProfilesFolder);
  EXPECT_EQ(f.ProfileName, "") << "a profile that is not listed selects nothing";
}

// A name is proposed from the URL's host, with dots turned into underscores. If the task file or
// archive already exists, "(0)" is appended. Uniqueness is checked only within the chosen
// category.
TEST_F(TaskEditorTest, NamesAreProposedFromTheUrlUntilANameIsTyped) {
  // "abc.def" gives "abc_def", and the archive goes in the downloads folder under the same name.
  NameProposal p = ProposeNames("http://abc.def/", "General");
  EXPECT_EQ(p.TaskName, "abc_def");
  EXPECT_EQ(p.ZipFile, HXApp->DownloadsFolder() + "abc_def.zip");
  WriteTextFile(TaskFile("General", "abc_def"), "[Task]\n");
  WriteTextFile(HXApp->DownloadsFolder() + "abc_def.zip", "");
  // A task file and an archive of that name now exist, so both proposals get the "(0)" suffix.
  p = ProposeNames("http://abc.def/", "General");
  EXPECT_EQ(p.TaskName, "abc_def(0)");
  EXPECT_EQ(p.ZipFile, HXApp->DownloadsFolder() + "abc_def(0).zip");
  EXPECT_EQ(ProposeNames("http://abc.def/", "Other").TaskName, "abc_def") << "unique in the chosen category";
  // For this host the proposal is "example".
  EXPECT_EQ(ProposeNames("http://www.example.com/", "General").TaskName, "example");

  struct Case {
    const char *name, *start, *list;
    bool typed;
  } cases[] = {{"mine", "", "", true},           {"mine", "http://", "http://", true},
               {"mine", "http://a/", "", false}, {"mine", "", "http://a/", false},
               {"", "", "", false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsNameTyped(c.name, c.start, c.list), c.typed) << c.name << "|" << c.start << "|" << c.list;
}

// AddListUrl and ReplaceListUrl normalise the edit in place and refuse duplicates, comparing
// ignoring case. Refusals are reported through AskUser.
TEST_F(TaskEditorTest, ListUrlsAreCheckedWhenAddedAndWhenReplaced) {
  std::vector<std::string> urls;
  std::string edit = "a.test";
  EXPECT_EQ(AddListUrl(urls, edit), 0u);
  EXPECT_EQ(edit, "http://a.test/");
  edit = "HTTP://A.TEST/";
  // A duplicate is not added again, and its existing index is returned.
  EXPECT_EQ(AddListUrl(urls, edit), 0u) << "the same address ignoring case is not added again";
  edit = "b.test";
  EXPECT_EQ(AddListUrl(urls, edit), 1u);
  edit = "ftp://c.test/";
  // An ftp address is refused with a question, and urls stays unchanged.
  EXPECT_FALSE(ReplaceListUrl(urls, 1, edit));
  EXPECT_FALSE(ui.Questions.empty()) << "told why";
  edit = "http://a.test/";
  EXPECT_FALSE(ReplaceListUrl(urls, 1, edit)) << "already in the list";
  edit = "c.test/x";
  // "c.test/x" gains a scheme and a trailing slash before it replaces entry 1.
  EXPECT_TRUE(ReplaceListUrl(urls, 1, edit));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a.test/", "http://c.test/x/"}));
}

// While the app's current task is downloading, the form is refused with an error. Once the task
// has stopped, ApplyTask saves the form and the current task then carries the new file name and
// address.
TEST_F(TaskEditorTest, TheCurrentTaskIsRefusedWhileItRunsAndReloadedWhenIdle) {
  auto saved = SavedTask("General", "site");
  HXApp->SetCurrentTask(THXTask::LoadTask(saved->FileName));
  // Only the in-memory current task is marked as downloading, not the file on disk.
  HXApp->CurrentTask->Status = tsDownloading;
  TaskForm form = FormFromTask(*saved);
  bool overwrite = false;
  EXPECT_FALSE(ValidateTask(form, *saved, overwrite));
  EXPECT_EQ(ui.Errors, std::vector<std::string>{"This task is downloading. Stop it before changing it."});
  // Stopped is enough to allow changes, and the same form is now accepted under a new name.
  HXApp->CurrentTask->Status = tsStopped;
  form.TaskName = "renamed";
  form.Url = "http://new.test/";
  ASSERT_TRUE(ValidateTask(form, *saved, overwrite));
  ASSERT_TRUE(ApplyTask(form, *saved).Saved);
  ASSERT_TRUE(HXApp->CurrentTask);
  EXPECT_EQ(HXApp->CurrentTask->FileName, TaskFile("General", "renamed"));
  EXPECT_EQ(HXApp->CurrentTask->Url, "http://new.test/");
  // Cleared so later tests do not start with a current task.
  HXApp->SetCurrentTask(nullptr);
}

// Categories are the subfolders of the tasks folder, returned sorted. Loose files are ignored.
// CaptionKind maps each editor caption text to its kind.
TEST_F(TaskEditorTest, CategoriesAreTheTasksFoldersSubfolders) {
  for (const char* c : {"zeta", "Alpha", "General"}) fs::create_directories(HXApp->TasksFolder + c);
  // A task file directly in the tasks folder is not a category and must not be listed.
  WriteTextFile(HXApp->TasksFolder + "loose.hxt", "");
  EXPECT_EQ(TaskCategories(HXApp->TasksFolder), (std::vector<std::string>{"Alpha", "General", "zeta"}));
  EXPECT_EQ(CaptionKind("Create New Task"), EditCaption::CreateNewTask);
  EXPECT_EQ(CaptionKind("Add a Task"), EditCaption::AddATask);
  EXPECT_EQ(CaptionKind("Edit Task"), EditCaption::EditTask);
}

}  // namespace
