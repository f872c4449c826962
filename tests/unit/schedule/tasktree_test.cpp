// The Tasks tree without a window: which entries of a folder are rows and in
// which order, how a new listing is merged into the rows a view already
// shows (kept rows keep their nodes), finding a path with and without
// reading again, renames in place, and the reading thread.
#include "schedule/tasktree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/thxapp.h"
#include "support/tempdir.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

// Strips one trailing slash, so a folder path from TempDir, which ends in '/', can be passed the
// way the tree stores folder paths; p must not be empty.
std::string NoSlash(const std::string& p) { return p.back() == '/' ? p.substr(0, p.size() - 1) : p; }

std::vector<std::string> Names(const std::vector<TaskTreeEntry>& entries) {
  std::vector<std::string> out;
  // Folders are wrapped in brackets, so a comparison of names also checks each row's kind; a
  // folder "Keep" prints as "[Keep]", a file "a.hxt" as "a.hxt".
  for (const TaskTreeEntry& e : entries) out.push_back((e.Folder ? "[" : "") + e.Name + (e.Folder ? "]" : ""));
  return out;
}

// Gives a node's children as printed names, in the order the tree currently holds them.
std::vector<std::string> Rows(const TaskTree::Node* folder) {
  std::vector<TaskTreeEntry> entries;
  for (const auto& child : folder->Children) entries.push_back(child->Entry);
  return Names(entries);
}

TEST(TaskFolderListingTest, ListsFoldersAndTaskFilesInTheTreesOrder) {
  TempDir dir;
  const std::string f = dir.Path();
  // Of these files only b.hxt, A.HXT and real.hxt are expected back: the other extensions, the
  // leading dot and ActiveTasks.lst must all be left out.
  for (const char* name : {"b.hxt", "A.HXT", "c.dwn", ".hidden.hxt", "ActiveTasks.lst", "notes.txt", "real.hxt"})
    WriteTextFile(f + name, "x");
  // ".trash" is dropped for its leading dot, while the folder "x.hxt" is kept as a folder despite
  // its extension.
  for (const char* name : {"Zeta", "alpha", ".trash", "x.hxt"}) fs::create_directory(f + name);
  // Links count as what they point to; a dangling one is nothing.
  fs::create_symlink(f + "real.hxt", f + "link.hxt");
  fs::create_symlink(f + "alpha", f + "linked");
  fs::create_symlink(f + "gone.hxt", f + "broken.hxt");
  // Folders come first, then files, each group ordered without regard to case; "linked" lists as a
  // folder and broken.hxt is absent.
  const TaskFolderListing listing = ListTaskFolder(NoSlash(f));
  EXPECT_FALSE(listing.Error);
  EXPECT_EQ(Names(listing.Entries), (std::vector<std::string>{"[alpha]", "[linked]", "[x.hxt]", "[Zeta]", "A.HXT",
                                                               "b.hxt", "link.hxt", "real.hxt"}));

  // A folder that does not exist gives its error code and no entries, not a partial listing.
  const TaskFolderListing missing = ListTaskFolder(f + "nowhere");
  EXPECT_EQ(missing.Error, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(missing.Entries.empty());
}

TEST(TaskFolderListingTest, OrderIgnoresLetterCaseAcrossScripts) {
  const struct {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"apple", "Banana", -1},   {"Zebra", "apple", 1},    {"ÄPFEL", "äpfel", 0},   {"Zebra", "ähnlich", -1},
      {"ΩMEGA", "ωmega", 0},     {"ЯБЛОКО", "яблоко", 0},  {"ŁÓDŹ", "łódź", 0},     {"task10", "task9", -1},
      {"site", "site2", -1},     {"", "a", -1},            {"\xff", "\xfe", 1},
  };
  for (const auto& c : cases) {
    const int got = CompareNamesIgnoringCase(c.a, c.b);
    // Only the sign of the result is checked, folded to -1, 0 or 1. "task10" before "task9" shows
    // digits are compared as characters, not as numbers.
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " / " << c.b;
  }
  // Folders before files whatever the names; names equal but for their
  // case still have an order, the same both ways round.
  EXPECT_TRUE(TaskTreeBefore({"zz", true}, {"aa.hxt", false}));
  EXPECT_FALSE(TaskTreeBefore({"aa.hxt", false}, {"zz", true}));
  // Names that differ only in case are ordered one way and not the other, so sorting never treats
  // two distinct rows as equal.
  EXPECT_NE(TaskTreeBefore({"Site", true}, {"site", true}), TaskTreeBefore({"site", true}, {"Site", true}));

  const struct {
    TaskTreeEntry entry;
    const char* caption;
  } captions[] = {{{"site.hxt", false}, "site"}, {{"Site.HXT", false}, "Site"}, {{"News.hxt", true}, "News.hxt"}};
  // A file loses its ".hxt" whatever its case, while a folder keeps its whole name even when it
  // ends in ".hxt".
  for (const auto& c : captions) EXPECT_EQ(TaskTreeCaption(c.entry), c.caption) << c.entry.Name;
}

// Records what a view would hear, checking that the rows are numbered in
// order after every change, and names the rows removed while they still
// exist.
struct Recorder : TaskTree::Observer {
  std::vector<std::string> Events;
  TaskTree::Node* Parent = nullptr;
  // Parent is the node named by the last Before* call; after each change its rows must be numbered
  // 0, 1, 2... and strictly ordered by TaskTreeBefore.
  void Check() {
    for (std::size_t i = 0; i < Parent->Children.size(); ++i) {
      EXPECT_EQ(Parent->Children[i]->Row, static_cast<int>(i));
      if (i > 0) {
        EXPECT_TRUE(TaskTreeBefore(Parent->Children[i - 1]->Entry, Parent->Children[i]->Entry));
      }
    }
  }
  void BeforeRemove(TaskTree::Node* p, int first, int last) override {
    Parent = p;
    std::string names;
    // The removed rows are read here, before they go; their names are joined without a separator,
    // so Old and a.hxt print as "Olda.hxt".
    for (int i = first; i <= last; ++i) names += p->Children[static_cast<std::size_t>(i)]->Entry.Name;
    Events.push_back("-" + std::to_string(first) + ".." + std::to_string(last) + " " + names);
  }
  void AfterRemove() override { Check(); }
  void BeforeInsert(TaskTree::Node* p, int first, int last) override {
    Parent = p;
    Events.push_back("+" + std::to_string(first) + ".." + std::to_string(last));
  }
  void AfterInsert() override { Check(); }
  void BeforeMove(TaskTree::Node* p, int from, int destination) override {
    Parent = p;
    Events.push_back("move " + std::to_string(from) + " to " + std::to_string(destination));
  }
  void AfterMove() override { Check(); }
  void Renamed(TaskTree::Node* node) override { Events.push_back("renamed " + node->Entry.Name); }
};

// Folders are written with a trailing slash.
std::vector<TaskTreeEntry> Entries(std::initializer_list<std::string> names) {
  std::vector<TaskTreeEntry> out;
  // A trailing '/' marks a folder and is stripped from its name: "Keep/" gives {"Keep", true}.
  for (const std::string& n : names) out.push_back({n.back() == '/' ? n.substr(0, n.size() - 1) : n, n.back() == '/'});
  return out;
}

TEST(TaskTreeTest, NewListingIsMergedRowsKeptKeepTheirNodes) {
  TempDir dir;
  TaskTree tree(dir.Path());
  Recorder seen;
  tree.SetObserver(&seen);
  TaskTree::Node* root = tree.Root();
  tree.Apply(root, Entries({"Keep/", "Old/", "a.hxt", "c.hxt", "d.hxt", "f.hxt", "x.hxt"}));
  // On an empty root, the whole first listing arrives as a single insertion of rows 0..6.
  ASSERT_EQ(seen.Events, std::vector<std::string>{"+0..6"});
  TaskTree::Node* keep = root->Children[0].get();
  TaskTree::Node* c = root->Children[3].get();
  // Keep gets a child of its own, so the later merge can show that a kept folder's rows are not
  // touched.
  tree.Apply(keep, Entries({"inner.hxt"}));
  seen.Events.clear();

  // "x.hxt" turned from a file into a folder: a row of another kind.
  tree.Apply(root, Entries({"Keep/", "New/", "x.hxt/", "b.hxt", "c.hxt", "e.hxt", "f.hxt", "g.hxt"}));
  // Old rows: Keep, Old, a, c, d, f, x(file). Removals run from the bottom up: x at 6, d at 4,
  // then Old and a together as 1..2, leaving Keep, c, f. Inserts then run top down: New, x.hxt/
  // and b at 1..3, e at 5, g at 7.
  EXPECT_EQ(seen.Events, (std::vector<std::string>{"-6..6 x.hxt", "-4..4 d.hxt", "-1..2 Olda.hxt", "+1..3", "+5..5",
                                                   "+7..7"}));
  EXPECT_EQ(Rows(root), (std::vector<std::string>{"[Keep]", "[New]", "[x.hxt]", "b.hxt", "c.hxt", "e.hxt", "f.hxt",
                                                  "g.hxt"}));
  EXPECT_EQ(root->Children[0].get(), keep);
  EXPECT_EQ(root->Children[4].get(), c);
  EXPECT_EQ(Rows(keep), std::vector<std::string>{"inner.hxt"}) << "a kept folder keeps its rows";
  // A folder added by a merge is not read until something asks for its rows.
  EXPECT_FALSE(root->Children[1]->Listed) << "a new folder is listed when it is opened";

  // The same listing again changes nothing; an unsorted one is put in order.
  const unsigned changes = root->Changes;
  seen.Events.clear();
  tree.Apply(root, Entries({"g.hxt", "f.hxt", "e.hxt", "c.hxt", "b.hxt", "x.hxt/", "New/", "Keep/"}));
  EXPECT_TRUE(seen.Events.empty());
  EXPECT_EQ(root->Changes, changes);
  tree.Apply(root, {});
  // An empty listing removes every row in one range.
  EXPECT_EQ(seen.Events, std::vector<std::string>{"-0..7 KeepNewx.hxtb.hxtc.hxte.hxtf.hxtg.hxt"});
}

class TaskTreeOnDiskTest : public ::testing::Test {
 protected:
  std::string Root() { return NoSlash(HXApp->TasksFolder); }
  // Writes a task under Root()/category and returns its file path for use in Find and Rename.
  std::string Save(const std::string& category, const std::string& name, int status = tsUnscheduled) {
    fs::create_directories(Root() + "/" + category);
    THXTask t;
    t.FileName = Root() + "/" + category + "/" + name + ".hxt";
    t.Name = name;
    t.Url = "http://" + name + ".example.com/";
    t.Status = status;
    t.SaveToFile();
    return t.FileName;
  }
  void TearDown() override {
    // Drops any current task set by a test, so that task does not carry over into the next test.
    if (HXApp) HXApp->DropCurrentTask();
  }
  HarvixSandbox box;
};

TEST_F(TaskTreeOnDiskTest, FindListsWhatItNeedsAndRereadsOnlyWhenAsked) {
  const std::string first = Save("General", "first");
  TaskTree tree(Root());
  // Listing::None only walks what is already read, and a fresh tree has read nothing.
  EXPECT_EQ(tree.Find(first, TaskTree::Listing::None), nullptr) << "nothing was read yet";
  TaskTree::Node* node = tree.Find(first, TaskTree::Listing::Unlisted);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(tree.PathOf(node), first);
  // A folder path with a trailing slash finds the same node as one without.
  EXPECT_EQ(tree.Find(Root() + "/General/", TaskTree::Listing::None), node->Parent);
  EXPECT_EQ(tree.Find(Root(), TaskTree::Listing::None), tree.Root());

  // Made after the folder was read: found once the way is read again.
  const std::string later = Save("General", "later");
  // Unlisted reads only folders never read before; General was already read, so the new file stays
  // unseen.
  EXPECT_EQ(tree.Find(later, TaskTree::Listing::Unlisted), nullptr);
  // All reads every folder on the way again, merging so that existing nodes survive.
  ASSERT_NE(tree.Find(later, TaskTree::Listing::All), nullptr);
  EXPECT_EQ(tree.Find(first, TaskTree::Listing::None), node) << "the rows that stayed keep their nodes";

  // Paths above the root, a sibling that merely shares the root's prefix, the filesystem root, a
  // non-task file and a missing file all give null.
  for (const std::string& outside : {Root() + "/../elsewhere", Root() + "x/General", std::string("/"),
                                     Root() + "/General/first.dwn", Root() + "/General/gone.hxt"})
    EXPECT_EQ(tree.Find(outside, TaskTree::Listing::All), nullptr) << outside;
  // Only the root and General have been read.
  EXPECT_EQ(tree.ListedFolders().size(), 2u);
}

TEST_F(TaskTreeOnDiskTest, RenameInPlaceMovesTheRowAndRefusesWhatItMustNot) {
  const std::string task = Save("General", "middle");
  Save("General", "taken");
  Save("General", "zulu");
  fs::create_directories(Root() + "/Running");
  TaskTree tree(Root());
  Recorder seen;
  tree.SetObserver(&seen);
  TaskTree::Node* node = tree.Find(task, TaskTree::Listing::Unlisted);
  ASSERT_NE(node, nullptr);
  // "middle" sorts before "taken" and "zulu", so it starts at row 0.
  ASSERT_EQ(node->Row, 0);
  const struct {
    const char* typed;
    bool done;
  } refused[] = {{"", false}, {"   ", false}, {"a/b", false}, {".hidden", false}, {"middle", false},
                 {"middle.hxt", false}, {"taken", false}, {"Taken.hxt", true}};
  for (const auto& c : refused) {
    seen.Events.clear();
    const std::string got = tree.Rename(node, c.typed);
    EXPECT_EQ(!got.empty(), c.done) << "'" << c.typed << "'";
    if (got.empty()) {
      // A refused rename must not notify the view.
      EXPECT_TRUE(seen.Events.empty()) << c.typed;
    }
  }
  // "Taken.hxt" sorts beside "taken.hxt"; now to the end, typed with spaces
  // and without its extension.
  EXPECT_TRUE(fs::exists(Root() + "/General/Taken.hxt"));
  seen.Events.clear();
  EXPECT_EQ(tree.Rename(node, "  zz top "), Root() + "/General/zz top.hxt");
  // The rename is reported before the move; the destination 3 is counted before the row leaves, so
  // the row ends last of three.
  EXPECT_EQ(seen.Events, (std::vector<std::string>{"renamed zz top.hxt", "move 0 to 3"}));
  EXPECT_EQ(Rows(node->Parent), (std::vector<std::string>{"taken.hxt", "zulu.hxt", "zz top.hxt"}));
  EXPECT_TRUE(fs::exists(Root() + "/General/zz top.hxt"));
  // The task's own Name inside the file follows the new file name.
  EXPECT_EQ(THXTask::LoadTask(Root() + "/General/zz top.hxt")->Name, "zz top");

  // A folder; then the folder holding the running task, and the task itself.
  TaskTree::Node* general = node->Parent;
  EXPECT_EQ(tree.Rename(general, "Alpha"), Root() + "/Alpha");
  EXPECT_TRUE(fs::is_directory(Root() + "/Alpha"));
  // Paths are built from the nodes, so a child's path follows its renamed folder.
  EXPECT_EQ(tree.PathOf(node), Root() + "/Alpha/zz top.hxt");
  const std::string running = Save("Running", "busy");
  HXApp->SetCurrentTask(THXTask::LoadTask(running));
  HXApp->CurrentTask->Status = tsDownloading;
  TaskTree::Node* busy = tree.Find(running, TaskTree::Listing::All);
  ASSERT_NE(busy, nullptr);
  // While the current task is downloading, renaming the task, its folder or the root is refused
  // with an empty result, and the file stays put.
  EXPECT_EQ(tree.Rename(busy, "other"), "");
  EXPECT_EQ(tree.Rename(busy->Parent, "Moved"), "");
  EXPECT_EQ(tree.Rename(tree.Root(), "Elsewhere"), "");
  EXPECT_TRUE(fs::exists(running));
  HXApp->CurrentTask->Status = tsStopped;
}

TEST(TaskFolderReaderTest, ReadsOnItsThreadAndHandsTheListingsOver) {
  TempDir dir;
  std::vector<std::string> folders;
  for (const char* name : {"one", "two", "three"}) {
    fs::create_directory(dir.Path() + name);
    WriteTextFile(dir.Path() + name + "/" + name + ".hxt", "x");
    folders.push_back(dir.Path() + name);
  }
  std::atomic<int> told{0};
  const std::thread::id self = std::this_thread::get_id();
  std::atomic<bool> onOtherThread{true};
  // The callback records whether it ever ran on the test's thread, and how often it was called.
  TaskFolderReader reader([&] {
    if (std::this_thread::get_id() == self) onOtherThread = false;
    ++told;
  });
  for (const std::string& f : folders) reader.Request(f);
  // A missing folder still produces a result, carrying an error.
  reader.Request(dir.Path() + "missing");
  std::vector<TaskFolderReader::Result> results;
  // Polls with a 10-second deadline, so a stuck reader fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (results.size() < 4 && std::chrono::steady_clock::now() < until) {
    // Take hands over the results finished so far and removes them from the reader.
    for (auto& r : reader.Take()) results.push_back(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(onOtherThread);
  EXPECT_GE(told.load(), 1);
  EXPECT_EQ(reader.Pending(), 0);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Results come back in request order and match a direct ListTaskFolder of the same folder.
    EXPECT_EQ(results[i].Folder, folders[i]) << "in the order asked";
    EXPECT_EQ(Names(results[i].Listing.Entries), Names(ListTaskFolder(folders[i]).Entries));
    EXPECT_EQ(results[i].Listing.Entries.size(), 1u);
  }
  EXPECT_TRUE(results[3].Listing.Error);
}

TEST(TaskFolderReaderTest, EndsWithRequestsStillWaiting) {
  TempDir dir;
  TaskFolderReader reader(nullptr);
  // With no callback and 500 requests queued, some must still be pending right after queuing, so
  // destruction happens mid-queue.
  for (int i = 0; i < 500; ++i) reader.Request(dir.Path() + std::to_string(i));
  EXPECT_GT(reader.Pending(), 0);
  // The destructor returns without reading the rest.
}

}  // namespace
