// The zip window's commands on the model: adding in each mode, extracting
// with each answer to the replace question, deleting rows, folders with
// their subtree and whole archives, the running task's archive, work on a
// worker thread with its Cancel, the entry list's totals and the wizard's
// and extraction dialog's choices.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/language.h"
#include "app/mainqueue.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/trash.h"
#include "archive/ziplist.h"
#include "archive/zipmanager.h"
#include "archive/zipwizard.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"

namespace fs = std::filesystem;

namespace {

// Each Frontend call is recorded in the vector of its kind. AskUser records the question and then
// answers from Answers, front first. Once the script runs out it returns the caller's safe answer,
// so a case that scripts fewer answers than there are questions gets the default for the rest.
struct Recorder : Frontend {
  std::vector<std::string> Status, Messages, Errors, Questions;
  std::vector<MsgAnswer> Answers;
  void ShowStatus(const std::string& text, int) override { Status.push_back(text); }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  MsgAnswer AskUser(const std::string& text, MsgButtons, MsgAnswer safe) override {
    Questions.push_back(text);
    // Example: the cancel-at-the-second case scripts Yes and Cancel. A third question, had one
    // come, would get the safe answer here.
    if (Answers.empty()) return safe;
    const MsgAnswer a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
  }
};

// Sets the access and modification times to the same instant. Freshen and Update then compare the
// entry against a known file time rather than the time the file was written.
void SetTime(const std::string& path, std::time_t t) {
  struct utimbuf times {t, t};
  ::utime(path.c_str(), &times);
}

// Each test gets its own sandbox, with the recorder installed as the frontend, an HTML file type
// group and a temp folder inside the sandbox. src ends in "/" so names can be appended directly.
// The archive lies outside src, so adding src never picks it up.
class ZipCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder is installed first, so anything reported during the later setup steps lands in
    // it.
    SetFrontend(&ui);
    // The page test at the end expects .htm and .html, in any letter case, to count as pages.
    WriteFileTypeGroup("HTML", ".htm;.html;");
    HXApp->SetTempFolder(box.Dir().Path() + "harvix-temp");
    // The temp folder is created here, before any operation needs it.
    fs::create_directories(HXApp->TempFolder());
    src = box.Dir().Path() + "src/";
    archive = box.Dir().Path() + "a.zip";
  }
  // Clears the frontend so nothing reports into this fixture's recorder once it is gone.
  void TearDown() override { SetFrontend(nullptr); }

  // Files below src/ (name -> content).
  void Files(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, text] : files) {
      // Parent folders come first, so nested names such as "f/g/b.htm" can be written.
      fs::create_directories(fs::path(src + name).parent_path());
      WriteTextFile(src + name, text);
    }
  }
  // Entry name -> content, as the archive holds them.
  std::map<std::string, std::string> Contents(const std::string& path) {
    // Each call extracts into a new folder check-1, check-2 and so on. Files from an earlier check
    // never appear in a later map.
    const std::string out = box.Dir().Path() + "check-" + std::to_string(++checks) + "/";
    TZipComponent z;
    z.ZipFileName = path;
    z.ExtractDirectory = out;
    // The mask "*.*" selects every entry of the archive.
    z.FilesToProcess = {"*.*"};
    z.Extract();
    std::map<std::string, std::string> contents;
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file()) contents[fs::relative(e.path(), out).generic_string()] = ReadTextFile(e.path().string());
    return contents;
  }
  // An archive of the files below src/, entries relative to src/.
  ZipTreeNode* OpenWith(TZipManager& zip, const std::vector<std::pair<std::string, std::string>>& files) {
    Files(files);
    TZipComponent z;
    z.ZipFileName = archive;
    z.BaseFolder = src;
    for (const auto& f : files) z.FilesToProcess.push_back(f.first);
    // The add must return zero or less.
    EXPECT_LE(z.Add(), 0);
    return zip.OpenArchive(archive);
  }

  HarvixSandbox box;
  Recorder ui;
  std::string src, archive;
  // Counter that gives each Contents call its own folder.
  int checks = 0;
};

// Entries are the files' paths without the leading "/" (with paths) or
// their names; an entry already present keeps its one node.
TEST_F(ZipCommandsTest, AddingInEachModeChangesTheArchiveAndTheTree) {
  // The two times are years apart, far beyond the two-second step of DOS times, so x.txt on disk
  // is plainly newer than its entry.
  const std::time_t old = 1600000000, newer = 1700000000;
  // In every case x.txt is first archived with the old time and then rewritten with the newer one,
  // and y.txt exists only on disk. All three modes replace x. Only Freshen, which touches only
  // entries already present, leaves y out.
  struct Case {
    const char* Name;
    ZipAddMode Mode;
    std::string Kept;  // content of x.txt afterwards
    bool NewAdded;     // y.txt, not in the archive before
  } cases[] = {
      {"add and replace", ZipAddMode::AddReplace, "x new", true},
      {"freshen", ZipAddMode::Freshen, "x new", false},
      {"update", ZipAddMode::Update, "x new", true},
  };
  // Each case starts from an empty src and no archive, so it never sees entries left by the
  // previous case.
  for (const Case& c : cases) {
    fs::remove_all(src);
    fs::remove(archive);
    Files({{"x.txt", "x old"}});
    SetTime(src + "x.txt", old);
    TZipManager zip;
    // The manager gets a node for an archive file that does not exist yet. The first AddFiles
    // creates the file.
    zip.AddArchiveNode(archive);
    // Without paths or recursion, the entry is the bare name "x.txt". The second add can therefore
    // match it.
    zip.Zip.UsePaths = false;
    zip.Zip.Recurse = false;
    ASSERT_EQ(zip.AddFiles({src + "x.txt"}, ZipAddMode::AddReplace), 0) << c.Name;
    Files({{"x.txt", "x new"}, {"y.txt", "y"}});
    // The time is set again after the rewrite, because writing the file resets its modification
    // time.
    SetTime(src + "x.txt", newer);
    zip.AddFiles({src + "x.txt", src + "y.txt"}, c.Mode);
    const auto contents = Contents(archive);
    EXPECT_EQ(contents.at("x.txt"), c.Kept) << c.Name;
    EXPECT_EQ(contents.count("y.txt"), c.NewAdded ? 1u : 0u) << c.Name;
    TZipObj& obj = *zip.Selected()->Data;
    // One node per entry: a replaced x.txt keeps its single node, so the counts are 2 with y.txt
    // added and 1 without.
    EXPECT_EQ(obj.Entries.Count(), c.NewAdded ? 2u : 1u) << c.Name << ": one node per entry";
    EXPECT_EQ(zip.Rows.Count(), obj.Entries.Count()) << c.Name << ": the folder is listed afterwards";
  }

  // With paths, below the root of the file system; a folder without Recurse
  // brings the files directly in it, with Recurse its whole tree, and the
  // tree is built anew from the archive.
  fs::remove(archive);
  // The files from the loop above are still in src, but only the folder d is added.
  Files({{"d/one.htm", "1"}, {"d/sub/two.htm", "2"}});
  TZipManager zip;
  zip.AddArchiveNode(archive);
  zip.Zip.UsePaths = true;
  zip.Zip.Recurse = false;
  ASSERT_EQ(zip.AddFiles({src + "d"}, ZipAddMode::AddReplace), 0);
  // With paths, an entry is the absolute path without its leading "/". For a src of "/s/src/",
  // one.htm becomes "s/src/d/one.htm".
  const std::string base = src.substr(1);
  EXPECT_TRUE(zip.Selected()->Data->Entries.Contains(base + "d/one.htm"));
  EXPECT_FALSE(zip.Selected()->Data->Entries.Contains(base + "d/sub/two.htm"));
  // The second add, with Recurse, also brings d/sub/two.htm and replaces one.htm. That gives 2
  // entries and a folder node "d/sub/" with its trailing slash.
  zip.Zip.Recurse = true;
  ASSERT_EQ(zip.AddFiles({src + "d"}, ZipAddMode::AddReplace), 0);
  ZipTreeNode* root = TZipManager::ArchiveRoot(zip.Selected());
  EXPECT_EQ(root->Data->Entries.Count(), 2u);
  EXPECT_TRUE(root->Data->Folders.Contains(base + "d/sub/"));
  // Rebuilding the tree keeps the single archive node; no second node appears.
  EXPECT_EQ(zip.Archives().size(), 1u);
}

// Extracting over files that exist asks for each with overwrite "ask".
TEST_F(ZipCommandsTest, EachAnswerToTheReplaceQuestion) {
  // Answers are handed out one per question. All at the first question stops the asking, and
  // Cancel at the second leaves c.txt unasked and unchanged. The expected result is 0 when
  // everything was replaced, 1 when some file was declined, and 2 on Cancel.
  struct Case {
    const char* Name;
    std::vector<MsgAnswer> Answers;
    std::vector<std::string> Expected;  // a, b, c afterwards
    int Questions;
    int Result;
  } cases[] = {
      {"yes, then no", {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::No}, {"A", "old b", "old c"}, 3, 1},
      {"no to all three", {MsgAnswer::No, MsgAnswer::No, MsgAnswer::No}, {"old a", "old b", "old c"}, 3, 1},
      {"all at the first", {MsgAnswer::All}, {"A", "B", "C"}, 1, 0},
      {"cancel at the second", {MsgAnswer::Yes, MsgAnswer::Cancel}, {"A", "old b", "old c"}, 2, 2},
  };
  TZipManager zip;
  ZipTreeNode* root = OpenWith(zip, {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
  ASSERT_NE(root, nullptr);
  const std::string out = box.Dir().Path() + "out/";
  for (const Case& c : cases) {
    // All three files are rewritten as "old x" before every case, so each case finds all of them
    // present.
    fs::create_directories(out);
    for (const char* n : {"a", "b", "c"}) WriteTextFile(out + n + ".txt", std::string("old ") + n);
    ui.Questions.clear();
    ui.Answers = c.Answers;
    ui.Messages.clear();
    // The last argument, false, leaves overwrite off, so each existing file raises a question.
    EXPECT_EQ(zip.Unzip(true, out, false, false), c.Result) << c.Name;
    EXPECT_EQ(static_cast<int>(ui.Questions.size()), c.Questions) << c.Name;
    EXPECT_EQ((std::vector<std::string>{ReadTextFile(out + "a.txt"), ReadTextFile(out + "b.txt"),
                                        ReadTextFile(out + "c.txt")}),
              c.Expected)
        << c.Name;
  }
  // The question shows the existing full path, then "\r", then the entry name.
  EXPECT_EQ(ui.Questions.front(), "Replace File : " + out + "a.txt\rWith File: a.txt");
  // Overwrite checked: no question at all.
  ui.Questions.clear();
  WriteTextFile(out + "a.txt", "old a");
  // The last argument, true, is overwrite: the existing a.txt is replaced without any question.
  EXPECT_EQ(zip.Unzip(true, out, false, true), 0);
  EXPECT_TRUE(ui.Questions.empty());
  EXPECT_EQ(ReadTextFile(out + "a.txt"), "A");
}

// A folder node goes with its whole subtree, only after Yes; the archive
// node stays; the selection moves to what is left above.
TEST_F(ZipCommandsTest, DeletingAFolderNodeTakesItsSubtree) {
  TZipManager zip;
  // Three files lie in f and its subfolder g, and keep.htm lies at the root, so a folder delete
  // has both a nested level and a survivor.
  ZipTreeNode* root = OpenWith(zip, {{"keep.htm", "k"}, {"f/a.htm", "a"}, {"f/g/b.htm", "b"}, {"f/g/c.gif", "c"}});
  TZipObj& obj = *root->Data;
  // Folder nodes are keyed by their path with a trailing "/".
  ZipTreeNode* folder = obj.Folders.Find("f/");
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(zip.Select(folder));

  // No still asks the question, but nothing is deleted: all four entries remain.
  ui.Answers = {MsgAnswer::No};
  zip.DeleteSelectedNode();
  ASSERT_EQ(ui.Questions.size(), 1u);
  // The question wraps the folder's name, without its slash, between language strings 701 and 702.
  EXPECT_EQ(ui.Questions[0], LanguageString(701) + " f " + LanguageString(702));
  EXPECT_EQ(zip.Zip.EntryCount(), 4);

  ui.Answers = {MsgAnswer::Yes};
  zip.DeleteSelectedNode();
  // After Yes the file on disk holds only keep.htm, and both f/ and the nested f/g/ are gone from
  // the tree.
  EXPECT_EQ(Contents(archive), (std::map<std::string, std::string>{{"keep.htm", "k"}}));
  EXPECT_FALSE(obj.Folders.Contains("f/"));
  EXPECT_FALSE(obj.Folders.Contains("f/g/"));
  EXPECT_EQ(obj.Entries.Keys(), std::vector<std::string>{"keep.htm"});
  // The selection moves up to the root, the parent of the deleted folder. The list then shows its
  // one remaining row.
  EXPECT_EQ(zip.Selected(), root);
  EXPECT_EQ(zip.Rows.Count(), 1u);

  // An entry: its own question, and its emptied folder goes with it.
  ZipTreeNode* entry = obj.Entries.Find("keep.htm");
  ASSERT_TRUE(zip.Select(entry));
  ui.Answers = {MsgAnswer::Yes};
  zip.DeleteSelectedNode();
  // An entry is asked about with language string 703, its name and "?".
  EXPECT_EQ(ui.Questions.back(), LanguageString(703) + " keep.htm?");
  EXPECT_EQ(zip.Zip.EntryCount(), 0);
  EXPECT_TRUE(root->Children.empty());
  EXPECT_EQ(zip.Archives().size(), 1u) << "the archive node is never pruned";
}

// Thousands of rows go in one operation; the tree keeps exactly the rest.
TEST_F(ZipCommandsTest, DeletingManyRowsRewritesTheArchiveOnce) {
  std::vector<std::pair<std::string, std::string>> files;
  // Creates 1500 single-byte files spread over seven folders d0 to d6 by i % 7.
  for (int i = 0; i < 1500; ++i) files.emplace_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "x");
  TZipManager zip;
  ZipTreeNode* root = OpenWith(zip, files);
  std::vector<std::string> doomed;
  // Indices not divisible by 3 are doomed: 1000 go and 500 stay (0, 3, …, 1497).
  for (int i = 0; i < 1500; ++i)
    if (i % 3 != 0) doomed.push_back(files[static_cast<std::size_t>(i)].first);
  std::atomic<int> deletes{0};
  // The manager's own OnDeleting is kept and called first, so its work still runs. The counter is
  // atomic because the callback runs on the worker.
  const auto deleting = zip.Zip.OnDeleting;
  zip.Zip.OnDeleting = [&](const std::string& entry) {
    deleting(entry);
    ++deletes;
  };
  // On a worker, as the window runs it: the zip timer and the tree wait.
  MainThread().setMainThread();
  bool busyMeanwhile = false;
  // Records whether the manager reports Busy while the work runs, then waits in 5 ms steps until
  // the work is done.
  zip.WaitHook = [&](const TZipManager::Work& work) {
    busyMeanwhile = zip.Busy();
    while (!work.Done()) MainThread().waitForWork(std::chrono::milliseconds(5));
  };
  EXPECT_EQ(zip.DeleteRows(doomed), 0);
  zip.WaitHook = nullptr;
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_FALSE(zip.Busy());
  // One OnDeleting per doomed entry, 1000 in all. Together with the single wait, this shows one
  // operation rewrote the archive.
  EXPECT_EQ(deletes, static_cast<int>(doomed.size()));
  EXPECT_EQ(zip.Zip.EntryCount(), 500);
  EXPECT_EQ(root->Data->Entries.Count(), 500u);
  // Samples indices 0, 250, 500, 750, 1000 and 1250. Only 0 and 750 are multiples of 3, so only
  // those two must remain.
  for (int i = 0; i < 1500; i += 250)
    EXPECT_EQ(root->Data->Entries.Contains(files[static_cast<std::size_t>(i)].first), i % 3 == 0) << i;
  std::size_t nodes = 0;
  // Root children are the d folders and their children the entries. A total of 500 means no folder
  // kept a node for a deleted entry.
  for (const auto& folder : root->Children) nodes += folder->Children.size();
  EXPECT_EQ(nodes, 500u);
}

// The running zip-mode task's archive is neither closed nor deleted; once
// the run is over, Delete moves it to the Trash and closes it.
TEST_F(ZipCommandsTest, TheRunningTasksArchiveStaysAndOthersGoToTheTrash) {
  // Points the XDG data folder into the sandbox, so the real Trash used later is created under
  // data/Trash.
  setenv("XDG_DATA_HOME", (box.Dir().Path() + "data").c_str(), 1);
  TZipManager zip;
  ZipTreeNode* root = OpenWith(zip, {{"a.htm", "a"}});
  const TZipObj* running = root->Data;
  // Reports this archive as the one the running task writes to, which blocks both Close and
  // Delete.
  zip.RunningArchive = [&] { return running; };
  // A Trash that always fails with a fixed message, used to check the error text and that the
  // archive stays open.
  zip.TrashFile = [](const std::string& path, std::string& error) {
    error = "no trash here";
    return false;
  };
  zip.CloseArchive();
  ui.Answers = {MsgAnswer::Yes};
  zip.DeleteSelectedNode();
  // One message from the refused Close and one from the refused Delete. The second contains
  // "deleted", and no question was asked.
  ASSERT_EQ(ui.Messages.size(), 2u);
  EXPECT_EQ(ui.Messages[0],
            "The archive a.zip takes the files of the running download; it can be closed when the download has finished.");
  EXPECT_NE(ui.Messages[1].find("deleted"), std::string::npos);
  EXPECT_TRUE(ui.Questions.empty()) << "refused before any question";
  EXPECT_EQ(zip.Archives().size(), 1u);
  EXPECT_TRUE(fs::exists(archive));

  // Without a running archive, Delete asks first. The failed move is then reported as "Could not
  // move <path> to the Trash: <error>."
  zip.RunningArchive = nullptr;
  ui.Answers = {MsgAnswer::Yes};
  zip.DeleteSelectedNode();
  EXPECT_EQ(ui.Errors.back(), "Could not move " + archive + " to the Trash: no trash here.");
  EXPECT_EQ(zip.Archives().size(), 1u) << "a failed move keeps the archive open";

  // The real MoveToTrash, with its error text handed back to the manager.
  zip.TrashFile = [](const std::string& path, std::string& error) {
    const TrashResult r = MoveToTrash(path);
    error = r.Error;
    return r.Ok;
  };
  ui.Answers = {MsgAnswer::No};
  zip.DeleteSelectedNode();
  EXPECT_TRUE(fs::exists(archive)) << "No keeps it";
  ui.Answers = {MsgAnswer::Yes};
  zip.DeleteSelectedNode();
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(zip.Archives().empty());
  const std::string trash = box.Dir().Path() + "data/Trash/";
  // The Trash layout keeps the file under files/ and a .trashinfo under info/ whose Path= line
  // holds the original absolute path.
  EXPECT_TRUE(fs::exists(trash + "files/a.zip"));
  const std::string info = ReadTextFile(trash + "info/a.zip.trashinfo");
  EXPECT_NE(info.find("Path=" + archive + "\n"), std::string::npos) << info;
  // Removes the override so later tests do not write into this sandbox's Trash.
  unsetenv("XDG_DATA_HOME");
}

// A window's wait: the operation runs on a worker while the main thread
// turns its queue; Cancel stops it at its next step.
TEST_F(ZipCommandsTest, WorkRunsOffTheMainThreadAndCancelStopsIt) {
  MainThread().setMainThread();
  std::vector<std::pair<std::string, std::string>> files;
  // 300 pages of 2000 bytes, each filled with one letter that cycles through a to z, so the
  // extraction takes many steps.
  for (int i = 0; i < 300; ++i) files.emplace_back("p" + std::to_string(i) + ".htm", std::string(2000, 'a' + i % 26));
  TZipManager zip;
  ZipTreeNode* root = OpenWith(zip, files);
  std::atomic<int> waits{0};
  bool sawWorker = false;
  // Chains the manager's handler and notes whether any extraction step ran away from the main
  // thread.
  const auto extracting = zip.Zip.OnExtracting;
  zip.Zip.OnExtracting = [&](const ZipFileStats& s) {
    extracting(s);
    if (!MainThread().isMainThread()) sawWorker = true;
  };
  // Runs pending main-queue work while waiting, as the window would, so anything the worker posts
  // to the main thread can run. When the work is done, Percent must have reached 100.
  zip.WaitHook = [&](const TZipManager::Work& work) {
    ++waits;
    while (!work.Done()) {
      MainThread().processPending();
      MainThread().waitForWork(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(work.Percent(), 100);
  };
  const std::string out = box.Dir().Path() + "out/";
  EXPECT_EQ(zip.Unzip(true, out, false, true), 0);
  // One wait per operation, and all 300 files end up directly in out.
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(sawWorker);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 300);

  int extracted = 0;
  zip.Zip.OnExtracting = [&](const ZipFileStats& s) {
    extracting(s);
    ++extracted;
  };
  // Cancels at once. The worker stops at its next step, so fewer than 300 files are written and
  // Unzip returns 2, as on a Cancel answer.
  zip.WaitHook = [&](const TZipManager::Work& work) {
    work.Cancel();
    while (!work.Done()) MainThread().waitForWork(std::chrono::milliseconds(5));
  };
  fs::remove_all(out);
  ui.Errors.clear();
  EXPECT_EQ(zip.Unzip(true, out, false, true), 2);
  EXPECT_LT(extracted, 300);
  EXPECT_TRUE(ui.Errors.empty()) << "a cancel is no error to show";
  EXPECT_EQ(zip.ZipOperation, zoIdle);
  // Extraction leaves the archive unchanged, so the tree still lists all 300 entries after the
  // cancel.
  EXPECT_EQ(root->Data->Entries.Count(), 300u);
}

TEST(ZipEntryListTest, TotalsSelectionAndSorting) {
  ZipEntryList list;
  // With no sizes, the totals show only the count followed by two spaces.
  EXPECT_EQ(list.TotalsText(0), "Total: 0 files  ") << "a new archive";
  EXPECT_EQ(list.TotalsText(7), "Total: 7 files  ");
  auto row = [](const char* name, std::uint64_t size, std::uint64_t packed, int ratio, std::time_t t) {
    ZipFileStats s;
    s.Name = name;
    s.Size = size;
    s.Packed = packed;
    s.Ratio = ratio;
    s.Modified = t;
    return s;
  };
  list.Add(row("b/Zeta.htm", 1000, 400, 60, 300));
  list.Add(row("alpha.gif", 3000, 2900, 3, 100));
  list.Add(row("b/c/beta.txt", 0, 0, 0, 200));
  // 1000 + 3000 + 0 = 4000 bytes packed to 400 + 2900 + 0 = 3300. That is 82.5 % of the size,
  // shown as 18 %.
  EXPECT_EQ(list.TotalsText(3), "Total: 3 files  4000 / 3300 bytes (18%)");
  // Rows 0 and 1 give the same 4000 / 3300. A selection shows no ratio, and the zero-size row 2
  // alone shows no byte part at all.
  EXPECT_EQ(list.SelectionTotalsText({0, 1}), "Selected 2 files  4000 / 3300 bytes");
  EXPECT_EQ(list.SelectionTotalsText({2}), "Selected 1 files ");
  // The name column shows the last path segment and the path column the folder with "/". An entry
  // at the root has an empty path.
  EXPECT_EQ(list.Text(0, zcName), "Zeta.htm");
  EXPECT_EQ(list.Text(0, zcPath), "b/");
  EXPECT_EQ(list.Text(1, zcPath), "");
  EXPECT_EQ(list.Text(0, zcRatio), "60%");
  EXPECT_EQ(list.Text(0, zcSize), "1000");
  // Names sort without regard to case (alpha, beta, Zeta). Sizes 0 < 1000 < 3000, ratios 60 > 3 >
  // 0 descending, times 100 < 200 < 300, and paths "" < "b/" < "b/c/".
  const struct {
    int Column;
    bool Ascending;
    std::vector<std::string> Order;
  } sorts[] = {
      {zcName, true, {"alpha.gif", "b/c/beta.txt", "b/Zeta.htm"}},
      {zcName, false, {"b/Zeta.htm", "b/c/beta.txt", "alpha.gif"}},
      {zcSize, true, {"b/c/beta.txt", "b/Zeta.htm", "alpha.gif"}},
      {zcRatio, false, {"b/Zeta.htm", "alpha.gif", "b/c/beta.txt"}},
      {zcModified, true, {"alpha.gif", "b/c/beta.txt", "b/Zeta.htm"}},
      {zcPath, true, {"alpha.gif", "b/Zeta.htm", "b/c/beta.txt"}},
  };
  for (const auto& s : sorts) {
    list.Sort(s.Column, s.Ascending);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list.Row(i).Name);
    EXPECT_EQ(names, s.Order) << ZipEntryList::ColumnTitle(s.Column) << (s.Ascending ? " up" : " down");
  }
}

TEST_F(ZipCommandsTest, WizardNamesListsAndSettings) {
  // A missing ".zip" is appended even when the name is rejected. A bare name without a folder, a
  // name that is only ".zip" and a folder alone are invalid.
  const struct {
    const char* Typed;
    bool Valid;
    std::string After;
  } names[] = {
      {"/tmp/site", true, "/tmp/site.zip"},
      {"/tmp/site.zip", true, "/tmp/site.zip"},
      {"site", false, "site.zip"},
      {"/tmp/.zip", false, "/tmp/.zip"},
      {"/tmp/", false, "/tmp/"},
  };
  for (const auto& n : names) {
    ZipWizardModel m;
    m.FileName = n.Typed;
    EXPECT_EQ(m.ValidateFileName(), n.Valid) << n.Typed;
    EXPECT_EQ(m.FileName, n.After) << n.Typed;
  }

  Files({{"one.txt", "1"}, {"two.txt", "2"}, {"dir/x.txt", "x"}});
  ZipWizardModel m;
  m.Load("");
  EXPECT_EQ(m.Caption(), "File Zip Wizard");
  m.AddFile(src + "two.txt");
  m.AddFile(src + "one.txt");
  // Adding a file twice keeps one copy. The list comes back in name order, one before two,
  // regardless of the order of adding.
  m.AddFile(src + "two.txt");
  EXPECT_EQ(m.FileList(), (std::vector<std::string>{src + "one.txt", src + "two.txt"}));
  EXPECT_FALSE(m.HasFolder());
  // A trailing "/" marks a folder, which turns on HasFolder and Recurse.
  m.AddFile(src + "dir/");
  EXPECT_TRUE(m.HasFolder());
  EXPECT_TRUE(m.Recurse);
  EXPECT_EQ(m.Caption(), "File Zip Wizard - 3 files dropped.");
  // The folder comes first, with an empty Filename and itself as Path. Files show their name and
  // their containing folder.
  const auto rows = m.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Filename, "");
  EXPECT_EQ(rows[0].Path, src + "dir/");
  EXPECT_EQ(rows[1].Filename, "one.txt");
  EXPECT_EQ(rows[1].Path, src);
  // Rows are removed by their Entry. Taking out the folder clears HasFolder again.
  m.RemoveFiles({rows[0].Entry, rows[2].Entry});
  EXPECT_EQ(m.FileList(), std::vector<std::string>{src + "one.txt"});
  EXPECT_FALSE(m.HasFolder());

  m.Compression = 9;
  m.UsePaths = true;
  m.AddMode = 2;
  TZipComponent zip;
  // Finish copies the settings into the component. The next Load shows that they were stored as
  // well.
  m.Finish(zip);
  EXPECT_EQ(zip.Compression, 9);
  EXPECT_TRUE(zip.UsePaths);
  ZipWizardModel again;
  // Given a current archive, Load takes its path as FileName. Given "" and a "Zip Folder" setting,
  // both FileName and DialogFolder become that folder with "/" appended.
  again.Load("/x/current.zip");
  EXPECT_EQ(again.Compression, 9);
  EXPECT_TRUE(again.UsePaths);
  EXPECT_EQ(again.AddMode, 2);
  EXPECT_EQ(again.FileName, "/x/current.zip");
  WriteSetting(kSettingsKey, "Zip Folder", box.Dir().Path() + "zips");
  again.Load("");
  EXPECT_EQ(again.FileName, box.Dir().Path() + "zips/");
  EXPECT_EQ(again.DialogFolder, box.Dir().Path() + "zips/");

  // The extraction dialog keeps its folder only with "Last Unzip Folder".
  WriteSetting(kSettingsKey, "Unzip Folder", "/configured/");
  ZipExtractModel e;
  e.Load();
  EXPECT_EQ(e.Folder, "/configured/");
  e.Folder = "/used/last/";
  e.UsePaths = e.Overwrite = true;
  // Save keeps UsePaths and Overwrite, but Load still takes the configured folder until "Last
  // Unzip Folder" is true. After that, the saved folder wins.
  e.Save();
  ZipExtractModel next;
  next.Load();
  EXPECT_EQ(next.Folder, "/configured/");
  EXPECT_TRUE(next.UsePaths);
  EXPECT_TRUE(next.Overwrite);
  WriteSetting(kSettingsKey, "Last Unzip Folder", true);
  e.Save();
  next.Load();
  EXPECT_EQ(next.Folder, "/used/last/");
}

// "New Zip File" on an existing file replaces it only when the wizard is
// finished; a name typed by hand opens the file it names.
TEST_F(ZipCommandsTest, ANewZipFileReplacesAnExistingOneOnlyAtFinish) {
  TZipManager zip;
  OpenWith(zip, {{"old.htm", "old"}});
  zip.CloseArchive();

  ZipWizardModel cancelled;
  // Choosing an existing file as new only marks it for replacement at Finish and disables the add
  // modes. The file still holds its one entry.
  cancelled.ChooseNew(archive);
  EXPECT_EQ(cancelled.ReplaceOnFinish(), archive);
  EXPECT_FALSE(cancelled.ModesEnabled());
  // -1 stands for no current archive after the Close.
  EXPECT_EQ(zip.Zip.EntryCount(), -1) << "no current archive";
  EXPECT_EQ(Contents(archive).size(), 1u) << "choosing it deletes nothing";

  ZipWizardModel renamed;
  renamed.ChooseNew(archive);
  // Changing the name after choosing clears the pending replacement.
  renamed.FileName = box.Dir().Path() + "other.zip";
  EXPECT_EQ(renamed.ReplaceOnFinish(), "") << "the name was changed afterwards";

  ZipWizardModel typed;
  // A name set directly carries no pending replacement, so the wizard opens the existing file and
  // lists its entries.
  typed.FileName = archive;
  ZipTreeNode* opened = zip.ArchiveFromWizard(typed.FileName, typed.ExistingArchive, typed.ReplaceOnFinish());
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->Data->Entries.Contains("old.htm")) << "typed by hand: the file is kept and listed";

  ZipWizardModel finished;
  finished.ChooseNew(archive);
  // With the replacement pending, the old file is deleted and the new node is empty. The file
  // reappears only when its first file is added. The node opened before went with it, and the path
  // heads the recent list.
  ZipTreeNode* fresh = zip.ArchiveFromWizard(finished.FileName, finished.ExistingArchive, finished.ReplaceOnFinish());
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fs::exists(archive)) << "replaced: the new archive comes with its first file";
  EXPECT_EQ(fresh->Data->Entries.Count(), 0u);
  EXPECT_EQ(zip.Archives().size(), 1u) << "the old node went with the old file";
  EXPECT_EQ(RecentZipFiles().front(), archive);
}

}  // namespace

namespace {

TEST_F(ZipCommandsTest, BrowseTakesANameWithoutExtensionForAPage) {
  const struct {
    const char* Entry;
    bool Page;
  } cases[] = {{"index.htm", true}, {"a/b/PAGE.HTML", true}, {"README", true},  {"dir.v2/notes", true},
               {"img/a.gif", false}, {"style.css", false},    {"x.zip", false}};
  // .htm and .html in any case count as pages, and so do names without an extension, even below a
  // folder with a dot such as "dir.v2". Other extensions do not.
  for (const auto& c : cases) EXPECT_EQ(TZipManager::IsPageEntry(c.Entry), c.Page) << c.Entry;
}

}  // namespace
