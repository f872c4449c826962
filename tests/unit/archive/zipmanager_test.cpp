// The zip manager's model: the tree of archives, folders and entries, the
// result classes and their messages, renaming, extraction for browsing and
// the guards of the selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "archive/taskarchive.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Keeps each text the manager shows, by kind, so tests can compare them; the level passed with a
// status is ignored.
struct Recorder : Frontend {
  std::vector<std::string> Status, Messages, Errors;
  void ShowStatus(const std::string& text, int) override { Status.push_back(text); }
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
};

class ZipManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder is installed as the frontend before each test, and TearDown clears it, so no
    // later code writes to a destroyed recorder.
    SetFrontend(&ui);
    HXApp->SetTempFolder(box.Dir().Path() + "harvix-temp");
    // temp is read back from the app, so tests use the app's own spelling of the temp folder.
    temp = HXApp->TempFolder();
    fs::create_directories(temp);
  }
  void TearDown() override { SetFrontend(nullptr); }

  // An archive with the given entries (name -> content), built through the
  // component as a user's add would.
  std::string MakeArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                          const std::string& comment = "") {
    // Each archive gets its own source folder "src-<name>/", so files of different archives never
    // mix.
    const std::string src = box.Dir().Path() + "src-" + name + "/";
    TZipComponent zip;
    zip.ZipFileName = box.Dir().Path() + name;
    zip.BaseFolder = src;
    // Every entry gets the same comment; the callback captures by reference and is only valid
    // while this function's component exists.
    zip.OnFileComment = [&](const std::string&) { return comment; };
    for (const auto& [entry, text] : entries) {
      fs::create_directories(fs::path(src + entry).parent_path());
      WriteTextFile(src + entry, text);
      zip.FilesToProcess = {entry};
      // One add per entry; EXPECT_LE accepts negative codes, which the result classes below count
      // as success.
      EXPECT_LE(zip.Add(), 0) << entry;
    }
    return zip.ZipFileName;
  }

  std::vector<std::string> Texts(const ZipTreeNode* node) {
    std::vector<std::string> out;
    for (const auto& c : node->Children) out.push_back(c->Text);
    return out;
  }

  HarvixSandbox box;
  Recorder ui;
  std::string temp;
};

TEST_F(ZipManagerTest, OpeningListsFoldersAndEntriesWithTheirComments) {
  // Every entry carries the comment "Welcome", which shows in the entry's text.
  const std::string path = MakeArchive("site.zip", {{"index.htm", "a"}, {"a/b/page.htm", "b"}, {"a/c.gif", "c"}}, "Welcome");
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(path);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text, "site.zip");
  EXPECT_EQ(zip.ZipOperation, zoIdle);
  // The archive node's Data holds the lookup lists of its folders and entries, keyed by their
  // paths.
  TZipObj& obj = *root->Data;
  EXPECT_EQ(obj.Entries.Count(), 3u);
  ASSERT_TRUE(obj.Folders.Contains("a/"));
  ASSERT_TRUE(obj.Folders.Contains("A/B/")) << "lookups ignore letter case";
  EXPECT_EQ(obj.Folders.Find("a/b/")->Parent, obj.Folders.Find("a/"));
  // An entry's text is its name, three blanks and its comment in parentheses.
  EXPECT_EQ(obj.Entries.Find("index.htm")->Text, "index.htm   (Welcome)");
  EXPECT_EQ(Texts(obj.Folders.Find("a/b/")), std::vector<std::string>{"page.htm   (Welcome)"});
  // The mask is "*.*" for the archive, the folder path plus "*.*" for a folder, and the full name
  // for an entry.
  EXPECT_EQ(TZipManager::NodeMask(root), "*.*");
  EXPECT_EQ(TZipManager::NodeMask(obj.Folders.Find("a/b/")), "a/b/*.*");
  EXPECT_EQ(TZipManager::NodeMask(obj.Entries.Find("a/b/page.htm")), "a/b/page.htm");
  EXPECT_EQ(RecentZipFiles().front(), path);
  // Opening it again selects the node it has; another spelling is another archive.
  EXPECT_EQ(zip.OpenArchive(path), root);
  std::string upper = path;
  upper.replace(upper.rfind("site.zip"), 8, "SITE.zip");
  // Archive paths compare in exact letter case, unlike lookups within an archive, so "SITE.zip"
  // opens a second archive.
  EXPECT_NE(zip.OpenArchive(upper), root);
  EXPECT_EQ(zip.Archives().size(), 2u);
}

TEST_F(ZipManagerTest, PruningStopsAtAFolderWithChildrenAndNeverTakesTheArchive) {
  const std::string path = MakeArchive("p.zip", {{"a/b/c/x.htm", "x"}, {"a/y.htm", "y"}, {"z.htm", "z"}});
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(path);
  TZipObj& obj = *root->Data;
  // Removing x.htm empties c/ and then b/, and pruning climbs until a folder that still has
  // children.
  zip.PruneNode(obj.Entries.Find("a/b/c/x.htm"));
  EXPECT_FALSE(obj.Folders.Contains("a/b/c/"));
  EXPECT_FALSE(obj.Folders.Contains("a/b/"));
  EXPECT_TRUE(obj.Folders.Contains("a/")) << "a/ still holds y.htm";
  EXPECT_FALSE(obj.Entries.Contains("a/b/c/x.htm"));
  zip.PruneNode(obj.Entries.Find("z.htm"));
  zip.PruneNode(obj.Entries.Find("a/y.htm"));
  EXPECT_EQ(zip.Archives().size(), 1u);
  EXPECT_TRUE(root->Children.empty());
  // The archive node stays even with no entries; its Folders list keeps one key for the archive
  // itself.
  EXPECT_EQ(obj.Folders.Count(), 1u) << "only the archive's own key is left";
}

TEST_F(ZipManagerTest, DeletingEntriesRemovesThemFromTheFileAndTheTree) {
  const std::string path = MakeArchive("d.zip", {{"a/x.htm", "x"}, {"b.htm", "b"}});
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(path);
  ZipTreeNode* x = root->Data->Entries.Find("a/x.htm");
  // The entry's own mask deletes just that entry from the file, and the emptied folder a/ is
  // pruned with it.
  EXPECT_EQ(zip.DeleteEntries(TZipManager::NodeMask(x), x), 0);
  EXPECT_FALSE(root->Data->Folders.Contains("a/"));
  EXPECT_EQ(zip.Zip.EntryCount(), 1);
}

TEST_F(ZipManagerTest, ResultClassesAndTheirMessages) {
  struct Case {
    int Code, Result;
    std::string Message, Error;
  };
  // Result 0 is success, 1 a warning and 2 an error; -3 counts as success, 40 and 50 show a
  // message, codes of 100 and above an error text, 190 shows nothing, and an unknown code such as
  // 77 gets the general extracting error.
  const Case cases[] = {
      {0, 0, "", ""},
      {-3, 0, "", ""},
      {10, 1, "", ""},
      {30, 1, "", ""},
      {140, 1, "", ""},
      {40, 1, "Some files were skipped while extracting.", ""},
      {50, 1, "The Zip file is empty.", ""},
      {100, 2, "", "Could not find the archive file."},
      {110, 2, "", "The archive file is corrupted. Try using the Fix option on it."},
      {160, 2, "", "The archive file is corrupted. Try using the Fix option on it."},
      {120, 2, "", "Ran out of memory while extracting."},
      {150, 2, "", "Disk full while extracting."},
      {180, 2, "",
       "Another application is currently performing a similar task. Wait until the other application has "
       "completed its operation."},
      {190, 2, "", ""},
      {200, 2, "", "Test failed - Errors in the archive."},
      {210, 2, "", "No files ended up being tested in the archive."},
      {240, 2, "", "The XCDZIP32.DLL or the XCDUNZ32.DLL file could not be found."},
      {280, 2, "", "Problem with the temporary file."},
      {350, 2, "", "Attempt to remove parent directory."},
      {370, 2, "", "Names repeated in archive after discarding pathnames."},
      {380, 2, "", "Could not update the Zip archive date. Archive only contains directories or is empty."},
      {400, 2, "", "Could not access the Zip file or one of the files to process."},
      {410, 2, "", "Attempt to work with a multiple-disk Zip archive, but not in multidisk mode."},
      {420, 2, "", "Wrong disk was inserted too many times."},
      {77, 2, "", "An error occured while extracting the specified files."},
  };
  TZipManager zip;
  for (const Case& c : cases) {
    ui.Messages.clear();
    ui.Errors.clear();
    // Setting an operation first shows CheckZipResult returns to idle whatever the result class.
    zip.ZipOperation = zoExtracting;
    EXPECT_EQ(zip.CheckZipResult(c.Code, "extracting"), c.Result) << c.Code;
    EXPECT_EQ(zip.ZipOperation, zoIdle);
    // Each call shows at most one message and one error.
    EXPECT_EQ(ui.Messages, c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message})
        << c.Code;
    EXPECT_EQ(ui.Errors, c.Error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Error}) << c.Code;
  }
}

TEST_F(ZipManagerTest, RenamingFindsAFreeNameAndReportsAFailure) {
  const std::string path = MakeArchive("old.zip", {{"x.htm", "x"}});
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(path);
  const std::string folder = box.Dir().Path();
  // Occupying "Home  Page.zip" makes the rename pick the next free name.
  WriteTextFile(folder + "Home  Page.zip", "taken");

  // ':' becomes one blank, giving "Home  Page.zip"; that name is taken, so "(0)" goes in before
  // the extension.
  ASSERT_TRUE(zip.RenameArchive(root, ArchiveNameFromTitle("Home: Page") + ".zip"));
  EXPECT_EQ(root->Text, "Home  Page(0).zip") << "':' is one blank, and the taken name gets (0)";
  EXPECT_EQ(root->Data->FileName, folder + "Home  Page(0).zip");
  // Renaming the selected archive also points the component at the new file.
  EXPECT_EQ(zip.Zip.ZipFileName, root->Data->FileName);
  EXPECT_TRUE(fs::exists(root->Data->FileName));
  EXPECT_FALSE(fs::exists(path));
  const std::vector<std::string> recent = RecentZipFiles();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), root->Data->FileName);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), path), 0) << "the old name leaves the list";

  // The archive's own name counts as taken.
  ASSERT_TRUE(zip.RenameArchive(root, "Home  Page(0).zip"));
  // The archive's present name counts as taken, so another "(0)" is added.
  EXPECT_EQ(root->Text, "Home  Page(0)(0).zip");

  const std::string before = root->Data->FileName;
  // A '/' in the new name makes the rename fail with the error below, and the file, the node and
  // its text stay as they were.
  EXPECT_FALSE(zip.RenameArchive(root, "sub/dir.zip"));
  ASSERT_EQ(ui.Errors.size(), 1u);
  EXPECT_EQ(ui.Errors[0], "Unable to rename file to: " + folder + "sub/dir.zip\nA file may not contain any of the "
                          "following characters: \n\\/:*?\"<>|");
  EXPECT_EQ(root->Data->FileName, before);
  EXPECT_EQ(root->Text, "Home  Page(0)(0).zip");
  EXPECT_TRUE(fs::exists(before));

  // Each of the nine characters a file name may not hold becomes one blank.
  EXPECT_EQ(ArchiveNameFromTitle("a\\b/c:d*e?f\"g<h>i|j"), "a b c d e f g h i j");
}

TEST(ArchiveNameFromTitle, IsNeverEmptyHiddenOrAPath) {
  // 239 'a' then the two bytes of 'é' put the 240-byte cut inside that letter, so both of its
  // bytes are dropped, leaving 239 'a'; 300 'b' is cut to 240.
  const std::string longTitle = std::string(239, 'a') + "\xC3\xA9" + "tail";  // a two-byte letter across the cut
  const struct {
    std::string Title, Name;
  } cases[] = {
      {"Home: Page", "Home  Page"},
      {".", ""},
      {"..", ""},
      {"../../x", "x"},
      {"..\\..\\x", "x"},
      {"/etc/passwd", "etc passwd"},
      {".hidden", "hidden"},
      {"  . spaced .  ", "spaced ."},
      {"bell\a and \x1b[31mred", "bell  and  [31mred"},
      {"tab\there\nnew", "tab here new"},
      {"\t\r\n", ""},
      {longTitle, std::string(239, 'a')},
      {std::string(300, 'b'), std::string(240, 'b')},
  };
  // Separators and control characters become blanks, leading blanks and dots are dropped and
  // trailing blanks trimmed, so "../../x" gives "x" and "\t\r\n" gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(ArchiveNameFromTitle(c.Title), c.Name) << c.Title;
}

TEST_F(ZipManagerTest, ExtractingForBrowsingHappensOnceAndNotAfterAnError) {
  const std::string good = MakeArchive("good.zip", {{"index.htm", "<p>hi</p>"}, {"img/a.gif", "GIF89a"}});
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(good);
  // The selected archive is extracted into the temp folder and marked Extracted.
  zip.EnsureExtracted();
  EXPECT_TRUE(root->Data->Extracted);
  EXPECT_EQ(ReadTextFile(temp + "img/a.gif"), "GIF89a");
  EXPECT_EQ(ui.Status.back(), "All files extracted successfully.");
  fs::remove(temp + "img/a.gif");
  // Extracted is already set, so the removed file is not extracted again.
  zip.EnsureExtracted();
  EXPECT_FALSE(fs::exists(temp + "img/a.gif")) << "extracted once only";

  // A damaged archive: the error is shown, the success text is not, and the
  // next browse tries again.
  const std::string bad = MakeArchive("bad.zip", {{"x.htm", std::string(5000, 'x')}});
  std::string bytes = ReadTextFile(bad);
  // Cutting the last 30 bytes damages the end of the archive so the extraction fails.
  bytes.resize(bytes.size() - 30);
  WriteTextFile(bad, bytes);
  // Opening selects the new archive, so the next EnsureExtracted works on it.
  ZipTreeNode* badRoot = zip.OpenArchive(bad);
  ui.Status.clear();
  ui.Errors.clear();
  zip.EnsureExtracted();
  // Extracted stays false after the error, so the next browse tries again.
  EXPECT_FALSE(badRoot->Data->Extracted);
  EXPECT_FALSE(ui.Errors.empty());
  EXPECT_EQ(std::count(ui.Status.begin(), ui.Status.end(), "All files extracted successfully."), 0);
}

TEST_F(ZipManagerTest, WhileAZipRunWritesTheTempFolderOtherArchivesExtractElsewhere) {
  const std::string other = MakeArchive("other.zip", {{"index.htm", "other copy"}});
  WriteTextFile(temp + "index.htm", "the running task's page");
  TZipManager zip;
  TZipObj running;
  // RunningArchive returns another object, standing for a task that writes the temp folder.
  zip.RunningArchive = [&] { return &running; };
  ZipTreeNode* root = zip.OpenArchive(other);
  zip.EnsureExtracted();
  ASSERT_TRUE(root->Data->Extracted);
  // The running task's page in the temp folder is not overwritten.
  EXPECT_EQ(ReadTextFile(temp + "index.htm"), "the running task's page");
  EXPECT_NE(root->Data->ExtractFolder, temp);
  // rfind with position 0 checks only for a prefix, so 0 means the folder lies below temp.
  EXPECT_EQ(root->Data->ExtractFolder.rfind(temp, 0), 0u) << "still below the temp folder";
  EXPECT_EQ(ReadTextFile(root->Data->ExtractFolder + "index.htm"), "other copy");
}

TEST_F(ZipManagerTest, SelectionGuards) {
  const std::string a = MakeArchive("a.zip", {{"x.htm", "x"}});
  const std::string b = MakeArchive("b.zip", {{"y.htm", "y"}});
  TZipManager zip;
  ZipTreeNode* ra = zip.OpenArchive(a);
  ZipTreeNode* rb = zip.OpenArchive(b);
  // The last archive opened is the selected one.
  EXPECT_EQ(zip.Selected(), rb);

  zip.ListingMode = lmFolder;
  // While a listing runs or an operation is under way, Select refuses any node.
  EXPECT_FALSE(zip.Select(ra)) << "no change while a listing runs";
  zip.ListingMode = lmNone;
  zip.ZipOperation = zoAdding;
  EXPECT_FALSE(zip.Select(ra)) << "no change during an operation";
  zip.ZipOperation = zoIdle;

  zip.SelectionLocked = true;
  EXPECT_FALSE(zip.Select(ra)) << "no other archive while locked";
  // A lock still allows nodes of the selected archive and refuses only nodes of others.
  EXPECT_TRUE(zip.Select(rb->Data->Entries.Find("y.htm"))) << "the same archive is fine";
  zip.SelectionLocked = false;
  EXPECT_TRUE(zip.Select(ra));
  EXPECT_EQ(zip.Zip.ZipFileName, a) << "selecting makes the archive current";
}

TEST_F(ZipManagerTest, ClosingReleasesTheArchiveButNotTheRunningOne) {
  const std::string a = MakeArchive("a.zip", {{"x.htm", "x"}});
  TZipManager zip;
  ZipTreeNode* root = zip.OpenArchive(a);
  const TZipObj* obj = root->Data;
  // Returning the open archive as the running one keeps Close from releasing it.
  zip.RunningArchive = [&] { return obj; };
  zip.CloseArchive();
  EXPECT_EQ(zip.Archives().size(), 1u) << "a running task adds to its nodes";
  zip.RunningArchive = nullptr;
  zip.CloseArchive();
  // With no running archive, closing leaves no archives, no selection and an empty file name in
  // the component.
  EXPECT_TRUE(zip.Archives().empty());
  EXPECT_EQ(zip.Selected(), nullptr);
  EXPECT_TRUE(zip.Zip.ZipFileName.empty());
}

TEST_F(ZipManagerTest, EntryNamesAreRelativeToTheTempFolder) {
  struct Case {
    std::string Folder, Path, Entry;
  };
  const Case cases[] = {
      {"/tmp/Harvix/", "/tmp/Harvix/site/a.htm", "site/a.htm"},
      {"/tmp/Harvix", "/tmp/harvix/site/a.htm", "site/a.htm"},
      {"/tmp/Harvix/", "/tmp/Harvix", ""},
      {"/tmp/Harvix/", "/tmp/HarvixOther/a.htm", "/tmp/HarvixOther/a.htm"},
      {"/tmp/Harvix/", "/elsewhere/a.htm", "/elsewhere/a.htm"},
      // Paths that need normalising take the long way and agree.
      {"/tmp/Harvix/", "/tmp/Harvix/site/./a.htm", "site/a.htm"},
      {"/tmp/Harvix/", "/tmp/Harvix//site/a.htm", "site/a.htm"},
      {"/tmp/Harvix/x/../", "/tmp/Harvix/site/a.htm", "site/a.htm"},
      {"/tmp/Harvix/", "/tmp/Harvix/site/../b.htm", "b.htm"},
      {"/tmp/Harvix/", "/tmp/Harvix/../Harvix/a.htm", "a.htm"},
  };
  // The folder compares in any letter case and with or without its trailing '/'; the folder itself
  // gives an empty name, and a path outside it or only sharing its prefix, such as "HarvixOther",
  // comes back whole.
  for (const Case& c : cases) EXPECT_EQ(TZipManager::EntryNameBelow(c.Folder, c.Path), c.Entry) << c.Path;
}

// Entry names are found in any letter case, and a removed node is gone
// also after the list was compacted (which moves every other node).
TEST(NodeListTest, FindsEveryCaseAndForgetsRemovedNodesAcrossCompaction) {
  NodeList list;
  std::vector<std::unique_ptr<ZipTreeNode>> nodes;
  // The vector owns the nodes and the list holds only their pointers.
  const auto add = [&](const std::string& key) {
    nodes.push_back(std::make_unique<ZipTreeNode>());
    list.Add(key, nodes.back().get());
    return nodes.back().get();
  };
  ZipTreeNode* first = add("Site/Index.HTML");
  // Nodes 1 to 100 hold "p0.htm" to "p99.htm", so "p7.htm" is nodes[8].
  for (int i = 0; i < 100; ++i) add("p" + std::to_string(i) + ".htm");
  EXPECT_EQ(list.Find("SITE/INDEX.html"), first);
  EXPECT_EQ(list.Find("site/index.htm"), nullptr);
  EXPECT_EQ(list.Find("P7.HTM"), nodes[8].get());
  // Removing nodes 1 to 90 takes p0 to p89 out, leaving the first node and p90 to p99, 11 in all.
  for (int i = 0; i < 90; ++i) list.RemoveNode(nodes[static_cast<std::size_t>(i) + 1].get());
  EXPECT_EQ(list.Count(), 11u);
  EXPECT_EQ(list.Find("p5.htm"), nullptr);
  EXPECT_EQ(list.Find("P95.htm"), nodes[96].get());
  EXPECT_EQ(list.Find("site/INDEX.html"), first);
  list.RemoveNode(first);
  EXPECT_EQ(list.Find("site/index.html"), nullptr);
  // After the first node goes too, Keys gives the 10 remaining keys in the order they were added.
  EXPECT_EQ(list.Keys(), (std::vector<std::string>{"p90.htm", "p91.htm", "p92.htm", "p93.htm", "p94.htm",
                                                   "p95.htm", "p96.htm", "p97.htm", "p98.htm", "p99.htm"}));
}

}  // namespace
