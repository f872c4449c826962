// The compression component on real files: adding (names, modes, comments,
// methods), listing, extracting (overwrite rules and every guard against
// hostile archives), testing, deleting, aborting and locking, and other
// readers accepting what it writes.
#include "archive/zipcomponent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/zipcompact.h"
#include "archive/zipformat.h"
#include "support/tempdir.h"
#include "ziptestkit.h"

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

constexpr std::time_t kT0 = 1700000000;  // an even second: DOS times keep it exactly
const std::string kUe = "\xC3\xBC";      // u with diaeresis, two bytes in UTF-8

// Each test works in its own TempDir, with sources under src/, the archive site.zip and the
// extraction folder out/ at its root.
class ZipTest : public ::testing::Test {
 protected:
  std::string Src(const std::string& rel) const { return dir.Path() + "src/" + rel; }

  // Files get the time kT0 unless told otherwise, so listings can compare Modified with kT0. The
  // absolute path is returned because OnFileComment receives absolute paths.
  std::string Put(const std::string& rel, const std::string& data, std::time_t when = kT0) {
    WriteFile(Src(rel), data);
    SetModified(Src(rel), when);
    return Src(rel);
  }

  void Prepare(TZipComponent& zip) const {
    zip.ZipFileName = archive;
    // The base has no trailing "/". Relative items such as "a/x.txt" resolve below it and become
    // entry names relative to it.
    zip.BaseFolder = dir.Path() + "src";
    zip.ExtractDirectory = out;
  }

  // A fresh component per call, so no callbacks, abort state or file list carry over from an
  // earlier call.
  int Add(std::vector<std::string> files, ZipAddMode mode = ZipAddMode::AddReplace) {
    TZipComponent zip;
    Prepare(zip);
    zip.FilesToProcess = std::move(files);
    return zip.Add(mode);
  }

  // Entry name -> content, read back through Extract into a fresh folder.
  std::map<std::string, std::string> Contents() {
    // Any non-success code yields an empty map, so a failed extraction shows up as a mismatch
    // rather than as a partial result.
    int code = 0;
    auto contents = ExtractedContents(archive, dir.Path() + "contents/", &code);
    return code == zrSuccess ? contents : std::map<std::string, std::string>{};
  }

  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& [name, stats] : Listing(archive)) names.insert(name);
    return names;
  }

  TempDir dir;
  const std::string archive = dir.Path() + "site.zip";
  const std::string out = dir.Path() + "out/";
};

TEST_F(ZipTest, RoundTripKeepsBytesCommentsTimesAndMethods) {
  // 306 characters, longer than the 255 a comment keeps, so the listing must show it cut to 255.
  const std::string longComment = "Long: " + std::string(300, 'c');
  // Entries are stored (method 0) when their extension is .zip or .lzh in any case, when they are
  // empty, or when deflate cannot shrink them. Everything else is deflated (method 8).
  struct Case {
    std::string name, data, comment;
    int method;  // as the central directory must say
  } cases[] = {
      {"index.html", PageText(20000, 1), "Home page", 8},
      {"img/photo.zip", PageText(5000, 2), "", 0},  // stored extension
      {"docs/Old.LzH", PageText(3000, 3), "x", 0},  // stored extension, any letter case
      {"empty.txt", "", "nothing inside", 0},       // nothing to deflate
      {"big/noise.bin", NoiseBytes(3 << 20, 4), "3 MB that deflate cannot shrink", 0},
      {"big/text.html", PageText(5 << 20, 5), longComment, 8},  // many read steps
      {"sub/" + kUe + "ber.html", PageText(1000, 6), kUe + "mlaut", 8},
  };
  std::map<std::string, std::string> commentOf;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    commentOf[Put(c.name, c.data)] = c.comment;
    files.push_back(c.name);
  }
  TZipComponent zip;
  Prepare(zip);
  zip.FilesToProcess = files;
  std::vector<std::string> asked, added;
  std::map<std::string, int> done;
  // The callback is keyed by the absolute paths Put returned, so at() fails on any other form of
  // name.
  zip.OnFileComment = [&](const std::string& file) {
    asked.push_back(file);
    return commentOf.at(file);
  };
  zip.OnAdding = [&](const ZipFileStats& s) { added.push_back(s.Name); };
  // Counts completion reports per entry. Each entry must report Done exactly once.
  zip.OnStatus = [&](const ZipFileStats& s) { done[s.Name] += s.Done ? 1 : 0; };
  ASSERT_EQ(zip.Add(), zrSuccess);
  // Add consumes the file list, leaving it empty.
  EXPECT_TRUE(zip.FilesToProcess.empty());
  EXPECT_EQ(asked.size(), std::size(cases)) << "one comment question per entry";
  EXPECT_EQ(added, files);

  const auto listing = Listing(archive);
  const auto methods = Methods(archive);
  const auto contents = Contents();
  ASSERT_EQ(listing.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(done[c.name], 1);
    const ZipFileStats& s = listing.at(c.name);
    EXPECT_EQ(s.Size, c.data.size());
    EXPECT_EQ(s.Comment, c.comment.substr(0, 255));
    EXPECT_EQ(s.Modified, kT0);
    EXPECT_EQ(methods.at(c.name), c.method);
    // Stored data keeps its size when packed. Deflated data must be smaller.
    if (c.method == 0) {
      EXPECT_EQ(s.Packed, s.Size);
    }
    if (c.method == 8) {
      EXPECT_LT(s.Packed, s.Size);
    }
    // The percent saved, rounded: size 1000 packed 400 gives (80000 + 1000) / 2000 = 40, so the
    // ratio is 60. Empty entries are 0, which avoids dividing by zero.
    const int ratio = s.Size ? 100 - static_cast<int>((s.Packed * 200 + s.Size) / (2 * s.Size)) : 0;
    EXPECT_EQ(s.Ratio, ratio);
    EXPECT_TRUE(contents.count(c.name) && contents.at(c.name) == c.data) << "extracted bytes differ";
    // The extracted file gets the entry's time back.
    EXPECT_EQ(Modified(dir.Path() + "contents/" + c.name), kT0);
  }
  EXPECT_EQ(listing.at("big/text.html").Comment.size(), 255u);
}

TEST_F(ZipTest, CompressionZeroStoresEverything) {
  Put("a.html", PageText(10000, 1));
  Put("b.html", PageText(10000, 2));
  TZipComponent zip;
  Prepare(zip);
  // Level 0 stores even pages that deflate well.
  zip.Compression = 0;
  zip.FilesToProcess = {"a.html", "b.html"};
  ASSERT_EQ(zip.Add(), zrSuccess);
  EXPECT_EQ(Methods(archive), (std::map<std::string, int>{{"a.html", 0}, {"b.html", 0}}));
  EXPECT_EQ(Contents().at("b.html"), PageText(10000, 2));
}

TEST_F(ZipTest, OtherReadersAcceptTheArchiveAndSeeTheComments) {
  if (!HaveProgram("unzip") || !HaveProgram("python3")) GTEST_SKIP() << "unzip or python3 missing";
  // A name with non-ASCII UTF-8 bytes, so the other readers must decode it the same way.
  const std::string utf8Name = "sub/\xC3\xA9t\xC3\xA9.html";
  const std::map<std::string, std::pair<std::string, std::string>> entries = {
      {"index.html", {PageText(30000, 1), "Home"}},
      {"pic.zip", {PageText(2000, 2), ""}},
      {utf8Name, {PageText(500, 3), "caf\xC3\xA9"}},
      {"long.html", {PageText(100, 4), std::string(400, 'L')}},
  };
  std::map<std::string, std::string> commentOf;
  for (const auto& [name, e] : entries) commentOf[Put(name, e.first)] = e.second;
  TZipComponent zip;
  Prepare(zip);
  zip.OnFileComment = [&](const std::string& file) { return commentOf.at(file); };
  // One add per file, as the pipeline does.
  for (const auto& [name, e] : entries) {
    zip.FilesToProcess = {name};
    ASSERT_EQ(zip.Add(), zrSuccess) << name;
  }
  std::string text;
  // unzip -t tests every entry, and -l lists the names. The listing's text is then searched for
  // each name.
  EXPECT_EQ(RunCommand("unzip -t " + Quote(archive) + " 2>&1", &text), 0) << text;
  EXPECT_EQ(RunCommand("unzip -l " + Quote(archive) + " 2>&1", &text), 0) << text;
  for (const auto& [name, e] : entries) EXPECT_NE(text.find(name), std::string::npos) << name;

  std::string expected;
  const auto methods = Methods(archive);
  for (const auto& [name, e] : entries)
    expected += PythonLine(name, e.first.size(), methods.at(name), e.second.substr(0, 255)) + "\n";
  EXPECT_EQ(SortedPythonListing(archive), expected);
}

TEST_F(ZipTest, EntryNamesFollowUsePathsRecurseAndMasks) {
  Put("a/x.txt", "x");
  Put("a/sub/w.txt", "w");
  Put("a/sub/v.html", "v");
  Put("b/y.txt", "y");
  const std::string outside = dir.Path() + "elsewhere/z.txt";
  WriteFile(outside, "z");
  // With paths, a file outside the base keeps its absolute path minus the leading "/".
  const std::string outsideName = outside.substr(1);
  // Case by case: a folder without Recurse brings only the files directly in it, and with Recurse
  // its subfolders too. Masks match without regard to case and, with Recurse, in subfolders below
  // their folder. "*.html" from the base finds a/sub/v.html. The same item twice gives one entry.
  struct Case {
    std::vector<std::string> items;
    bool usePaths, recurse;
    std::set<std::string> names;
  } cases[] = {
      {{"a/x.txt", "b/y.txt", outside}, true, false, {"a/x.txt", "b/y.txt", outsideName}},
      {{"a/x.txt", "b/y.txt", outside}, false, false, {"x.txt", "y.txt", "z.txt"}},
      {{Src("a/x.txt")}, true, false, {"a/x.txt"}},  // absolute, below the base
      {{"a"}, true, false, {"a/x.txt"}},
      {{"a"}, true, true, {"a/x.txt", "a/sub/w.txt", "a/sub/v.html"}},
      {{"a/*.txt"}, true, true, {"a/x.txt", "a/sub/w.txt"}},
      {{"a/*.TXT"}, true, false, {"a/x.txt"}},
      {{"*.html"}, true, true, {"a/sub/v.html"}},
      {{"a/sub/*.*", "a/x.txt", "a/x.txt"}, false, false, {"w.txt", "v.html", "x.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.front() + (c.usePaths ? " paths" : " no paths") + (c.recurse ? " recurse" : ""));
    fs::remove(archive);
    TZipComponent zip;
    Prepare(zip);
    zip.UsePaths = c.usePaths;
    zip.Recurse = c.recurse;
    zip.FilesToProcess = c.items;
    EXPECT_EQ(zip.Add(), zrSuccess);
    EXPECT_EQ(Names(), c.names);
  }
}

TEST_F(ZipTest, TwoFilesWithOneNameWriteNothing) {
  Put("a/x.txt", "from a");
  Put("b/x.txt", "from b");
  Put("c.txt", "c");
  std::vector<std::string> skipped;
  // Without paths, a/x.txt and b/x.txt both become "x.txt". The whole add is refused with
  // zrNamesRepeated, and the second file is reported.
  const auto attempt = [&] {
    TZipComponent zip;
    Prepare(zip);
    zip.UsePaths = false;
    zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
    zip.FilesToProcess = {"c.txt", "a/x.txt", "b/x.txt"};
    return zip.Add();
  };
  EXPECT_EQ(attempt(), zrNamesRepeated);
  EXPECT_FALSE(Exists(archive)) << "no archive is created";
  EXPECT_EQ(skipped, std::vector<std::string>{Src("b/x.txt")});

  // With an archive already present, the refused add leaves its bytes as they were.
  ASSERT_EQ(Add({"c.txt"}), zrSuccess);
  const std::string before = ReadFile(archive);
  EXPECT_EQ(attempt(), zrNamesRepeated);
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(ZipTest, AddModesReplaceFreshenAndUpdate) {
  struct Case {
    ZipAddMode mode;
    std::map<std::string, std::string> contents;
    std::vector<std::string> added, updated;
  } cases[] = {
      {ZipAddMode::AddReplace,
       {{"a.txt", "a-new"}, {"b.txt", "b-new"}, {"c.txt", "c-new"}},
       {"c.txt"},
       {"a.txt", "b.txt"}},
      {ZipAddMode::Freshen, {{"a.txt", "a-new"}, {"b.txt", "b-old"}}, {}, {"a.txt"}},
      {ZipAddMode::Update, {{"a.txt", "a-new"}, {"b.txt", "b-old"}, {"c.txt", "c-new"}}, {"c.txt"}, {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    fs::remove(archive);
    Put("a.txt", "a-old");
    Put("b.txt", "b-old");
    ASSERT_EQ(Add({"a.txt", "b.txt"}), zrSuccess);
    Put("a.txt", "a-new", kT0 + 10);  // newer than its entry
    Put("b.txt", "b-new", kT0 - 10);  // older than its entry
    Put("c.txt", "c-new");            // not in the archive
    TZipComponent zip;
    Prepare(zip);
    std::vector<std::string> added, updated;
    zip.OnAdding = [&](const ZipFileStats& s) { added.push_back(s.Name); };
    zip.OnUpdating = [&](const ZipFileStats& s) { updated.push_back(s.Name); };
    zip.FilesToProcess = {"a.txt", "b.txt", "c.txt"};
    EXPECT_EQ(zip.Add(c.mode), zrSuccess);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(updated, c.updated);
    EXPECT_EQ(Contents(), c.contents);
    // A replaced entry leaves a single record, so the count equals the number of distinct names.
    EXPECT_EQ(zip.EntryCount(), static_cast<long long>(c.contents.size())) << "one record per name";
    EXPECT_EQ(zip.Test(), zrSuccess);
  }
}

TEST_F(ZipTest, NothingNewerLeavesTheArchiveAlone) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  ASSERT_EQ(Add({"a.txt", "b.txt"}), zrSuccess);
  const std::string before = ReadFile(archive);
  Put("c.txt", "c");
  struct Case {
    ZipAddMode mode;
    std::vector<std::string> files;
    std::time_t touch;  // new time of a.txt
    int result;
  } cases[] = {
      {ZipAddMode::Freshen, {"a.txt", "b.txt"}, kT0, zrUpToDate},
      {ZipAddMode::Update, {"a.txt", "b.txt"}, kT0, zrUpToDate},
      {ZipAddMode::Update, {"a.txt"}, kT0 + 1, zrUpToDate},  // within the two seconds of a DOS time
      {ZipAddMode::Freshen, {"c.txt"}, kT0, zrNothingToDo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.front());
    // Each case sets a.txt's time itself, so no case depends on the one before.
    SetModified(Src("a.txt"), c.touch);
    EXPECT_EQ(Add(c.files, c.mode), c.result);
    EXPECT_EQ(ReadFile(archive), before);
  }
}

TEST_F(ZipTest, ReplacingAgainAndAgainKeepsOneRecord) {
  Put("before.txt", "before");
  Put("after.txt", "after");
  TZipComponent zip;
  Prepare(zip);
  zip.FilesToProcess = {"before.txt", "page.html", "after.txt"};
  Put("page.html", "first");
  ASSERT_EQ(zip.Add(), zrSuccess);
  // Five more replacements of the middle file. The last round writes PageText(4000 + 4 × 100) =
  // PageText(4400, 4).
  for (int round = 0; round < 5; ++round) {
    Put("page.html", PageText(4000 + round * 100, round));
    zip.FilesToProcess = {"page.html"};
    ASSERT_EQ(zip.Add(), zrSuccess);
  }
  EXPECT_EQ(zip.EntryCount(), 3);
  EXPECT_EQ(Contents(), (std::map<std::string, std::string>{
                            {"before.txt", "before"}, {"page.html", PageText(4400, 4)}, {"after.txt", "after"}}));
  EXPECT_EQ(zip.Test(), zrSuccess);
  if (HaveProgram("python3")) {
    // page.html is listed last: the replaced entry follows the two untouched ones. The 6- and
    // 5-byte files are stored, and the page is deflated.
    EXPECT_EQ(PythonListing(archive), PythonLine("before.txt", 6, 0, "") + "\n" + PythonLine("after.txt", 5, 0, "") +
                                          "\n" + PythonLine("page.html", 4400, 8, "") + "\n");
  }
}

TEST_F(ZipTest, DeleteRemovesTheMatchingEntries) {
  for (const char* name : {"a/x.html", "a/b/y.gif", "c.txt", "d.txt"}) Put(name, PageText(3000, name[0]));
  ASSERT_EQ(Add({"a/x.html", "a/b/y.gif", "c.txt", "d.txt"}), zrSuccess);
  const std::string full = ReadFile(archive);
  struct Case {
    std::vector<std::string> masks;
    int result;
    std::vector<std::string> deleted;
    std::set<std::string> left;
  } cases[] = {
      {{"a/*.*"}, zrSuccess, {"a/x.html", "a/b/y.gif"}, {"c.txt", "d.txt"}},
      {{"C.TXT"}, zrSuccess, {"c.txt"}, {"a/x.html", "a/b/y.gif", "d.txt"}},
      {{"none.txt"}, zrNothingToDo, {}, {"a/x.html", "a/b/y.gif", "c.txt", "d.txt"}},
      {{}, zrSuccess, {"a/x.html", "a/b/y.gif", "c.txt", "d.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masks.empty() ? "all" : c.masks.front());
    // Every case starts again from the full archive's bytes.
    WriteFile(archive, full);
    TZipComponent zip;
    Prepare(zip);
    std::vector<std::string> deleted;
    zip.OnDeleting = [&](const std::string& name) { deleted.push_back(name); };
    zip.FilesToProcess = c.masks;
    EXPECT_EQ(zip.Delete(), c.result);
    EXPECT_TRUE(zip.FilesToProcess.empty());
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(Names(), c.left);
    if (c.result != zrSuccess) {
      EXPECT_EQ(ReadFile(archive), full);
    }
    if (c.left.empty()) {
      // 22 bytes is the size of an end-of-central-directory record with no comment and nothing
      // else. Listing it gives zrEmptyZip.
      EXPECT_EQ(fs::file_size(archive), 22u) << "an empty archive stays";
      EXPECT_EQ(zip.EntryCount(), 0);
      EXPECT_EQ(zip.List(), zrEmptyZip);
    } else {
      EXPECT_EQ(zip.Test(), zrSuccess);
      if (!c.deleted.empty()) {
        EXPECT_LT(fs::file_size(archive), full.size());
      }
    }
  }
}

TEST_F(ZipTest, TestFindsAFlippedByte) {
  Put("page.html", PageText(30000, 1));
  Put("data.zip", PageText(3000, 2));
  ASSERT_EQ(Add({"page.html", "data.zip"}), zrSuccess);
  const std::string good = ReadFile(archive);
  TZipComponent zip;
  Prepare(zip);
  EXPECT_EQ(zip.Test(), zrSuccess);
  struct Case {
    const char* where;
    std::string entry;
    std::uint64_t offset;
  } cases[] = {
      {"deflated data", "page.html", DataOffset(archive, "page.html") + 100},
      {"stored data", "data.zip", DataOffset(archive, "data.zip") + 10},
      {"name in the local header", "data.zip", LocalOffset(archive, "data.zip") + 30 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    std::string bad = good;
    // XOR with 0x55 changes four bits of one byte. Test must then name just that entry and leave
    // the file as it is.
    bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x55);
    WriteFile(archive, bad);
    std::vector<std::string> failed;
    zip.OnSkipping = [&](const std::string& name, const std::string&) { failed.push_back(name); };
    EXPECT_EQ(zip.Test(), zrTestFailed);
    EXPECT_EQ(failed, std::vector<std::string>{c.entry});
    EXPECT_EQ(ReadFile(archive), bad);
  }
}

TEST_F(ZipTest, BrokenInputGetsItsCodeAndStaysUntouched) {
  Put("a.html", PageText(20000, 1));
  Put("b.html", PageText(20000, 2));
  ASSERT_EQ(Add({"a.html", "b.html"}), zrSuccess);
  const std::string good = ReadFile(archive);
  Put("new.txt", "new");
  struct Case {
    const char* what;
    bool exists;
    std::string bytes;
    // For each damaged file, the code every operation must return. A fix or add of -1 means that
    // call is not made here, and a count of -1 is EntryCount's answer for an unreadable archive.
    int list, extract, test, del, fix, add;
    long long count;
  } cases[] = {
      {"truncated", true, good.substr(0, good.size() / 2), zrCorrupted, zrCorrupted, zrCorrupted, zrCorrupted, -1, -1,
       -1},
      {"text", true, "This is a text file, no archive.\n", zrNotAZip, zrNotAZip, zrNotAZip, zrNotAZip, zrNotAZip,
       zrNotAZip, -1},
      {"missing", false, "", zrNotFound, zrNotFound, zrNotFound, zrNotFound, zrNotFound, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reset = [&] {
      fs::remove(archive);
      if (c.exists) WriteFile(archive, c.bytes);
    };
    // No operation may change the file, leave a ".damaged" copy behind or write anything into out.
    const auto untouched = [&] {
      EXPECT_EQ(Exists(archive), c.exists);
      if (c.exists) {
        EXPECT_EQ(ReadFile(archive), c.bytes);
      }
      EXPECT_FALSE(Exists(archive + ".damaged"));
      EXPECT_TRUE(Tree(out).empty());
    };
    TZipComponent zip;
    Prepare(zip);
    zip.Overwrite = ZipOverwrite::xowAlways;
    reset();
    EXPECT_EQ(zip.List(), c.list);
    untouched();
    EXPECT_EQ(zip.Extract(), c.extract);
    untouched();
    EXPECT_EQ(zip.Test(), c.test);
    untouched();
    zip.FilesToProcess = {"a.html"};
    EXPECT_EQ(zip.Delete(), c.del);
    untouched();
    EXPECT_EQ(zip.EntryCount(), c.count);
    untouched();
    if (c.fix >= 0) {
      EXPECT_EQ(zip.Fix(), c.fix);
      untouched();
    }
    if (c.add >= 0) {
      zip.FilesToProcess = {"new.txt"};
      EXPECT_EQ(zip.Add(), c.add);
      untouched();
    }
  }
}

TEST_F(ZipTest, UnsafeNamesAreNeverWrittenAndSafeOnesAre) {
  const std::string target = out + "target/";
  // The absolute name points inside the test folder, so a write outside the target would be
  // visible there.
  const std::string absolute = out + "absolute.txt";  // inside the test folder, outside the target
  WriteFile(archive, RawArchive({{"ok.txt", "fine", ""},
                                 {"../up.txt", "bad", ""},
                                 {absolute, "bad", ""},
                                 {"a/../../up2.txt", "bad", ""},
                                 {"..\\up3.txt", "bad", ""},
                                 {"C:drive.txt", "bad", ""},
                                 {"sub/ok2.txt", "fine2", ""}}));
  const std::string before = ReadFile(archive);
  for (const bool usePaths : {true, false}) {
    SCOPED_TRACE(usePaths ? "with paths" : "without paths");
    fs::remove_all(out);
    TZipComponent zip;
    Prepare(zip);
    zip.ExtractDirectory = target;
    zip.UsePaths = usePaths;
    std::vector<std::string> skipped;
    zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
    // Unsafe entries are reported in archive order and the safe ones written. Without paths,
    // sub/ok2.txt lands as ok2.txt. The result is zrSkipped.
    EXPECT_EQ(zip.Extract(), zrSkipped);
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"../up.txt", absolute, "a/../../up2.txt", "..\\up3.txt", "C:drive.txt"}));
    const std::vector<std::string> expected =
        usePaths ? std::vector<std::string>{"target/", "target/ok.txt", "target/sub/", "target/sub/ok2.txt"}
                 : std::vector<std::string>{"target/", "target/ok.txt", "target/ok2.txt"};
    EXPECT_EQ(Tree(out), expected);
    EXPECT_FALSE(Exists(dir.Path() + "up.txt"));
    EXPECT_EQ(ReadFile(target + "ok.txt"), "fine");
  }
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(ZipTest, ABombIsRefusedAndNothingIsWritten) {
  // 16 MiB of zeros at level 9 packs to a tiny fraction of its size.
  Put("zeros.bin", std::string(16 << 20, '\0'));
  TZipComponent zip;
  Prepare(zip);
  zip.Compression = 9;
  zip.FilesToProcess = {"zeros.bin"};
  ASSERT_EQ(zip.Add(), zrSuccess);
  std::vector<std::string> skipped;
  zip.OnSkipping = [&](const std::string& name, const std::string& reason) {
    skipped.push_back(name);
    EXPECT_FALSE(reason.empty());
  };
  // Under a 1 MiB limit the archive is refused as a whole with zrDiskFull, with a non-empty
  // reason, before any file is written.
  zip.BombLimit = 1 << 20;
  EXPECT_EQ(zip.Extract(), zrDiskFull);
  EXPECT_EQ(skipped, std::vector<std::string>{archive}) << "refused as a whole, before any entry";
  EXPECT_TRUE(Tree(out).empty()) << "no file, no temp file";

  zip.BombLimit = std::uint64_t{1} << 30;
  EXPECT_EQ(zip.Extract(), zrSuccess);
  EXPECT_EQ(fs::file_size(out + "zeros.bin"), 16u << 20);
}

// Entries that are each below every limit, together a bomb or more than the
// disk holds: the whole extraction is weighed before anything is written.
TEST_F(ZipTest, AnExtractionIsWeighedAsAWholeBeforeAByteIsWritten) {
  // Each zeros file (768 KiB) stays under a 1 MiB limit alone, but four of them make 3 MiB. The
  // noise files add 2 MiB that does not pack. Free-space cases compare 2 MiB or 5 MiB against what
  // FreeSpace reports, and exactly 2 MiB free is enough for 2 MiB.
  constexpr std::uint64_t kMiB = 1 << 20;
  for (int i = 0; i < 4; ++i) {
    Put("zeros" + std::to_string(i) + ".bin", std::string(768 << 10, '\0'));    // packs about 1000 to 1
    Put("noise" + std::to_string(i) + ".bin", NoiseBytes(512 << 10, 7u + i));  // does not pack
  }
  {
    TZipComponent zip;
    Prepare(zip);
    zip.Compression = 9;
    zip.FilesToProcess = {"*.*"};
    ASSERT_EQ(zip.Add(), zrSuccess);
  }
  const std::vector<std::string> zeros = {"zeros0.bin", "zeros1.bin", "zeros2.bin", "zeros3.bin"};
  const std::vector<std::string> noise = {"noise0.bin", "noise1.bin", "noise2.bin", "noise3.bin"};
  const struct {
    const char* What;
    std::vector<std::string> Entries;
    std::uint64_t Limit, Free;  // Free 0: the real free space
    int Result;
    std::size_t Files;  // written
  } cases[] = {
      {"four entries of 768 KiB packed 1000 to 1, limit 1 MiB", zeros, kMiB, 0, zrDiskFull, 0},
      {"the same under a limit they stay below", zeros, 4 * kMiB, 0, zrSuccess, 4},
      {"one of them alone", {"zeros0.bin"}, kMiB, 0, zrSuccess, 1},
      {"2 MiB that does not pack is no bomb", noise, kMiB, 0, zrSuccess, 4},
      {"2 MiB with 1.5 MiB free", noise, 4 * kMiB, 3 * kMiB / 2, zrDiskFull, 0},
      {"2 MiB with 2 MiB free", noise, 4 * kMiB, 2 * kMiB, zrSuccess, 4},
      {"5 MiB with 4 MiB free, each entry fitting", {"*.*"}, 8 * kMiB, 4 * kMiB, zrDiskFull, 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(out);
    TZipComponent zip;
    Prepare(zip);
    zip.BombLimit = c.Limit;
    // FreeSpace is replaced only when the case gives a value. Otherwise the real free space is
    // used.
    if (c.Free) zip.FreeSpace = [&c] { return c.Free; };
    std::vector<std::string> skipped;
    zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
    zip.FilesToProcess = c.Entries;
    EXPECT_EQ(zip.Extract(), c.Result) << c.What;
    EXPECT_EQ(Tree(out).size(), c.Files) << c.What << ": nothing written on a refusal, no temp file left";
    if (c.Result == zrDiskFull) {
      EXPECT_EQ(skipped, std::vector<std::string>{archive}) << c.What;
    }
  }
}

TEST_F(ZipTest, AnInterruptedExtractionLeavesNoPartialFile) {
  Put("a.bin", NoiseBytes(1 << 20, 1));
  Put("b.bin", NoiseBytes(1 << 20, 2));
  ASSERT_EQ(Add({"a.bin", "b.bin"}), zrSuccess);
  TZipComponent zip;
  Prepare(zip);
  // Stopped half way through the second file.
  zip.OnStatus = [&](const ZipFileStats& stats) {
    // Aborts once b.bin has reached a quarter of its bytes. a.bin is already complete and stays.
    // No partial b.bin or temp file remains.
    if (stats.Name == "b.bin" && stats.Percent >= 25 && !stats.Done) zip.Abort();
  };
  EXPECT_EQ(zip.Extract(), zrAborted);
  EXPECT_EQ(Tree(out), std::vector<std::string>{"a.bin"});
}

TEST_F(ZipTest, AnEntryWithoutANameIsListedNotHidden) {
  WriteFile(archive, RawArchive({{"", "nameless", ""}, {"a.txt", "x", ""}}));
  TZipComponent zip;
  Prepare(zip);
  std::vector<std::string> listed;
  zip.OnListing = [&](const ZipFileStats& stats) { listed.push_back(stats.Name); };
  zip.FilesToProcess = {"*.*"};
  EXPECT_EQ(zip.List(), zrSuccess);
  // The nameless entry is listed and counted, then reported as skipped on extraction while a.txt
  // is written.
  EXPECT_EQ(listed, (std::vector<std::string>{"", "a.txt"}));
  EXPECT_EQ(zip.EntryCount(), 2);
  // It cannot be written as a file: reported, not passed over in silence.
  std::vector<std::string> skipped;
  zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
  EXPECT_EQ(zip.Extract(), zrSkipped);
  EXPECT_EQ(skipped, std::vector<std::string>{""});
  EXPECT_EQ(Tree(out), std::vector<std::string>{"a.txt"});
}

TEST_F(ZipTest, PlantedSymbolicLinksAreNotFollowed) {
  const std::string outside = dir.Path() + "outside/";
  WriteFile(outside + "secret.txt", "secret");
  fs::create_directories(outside + "folder");
  fs::create_directories(out);
  // evil.txt links to a file outside out, and linked to a folder outside it.
  fs::create_symlink(outside + "secret.txt", out + "evil.txt");
  fs::create_symlink(outside + "folder", out + "linked");
  WriteFile(archive,
            RawArchive({{"evil.txt", "payload", ""}, {"linked/x.txt", "payload", ""}, {"plain.txt", "ok", ""}}));
  TZipComponent zip;
  Prepare(zip);
  zip.Overwrite = ZipOverwrite::xowAlways;
  std::vector<std::string> skipped;
  zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
  EXPECT_EQ(zip.Extract(), zrSkipped);
  // An entry reached through a linked folder is skipped, so nothing lands outside. A file link is
  // replaced by a regular file, so its target keeps "secret".
  EXPECT_EQ(skipped, std::vector<std::string>{"linked/x.txt"});
  EXPECT_EQ(ReadFile(outside + "secret.txt"), "secret");
  EXPECT_TRUE(Tree(outside + "folder").empty());
  EXPECT_FALSE(IsSymlink(out + "evil.txt")) << "the link itself was replaced";
  EXPECT_EQ(ReadFile(out + "evil.txt"), "payload");
  EXPECT_TRUE(IsSymlink(out + "linked"));
  EXPECT_EQ(ReadFile(out + "plain.txt"), "ok");
}

TEST_F(ZipTest, OverwriteRulesWhenExtracting) {
  using R = ZipReplaceReply;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) Put(name, "new");
  ASSERT_EQ(Add({"a.txt", "b.txt", "c.txt", "d.txt"}), zrSuccess);
  struct Case {
    const char* what;
    ZipOverwrite overwrite;
    std::vector<R> replies;  // empty with Ask: OnReplace unset
    int result;
    std::string a, b, c, d;  // afterwards; "" when absent
    std::size_t asked;
  } cases[] = {
      {"always", ZipOverwrite::xowAlways, {}, zrSuccess, "new", "new", "new", "new", 0},
      {"never", ZipOverwrite::xowNever, {}, zrSuccess, "old", "old", "old", "new", 0},
      {"yes no yes", ZipOverwrite::xowAsk, {R::Yes, R::No, R::Yes}, zrSkipped, "new", "old", "new", "new", 3},
      {"all", ZipOverwrite::xowAsk, {R::All}, zrSuccess, "new", "new", "new", "new", 1},
      {"no cancel", ZipOverwrite::xowAsk, {R::No, R::Cancel}, zrAborted, "old", "old", "old", "", 2},
      {"no callback", ZipOverwrite::xowAsk, {}, zrSkipped, "old", "old", "old", "new", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(out + name, "old");
    TZipComponent zip;
    Prepare(zip);
    zip.Overwrite = c.overwrite;
    std::size_t asked = 0;
    if (!c.replies.empty()) {
      zip.OnReplace = [&](const std::string& existing, const std::string& incoming) {
        // The existing path is out plus the entry name.
        EXPECT_EQ(existing, out + incoming);
        return c.replies.at(asked++);
      };
    }
    EXPECT_EQ(zip.Extract(), c.result);
    EXPECT_EQ(asked, c.asked);
    const auto content = [&](const char* name) { return Exists(out + name) ? ReadFile(out + name) : ""; };
    EXPECT_EQ(content("a.txt"), c.a);
    EXPECT_EQ(content("b.txt"), c.b);
    EXPECT_EQ(content("c.txt"), c.c);
    EXPECT_EQ(content("d.txt"), c.d);
  }
}

TEST_F(ZipTest, ExtractRefusesBadDataAndKeepsTheOldFile) {
  Put("page.html", PageText(50000, 1));
  ASSERT_EQ(Add({"page.html"}), zrSuccess);
  const std::string good = ReadFile(archive);
  struct Case {
    const char* what;
    // Each patch is a 32-bit little-endian value. Offsets 24 and 22 hold the uncompressed size in
    // the central and local headers, and 16 and 14 hold the CRC. Both headers are patched so they
    // agree.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> patches;  // offset, 32-bit value
  } cases[] = {
      // The header claims 1,000 bytes; the data inflates to 50,000.
      {"lying size",
       {{CentralOffset(archive, "page.html") + 24, 1000}, {LocalOffset(archive, "page.html") + 22, 1000}}},
      {"CRC",
       {{CentralOffset(archive, "page.html") + 16, 0x12345678}, {LocalOffset(archive, "page.html") + 14, 0x12345678}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    // Writes the value's four bytes, low byte first.
    for (const auto& [offset, value] : c.patches)
      for (int i = 0; i < 4; ++i) bad[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    WriteFile(archive, bad);
    fs::remove_all(out);
    WriteFile(out + "page.html", "old");
    TZipComponent zip;
    Prepare(zip);
    zip.Overwrite = ZipOverwrite::xowAlways;
    // The data disagrees with the header, so the entry is refused. The old page.html keeps "old",
    // and no temp file is left.
    EXPECT_EQ(zip.Extract(), zrCorrupted);
    EXPECT_EQ(Tree(out), std::vector<std::string>{"page.html"}) << "no temp file left";
    EXPECT_EQ(ReadFile(out + "page.html"), "old");
  }
}

TEST_F(ZipTest, ListAndExtractSelectByMask) {
  for (const char* name : {"index.html", "a/x.html", "a/b/y.gif", "a/b/z.HTML", "c/a/w.txt"}) Put(name, name);
  TZipComponent zip;
  Prepare(zip);
  zip.Recurse = true;
  zip.FilesToProcess = {"*.*"};
  ASSERT_EQ(zip.Add(), zrSuccess);
  const std::set<std::string> all = {"index.html", "a/x.html", "a/b/y.gif", "a/b/z.HTML", "c/a/w.txt"};
  ASSERT_EQ(Names(), all);
  struct Case {
    std::vector<std::string> masks;
    std::set<std::string> names;
  } cases[] = {
      {{}, all},
      {{"*.*"}, all},
      {{"a/*.*"}, {"a/x.html", "a/b/y.gif", "a/b/z.HTML"}},
      {{"*.html"}, {"index.html", "a/x.html", "a/b/z.HTML"}},
      {{"A/X.HTML"}, {"a/x.html"}},
      {{"a/b/*.gif", "index.html"}, {"a/b/y.gif", "index.html"}},
      {{"*/a/*.txt"}, {"c/a/w.txt"}},
      {{"nothing.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masks.empty() ? "none" : c.masks.front());
    std::set<std::string> listed;
    zip.OnListing = [&](const ZipFileStats& s) { listed.insert(s.Name); };
    zip.FilesToProcess = c.masks;
    EXPECT_EQ(zip.List(), c.names.empty() ? zrNothingToDo : zrSuccess);
    EXPECT_EQ(listed, c.names);
  }
  // Without paths the three entries below a land directly in out.
  zip.UsePaths = false;
  zip.FilesToProcess = {"a/*.*"};
  EXPECT_EQ(zip.Extract(), zrSuccess);
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"x.html", "y.gif", "z.HTML"}));
}

TEST_F(ZipTest, FilesThatCannotBeReadAreSkipped) {
  Put("a.txt", "a");
  // A FIFO is not a regular file, so it is skipped like a missing one while a.txt still goes in.
  // The result is zrSkipped.
  ASSERT_EQ(::mkfifo(Src("pipe").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> files;
    int result;
    std::vector<std::string> skipped;
    std::set<std::string> names;
  } cases[] = {
      {{"a.txt", "missing.txt", "pipe"}, zrSkipped, {"missing.txt", "pipe"}, {"a.txt"}},
      {{"missing.txt"}, zrSkipped, {"missing.txt"}, {}},
      {{}, zrNothingToDo, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.size());
    fs::remove(archive);
    TZipComponent zip;
    Prepare(zip);
    std::vector<std::string> skipped;
    zip.OnSkipping = [&](const std::string& name, const std::string&) { skipped.push_back(name); };
    zip.FilesToProcess = c.files;
    EXPECT_EQ(zip.Add(), c.result);
    EXPECT_EQ(skipped, c.skipped);
    // An empty list is zrNothingToDo, and no archive is created unless at least one file went in.
    EXPECT_EQ(Exists(archive), !c.names.empty()) << "an archive only when something went in";
    if (!c.names.empty()) {
      EXPECT_EQ(Names(), c.names);
    }
  }
}

TEST_F(ZipTest, TheArchiveNeverGoesIntoItself) {
  Put("a.txt", "a");
  TZipComponent zip;
  Prepare(zip);
  // The archive lies inside the base folder, so the later "*.*" also matches the archive itself.
  // It must leave it out, keeping one entry.
  zip.ZipFileName = Src("inside.zip");
  zip.FilesToProcess = {"a.txt"};
  ASSERT_EQ(zip.Add(), zrSuccess);
  zip.FilesToProcess = {"*.*"};
  EXPECT_EQ(zip.Add(), zrSuccess);
  EXPECT_EQ(zip.EntryCount(), 1);
}

TEST_F(ZipTest, AnAbortPutsTheArchiveBackAsItWas) {
  Put("big.bin", PageText(6 << 20, 7));
  Put("small.txt", "small");
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing archive" : "new archive");
    fs::remove(archive);
    if (existing) {
      Put("a.txt", "a");
      ASSERT_EQ(Add({"a.txt"}), zrSuccess);
    }
    const std::string before = existing ? ReadFile(archive) : "";
    TZipComponent zip;
    Prepare(zip);
    int reports = 0;
    zip.OnStatus = [&](const ZipFileStats& s) {
      // Aborts at 30 % of big.bin. The count of 1 shows no further report arrives after the abort.
      if (s.Name == "big.bin" && !s.Done && s.Percent >= 30) {
        ++reports;
        zip.Abort();
      }
    };
    zip.FilesToProcess = {"small.txt", "big.bin"};
    EXPECT_EQ(zip.Add(), zrAborted);
    EXPECT_EQ(reports, 1) << "the abort is noticed at the next progress report";
    // An existing archive gets its old bytes back, and a new one is removed.
    EXPECT_EQ(Exists(archive), existing);
    if (existing) {
      EXPECT_EQ(ReadFile(archive), before);
    }

    zip.OnStatus = nullptr;
    zip.FilesToProcess = {"small.txt"};
    // The abort does not carry over: the next add on the same component succeeds.
    EXPECT_EQ(zip.Add(), zrSuccess) << "the next operation starts without the abort";
    EXPECT_EQ(zip.Test(), zrSuccess);
  }
}

TEST_F(ZipTest, AnotherWriterMakesOperationsBusy) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  ASSERT_EQ(Add({"a.txt"}), zrSuccess);
  const std::string before = ReadFile(archive);
  struct Case {
    int lock;
    int add, list;
  } cases[] = {
      {LOCK_EX, zrBusy, zrBusy}, {LOCK_SH, zrBusy, zrSuccess},  // readers share
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    // Another descriptor locks the archive. An exclusive lock blocks both add and list. A shared
    // one blocks only add, since readers share.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, c.lock), 0);
    EXPECT_EQ(Add({"b.txt"}), c.add);
    TZipComponent zip;
    Prepare(zip);
    EXPECT_EQ(zip.List(), c.list);
    EXPECT_EQ(ReadFile(archive), before);
    ::close(fd);
  }
  // Once the descriptor is closed, the lock is gone and the add succeeds.
  EXPECT_EQ(Add({"b.txt"}), zrSuccess);
}

// Adds write in place, so an entry added again leaves its old data behind;
// Compact takes it out once it is a large enough share of the file.
TEST_F(ZipTest, CompactDropsTheDataOfReplacedEntriesAndKeepsTheRest) {
  Put("index.html", PageText(20000, 1));
  Put("img/noise.gif", NoiseBytes(6000, 2));
  Put("empty.txt", "");
  TZipComponent zip;
  Prepare(zip);
  zip.OnFileComment = [](const std::string& file) { return "about " + fs::path(file).filename().string(); };
  zip.FilesToProcess = {"index.html", "img/noise.gif", "empty.txt"};
  ASSERT_EQ(zip.Add(), zrSuccess);
  ::chmod(archive.c_str(), 0640);
  const auto size = fs::file_size(archive);
  const std::string listing = SortedPythonListing(archive);
  const auto contents = Contents();

  const std::string untouched = ReadFile(archive);
  // No replaced entries means no dead space, so even a 25 % threshold rewrites nothing.
  EXPECT_EQ(zip.Compact(25), zrNothingToDo) << "no dead space";
  EXPECT_EQ(ReadFile(archive), untouched);

  // The same files again, the big one twice: about two thirds of the file
  // is dead, more than the 50 % asked for first.
  for (const char* again : {"index.html", "img/noise.gif", "index.html"}) {
    zip.FilesToProcess = {again};
    ASSERT_EQ(zip.Add(), zrSuccess);
  }
  const std::string grown = ReadFile(archive);
  ASSERT_GT(grown.size(), 2 * size);
  {
    // The bound from the directory alone never falls below the dead space
    // the local headers show, or a compaction would be missed.
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    hxzip::ArchiveLayout layout;
    hxzip::CompactPlan plan;
    ASSERT_EQ(hxzip::InspectArchive(fd, layout), 0);
    ASSERT_EQ(hxzip::PlanCompaction(fd, layout, plan), 0);
    ::close(fd);
    // The planned dead space exceeds half the file. The directory-only bound is at least that and
    // within 900 bytes of it.
    EXPECT_GT(plan.dead, grown.size() / 2);
    EXPECT_GE(hxzip::MostDeadSpace(layout), plan.dead);
    EXPECT_LT(hxzip::MostDeadSpace(layout), plan.dead + 3 * 300) << "no more than the headers' extra fields beyond it";
  }
  EXPECT_EQ(zip.Compact(80), zrNothingToDo);
  EXPECT_EQ(ReadFile(archive), grown);
  EXPECT_EQ(zip.Compact(50), zrSuccess);
  // Compaction leaves the three live entries back to back at the original size, with the same
  // listing, contents and mode.
  EXPECT_EQ(fs::file_size(archive), size) << "the same entries, back to back";
  EXPECT_EQ(SortedPythonListing(archive), listing);
  EXPECT_EQ(Contents(), contents);
  EXPECT_EQ(zip.Test(), zrSuccess);
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all, fs::perms(0640));
  // The live noise.gif was written before the live index.html, and compaction keeps that order.
  EXPECT_LT(LocalOffset(archive, "img/noise.gif"), LocalOffset(archive, "index.html")) << "file order kept";
  if (HaveProgram("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive) + " >/dev/null 2>&1"), 0);
  }
  // No temp file ending up beside the archive.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

// Entries with data descriptors, as a writer to a pipe leaves them, are moved
// with their descriptors.
TEST_F(ZipTest, CompactMovesEntriesWithDataDescriptors) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is needed";
  // Writing to a pipe leaves data descriptors after each entry, which the check below looks for.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('a.txt', 'a' * 5000)\n"
      "  z.writestr('b.txt', 'text of b ' * 300)\n"
      "  z.writestr('c.txt', 'c')\n";
  ASSERT_EQ(RunCommand("python3 -c " + Quote(script) + " | cat > " + Quote(archive)), 0);
  ASSERT_NE(ReadFile(archive).find("PK\x07\x08"), std::string::npos) << "the writer left descriptors";
  Put("a.txt", NoiseBytes(20000, 3));
  // Two replacements of a.txt leave dead data. Compact must then move b.txt and c.txt together
  // with their descriptors.
  ASSERT_EQ(Add({"a.txt"}), zrSuccess);
  Put("a.txt", NoiseBytes(1000, 4));
  ASSERT_EQ(Add({"a.txt"}), zrSuccess);
  TZipComponent zip;
  Prepare(zip);
  ASSERT_EQ(zip.Compact(25), zrSuccess);
  EXPECT_EQ(Contents(), (std::map<std::string, std::string>{
                            {"a.txt", NoiseBytes(1000, 4)}, {"b.txt", [] {
                               std::string b;
                               for (int i = 0; i < 300; ++i) b += "text of b ";
                               return b;
                             }()},
                            {"c.txt", "c"}}));
  EXPECT_EQ(PythonListing(archive).find("ERROR"), std::string::npos) << PythonListing(archive);
}

TEST_F(ZipTest, CompactLeavesWhatItCannotOrNeedNotRewriteAlone) {
  // A name stored twice, used for the damaged case, and an archive with Zip64 records.
  const std::string twice = RawArchive({{"a.txt", "old", ""}, {"a.txt", std::string(500, 'n'), ""}});
  const std::string zip64 = RawArchive({{"a.txt", std::string(500, 'o'), ""}}, true);
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"Zip64 records", zip64, zrNothingToDo},
      {"damaged", twice.substr(0, twice.size() - 30), zrCorrupted},
      {"not a zip", "plain text, no archive", zrNotAZip},
      {"two records sharing one entry", [&] {
         // Both records point at the first entry.
         std::string b = RawArchive({{"a.txt", "x", ""}, {"b.txt", std::string(800, 'y'), ""}});
         const std::size_t second = b.rfind("PK\x01\x02");
         // Offset 42 of a central record holds the local header's offset. Zeroing it points
         // b.txt's record at a.txt's entry.
         b.replace(second + 42, 4, std::string(4, '\0'));
         return b;
       }(), zrNothingToDo},
  };
  for (const Case& c : cases) {
    WriteFile(archive, c.bytes);
    TZipComponent zip;
    Prepare(zip);
    // A threshold of 0 would compact any dead space, yet in every case the file stays byte for
    // byte.
    EXPECT_EQ(zip.Compact(0), c.result) << c.what;
    EXPECT_EQ(ReadFile(archive), c.bytes) << c.what;
  }
  fs::remove(archive);
  TZipComponent zip;
  Prepare(zip);
  EXPECT_EQ(zip.Compact(0), zrNotFound);
}

TEST_F(ZipTest, Zip64ArchivesAreExtendedThroughLibzip) {
  // The Zip64 archive is extended with Update. old.txt gets a newer file time and is replaced,
  // new.txt is added, and keep.txt keeps its comment.
  WriteFile(archive, RawArchive({{"old.txt", "old data", "old comment"}, {"keep.txt", "keep", "kept"}}, true));
  EXPECT_EQ(Listing(archive).at("old.txt").Comment, "old comment");
  Put("old.txt", "replaced data", kT0 + 100);
  Put("new.txt", PageText(5000, 1));
  TZipComponent zip;
  Prepare(zip);
  std::vector<std::string> added, updated;
  zip.OnAdding = [&](const ZipFileStats& s) { added.push_back(s.Name); };
  zip.OnUpdating = [&](const ZipFileStats& s) { updated.push_back(s.Name); };
  zip.OnFileComment = [](const std::string& file) { return "for " + fs::path(file).filename().string(); };
  zip.FilesToProcess = {"old.txt", "new.txt"};
  ASSERT_EQ(zip.Add(ZipAddMode::Update), zrSuccess);
  EXPECT_EQ(added, std::vector<std::string>{"new.txt"});
  EXPECT_EQ(updated, std::vector<std::string>{"old.txt"});
  EXPECT_EQ(zip.EntryCount(), 3);
  EXPECT_EQ(Contents(), (std::map<std::string, std::string>{
                            {"old.txt", "replaced data"}, {"keep.txt", "keep"}, {"new.txt", PageText(5000, 1)}}));
  const auto listing = Listing(archive);
  EXPECT_EQ(listing.at("old.txt").Comment, "for old.txt");
  EXPECT_EQ(listing.at("new.txt").Comment, "for new.txt");
  EXPECT_EQ(listing.at("keep.txt").Comment, "kept");
  EXPECT_EQ(listing.at("new.txt").Modified, kT0);
  if (HaveProgram("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + Quote(archive) + " >/dev/null 2>&1"), 0);
  }

  // libzip's entries carry the comment in their local headers too: a repair
  // after losing the central directory finds it there.
  const std::string bytes = ReadFile(archive);
  // Keeps the archive only up to the fixed part of new.txt's local header. The central directory
  // is lost, and Fix must rebuild it from the local headers.
  WriteFile(archive, bytes.substr(0, LocalOffset(archive, "new.txt") + 30));
  zip.OnSkipping = nullptr;
  EXPECT_EQ(zip.Fix(), zrSuccess);
  EXPECT_EQ(Listing(archive).at("old.txt").Comment, "for old.txt");
}

TEST(UnsafeEntryNameTest, NamesThatLeaveTheTarget) {
  struct Case {
    const char* name;
    bool unsafe;
  } cases[] = {
      {"/etc/x", true}, {"../x", true},     {"a/../../x", true}, {"a/..", true},
      {"C:x", true},    {"c:/x", true},     {"..\\x", true},     {"a\\..\\..\\x", true},
      {"\\x", true},    {"a/b.txt", false}, {"a/..b/c", false},  {"...", false},
      {"a/./b", false}, {"x:", true},       {"1:x", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UnsafeEntryName(c.name), c.unsafe) << c.name;
}

}  // namespace
