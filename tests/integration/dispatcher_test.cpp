// The dispatcher over real slots: hand-out order, outcomes in the task's
// counters, completion, saving, credentials and cookies across slots.
#include <filesystem>

#include "enginefixture.h"
#include "tasks/thxqitem.h"

namespace fs = std::filesystem;

namespace {

class DispatcherTest : public EngineFixture {
 protected:
  // Builds an item bound to the fixture's task, with its type derived from the URL, and stores it.
  // Items reach the task's list only through Store, so a test can seed the list without starting a
  // run.
  void Add(const std::string& url, std::uint8_t state = isNone) {
    THXQItem item(&Task());
    item.Url = url;
    item.Type = FileTypeOfUrl(url);
    item.State = state;
    item.Store();
  }
  // Only the body is set; status line, headers and delays keep their defaults, so the server
  // answers with that body and nothing unusual.
  ScriptedResponse Body(std::string body) {
    ScriptedResponse r;
    r.Body = std::move(body);
    return r;
  }
};

// Four pages and four images are added alternately, p0, m0, p1, m1 and so on, and each priority
// must yield its own sequence. At 0 all pages come first. At 5 the two kinds alternate. At 10 one
// page goes out, then every image, then the remaining three pages.
TEST_F(DispatcherTest, PriorityDecidesTheHandOutOrder) {
  struct Case { int priority; const char* order; } cases[] = {
      {0, "PPPPMMMM"},
      {5, "PMPMPMPM"},
      {10, "PMMMMPPP"},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty list; otherwise the eight items of the earlier case would
    // still be there and lengthen the sequence.
    Task().Downloads.clear();
    for (int i = 0; i < 4; ++i) {
      Add("http://h/p" + std::to_string(i) + ".html");
      Add("http://h/m" + std::to_string(i) + ".gif");
    }
    // Both cursors get the same value in every case, so only the priority set next can change the
    // order.
    Task().PageCursor = Task().MediaCursor = 1;
    HXApp->SetPriority(c.priority);
    // The dispatcher is never resumed, so the picks below are the only hand-outs. The loop ends
    // when PickNextItem returns nothing.
    TThreadDownload d(SocketList());
    std::string order;
    while (auto item = d.PickNextItem()) order += item->IsPage() ? 'P' : 'M';
    EXPECT_EQ(order, c.order) << "priority " << c.priority;
  }
}

// A full run over two images, a page and a path with no route. The unrouted path must end as a
// page error, and completion must write the task to disk.
TEST_F(DispatcherTest, ARunSavesEverythingAndCompletes) {
  server.Route("/index.html", Body("<html>start</html>"));
  Task().Urls = {Url("/index.html"), Url("/a.gif"), Url("/b.gif"), Url("/missing.html")};
  server.Route("/a.gif", Body("GIF89a-a"));
  server.Route("/b.gif", Body("GIF89a-b"));
  // RunTask(2) must report success, or the remaining expectations are meaningless.
  ASSERT_TRUE(RunTask(2));
  EXPECT_EQ(Task().PagesSaved, 1);
  EXPECT_EQ(Task().ResourcesSaved, 2);
  EXPECT_EQ(Task().PageErrors, 1);
  // Only saved bodies count: "<html>start</html>" is 18 bytes and each "GIF89a-x" is 8, so 18 + 8
  // + 8. The 404 answer adds nothing.
  EXPECT_EQ(Task().TotalBytes, 18 + 8 + 8);
  EXPECT_EQ(ItemOf(Url("/missing.html"))->Result, "404 Not Found");
  EXPECT_EQ(ItemOf(Url("/a.gif"))->Size, 8);
  EXPECT_EQ(SocketList().CountBusySlots(), 0);
  // Saved on completion: the files on disk agree with the counters.
  auto saved = THXTask::LoadTask(Task().FileName);
  // The task is reloaded from its file, so the status checked here is the one that was saved, not
  // the one in memory.
  EXPECT_EQ(saved->Status, tsDownloadComplete);
  EXPECT_EQ(saved->ResourcesSaved, 2);
  // The downloads file must carry the failed item's result text.
  EXPECT_NE(ReadTextFile(Task().DownloadsFileName()).find("404 Not Found"), std::string::npos);
  EXPECT_EQ(ReadTextFile(Task().OutputFolder() + "a.gif"), "GIF89a-a");
}

TEST_F(DispatcherTest, CompletionWaitsForASavedPageToBeParsed) {
  server.Route("/only.html", Body("page"));
  Task().Url = Url("/only.html");
  // The run is started by hand, without RunTask: BeginRun, then one slot, then a fresh dispatcher,
  // then Resume.
  Task().BeginRun();
  SocketList().SetSlotCount(1);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  dispatcher->Resume();
  ASSERT_TRUE(PumpUntil([&] { return Task().PagesSaved == 1; }));
  // All counters match, nothing is busy, but the page waits for parsing.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  // Every item is accounted for and no slot is busy, yet the status stays downloading, because a
  // saved page not yet marked parsed holds completion back.
  EXPECT_EQ(Task().Status, tsDownloading);
  EXPECT_TRUE(Task().AllAccounted());
  auto page = Task().NextPageToParse();
  // Marking the page parsed stands in for a parse pass. Wake then makes the dispatcher check
  // again, and the run must complete and stop.
  page->State = isParsed;
  page->Store();
  dispatcher->Wake();
  EXPECT_TRUE(PumpUntil([&] { return Task().Status == tsDownloadComplete && dispatcher->Stopped(); }));
}

TEST_F(DispatcherTest, IncompleteItemsAreRetriedTwiceThenFail) {
  // An attempt that is reported while still under way ("Connecting...",
  // no result code) is incomplete: the item goes back to None.
  ScriptedResponse slow = Body("late");
  // The 3-second delay holds each attempt in its "Connecting" state, so the outcome taken below
  // has no result code.
  slow.DelayBeforeHeaders = std::chrono::seconds(3);
  server.Route("/flaky.gif", slow);
  Task().Url = Url("/flaky.gif");
  Task().BeginRun();
  // Three slots, one per attempt, so each attempt starts on a slot that was never used.
  SocketList().SetSlotCount(3);
  // Not resumed: the test hands the items out itself, no dispatch step may.
  TThreadDownload d(SocketList());
  // The count of attempts: after the first two the item is back to None. The third leaves it an
  // error with "Transfer Incomplete", and nothing is left to pick.
  for (std::size_t attempt = 0; attempt < 3; ++attempt) {
    auto item = d.PickNextItem();
    ASSERT_TRUE(item) << attempt;
    TThreadSocket& slot = SocketList()[attempt];
    d.StartTransfer(slot, std::move(item));
    // rfind with position 0 tests for a prefix: the status text must start with "Connecting".
    ASSERT_TRUE(PumpUntil([&] { return slot.StatusText().rfind("Connecting", 0) == 0; })) << attempt;
    auto outcome = slot.TakeOutcome();
    // Recording the outcome of an attempt still under way must free the slot.
    d.RecordOutcome(slot, outcome);
    EXPECT_FALSE(slot.Busy());
    if (attempt < 2) {
      EXPECT_EQ(ItemOf(Url("/flaky.gif"))->State, isNone) << attempt;
    }
  }
  EXPECT_FALSE(d.PickNextItem());
  const auto item = ItemOf(Url("/flaky.gif"));
  EXPECT_EQ(item->State, isError);
  EXPECT_EQ(item->Result, "Transfer Incomplete");
  // A .gif is a resource, so the failure counts as one resource error. AllAccounted then holds
  // with nothing saved.
  EXPECT_EQ(Task().ResourceErrors, 1);
  EXPECT_TRUE(Task().AllAccounted());
}

TEST_F(DispatcherTest, PeriodicSaveWritesOnTheEleventhTick) {
  Add("http://h/a.html");
  TThreadDownload d(SocketList());
  // Ten ticks must leave no downloads file. The eleventh writes it and clears the task's Modified
  // flag.
  for (int tick = 1; tick <= 10; ++tick) d.PeriodicSave();
  EXPECT_FALSE(fs::exists(Task().DownloadsFileName()));
  d.PeriodicSave();
  EXPECT_TRUE(fs::exists(Task().DownloadsFileName()));
  EXPECT_FALSE(Task().Modified);
}

TEST_F(DispatcherTest, CredentialsGoOnlyToTheStartHosts) {
  // Both hosts ask for the same credentials; only the start host gets them.
  LoopbackServer other;
  other.Route("/pic.gif", Body("other host"));
  // The second server demands the same user name and password as the start server.
  other.RequireBasicAuth("/", "anna", "s3cret");
  server.Route("/index.html", Body("home"));
  server.RequireBasicAuth("/", "anna", "s3cret");
  Task().Url = Url("/index.html");
  Task().UserName = "anna";
  Task().Password = "s3cret";
  Task().BeginRun();
  // A link of the start page to another site ("localhost" is another host
  // than 127.0.0.1, though the same machine).
  std::string link = other.BaseUrl() + "/pic.gif";
  link.replace(link.find("127.0.0.1"), 9, "localhost");
  Add(link);
  SocketList().SetSlotCount(2);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  dispatcher->Resume();
  // The predicate also marks every saved page parsed, as no parse pass runs in this test.
  ASSERT_TRUE(PumpUntil([&] {
    while (auto page = Task().NextPageToParse()) {
      page->State = isParsed;
      page->Store();
    }
    return Task().Status == tsDownloadComplete;
  }));
  EXPECT_EQ(ItemOf(Url("/index.html"))->State, isParsed);
  EXPECT_EQ(ItemOf(link)->Result.substr(0, 3), "401");
  // Not a single request to the other host may carry an Authorization header.
  for (const auto& req : other.Requests()) EXPECT_EQ(req.Header("Authorization"), "") << req.Target;
  bool sent = false;
  // At least one request to the start server must have carried credentials.
  for (const auto& req : server.Requests()) sent |= !req.Header("Authorization").empty();
  EXPECT_TRUE(sent);
}

TEST_F(DispatcherTest, CredentialsGoOnlyToTheStartURLsSchemeHostAndPort) {
  // Another server on the same host name, one port on, asks for them too.
  LoopbackServer otherPort;
  otherPort.Route("/pic.gif", Body("other port"));
  otherPort.RequireBasicAuth("/", "anna", "s3cret");
  server.Route("/index.html", Body("home"));
  server.Route("/img/own.gif", Body("own"));
  ScriptedResponse hop;
  hop.StatusLine = "HTTP/1.1 302 Found";
  hop.Headers = {{"Location", otherPort.BaseUrl() + "/pic.gif"}};
  // /away.gif answers with a redirect to the other port's image, so credentials must not follow a
  // redirect either.
  server.Route("/away.gif", hop);
  server.RequireBasicAuth("/", "anna", "s3cret");
  Task().Url = Url("/index.html");
  Task().UserName = "anna";
  Task().Password = "s3cret";
  Task().BeginRun();
  Add(Url("/img/own.gif"));
  // Same host name, one port on: a different port alone must keep the credentials back.
  Add(otherPort.BaseUrl() + "/pic.gif");
  Add(Url("/away.gif"));
  SocketList().SetSlotCount(2);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  dispatcher->Resume();
  ASSERT_TRUE(PumpUntil([&] {
    while (auto page = Task().NextPageToParse()) {
      page->State = isParsed;
      page->Store();
    }
    return Task().Status == tsDownloadComplete;
  }));
  EXPECT_EQ(ItemOf(Url("/img/own.gif"))->State, isSaved);
  EXPECT_EQ(ItemOf(otherPort.BaseUrl() + "/pic.gif")->Result, "401 Unauthorized");
  // Through a redirect too: the password stays with the start server.
  EXPECT_EQ(ItemOf(Url("/away.gif"))->Result, "401 Unauthorized");
  // Two requests reach /pic.gif, one for the direct item and one through the redirect, and neither
  // may carry credentials.
  ASSERT_EQ(otherPort.RequestCount("/pic.gif"), 2);
  for (const auto& req : otherPort.Requests()) EXPECT_EQ(req.Header("Authorization"), "") << req.Target;
}

TEST_F(DispatcherTest, AFailedItemRecordsWhatReallyFailed) {
  // A redirect to a server that is gone is a failed connection, not the
  // "302 Found" of the first answer.
  std::string gone;
  {
    // The server exists only inside this block. Its URL is kept after it is destroyed, so nothing
    // listens at that address any more.
    LoopbackServer closed;
    gone = closed.BaseUrl() + "/gone.gif";
  }
  ScriptedResponse hop;
  hop.StatusLine = "HTTP/1.1 302 Found";
  hop.Headers = {{"Location", gone}};
  server.Route("/moved.gif", hop);
  // A 4000-byte body with CloseMidBody. The expected result says 2000 bytes were missing, so the
  // connection is cut halfway through the body.
  ScriptedResponse cut = Body(std::string(4000, 'c'));
  cut.CloseMidBody = true;
  server.Route("/cut.gif", cut);
  Task().Urls = {Url("/moved.gif"), Url("/cut.gif"), Url("/missing.gif")};
  ASSERT_TRUE(RunTask(2));
  // All three are .gif items, so each failure counts as a resource error.
  EXPECT_EQ(Task().ResourceErrors, 3);
  EXPECT_EQ(ItemOf(Url("/moved.gif"))->Result.rfind("Failed to connect to 127.0.0.1 port", 0), 0u)
      << ItemOf(Url("/moved.gif"))->Result;
  EXPECT_EQ(ItemOf(Url("/cut.gif"))->Result, "transfer closed with 2000 bytes remaining to read");
  EXPECT_EQ(ItemOf(Url("/missing.gif"))->Result, "404 Not Found");
}

TEST_F(DispatcherTest, ARunStartRemovesThePartsAKilledRunLeft) {
  using namespace std::string_literals;
  Task().Url = Url("/index.html");
  const std::string out = Task().OutputFolder();
  fs::create_directories(out + "deep/er");
  WriteTextFile(out + "kept.html", "a saved page");
  WriteTextFile(out + "kept.html.hxpart", "part");
  WriteTextFile(out + "deep/er/page.html", "a parsed page");
  WriteTextFile(out + "deep/er/page.html.hxtmp-Ab12Zx", "page temp");
  // A name of 233 characters followed by "~0123abcd" checks that a long temp name is found and
  // removed too.
  WriteTextFile(out + "deep/er/" + std::string(233, 'n') + "~0123abcd.hxtmp-Ab12Zx", "a long name's page temp");
  // Temp files of other programs, and a site's own files.
  WriteTextFile(out + "deep/er/page.html.tmp-Ab12Zx", "another program's temp");
  WriteTextFile(out + "deep/er/notes.hxtmp-1", "a site's own file");
  WriteTextFile(out + "deep/hxtmp-Ab12Zx", "a site's own file");
  // A link named .hxpart that points at kept.html. The link must go while its target stays, which
  // is checked next.
  fs::create_symlink(out + "kept.html", out + "deep/link.hxpart");
  server.Route("/index.html", Body("home"));
  ASSERT_TRUE(RunTask(1));
  EXPECT_EQ(ReadTextFile(out + "kept.html"), "a saved page");
  // symlink_status looks at each path itself, so a link counts as still there even if its target
  // was removed.
  for (const std::string& gone : {"kept.html.hxpart"s, "deep/er/page.html.hxtmp-Ab12Zx"s, "deep/link.hxpart"s,
                                 "deep/er/" + std::string(233, 'n') + "~0123abcd.hxtmp-Ab12Zx"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + gone))) << gone;
  for (const char* kept :
       {"deep/er/page.html", "deep/er/page.html.tmp-Ab12Zx", "deep/er/notes.hxtmp-1", "deep/hxtmp-Ab12Zx"})
    EXPECT_TRUE(fs::exists(out + kept)) << kept;
}

TEST_F(DispatcherTest, CookiesSetOnOneSlotAreSentByAnother) {
  ScriptedResponse setter = Body("set");
  setter.Headers = {{"Set-Cookie", "session=abc123; Path=/"}};
  server.Route("/login.html", setter);
  server.Route("/page.html", Body("page"));
  SocketList().SetSlotCount(2);
  // First slot gets the cookie.
  bool done = false;
  // Arms a slot directly, without the dispatcher, then pumps until OnDone fires. `done` is reset
  // first, so each call waits for its own transfer.
  auto arm = [&](std::size_t slot, const std::string& path) {
    done = false;
    TThreadSocket::Arming a;
    a.URL = Url(path);
    a.LocalFile = box.Dir().Path() + "c" + path;
    a.OnDone = [&](TThreadSocket&, TThreadSocket::Outcome&) { done = true; };
    SocketList()[slot].Arm(std::move(a));
    ASSERT_TRUE(PumpUntil([&] { return done; }));
  };
  arm(0, "/login.html");
  arm(1, "/page.html");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second slot sends the cookie that the first slot's response set, so cookies are shared
  // across slots.
  EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
}

TEST_F(DispatcherTest, ZipModeQueuesFinishedMediaForTheArchive) {
  server.Route("/index.html", Body("home"));
  server.Route("/a.gif", Body("GIF"));
  // With IntranetMode off, the finished image must be queued for the archive and the page must
  // not.
  Task().IntranetMode = false;
  Task().Urls = {Url("/index.html"), Url("/a.gif")};
  ASSERT_TRUE(RunTask(2));
  ASSERT_EQ(Task().ZipQueue.size(), 1u);
  EXPECT_EQ(Task().ZipQueue[0].second->Url, Url("/a.gif"));
  // The first member of each queue entry is a path on disk holding the saved body. The second
  // member is the item.
  EXPECT_EQ(ReadTextFile(Task().ZipQueue[0].first), "GIF");
}

TEST_F(DispatcherTest, ATimeBudgetEndsTheRunCompleteAndLeavesTheRestQueued) {
  ScriptedResponse slow = Body("GIF89a");
  slow.DelayBeforeHeaders = std::chrono::milliseconds(60);
  for (int i = 0; i < 40; ++i) {
    const std::string path = "/m" + std::to_string(i) + ".gif";
    server.Route(path, slow);
    Task().Urls.push_back(Url(path));
  }
  Task().Profile.MaxMinutes = 1;
  Task().RunMethod = rmRestart;
  Task().BeginRun();
  SocketList().SetSlotCount(1);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  // One budget minute is 300 ms, so the budget is 300 ms. Forty answers of at least 60 ms each on
  // one slot need at least 2400 ms, so the budget ends the run early.
  dispatcher->MinuteLength = std::chrono::milliseconds(300);
  dispatcher->Resume();
  ASSERT_TRUE(PumpUntil([&] { return Task().Status == tsDownloadComplete && dispatcher->Stopped(); }));
  EXPECT_EQ(Task().BudgetNote, "Download Complete: the budget of 1 minutes is reached; Resume goes on with the rest");
  // What was handed out finished; the rest waits untouched.
  EXPECT_GT(Task().ResourcesSaved, 0);
  EXPECT_LT(Task().ResourcesSaved, 40);
  EXPECT_EQ(Task().ResourceErrors, 0);
  // The last URL must never be handed out: still None, and never requested.
  EXPECT_EQ(static_cast<int>(ItemOf(Url("/m39.gif"))->State), static_cast<int>(isNone));
  EXPECT_EQ(server.RequestCount("/m39.gif"), 0);

  // A resumed run has a budget of its own and goes on where the last ended.
  const int first = Task().ResourcesSaved;
  // An hour-long minute gives the resumed run no budget it can reach.
  dispatcher->MinuteLength = std::chrono::hours(1);
  Task().RunMethod = rmResume;
  Task().BeginRun();
  // BeginRun clears the note of the previous run.
  EXPECT_TRUE(Task().BudgetNote.empty());
  dispatcher->Resume();
  ASSERT_TRUE(PumpUntil([&] { return Task().Status == tsDownloadComplete && dispatcher->Stopped(); }));
  EXPECT_TRUE(Task().BudgetNote.empty()) << Task().BudgetNote;
  EXPECT_EQ(Task().ResourcesSaved, 40);
  EXPECT_GT(first, 0);
  // Each URL was requested exactly once across both runs, so the resumed run fetched nothing
  // twice.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(server.RequestCount("/m" + std::to_string(i) + ".gif"), 1) << i;
}

TEST_F(DispatcherTest, AtPaceZeroABusySlotHoldsItsNextJobAndEndingTheRunDropsIt) {
  ScriptedResponse slow = Body("GIF89a");
  // The delay of 1500 ms keeps both transfers open while the dispatcher queues a next job behind
  // each.
  slow.DelayBeforeHeaders = std::chrono::milliseconds(1500);
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/q" + std::to_string(i) + ".gif";
    server.Route(path, slow);
    Task().Urls.push_back(Url(path));
  }
  Task().RunMethod = rmRestart;
  Task().BeginRun();
  SocketList().SetSlotCount(2);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  auto requested = [&] {
    int n = 0;
    for (int i = 0; i < 6; ++i) n += server.RequestCount("/q" + std::to_string(i) + ".gif");
    return n;
  };
  dispatcher->Resume();
  ASSERT_TRUE(PumpUntil([&] { return SocketList()[0].HasNext() && SocketList()[1].HasNext() && requested() == 2; }));
  EXPECT_EQ(SocketList().CountBusySlots(), 2);
  // Two transfers and two jobs behind them: the other two items wait.
  EXPECT_EQ(Task().MediaHanded, 4);
  // Stopping the dispatcher must drop the two queued jobs.
  dispatcher->Stop();
  EXPECT_FALSE(SocketList()[0].HasNext());
  EXPECT_FALSE(SocketList()[1].HasNext());
  SocketList().StopAllSlots();
  Task().ResetInProgressItems();
  // Pumping for 2 seconds, longer than the delay, gives any surviving queued job time to reach the
  // server.
  PumpUntil([] { return false; }, std::chrono::milliseconds(2000));
  // Only the two transfers under way ever reached the server.
  EXPECT_EQ(requested(), 2);
  // With the slots stopped and the in-progress items reset, all six items are back to None.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int>(ItemOf(Url("/q" + std::to_string(i) + ".gif"))->State), static_cast<int>(isNone)) << i;
}

TEST_F(DispatcherTest, AbovePaceZeroNoJobIsQueuedBehindATransfer) {
  ScriptedResponse slow = Body("GIF89a");
  slow.DelayBeforeHeaders = std::chrono::milliseconds(1000);
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".gif";
    server.Route(path, slow);
    Task().Urls.push_back(Url(path));
  }
  // With EnginePace above zero, three dispatch steps fill both slots but queue nothing behind
  // them.
  HXApp->EnginePace = 1000;
  Task().RunMethod = rmRestart;
  Task().BeginRun();
  SocketList().SetSlotCount(2);
  dispatcher = std::make_unique<TThreadDownload>(SocketList());
  dispatcher->Resume();
  // One item a step, however often the step runs.
  for (int step = 0; step < 3; ++step) dispatcher->Dispatch();
  EXPECT_EQ(SocketList().CountBusySlots(), 2);
  EXPECT_FALSE(SocketList()[0].HasNext());
  EXPECT_FALSE(SocketList()[1].HasNext());
  // Exactly two items handed out: one per busy slot and none waiting.
  EXPECT_EQ(Task().MediaHanded, 2);
  dispatcher->Stop();
}

}  // namespace
