// The archive side of a zip-mode run, tick by tick: what the zip timer adds
// and when, "Zipped!", the rename after the start page's title, failed adds
// and the queue left at a stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "archive/taskarchive.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

struct Recorder : Frontend {
  std::vector<std::string> Status, Errors;
  int Beeps = 0;
  void ShowStatus(const std::string& text, int) override { Status.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  void Beep() override { ++Beeps; }
};

class TaskArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFrontend(&ui);
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;");
    HXApp->SetTempFolder(box.Dir().Path() + "harvix-temp");
    HXApp->SetDownloadsFolder(box.Dir().Path() + "Downloads");
    HXApp->EnginePace = 1000;
    auto task = std::make_unique<THXTask>();
    task->Name = "Site";
    task->FileName = HXApp->TasksFolder + "General/Site.hxt";
    task->Url = "http://example.test/";
    task->IntranetMode = false;
    task->Destination = HXApp->DownloadsFolder() + "Site.zip";
    task->Profile.UseStartPageTitle = true;
    task->Status = tsDownloading;
    HXApp->SetCurrentTask(std::move(task));
    StartZipRun(Task());
  }
  void TearDown() override {
    SetZipTimerEnabled(false);
    EndZipRun();
    HXApp->DropCurrentTask();
    FreeZipManager();
    HXApp->ZipLast = false;
    SetFrontend(nullptr);
  }

  THXTask& Task() { return *HXApp->CurrentTask; }

  // A finished file of the run: its item stored as saved (or parsed, for a
  // page), its file below the temp folder, and queued for the archive.
  std::string Finish(const std::string& path, const std::string& title, const std::string& body, bool write = true) {
    auto item = std::make_unique<THXQItem>(&Task());
    item->Url = "http://example.test/" + path;
    item->Type = path.ends_with(".gif") ? "Images" : "HTML";
    item->Title = title;
    item->Size = static_cast<std::int64_t>(body.size());
    item->State = item->IsPage() ? isParsed : isSaved;
    ++(item->IsPage() ? Task().PagesSaved : Task().ResourcesSaved);
    ++(item->IsPage() ? Task().TotalPages : Task().TotalResources);
    Task().TotalBytes += item->Size;
    item->Store();
    const std::string file = item->GetLocalFile();
    if (write) {
      fs::create_directories(fs::path(file).parent_path());
      WriteTextFile(file, body);
    }
    Task().QueueForZip(file, std::move(item));
    return file;
  }

  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    TZipComponent zip;
    zip.ZipFileName = Task().Destination;
    zip.OnListing = [&](const ZipFileStats& s) { names.push_back(s.Name + "|" + s.Comment); };
    zip.FilesToProcess = {"*.*"};
    zip.List();
    std::sort(names.begin(), names.end());
    return names;
  }

  HarvixSandbox box;
  Recorder ui;
};

TEST_F(TaskArchiveTest, FilesGoInOneATickWhileTheDownloadRunsAndTheRunEndsZipped) {
  Finish("index.html", "Home: Page", "<title>Home: Page</title>");
  Finish("img/a.gif", "", "GIF89a");
  Task().StartPageTitle = "Home: Page";
  ZipTimerTick();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"index.html|Home: Page"}));
  EXPECT_EQ(Task().ZipQueue.size(), 1u);
  ZipTimerTick();
  EXPECT_EQ(Entries().size(), 2u);
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsDownloading) << "nothing more happens before the download completes";

  Task().SetDownloadComplete();
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsZipped);
  EXPECT_FALSE(ZipTimerEnabled());
  EXPECT_EQ(Task().Destination, HXApp->DownloadsFolder() + "Home  Page.zip");
  EXPECT_TRUE(fs::exists(Task().Destination));
  EXPECT_FALSE(fs::exists(HXApp->DownloadsFolder() + "Site.zip"));
  EXPECT_EQ(THXTask::LoadTask(Task().FileName)->Destination, Task().Destination) << "saved with the task";
  EXPECT_NE(std::find(ui.Status.begin(), ui.Status.end(), "Download finished (Site)"), ui.Status.end());
  EXPECT_EQ(ui.Beeps, 1);
}

TEST_F(TaskArchiveTest, WithZipLastNothingIsAddedBeforeTheDownloadCompletes) {
  HXApp->ZipLast = true;
  Finish("a.html", "A", "a");
  Finish("b.html", "B", "b");
  for (int i = 0; i < 3; ++i) ZipTimerTick();
  EXPECT_FALSE(fs::exists(Task().Destination));
  EXPECT_EQ(Task().ZipQueue.size(), 2u);
  Task().SetDownloadComplete();
  ZipTimerTick();
  EXPECT_EQ(Entries().size(), 1u) << "one file a tick";
  ZipTimerTick();
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(Task().Status, tsDownloadComplete);
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsZipped);
}

TEST_F(TaskArchiveTest, ARunWithNothingQueuedIsZippedOnTheFirstTick) {
  Task().SetDownloadComplete();
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsZipped);
  EXPECT_TRUE(ui.Errors.empty()) << "no archive to rename is no error";
}

TEST_F(TaskArchiveTest, ABusyZipManagerOrADisabledTimerSkipsTheTick) {
  Finish("a.html", "A", "a");
  ZipManager().ZipOperation = zoExtracting;
  ZipTimerTick();
  ZipManager().ZipOperation = zoIdle;
  ZipManager().ListingMode = lmFolder;
  ZipTimerTick();
  ZipManager().ListingMode = lmNone;
  SetZipTimerEnabled(false);
  ZipTimerTick();
  EXPECT_EQ(Task().ZipQueue.size(), 1u);
  SetZipTimerEnabled(true);
  ZipTimerTick();
  EXPECT_TRUE(Task().ZipQueue.empty());
}

TEST_F(TaskArchiveTest, AFailedAddDropsTheFileAndItsItemIsFetchedAgainNextTime) {
  Finish("gone.html", "Gone", "", false);
  Finish("b.html", "B", "b");
  const int saved = Task().PagesSaved;
  ZipTimerTick();
  EXPECT_EQ(Task().ZipQueue.size(), 1u) << "dropped, not retried";
  EXPECT_EQ(Task().PagesSaved, saved - 1);
  ZipTimerTick();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"b.html|B"})) << "the run goes on";
  const auto index = Task().Downloads.Find("http://example.test/gone.html");
  ASSERT_GE(index, 0);
  EXPECT_EQ(Task().GetItem(static_cast<std::size_t>(index))->State, isNone);
}

TEST_F(TaskArchiveTest, AStopPutsEverythingQueuedIntoTheArchive) {
  Finish("a.html", "A", "a");
  Finish("b/c.html", "C", "c");
  Finish("missing.gif", "", "", false);
  const int media = Task().ResourcesSaved;
  StopCurrentTask();
  EXPECT_EQ(Task().Status, tsStopped);
  EXPECT_TRUE(Task().ZipQueue.empty());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A", "b/c.html|C"}));
  EXPECT_EQ(Task().ResourcesSaved, media - 1) << "the file that did not get in counts as not fetched";
  // The stop saved the list: the item is None on disk as well.
  auto reloaded = THXTask::LoadTask(Task().FileName);
  reloaded->LoadDownloads();
  const auto index = reloaded->Downloads.Find("http://example.test/missing.gif");
  ASSERT_GE(index, 0);
  EXPECT_EQ(reloaded->GetItem(static_cast<std::size_t>(index))->State, isNone);
}

// What a run left outside its archive: each saved item is found in the
// archive, put back from the temp folder, or fetched again; a page that
// still waited for its parse is always fetched again.
TEST_F(TaskArchiveTest, RecoveryTakesEverySavedItemFromWhereItIs) {
  enum Where { InArchive, InTempOnly, Nowhere, Queued };
  struct Case {
    std::string path;
    std::uint8_t state;
    Where where;
    bool queued;                // in the zip queue after the recovery
    std::uint8_t stateAfter;
  };
  const std::vector<Case> cases = {
      {"kept.html", isParsed, InArchive, false, isParsed},
      {"left.html", isParsed, InTempOnly, true, isParsed},
      {"lost.html", isParsed, Nowhere, false, isNone},
      {"unparsed.html", isSaved, InTempOnly, false, isNone},
      {"unparsed-kept.html", isSaved, InArchive, false, isNone},
      {"img/kept.gif", isSaved, InArchive, false, isSaved},
      {"img/left.gif", isSaved, InTempOnly, true, isSaved},
      {"img/lost.gif", isSaved, Nowhere, false, isNone},
      {"img/waiting.gif", isSaved, Queued, true, isSaved},
      {"img/failed.gif", isError, Nowhere, false, isError},
      {"img/never.gif", isNone, Nowhere, false, isNone},
  };
  for (const Case& c : cases)
    if (c.where == InArchive) Finish(c.path, "", c.path);
  DrainZipQueue(Task());
  ASSERT_EQ(Entries().size(), 3u);
  for (const Case& c : cases) {
    if (c.where == Queued) Finish(c.path, "", c.path);
    const std::string file = Finish(c.path, "", c.path, c.where == InTempOnly || c.where == Queued);
    Task().ZipQueue.pop_back();
    if (c.where == Nowhere || c.where == InArchive) fs::remove(file);
    auto item = Task().GetItem(static_cast<std::size_t>(Task().Downloads.Find("http://example.test/" + c.path)));
    item->SetState(c.state);
    item->Store();
  }
  const std::size_t before = Task().ZipQueue.size();
  ASSERT_EQ(before, 1u);
  const std::size_t queued = RecoverZipEntries(Task());
  EXPECT_EQ(queued, 2u) << "the two files left in the temp folder";
  for (const Case& c : cases) {
    const std::string url = "http://example.test/" + c.path;
    const bool inQueue = std::any_of(Task().ZipQueue.begin(), Task().ZipQueue.end(),
                                     [&](const auto& entry) { return entry.second->Url == url; });
    EXPECT_EQ(inQueue, c.queued) << c.path;
    EXPECT_EQ(Task().GetItem(static_cast<std::size_t>(Task().Downloads.Find(url)))->State, c.stateAfter) << c.path;
  }
}

TEST_F(TaskArchiveTest, APipelineAddGoesIntoTheTasksArchiveWhateverIsSelected) {
  const std::string other = box.Dir().Path() + "other.zip";
  {
    TZipComponent zip;
    zip.ZipFileName = other;
    zip.BaseFolder = box.Dir().Path();
    WriteTextFile(box.Dir().Path() + "x.txt", "x");
    zip.FilesToProcess = {"x.txt"};
    ASSERT_LE(zip.Add(), 0);
  }
  ZipTreeNode* otherNode = ZipManager().OpenArchive(other);
  ASSERT_EQ(ZipManager().Selected(), otherNode);
  Finish("a.html", "A", "a");
  ZipTimerTick();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A"}));
  EXPECT_EQ(otherNode->Data->Entries.Count(), 1u);
  EXPECT_TRUE(RunZipNode()->Data->Entries.Contains("a.html"));
  EXPECT_EQ(ZipManager().Zip.ZipFileName, other) << "the user's archive is current again";
}

TEST_F(TaskArchiveTest, AnUpdatedFileReplacesItsEntryAndKeepsOneNode) {
  Finish("a.html", "A", "old");
  ZipTimerTick();
  Finish("a.html", "A2", "new text");
  ZipTimerTick();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A2"}));
  EXPECT_EQ(RunZipNode()->Data->Entries.Count(), 1u);
  TZipComponent zip;
  zip.ZipFileName = Task().Destination;
  zip.ExtractDirectory = box.Dir().Path() + "out/";
  zip.FilesToProcess = {"*.*"};
  ASSERT_LE(zip.Extract(), 0);
  EXPECT_EQ(ReadTextFile(box.Dir().Path() + "out/a.html"), "new text");
}

// Renaming an archive that already carries the title's name found that name
// taken (by the archive itself) and moved it to "(0)", and the run after
// that back again.
TEST_F(TaskArchiveTest, EveryRunKeepsTheNameTheTitleGaveTheArchive) {
  const std::string downloads = HXApp->DownloadsFolder();
  struct Case {
    const char* what;
    bool nameTaken;  // another file holds "Home  Page.zip"
    const char* expected;
  } cases[] = {
      {"free name", false, "Home  Page.zip"},
      {"name taken by another file", true, "Home  Page(0).zip"},
  };
  for (const Case& c : cases) {
    fs::remove_all(downloads);
    fs::create_directories(downloads);
    if (c.nameTaken) WriteTextFile(downloads + "Home  Page.zip", "someone else's");
    Task().Destination = downloads + "Site.zip";
    for (int run = 0; run < 3; ++run) {
      Task().Status = tsDownloading;
      StartZipRun(Task());
      Finish("index.html", "Home: Page", "<title>Home: Page</title> run " + std::to_string(run));
      Task().StartPageTitle = "Home: Page";
      Task().SetDownloadComplete();
      ZipTimerTick();
      ZipTimerTick();
      ASSERT_EQ(Task().Status, tsZipped) << c.what << ", run " << run;
      EXPECT_EQ(Task().Destination, downloads + c.expected) << c.what << ", run " << run;
      EXPECT_TRUE(fs::exists(Task().Destination)) << c.what << ", run " << run;
      EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), c.nameTaken ? 2 : 1)
          << c.what << ", run " << run;
    }
    if (c.nameTaken) {
      EXPECT_EQ(ReadTextFile(downloads + "Home  Page.zip"), "someone else's");
    }
  }
  EXPECT_TRUE(ui.Errors.empty());
}

// A page fetched again by every update replaces its entry; the end of the
// run takes the old copies out once they weigh enough.
TEST_F(TaskArchiveTest, TheEndOfARunTakesTheDataOfReplacedEntriesOut) {
  std::string page = "<title>A</title>";
  for (int i = 0; page.size() < 6000; ++i) page += "<p>paragraph " + std::to_string(i * 7919 % 1000) + "</p>";
  Finish("a.html", "A", page);
  Finish("b.html", "B", "small page");
  ZipTimerTick();
  ZipTimerTick();
  const auto size = fs::file_size(Task().Destination);
  for (int again = 0; again < 3; ++again) {
    Finish("a.html", "A", page);
    ZipTimerTick();
  }
  ASSERT_GT(fs::file_size(Task().Destination), 2 * size) << "adds write in place";
  Task().SetDownloadComplete();
  ZipTimerTick();
  ASSERT_EQ(Task().Status, tsZipped);
  EXPECT_EQ(fs::file_size(Task().Destination), size);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A", "b.html|B"}));
}

}  // namespace

namespace {

TEST_F(TaskArchiveTest, AtPaceZeroATickAddsEverythingThatWaits) {
  HXApp->EnginePace = 0;
  Finish("a.html", "A", "a");
  Finish("gone.gif", "", "", false);
  Finish("b/c.html", "C", "c");
  const int media = Task().ResourcesSaved;
  ZipTimerTick();
  EXPECT_TRUE(Task().ZipQueue.empty());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A", "b/c.html|C"}));
  EXPECT_EQ(Task().ResourcesSaved, media - 1) << "the one that did not get in is fetched again";
  EXPECT_EQ(RunZipNode()->Data->Entries.Count(), 2u);
  EXPECT_EQ(RunZipNode()->Data->Entries.Find("b/c.html")->Text, "c.html   (C)");
}

}  // namespace

namespace {

// An update run fetches every page again even when none changed: each one
// replaces its entry. Run after run, the archive stays the size of what it
// holds.
TEST_F(TaskArchiveTest, IdenticalUpdateRunsKeepTheArchiveItsSize) {
  Task().Profile.UseStartPageTitle = false;
  std::uintmax_t first = 0;
  for (int run = 0; run < 4; ++run) {
    Task().Status = tsDownloading;
    StartZipRun(Task());
    for (int i = 0; i < 67; ++i) {
      std::string body = "<title>Page " + std::to_string(i) + "</title>";
      for (int p = 0; p < 20; ++p) body += "<p>text " + std::to_string(i * 31 + p * 7) + "</p>";
      Finish("p" + std::to_string(i) + ".html", "Page " + std::to_string(i), body);
    }
    Task().SetDownloadComplete();
    for (int tick = 0; tick < 200 && Task().Status != tsZipped; ++tick) ZipTimerTick();
    ASSERT_EQ(Task().Status, tsZipped) << "run " << run;
    const std::uintmax_t size = fs::file_size(Task().Destination);
    if (run == 0) {
      first = size;
      continue;
    }
    EXPECT_LE(size, first + first / 20) << "update run " << run << " against " << first;
    EXPECT_EQ(Entries().size(), 67u) << "run " << run;
  }
}

}  // namespace

namespace {

// The same run with a zip timer, whose archive writer makes the adds on its
// own thread: the main thread hands a batch over and takes its result in
// later, from the queue or by waiting for it.
class TaskArchiveWriterTest : public TaskArchiveTest {
 protected:
  void SetUp() override {
    MainThread().setMainThread();
    TaskArchiveTest::SetUp();
    // Ticks come from the test alone.
    HXApp->EnginePace = 600000;
    timer_ = std::make_unique<TZipTimer>();
    ThreadZip = timer_.get();
    MainThread().processPending();
  }
  void TearDown() override {
    StopTimer();
    TaskArchiveTest::TearDown();
  }
  void StopTimer() {
    ThreadZip = nullptr;
    timer_.reset();
    MainThread().processPending();
  }
  // Turns the main-thread queue until the add in flight is taken in; false
  // when it never comes back.
  bool PumpUntilTakenIn() {
    for (int i = 0; i < 3000 && ZipAddInFlight(); ++i) {
      MainThread().waitForWork(std::chrono::milliseconds(10));
      MainThread().processPending();
    }
    return !ZipAddInFlight();
  }
  // Holds the writer after the first entry's data is written, until Release
  // (or ten seconds, so that a wrong wait shows as a failure, not a hang).
  // With untilStop, the writer is held until it is being stopped instead.
  void HoldWriter(bool untilStop = false) {
    TZipWriter* writer = &timer_->Writer();
    writer->AfterEntryWritten = [this, writer, untilStop](const std::string&) {
      std::unique_lock lock(gate_);
      held_ = true;
      gateCv_.notify_all();
      // The stop is not announced to the gate: it is looked at often.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!released_ && !(untilStop && writer->Stopping()) && std::chrono::steady_clock::now() < until)
        gateCv_.wait_for(lock, std::chrono::milliseconds(1));
    };
  }
  void WaitUntilHeld() {
    std::unique_lock lock(gate_);
    ASSERT_TRUE(gateCv_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; }));
  }
  void Release() {
    std::lock_guard lock(gate_);
    released_ = true;
    gateCv_.notify_all();
  }

  std::unique_ptr<TZipTimer> timer_;
  std::mutex gate_;
  std::condition_variable gateCv_;
  bool held_ = false, released_ = false;
};

// Whether the main thread waits for the result (the end of a run) or the
// posted result arrives first, it is taken in once: one node per entry, and
// a file that did not get in is counted off once.
TEST_F(TaskArchiveWriterTest, AnAddsResultIsTakenInOnceWhetherWaitedForOrPosted) {
  struct Case {
    const char* what;
    bool wait;
  } cases[] = {{"waited for", true}, {"posted back", false}};
  int nodes = 0;
  ZipManager().OnNodeAdded = [&](ZipTreeNode* node) { nodes += node->Kind == ZipNodeKind::Entry; };
  int round = 0;
  for (const Case& c : cases) {
    const std::string name = "p" + std::to_string(round++) + ".html";
    Finish(name, "Page", "text");
    Finish("gone.gif", "", "", false);
    const int media = Task().ResourcesSaved;
    const int before = nodes;

    ZipTimerTick();
    ASSERT_TRUE(ZipAddInFlight()) << c.what;
    EXPECT_TRUE(ZipManager().Busy()) << c.what << ": the manager is busy as during an add";
    ZipTimerTick();
    EXPECT_EQ(Task().ZipQueue.size(), 1u) << c.what << ": no second add while one is in flight";
    if (c.wait) WaitForZipWriter();
    ASSERT_TRUE(PumpUntilTakenIn()) << c.what;
    MainThread().processPending();
    EXPECT_FALSE(ZipManager().Busy()) << c.what;
    EXPECT_EQ(nodes, before + 1) << c.what;
    EXPECT_TRUE(RunZipNode()->Data->Entries.Contains(name)) << c.what;

    ZipTimerTick();
    if (c.wait) WaitForZipWriter();
    ASSERT_TRUE(PumpUntilTakenIn()) << c.what;
    MainThread().processPending();
    EXPECT_EQ(Task().ResourcesSaved, media - 1) << c.what << ": counted off once";
    const auto index = Task().Downloads.Find("http://example.test/gone.gif");
    ASSERT_GE(index, 0);
    const auto item = Task().GetItem(static_cast<std::size_t>(index));
    EXPECT_EQ(item->State, isNone) << c.what;
    EXPECT_EQ(item->Result, "Not Zipped") << c.what;
    EXPECT_TRUE(Task().ZipQueue.empty()) << c.what;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"p0.html|Page", "p1.html|Page"}));
  EXPECT_EQ(RunZipNode()->Data->Entries.Count(), 2u);
}

TEST_F(TaskArchiveWriterTest, TheRunIsNotZippedWhileAnAddIsInFlight) {
  HoldWriter();
  Finish("a.html", "A", "a");
  Task().SetDownloadComplete();
  ZipTimerTick();
  WaitUntilHeld();
  ASSERT_TRUE(Task().ZipQueue.empty());
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsDownloadComplete) << "the queue is empty, but its last file is not in yet";
  EXPECT_TRUE(ZipTimerEnabled());
  Release();
  ASSERT_TRUE(PumpUntilTakenIn());
  ZipTimerTick();
  EXPECT_EQ(Task().Status, tsZipped);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A"}));
}

// A stop while an add is in flight waits for it: everything queued before
// the stop is in the archive and nothing is left busy.
TEST_F(TaskArchiveWriterTest, AStopWaitsForTheAddInFlightAndAddsTheRest) {
  HoldWriter();
  Finish("a.html", "A", "a");
  Finish("b.html", "B", "b");
  ZipTimerTick();
  WaitUntilHeld();
  Release();
  StopCurrentTask();
  EXPECT_FALSE(ZipAddInFlight());
  EXPECT_FALSE(ZipManager().Busy());
  EXPECT_EQ(Task().Status, tsStopped);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.html|A", "b.html|B"}));
  EXPECT_EQ(RunZipNode(), nullptr);
  MainThread().processPending();
  EXPECT_EQ(ZipManager().FindArchiveNode(Task().Destination)->Data->Entries.Count(), 2u);
}

// Without a window that browses the running archive, a file leaves the
// temp folder once its entry is in; a file queued again meanwhile (a page
// the end of the run wrote again) stays for its next add.
TEST_F(TaskArchiveWriterTest, ArchivedFilesLeaveTheTempFolderUnlessKept) {
  for (const bool keep : {true, false}) {
    HXApp->KeepZipRunFiles = keep;
    const std::string tag = keep ? "kept" : "let-go";
    const std::string page = Finish(tag + "/a.html", "A", "a"), image = Finish(tag + "/b.gif", "", "GIF89a");
    const auto addNext = [&] {
      ZipTimerTick();
      ASSERT_TRUE(ZipAddInFlight()) << tag;
      ASSERT_TRUE(PumpUntilTakenIn()) << tag;
    };
    // A tick adds one file: the page, then queued again while that add is
    // under way.
    ZipTimerTick();
    ASSERT_TRUE(ZipAddInFlight()) << tag;
    auto again = std::make_unique<THXQItem>(&Task());
    again->Url = "http://example.test/" + tag + "/a.html";
    again->Type = "HTML";
    again->Title = "A";
    again->State = isParsed;
    Task().QueueForZip(page, std::move(again));
    ASSERT_TRUE(PumpUntilTakenIn()) << tag;
    EXPECT_TRUE(fs::exists(page)) << tag << ": queued again";
    addNext();
    EXPECT_EQ(fs::exists(image), keep) << tag;
    addNext();
    EXPECT_EQ(fs::exists(page), keep) << tag;
    EXPECT_TRUE(Task().ZipQueue.empty()) << tag;
    EXPECT_TRUE(RunZipNode()->Data->Entries.Contains(tag + "/a.html")) << tag;
    EXPECT_TRUE(RunZipNode()->Data->Entries.Contains(tag + "/b.gif")) << tag;
  }
  HXApp->KeepZipRunFiles = true;
}

// The zip window's commands and selections that come while a run's add is
// in flight wait for it rather than being refused as busy.
TEST_F(TaskArchiveWriterTest, TheUserIsNotRefusedWhileAnAddIsInFlight) {
  HoldWriter();
  Finish("a.html", "A", "a");
  ZipTimerTick();
  WaitUntilHeld();
  ASSERT_TRUE(ZipManager().Busy());
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Release();
  });
  const bool free = ZipManagerFreeForUser();
  release.join();
  EXPECT_TRUE(free);
  EXPECT_FALSE(ZipAddInFlight());
  EXPECT_TRUE(RunZipNode()->Data->Entries.Contains("a.html")) << "the add's result is taken in first";
  EXPECT_TRUE(ZipManager().Select(RunZipNode()));
  // Busy for an operation of its own, the manager still refuses.
  ZipManager().ZipOperation = zoExtracting;
  EXPECT_FALSE(ZipManagerFreeForUser());
  ZipManager().ZipOperation = zoIdle;
}

// The front end goes away in the middle of an add: the writer is stopped
// and joined, the archive is left whole, and the next run's recovery puts
// back what did not get in.
TEST_F(TaskArchiveWriterTest, ShutdownWithAnAddInFlightLeavesAWholeArchive) {
  Finish("first.html", "First", "first");
  ZipTimerTick();
  ASSERT_TRUE(PumpUntilTakenIn());
  ASSERT_EQ(Entries().size(), 1u);
  // At pace 0 the end of the download puts everything that waits into one
  // add once the packer is done with it.
  HXApp->EnginePace = 0;
  // Pages that deflate little, so that the add's entries go out in several
  // writes and the stop comes between them.
  std::uint32_t seed = 7;
  for (int i = 0; i < 70; ++i) {
    std::string text(64 * 1024, ' ');
    for (char& c : text) c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
    Finish("p" + std::to_string(i) + ".html", "P", text);
  }
  RunPacker()->Drain();
  Task().SetDownloadComplete();
  // Held until the stop is asked for: each entry the writer reaches after
  // that must see the stop.
  HoldWriter(true);
  ZipTimerTick();
  WaitUntilHeld();
  ASSERT_TRUE(ZipAddInFlight());
  // As a front end that ends: no tick runs after this.
  SetZipTimerEnabled(false);
  StopTimer();
  EXPECT_FALSE(ZipManager().Busy()) << "the manager is not left busy";

  TZipComponent zip;
  zip.ZipFileName = Task().Destination;
  ASSERT_LE(zip.Test(), 0) << "the archive is whole";
  const std::vector<std::string> in = Entries();
  EXPECT_LT(in.size(), 71u) << "the add was aborted";
  EXPECT_NE(std::find(in.begin(), in.end(), "first.html|First"), in.end());
  // The next run's recovery queues every saved file the archive lacks.
  Task().ZipQueue.clear();
  const std::size_t queued = RecoverZipEntries(Task());
  EXPECT_EQ(queued, 71u - in.size());
}

}  // namespace
