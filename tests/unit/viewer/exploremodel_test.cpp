// The explore view's model without Qt: rows built from the downloads list,
// the mark images and colours, every mark command with the counters it
// moves, the image click, and where a row is browsed (a zip-mode task's
// archive extracted first, once).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "archive/zipcomponent.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "viewer/exploremodel.h"

namespace fs = std::filesystem;

namespace {

struct Recorder : Frontend {
  int ZipWindows = 0;
  void ShowZipWindow() override { ++ZipWindows; }
};

class ExploreModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFrontend(&ui);
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;.jpg;");
    HXApp->SetTempFolder(box.Dir().Path() + "harvix-temp");
    auto task = std::make_unique<THXTask>();
    task->Name = "Site";
    task->FileName = HXApp->TasksFolder + "General/Site.hxt";
    task->Url = "http://h.test/index.html";
    task->IntranetMode = true;
    task->Destination = box.Dir().Path() + "out/";
    HXApp->SetCurrentTask(std::move(task));
  }
  void TearDown() override {
    HXApp->DropCurrentTask();
    FreeZipManager();
    SetFrontend(nullptr);
  }
  THXTask& Task() { return *HXApp->CurrentTask; }

  // The fixture list: one item of each kind a mark command tells apart.
  void AddItems() {
    Add("a.html", isParsed, 10);
    Add("b.html", isError, 0, mkDownload, "404 Not Found");
    Add("c.gif", isSaved, 100);
    Add("d.gif", isNone, 0, mkUnmarked);
    Add("e.html", isNone, 0, mkDownload);
    Add("f.gif", isZipped, 7);
    // A mark field left empty reads as marked: not "unmarked".
    Task().Downloads.Append("http://h.test/g.gif", "0\t\tImages\t\t1\t\t\t\t\t0\t\t");
    Task().RecountItems();
    Task().TotalBytes = 117;
  }
  void Add(const std::string& name, std::uint8_t state, std::int64_t size = 0, std::uint8_t mark = mkDownload,
           const std::string& result = "") {
    THXQItem item(&Task());
    item.Url = "http://h.test/" + name;
    item.Type = FileTypeOfUrl(item.Url);
    item.Title = "Title of " + name;
    item.State = state;
    item.Size = size;
    item.Mark = mark;
    item.Result = result;
    item.Level = 1;
    item.Referrer = "http://h.test/index.html";
    item.Store();
  }
  // Every item as "state/mark", in list order.
  std::string Marks() {
    std::string out;
    for (std::size_t i = 0; i + 1 < Task().Downloads.size(); i += 2) {
      auto item = Task().GetItem(i);
      out += std::to_string(item->State) + "/" + std::to_string(item->Mark) + " ";
    }
    return out;
  }

  HarvixSandbox box;
  Recorder ui;
  ExploreModel model;
};

TEST(ExploreLookTest, MarkImageAndRowColourByStateAndMark) {
  const struct {
    int State, Mark, Image;
  } images[] = {
      {isNone, mkUnmarked, eiUnmarked}, {isNone, mkDownload, eiDownload}, {isNone, mkMap, eiMap},
      {isDownloading, mkUpdate, eiUpdate}, {isUpdating, mkDownload, eiDownload}, {isError, mkUnmarked, eiError},
      {isDownloaded, mkDownload, eiNone},  {isSaved, mkUnmarked, eiDone},       {isZipped, mkMap, eiDone},
  };
  for (const auto& c : images)
    EXPECT_EQ(MarkImage(c.State, c.Mark), c.Image) << "state " << c.State << " mark " << c.Mark;
  const struct {
    const char* Status;
    ExploreColour Colour;
  } colours[] = {
      {"None", ExploreColour::Grey},    {"Saved", ExploreColour::Navy},    {"Parsed", ExploreColour::Navy},
      {"Downloading", ExploreColour::Green}, {"Error", ExploreColour::Maroon}, {"Zipped", ExploreColour::Default},
      {"Unknown", ExploreColour::Default},
  };
  for (const auto& c : colours) EXPECT_EQ(RowColour(c.Status), c.Colour) << c.Status;
}

TEST_F(ExploreModelTest, RowsAreBuiltFromTheListAndFollowIt) {
  AddItems();
  model.RefreshExplore();
  ASSERT_EQ(model.RowCount(), 7u);
  const auto row = model.Row(1);
  ASSERT_TRUE(row);
  const std::vector<std::string> texts(row->Text, row->Text + kExploreColumnCount);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "Error", "Title of b.html", "http://h.test/b.html", "HTML", "0", "",
                                             "404 Not Found", "1", "http://h.test/index.html"}));
  EXPECT_EQ(row->Image, eiError);
  EXPECT_EQ(row->Colour, ExploreColour::Maroon);
  EXPECT_EQ(model.Row(6)->Image, eiDownload) << "an empty mark reads as marked";
  EXPECT_FALSE(model.Row(7)) << "beyond the list the row is empty";

  // Items the run adds show up when the count is brought in line.
  Add("late.gif", isNone);
  EXPECT_EQ(model.RowCount(), 7u);
  EXPECT_TRUE(model.SyncRowCount());
  EXPECT_EQ(model.RowCount(), 8u);
  EXPECT_FALSE(model.SyncRowCount());
  HXApp->DropCurrentTask();
  EXPECT_TRUE(model.SyncRowCount());
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_FALSE(model.Row(0)) << "no task, no rows";
}

TEST_F(ExploreModelTest, AnEmptyListIsLoadedFromItsFileFirst) {
  model.RefreshExplore();
  EXPECT_EQ(model.RowCount(), 0u) << "no file, no rows";
  WriteTextFile(Task().DownloadsFileName(),
                "http://h.test/x.html\r\n5\t200 OK\tHTML\t\t0\t\t\t1\tX\t12\t\t\r\n"
                "http://h.test/y.gif\r\n3\t\tImages\t\t1\t\t\t1\t\t0\t\t\r\n");
  model.RefreshExplore();
  ASSERT_EQ(model.RowCount(), 2u);
  EXPECT_EQ(model.Row(0)->Text[static_cast<int>(ExploreColumn::Status)], "Saved");
  EXPECT_EQ(model.Row(0)->Colour, ExploreColour::Navy);
  EXPECT_EQ(model.Row(1)->Text[static_cast<int>(ExploreColumn::Url)], "http://h.test/y.gif");
}

TEST_F(ExploreModelTest, EveryMarkCommandTouchesItsItemsOnly) {
  // Items: a Parsed page, b Error page, c Saved image, d unmarked image,
  // e marked page, f Zipped image, g image with an empty mark field.
  // Selected rows: a, c, d.
  const struct {
    ExploreMark Command;
    const char* Marks;
    std::size_t Changed;
  } cases[] = {
      {ExploreMark::DownloadSelected, "0/1 3/1 0/1 0/1 0/1 11/1 0/1 ", 3},
      {ExploreMark::DownloadAll, "0/1 0/1 0/1 0/1 0/1 0/1 0/1 ", 7},
      {ExploreMark::DownloadErrors, "10/1 0/1 5/1 0/0 0/1 11/1 0/1 ", 1},
      {ExploreMark::DownloadUnmarked, "10/1 3/1 5/1 0/1 0/1 11/1 0/1 ", 1},
      {ExploreMark::UpdateSelected, "0/3 3/1 5/1 0/0 0/1 11/1 0/1 ", 1},
      {ExploreMark::UpdateAll, "0/3 3/1 5/1 0/0 0/1 0/3 0/1 ", 2},
      {ExploreMark::MapSelected, "0/2 3/1 5/1 0/0 0/1 11/1 0/1 ", 1},
      {ExploreMark::MapAll, "0/2 0/2 5/1 0/0 0/2 11/1 0/1 ", 3},
      {ExploreMark::UnmarkSelected, "0/0 3/1 0/0 0/0 0/1 11/1 0/1 ", 3},
      {ExploreMark::UnmarkAll, "10/1 3/1 5/1 0/0 0/0 11/1 0/0 ", 3},
  };
  for (const auto& c : cases) {
    Task().Downloads.clear();
    AddItems();
    EXPECT_EQ(model.ApplyMark(c.Command, {0, 2, 3, 2}), c.Changed) << static_cast<int>(c.Command);
    EXPECT_EQ(Marks(), c.Marks) << static_cast<int>(c.Command);
    // What changed is on disk at once, with the task file.
    EXPECT_FALSE(Task().Modified) << static_cast<int>(c.Command);
  }
}

TEST_F(ExploreModelTest, RemarkingTakesItemsOutOfTheCountersAndClearsTheirResult) {
  AddItems();
  ASSERT_EQ(Task().PagesSaved, 1);
  ASSERT_EQ(Task().ResourcesSaved, 2);
  ASSERT_EQ(Task().PageErrors, 1);
  model.ApplyMark(ExploreMark::DownloadAll);
  EXPECT_EQ(Task().PagesSaved, 0);
  EXPECT_EQ(Task().ResourcesSaved, 0);
  EXPECT_EQ(Task().PageErrors, 0);
  EXPECT_EQ(Task().TotalBytes, 0);
  EXPECT_EQ(Task().GetItem(2)->Result, "");
  // The task file agrees with the list.
  auto reloaded = THXTask::LoadTask(Task().FileName);
  EXPECT_EQ(reloaded->PagesSaved, 0);
  reloaded->LoadDownloads();
  EXPECT_EQ(DataField(reloaded->Downloads[3], 0, '\t'), "0");
  // The next run's hand-out finds every item again.
  Task().PageCursor = Task().MediaCursor = 1;
  int handed = 0;
  while (Task().NextPage() || Task().NextMedia()) ++handed;
  EXPECT_EQ(handed, 7);
}

TEST_F(ExploreModelTest, AMarkCommandMarksEachRowsOwnLineAndTellsHowFarItIs) {
  AddItems();
  // A loaded list may hold a page twice in other letter case; the failed
  // twin is the one marked, not the parsed page listed first.
  Task().Downloads.Append("http://h.test/A.HTML", "3\t404 Not Found\tHTML\t\t1\t\t\t1\t\t0\t\t");
  Task().RecountItems();
  std::vector<std::pair<std::size_t, std::size_t>> told;
  const auto progress = [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); };
  EXPECT_EQ(model.ApplyMark(ExploreMark::DownloadErrors, {}, progress), 2u);
  EXPECT_EQ(Marks(), "10/1 0/1 5/1 0/0 0/1 11/1 0/1 0/1 ");
  EXPECT_EQ(Task().GetItem(14)->Result, "");
  EXPECT_EQ(Task().PageErrors, 0);
  // From the start to the end, never back; the save is the last step.
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.front().first, 0u);
  EXPECT_EQ(told[told.size() - 2].first + 1, told.back().first);
  EXPECT_EQ(told.back().first, told.back().second);
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_LE(told[i - 1].first, told[i].first);
    EXPECT_EQ(told[i].second, told.front().second);
  }
}

TEST_F(ExploreModelTest, TheImageClickFlipsOnlyDownloadMarksOfItemsInStateNone) {
  AddItems();
  const struct {
    std::size_t Row;
    bool Changes;
    const char* Marks;
  } cases[] = {
      {3, true, "10/1 3/1 5/1 0/1 0/1 11/1 0/1 "},  // unmarked None: marked
      {3, true, "10/1 3/1 5/1 0/0 0/1 11/1 0/1 "},  // and back
      {1, false, "10/1 3/1 5/1 0/0 0/1 11/1 0/1 "}, // Error: nothing
      {0, false, "10/1 3/1 5/1 0/0 0/1 11/1 0/1 "}, // Parsed: nothing
      {9, false, "10/1 3/1 5/1 0/0 0/1 11/1 0/1 "}, // beyond the list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model.ToggleMark(c.Row), c.Changes) << c.Row;
    EXPECT_EQ(Marks(), c.Marks) << c.Row;
  }
  EXPECT_TRUE(Task().Modified) << "saved with the list's next save";
  Task().Downloads.clear();
  Add("m.html", isNone, 0, mkMap);
  EXPECT_FALSE(model.ToggleMark(0)) << "a mapping mark is not a download mark";
}

TEST_F(ExploreModelTest, BrowseOfAnIntranetTaskOpensTheItemOrItsAddress) {
  AddItems();
  const std::string local = Task().GetItem(0)->GetLocalFile();
  ASSERT_FALSE(local.empty());
  const struct {
    BrowseMode Mode;
    BrowseAction::Kind What;
    std::string Target;
  } cases[] = {
      {BrowseMode::Online, BrowseAction::OpenOutside, "http://h.test/a.html"},
      {BrowseMode::Offline, BrowseAction::OpenOutside, local},
      {BrowseMode::DoubleClick, BrowseAction::BrowseTo, local},
  };
  for (const auto& c : cases) {
    const BrowseAction a = model.Browse(0, c.Mode);
    EXPECT_EQ(a.What, c.What) << static_cast<int>(c.Mode);
    EXPECT_EQ(a.Target, c.Target) << static_cast<int>(c.Mode);
  }
  EXPECT_EQ(model.Browse(7, BrowseMode::DoubleClick).What, BrowseAction::Nothing);
  EXPECT_EQ(ui.ZipWindows, 0);
}

TEST_F(ExploreModelTest, BrowseOfAZipTaskExtractsItsArchiveOnceOrSaysItIsMissing) {
  Task().IntranetMode = false;
  Task().Destination = box.Dir().Path() + "Site.zip";
  AddItems();
  const BrowseAction missing = model.Browse(0, BrowseMode::DoubleClick);
  EXPECT_EQ(missing.What, BrowseAction::Message);
  EXPECT_EQ(missing.Target, "This task has not been run, or its resulting zip file no longer exists.");

  // The archive as a run leaves it: entries named below the temp folder.
  const std::string temp = HXApp->TempFolder();
  const std::string page = Task().GetItem(0)->GetLocalFile();
  const std::string entry = TZipManager::EntryNameBelow(temp, page);
  const std::string src = box.Dir().Path() + "src/";
  fs::create_directories(fs::path(src + entry).parent_path());
  WriteTextFile(src + entry, "<html>a</html>");
  TZipComponent zip;
  zip.ZipFileName = Task().Destination;
  zip.BaseFolder = src;
  zip.FilesToProcess = {entry};
  ASSERT_LE(zip.Add(), 0);

  const BrowseAction shown = model.Browse(0, BrowseMode::DoubleClick);
  EXPECT_EQ(shown.What, BrowseAction::BrowseTo);
  EXPECT_EQ(shown.Target, page);
  EXPECT_EQ(ReadTextFile(page), "<html>a</html>");
  EXPECT_EQ(ui.ZipWindows, 1);
  // A second double-click does not extract again.
  fs::remove(page);
  EXPECT_EQ(model.Browse(0, BrowseMode::DoubleClick).Target, page);
  EXPECT_FALSE(fs::exists(page));

  // While another task's zip-mode run writes the temp folder, the archive
  // is extracted again into a folder of its own and browsed there.
  TZipObj running;
  ZipManager().RunningArchive = [&] { return &running; };
  ++ZipManager().ZipRunsStarted;
  WriteTextFile(page, "the running task's page");
  const BrowseAction during = model.Browse(0, BrowseMode::Offline);
  EXPECT_EQ(during.What, BrowseAction::OpenOutside);
  EXPECT_NE(during.Target, page);
  EXPECT_EQ(ReadTextFile(during.Target), "<html>a</html>");
  EXPECT_EQ(ReadTextFile(page), "the running task's page");
  ZipManager().RunningArchive = nullptr;
}

}  // namespace
