// Runs from end to end through the real schedule thread: creating a task,
// starting it when due, stopping, resuming, updating, recovering, and the
// next run of a repeating schedule, with a clock the test moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <algorithm>

#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "engine/socketlist.h"
#include "engine/tthreaddownload.h"
#include "schedule/schedule.h"
#include "schedule/tthreadschedule.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"

namespace fs = std::filesystem;

namespace {

struct RunDialog : Frontend {
  std::optional<int> Method = 1;
  bool EditNewTask(THXTask&) override { return false; }
  std::optional<int> ChooseRunMethod(const THXTask&) override { return Method; }
};

class RunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    MainThread().setMainThread();
    SetFrontend(&dialog);
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;");
    HXApp->EnginePace = 0;
    HXApp->SetIntranetFolder(box.Dir().Path() + "intranet");
    // The dispatcher pace is zeroed as well, so with EnginePace set to 0 above, the runs in these
    // tests are not slowed between requests.
    TThreadSocket::Settings() = SlotSettings{};
    TThreadSocket::Settings().PaceMs = 0;
    // Two slots are the default for these tests; the resume test lowers this to one so that its
    // items are fetched one at a time.
    SocketList().SetSlotCount(2);
    // The fixture owns the dispatcher, and the global ThreadDownload only points at it. TearDown
    // clears that pointer before freeing the dispatcher, and Pump checks the pointer before
    // calling Wake.
    dispatcher = std::make_unique<TThreadDownload>(SocketList());
    ThreadDownload = dispatcher.get();
    // A profile named "All" is saved here because every NewTask call in these tests names it. A
    // call with an empty profile name returns an empty string instead.
    THXProfile profile;
    profile.FileName = HXApp->ProfilesFolder + "All.hxp";
    profile.Name = "All";
    profile.SaveToFile();
  }
  void TearDown() override {
    // The schedule thread goes first, so that it cannot start another due task while the rest of
    // the teardown stops and drops the current one.
    schedule.reset();
    // StopCurrentTask is called only for a task that is still active; one that has finished is
    // left as it is.
    if (HXApp->CurrentTask && HXApp->CurrentTask->IsActive()) StopCurrentTask();
    ThreadDownload = nullptr;
    dispatcher.reset();
    SocketList().StopAllSlots();
    SocketList().SetSlotCount(0);
    HXApp->DropCurrentTask();
    SetFrontend(nullptr);
  }
  void StartSchedule() {
    // The schedule reads the time through this lambda, which returns the fixture's clock field on
    // each call. A test that moves clock therefore changes what the schedule sees on its next
    // look, without touching the system time.
    schedule = std::make_unique<TThreadSchedule>([this] { return clock; }, 20);
  }
  // Pumps, taking saved pages as parsed (no parse pass runs here).
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The deadline defaults to 20 seconds. On timeout Pump returns false and asserts nothing.
    // Callers wrap it in ASSERT_TRUE when a timeout is a failure, or ignore the result when they
    // only want to keep the main thread serviced for a fixed time.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The loop waits up to 5 ms for posted work, then runs whatever outcomes and notices the
      // worker threads have queued for the main thread.
      MainThread().waitForWork(std::chrono::milliseconds(5));
      MainThread().processPending();
      if (THXTask* t = HXApp->CurrentTask.get(); t && t->Status == tsDownloading) {
        // Each page the task hands out for parsing is marked parsed and stored at once. Without
        // this, a downloading task would keep pages waiting for a parse that never comes, and its
        // run would not end.
        while (auto page = t->NextPageToParse()) {
          page->State = isParsed;
          page->Store();
        }
        // The dispatcher is woken after the stores, so it looks at the queue again instead of
        // waiting for its own next turn.
        if (ThreadDownload) ThreadDownload->Wake();
      }
    }
    return true;
  }
  // started is kept across polls. The predicate is true only after the current task is this file
  // and has been seen active and then inactive. A task that is already finished when first seen
  // does not count as a finished run.
  bool RunEnds(const std::string& file) {
    bool started = false;
    return Pump([&] {
      THXTask* t = HXApp->CurrentTask.get();
      if (!t || t->FileName != file) return false;
      started |= t->IsActive();
      return started && !t->IsActive();
    });
  }
  // Each Load reads the task afresh from its file, so the checks see what was saved and not the
  // in-memory current task.
  std::unique_ptr<THXTask> Load(const std::string& file) { return THXTask::LoadTask(file); }
  ScriptedResponse Body(std::string body) {
    ScriptedResponse r;
    r.Body = std::move(body);
    return r;
  }

  HarvixSandbox box;
  LoopbackServer server;
  RunDialog dialog;
  TDateTime clock = EncodeDateTime({2026, 12, 7, 10, 0, 0, 0}).value();  // a Monday
  std::unique_ptr<TThreadDownload> dispatcher;
  std::unique_ptr<TThreadSchedule> schedule;
};

TEST(ShortTaskNameTest, NamesFollowTheHost) {
  struct Case { const char* url; const char* name; } cases[] = {
      {"http://www.example.com/a.html", "example"},
      {"http://docs.example.com/", "docs_example"},
      {"http://localhost:8080/", "localhost"},
      {"http://www.localhost/", "www.localhost"},  // nothing after "www." but no dot: the host
      {"http://127.0.0.1/", "127_0"},
  };
  // The URL is streamed on failure, so the case that broke is named in the output.
  for (const auto& c : cases) EXPECT_EQ(ShortTaskName(c.url), c.name) << c.url;
}

TEST_F(RunControlTest, NewTasksOfOneHostGetDistinctNames) {
  const std::string url = server.BaseUrl() + "/";
  // Three tasks for the same host get the base name and then the suffixes (0) and (1), so no task
  // file is overwritten.
  EXPECT_EQ(fs::path(NewTask(url, "All", false, true)).filename(), "127_0.hxt");
  EXPECT_EQ(fs::path(NewTask(url, "All", false, true)).filename(), "127_0(0).hxt");
  EXPECT_EQ(fs::path(NewTask(url, "All", false, true)).filename(), "127_0(1).hxt");
  // A URL whose scheme NewTask refuses returns an empty string, and so does a missing profile.
  // Neither adds to ActiveTasks, which is why the count checked below is three.
  EXPECT_EQ(NewTask("ftp://127.0.0.1/", "All", false, true), "");
  EXPECT_EQ(NewTask(url, "", false, true), "");  // the editor was cancelled: nothing saved
  EXPECT_EQ(HXApp->ActiveTasks.size(), 3u);
}

TEST_F(RunControlTest, ANewTaskRunsByItselfAndCompletes) {
  server.Route("/index.html", Body("<html>home</html>"));
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  ASSERT_FALSE(file.empty());
  // The schedule is started only after the task file exists. No RequestRun is made, so the run
  // below starts because the schedule finds the new task due.
  StartSchedule();
  ASSERT_TRUE(RunEnds(file));
  const auto t = Load(file);
  EXPECT_EQ(t->Status, tsTaskComplete);
  EXPECT_EQ(t->Schedule, "");  // "Now" is cleared after the run
  EXPECT_EQ(t->PagesSaved, 1);
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
  EXPECT_EQ(ReadTextFile(box.Dir().Path() + "intranet/127.0.0.1\xC2\xA6" + std::to_string(server.Port()) + "/index.html"), "<html>home</html>");
}

TEST_F(RunControlTest, AStoppedTaskResumesWithExactlyWhatWasLeft) {
  // Every one of the eight routes holds back its headers for 150 ms. With a single slot, the run
  // saves the items one after another, and a stop after three lands while items are still left.
  ScriptedResponse slow = Body("GIF89a");
  slow.DelayBeforeHeaders = std::chrono::milliseconds(150);
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) {
    const std::string path = "/m" + std::to_string(i) + ".gif";
    server.Route(path, slow);
    urls.push_back(server.BaseUrl() + path);
  }
  SocketList().SetSlotCount(1);
  const std::string file = NewTask(urls[0], "All", false, true);
  auto task = Load(file);
  // The single Url is cleared and the task is given the eight URLs as its list, so the run starts
  // from all of them.
  task->Url.clear();
  task->Urls = urls;
  task->SaveToFile();
  StartSchedule();
  ASSERT_TRUE(Pump([&] { return HXApp->CurrentTask && HXApp->CurrentTask->ResourcesSaved >= 3; }));
  StopCurrentTask();
  auto stopped = Load(file);
  EXPECT_EQ(stopped->Status, tsStopped);
  // If all eight had been saved before the stop, nothing would be left to resume, and the checks
  // that follow would prove nothing.
  ASSERT_LT(stopped->ResourcesSaved, 8);
  std::vector<std::string> savedBefore;
  for (std::size_t i = 0; i < HXApp->CurrentTask->Downloads.size(); i += 2) {
    auto item = HXApp->CurrentTask->GetItem(i);
    EXPECT_NE(item->State, isDownloading) << item->Url;  // in-flight items went back to None
    // Each saved item's URL is kept with the base stripped, so it can be compared with the targets
    // the server logs.
    if (item->State == isSaved) savedBefore.push_back(item->Url.substr(server.BaseUrl().size()));
  }
  // The request the stopped run had just sent may reach the server's log a
  // moment later, under load; the count before the resume is taken once it
  // has stayed the same for a while, or that request would count as asked
  // again after the resume.
  auto requestsBefore = server.Requests().size();
  // Example: if the count reads 5 at first and then 6, 6, 6, 6 on the next four checks, quiet goes
  // 0, 1, 2, 3. The loop ends with requestsBefore at 6, after at least 300 ms without a change.
  for (int quiet = 0; quiet < 3;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = server.Requests().size();
    quiet = now == requestsBefore ? quiet + 1 : 0;
    requestsBefore = now;
  }
  // RequestRun on the loaded copy asks the frontend for a method, and the dialog answers with the
  // method set here.
  dialog.Method = rmResume;
  ASSERT_TRUE(stopped->RequestRun());
  ASSERT_TRUE(RunEnds(file));
  const auto done = Load(file);
  EXPECT_EQ(done->ResourcesSaved, 8);
  EXPECT_EQ(done->Status, tsTaskComplete);
  // What was saved before the stop is not fetched again; the rest once each.
  const auto requests = server.Requests();
  std::set<std::string> askedAfter;
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
    // A failed insert means the same target was requested twice after the resume.
    EXPECT_TRUE(askedAfter.insert(requests[i].Target).second) << requests[i].Target << " asked twice";
    EXPECT_EQ(std::count(savedBefore.begin(), savedBefore.end(), requests[i].Target), 0) << requests[i].Target;
  }
  // For example, three items saved before the stop leave five, each requested exactly once after
  // the resume.
  EXPECT_EQ(askedAfter.size(), 8 - savedBefore.size());
}

TEST_F(RunControlTest, UpdateChecksEverySavedItemAndRecoverRefetchesTheFailedOnes) {
  // The handler answers 304 to any request that carries If-Modified-Since and sends the body
  // otherwise. Whether a conditional request was sent can therefore be read from the server's log.
  server.Route("/index.html", LoopbackServer::Handler([](const RecordedRequest& req) {
    ScriptedResponse r;
    if (!req.Header("If-Modified-Since").empty()) r.StatusLine = "HTTP/1.1 304 Not Modified";
    else r.Body = "home";
    return r;
  }));
  // a.gif fails with 503 on the first run, which leaves exactly one resource error for the
  // recovery run to work on.
  ScriptedResponse broken = Body("down");
  broken.StatusLine = "HTTP/1.1 503 Service Unavailable";
  server.Route("/a.gif", broken);
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  auto task = Load(file);
  task->Url.clear();
  task->Urls = {server.BaseUrl() + "/index.html", server.BaseUrl() + "/a.gif"};
  task->SaveToFile();
  StartSchedule();
  ASSERT_TRUE(RunEnds(file));
  EXPECT_EQ(Load(file)->ResourceErrors, 1);

  dialog.Method = rmSmartUpdate;
  ASSERT_TRUE(Load(file)->RequestRun());
  ASSERT_TRUE(RunEnds(file));
  // After the update run, index.html has been requested twice, once per run. The loop below checks
  // that at least one of those requests was conditional.
  EXPECT_EQ(server.RequestCount("/index.html"), 2);
  bool conditional = false;
  for (const auto& r : server.Requests())
    conditional |= r.Target == "/index.html" && !r.Header("If-Modified-Since").empty();
  EXPECT_TRUE(conditional);

  // a.gif is rerouted to a working body before the recovery, so that the failed item can now be
  // saved.
  server.Route("/a.gif", Body("GIF89a"));
  // This count is taken before the recovery; it must not change, because the recovery should fetch
  // only the failed item.
  const int indexAsked = server.RequestCount("/index.html");
  dialog.Method = rmSmartRecovery;
  ASSERT_TRUE(Load(file)->RequestRun());
  ASSERT_TRUE(RunEnds(file));
  const auto recovered = Load(file);
  EXPECT_EQ(recovered->ResourceErrors, 0);
  EXPECT_EQ(recovered->ResourcesSaved, 1);
  EXPECT_EQ(server.RequestCount("/index.html"), indexAsked);  // only the failed item
}

TEST_F(RunControlTest, ARepeatingTaskRunsAgainWhenItsTimeComes) {
  server.Route("/index.html", Body("home"));
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  auto task = Load(file);
  // The schedule starts from the fixture's clock and repeats every 0:1, matching the minute in the
  // comment below.
  ASSERT_TRUE(ApplyScheduleRequest(*task, ScheduleFromOptions({"--every", "0:1"}, clock)));
  StartSchedule();
  // Not due yet: the first run is a minute away.
  Pump([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(server.RequestCount("/index.html"), 0);
  // 61.0 / 86400 of a day is 61 seconds. That puts the clock one second past the first due time.
  clock += 61.0 / 86400;
  ASSERT_TRUE(RunEnds(file));
  EXPECT_EQ(server.RequestCount("/index.html"), 1);
  const auto after = Load(file);
  EXPECT_EQ(after->Status, tsScheduled);
  // After the run the task is Scheduled again, with its next run set later than the moved clock.
  EXPECT_GT(after->NextRun, clock);
  Pump([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(server.RequestCount("/index.html"), 1);
  // The clock is set one second past the stored NextRun, which makes the second run due on the
  // schedule's next look.
  clock = after->NextRun + 1.0 / 86400;
  ASSERT_TRUE(Pump([&] { return server.RequestCount("/index.html") == 2 && !HXApp->CurrentTask->IsActive(); }));
}

TEST_F(RunControlTest, DueTasksStartOneAfterAnotherInListOrder) {
  server.Route("/a.html", Body("a"));
  server.Route("/b.html", Body("b"));
  const std::string first = NewTask(server.BaseUrl() + "/a.html", "All", false, true);
  const std::string second = NewTask(server.BaseUrl() + "/b.html", "All", false, true);
  std::vector<std::string> started;
  StartSchedule();
  ASSERT_TRUE(Pump([&] {
    THXTask* t = HXApp->CurrentTask.get();
    // A file name is recorded only when an active current task differs from the last one recorded.
    // Repeated polls of the same run therefore add nothing, and the list shows the order in which
    // the runs started.
    if (t && t->IsActive() && (started.empty() || started.back() != t->FileName)) started.push_back(t->FileName);
    return Load(second)->Status == tsTaskComplete && Load(first)->Status == tsTaskComplete;
  }));
  EXPECT_EQ(started, (std::vector<std::string>{first, second}));
}

TEST_F(RunControlTest, RunningTheCurrentTaskFileHonoursTheChosenMethod) {
  server.Route("/index.html", Body("home"));
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  StartSchedule();
  ASSERT_TRUE(RunEnds(file));
  const int asked = server.RequestCount("/index.html");
  // The file is the current task; Resume must not restart (and refetch).
  dialog.Method = rmResume;
  // The file is the current task and has completed. A request count that stays the same and
  // PagesSaved still at 1 show that Resume did not restart the task.
  ASSERT_TRUE(Load(file)->RequestRun());
  ASSERT_TRUE(RunEnds(file));
  EXPECT_EQ(server.RequestCount("/index.html"), asked);
  EXPECT_EQ(Load(file)->PagesSaved, 1);
}

TEST_F(RunControlTest, StopDoesNothingWithoutAnActiveTask) {
  server.Route("/index.html", Body("home"));
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  // This StopCurrentTask call comes before any task is current.
  StopCurrentTask();  // none current
  StartSchedule();
  ASSERT_TRUE(RunEnds(file));
  // This stop comes after the run has ended, so the task is already complete.
  StopCurrentTask();  // finished: stays finished
  EXPECT_EQ(Load(file)->Status, tsTaskComplete);
}

// The download is complete and only its wind-up is left: a stop finishes it.
TEST_F(RunControlTest, StoppingACompleteDownloadFinishesIt) {
  // No route is set up because nothing is fetched. The task is made current with its status forced
  // to DownloadComplete, so the stop meets only the wind-up.
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  auto task = Load(file);
  task->Status = tsDownloadComplete;
  HXApp->SetCurrentTask(std::move(task));
  StopCurrentTask();
  const auto t = Load(file);
  EXPECT_EQ(t->Status, tsTaskComplete);
  EXPECT_EQ(t->Schedule, "");
  EXPECT_TRUE(HXApp->ActiveTasks.empty());
  StopCurrentTask();  // finished now: a second stop changes nothing
  EXPECT_EQ(Load(file)->Status, tsTaskComplete);
}

TEST_F(RunControlTest, UnmarkedItemsDoNotHoldARunOpen) {
  server.Route("/index.html", Body("home"));
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  auto task = Load(file);
  // The saved run method is set to rmMap, and the schedule starts the task with that method.
  task->RunMethod = rmMap;
  task->SaveToFile();
  StartSchedule();
  // The wait ends as soon as this file is the current task, so the item below is added while the
  // run is still going.
  ASSERT_TRUE(Pump([&] { return HXApp->CurrentTask && HXApp->CurrentTask->FileName == file; }));
  // Media found by a mapping run carry mark 0: counted, never fetched.
  THXQItem media(HXApp->CurrentTask.get());
  media.Url = server.BaseUrl() + "/never.gif";
  media.Type = "Images";
  media.Mark = mkUnmarked;
  media.Store();
  ASSERT_TRUE(RunEnds(file));
  EXPECT_EQ(Load(file)->Status, tsTaskComplete);
  EXPECT_EQ(server.RequestCount("/never.gif"), 0);
}

}  // namespace
