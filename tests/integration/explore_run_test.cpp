// The explore view's mark commands around real runs: applied while a run
// goes on or between two runs, the run still completes, what it can no
// longer hand out waits for the next run, and that run fetches every marked
// item and nothing unmarked.
#include <map>
#include <string>

#include "enginefixture.h"
#include "tasks/thxqitem.h"
#include "viewer/exploremodel.h"

using namespace std::chrono_literals;

namespace {

class ExploreRunTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ScriptedResponse page;
    page.Body = "<html>p</html>";
    ScriptedResponse slow;
    slow.Body = "GIF89a";
    slow.DelayBeforeHeaders = 100ms;
    for (const char* p : {"/p0.html", "/p1.html"}) server.Route(p, page);
    for (const char* m : {"/m1.gif", "/m2.gif", "/m3.gif", "/m4.gif"}) server.Route(m, slow);
    // Rows: p0, m1, m2, m3, m4, p1.
    Task().Urls = {Url("/p0.html"), Url("/m1.gif"), Url("/m2.gif"), Url("/m3.gif"), Url("/m4.gif"), Url("/p1.html")};
    SocketList().SetSlotCount(1);
    dispatcher = std::make_unique<TThreadDownload>(SocketList());
  }

  void Start(std::uint8_t method) {
    Task().RunMethod = method;
    Task().BeginRun();
    dispatcher->Resume();
  }
  // Saved pages are taken as parsed, as no parse pass runs here.
  bool Completes() {
    return PumpUntil(
        [&] {
          while (auto page = Task().NextPageToParse()) {
            page->SetState(isParsed);
            page->Store();
          }
          return Task().Status == tsDownloadComplete && dispatcher->Stopped();
        },
        15s);
  }
  std::map<std::string, int> Requests() {
    std::map<std::string, int> counts;
    for (const char* p : {"/p0.html", "/p1.html", "/m1.gif", "/m2.gif", "/m3.gif", "/m4.gif"})
      counts[p] = server.RequestCount(p);
    return counts;
  }
  std::string PathOf(const std::string& url) { return url.substr(server.BaseUrl().size()); }
};

TEST_F(ExploreRunTest, EveryMarkCommandDuringARunOrBetweenRunsLetsTheRunsComplete) {
  const ExploreMark commands[] = {
      ExploreMark::DownloadSelected, ExploreMark::DownloadAll,    ExploreMark::DownloadErrors,
      ExploreMark::DownloadUnmarked, ExploreMark::UpdateSelected, ExploreMark::UpdateAll,
      ExploreMark::MapSelected,      ExploreMark::MapAll,         ExploreMark::UnmarkSelected,
      ExploreMark::UnmarkAll,
  };
  for (const bool during : {true, false}) {
    for (const ExploreMark command : commands) {
      const std::string name = std::string(during ? "during " : "between ") + std::to_string(static_cast<int>(command));
      Task().Downloads.clear();
      Start(rmRestart);
      ExploreModel model;
      // Selected: the saved start page, the image under way and one ahead.
      const std::vector<std::size_t> selection = {0, 1, 3};
      if (during) {
        ASSERT_TRUE(PumpUntil([&] { return server.RequestCount("/m1.gif") > 0; })) << name;
        model.ApplyMark(command, selection);
      }
      ASSERT_TRUE(Completes()) << name << ": the first run never completed";
      if (!during) model.ApplyMark(command, selection);

      // Whatever is marked and waits now is fetched by the next run; what is
      // unmarked is not.
      std::map<std::string, bool> waiting;
      for (std::size_t i = 0; i + 1 < Task().Downloads.size(); i += 2) {
        const auto item = Task().GetItem(i);
        if (item->State == isNone) waiting[PathOf(item->Url)] = item->Mark != mkUnmarked;
      }
      const auto before = Requests();
      Start(rmResume);
      ASSERT_TRUE(Completes()) << name << ": the next run never completed";
      const auto after = Requests();
      for (const auto& [path, marked] : waiting) {
        EXPECT_EQ(after.at(path) > before.at(path), marked) << name << " " << path;
        EXPECT_EQ(ItemOf(Url(path))->State == isNone, !marked) << name << " " << path;
      }
    }
  }
}

TEST_F(ExploreRunTest, AMarkGivenWhileTheItemIsUnderWayOutlivesItsOutcome) {
  Start(rmRestart);
  ExploreModel model;
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount("/m1.gif") > 0; }));
  ASSERT_EQ(ItemOf(Url("/m1.gif"))->State, isDownloading);
  model.ApplyMark(ExploreMark::UnmarkSelected, {1});
  ASSERT_TRUE(Completes());
  const auto item = ItemOf(Url("/m1.gif"));
  EXPECT_EQ(item->State, isSaved) << "the transfer's outcome is recorded";
  EXPECT_EQ(item->Mark, mkUnmarked) << "and the user's mark is kept";
}

TEST_F(ExploreRunTest, AnIncompleteItemUnmarkedMeanwhileIsNotOfferedAgain) {
  ScriptedResponse late;
  late.Body = "late";
  late.DelayBeforeHeaders = 3s;
  server.Route("/flaky.gif", late);
  Task().Urls.clear();
  Task().Url = Url("/flaky.gif");
  Task().BeginRun();
  // The test hands the item out itself; no dispatch step may.
  TThreadDownload d(SocketList());
  auto item = d.PickNextItem();
  ASSERT_TRUE(item);
  TThreadSocket& slot = SocketList()[0];
  d.StartTransfer(slot, std::move(item));
  ASSERT_TRUE(PumpUntil([&] { return slot.StatusText().rfind("Connecting", 0) == 0; }));
  auto outcome = slot.TakeOutcome();
  d.RecordOutcome(slot, outcome);
  ASSERT_EQ(ItemOf(Url("/flaky.gif"))->Result, "Transfer Incomplete");
  ExploreModel().ApplyMark(ExploreMark::UnmarkSelected, {0});
  EXPECT_FALSE(d.PickNextItem()) << "an unmarked item is not fetched";
}

}  // namespace
