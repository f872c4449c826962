// Adds of many entries at once: packed entries written together (and what a
// kill at any byte of that write leaves for a repair), the central
// directory kept from one add to the next only while nobody else changed
// the archive, and batches of packed and streamed files on one component.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/zipappend.h"
#include "archive/zipcomponent.h"
#include "archive/zipformat.h"
#include "archive/zipio.h"
#include "archive/zipnames.h"
#include "archive/zippack.h"
#include "archive/ziprepair.h"
#include "support/tempdir.h"
#include "ziptestkit.h"

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Packed {
  std::string name;
  std::string content;
  bool deflate = false;
};

// Writes the entries as packed data through the appender (one add) into the
// archive at path; returns the appender's status. waiting gets the bytes of
// the one write they go out in.
int AppendPacked(const std::string& path, const std::vector<Packed>& entries, std::string* waiting = nullptr) {
  hxzip::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT, 0644));
  hxzip::ArchiveLayout layout;
  EXPECT_EQ(hxzip::InspectArchive(fd.Get(), layout), 0);
  hxzip::InPlaceAppender appender(fd.Get(), std::move(layout));
  EXPECT_EQ(appender.Open(), 0);
  for (const auto& e : entries) {
    hxzip::AppendItem item;
    item.name = e.name;
    item.comment = "from " + e.name;
    item.modified = 1700000000;
    item.mode = S_IFREG | 0644;
    const std::string data = e.deflate ? RawDeflate(e.content) : e.content;
    hxzip::EntryRecord written;
    int error = 0;
    EXPECT_EQ(appender.WritePacked(item, e.deflate ? hxzip::kMethodDeflate : hxzip::kMethodStore,
                                   Crc32(e.content), e.content.size(), data, written, error),
              hxzip::AppendStatus::Written);
  }
  if (waiting) *waiting = appender.Waiting();
  return appender.Commit();
}

std::set<std::string> NamesIn(const std::string& archive) {
  std::set<std::string> names;
  for (const auto& [name, stats] : Listing(archive)) names.insert(name);
  return names;
}

// ---------------------------------------------------------------------------
// A kill during an add's one write of packed entries, at every kind of byte
// of it: the file then holds the old archive with a prefix of the write over
// it (a kill stops a write between two of its pages, never out of order).

struct Cut {
  const char* what;
  bool firstDeflated;  // a deflated first entry ends the repair's chain another way than a stored one
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.what; }

class BatchCutTest : public ::testing::TestWithParam<Cut> {
 protected:
  TempDir dir;
};

TEST_P(BatchCutTest, ARepairKeepsTheOldEntriesAndAllOrNoneOfTheWrite) {
  const std::string archive = dir.File("site.zip");
  // The old directory is long enough that small cuts leave its end record
  // (and a stale end record) in place behind the new bytes.
  std::vector<Packed> old;
  for (int i = 0; i < 6; ++i) old.push_back({"old/page-" + std::to_string(i) + ".html", PageText(400, i), i % 2 == 0});
  ASSERT_EQ(AppendPacked(archive, old), 0);
  const std::string before = ReadFile(archive);
  hxzip::ArchiveLayout layout;
  {
    hxzip::UniqueFd fd(::open(archive.c_str(), O_RDONLY));
    ASSERT_EQ(hxzip::InspectArchive(fd.Get(), layout), 0);
  }
  const std::uint64_t at = layout.directoryOffset;

  const std::vector<Packed> batch = {{"new/first.html", PageText(3000, 11), GetParam().firstDeflated},
                                     {"new/second.png", NoiseBytes(700, 12), false},
                                     {"new/third.html", PageText(5000, 13), true}};
  std::string written;
  ASSERT_EQ(AppendPacked(archive, batch, &written), 0);
  const std::string after = ReadFile(archive);
  std::uint64_t batchEnd = 0;
  std::vector<std::uint64_t> starts;
  {
    hxzip::UniqueFd fd(::open(archive.c_str(), O_RDONLY));
    hxzip::ArchiveLayout done;
    ASSERT_EQ(hxzip::InspectArchive(fd.Get(), done), 0);
    batchEnd = done.directoryOffset;
    for (const auto& e : batch) starts.push_back(LocalOffset(archive, e.name));
  }
  ASSERT_EQ(starts.front(), at);
  ASSERT_EQ(written.size(), batchEnd - at);

  ASSERT_EQ(NamesIn(archive).size(), old.size() + batch.size());
  std::set<std::string> oldOnly, all;
  for (const auto& e : old) oldOnly.insert(e.name), all.insert(e.name);
  for (const auto& e : batch) all.insert(e.name);

  const std::uint64_t length = written.size();
  const std::vector<std::uint64_t> cuts = {0,
                                           1,
                                           4,
                                           8,
                                           29,
                                           starts[0] - at + 30 + 14,  // the first header's name
                                           starts[1] - at - 1,        // the first entry's data, all but its last byte
                                           starts[1] - at,            // the first entry complete, nothing of the next
                                           starts[1] - at + 10,       // inside the second header
                                           starts[2] - at + 40,
                                           length - 1,
                                           length};
  for (const std::uint64_t cut : cuts) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(length) + " bytes");
    std::string crashed = before;
    if (crashed.size() < at + cut) crashed.resize(at + cut);
    crashed.replace(at, cut, written.substr(0, cut));
    WriteFile(archive, crashed);
    TZipComponent zip;
    zip.ZipFileName = archive;
    const int fixed = zip.Fix();
    EXPECT_TRUE(fixed == zrSuccess) << fixed;
    EXPECT_EQ(NamesIn(archive), oldOnly);
    EXPECT_EQ(zip.Test(), zrSuccess);
    fs::remove(archive + ".damaged");
  }

  // The write complete and its first header completed, the directory not
  // yet written: every entry of the write is there after a repair.
  std::string complete = before;
  if (complete.size() < batchEnd) complete.resize(batchEnd);
  complete.replace(at, length, after.substr(at, length));
  WriteFile(archive, complete);
  TZipComponent zip;
  zip.ZipFileName = archive;
  EXPECT_EQ(zip.Fix(), zrSuccess);
  EXPECT_EQ(NamesIn(archive), all);
  EXPECT_EQ(zip.Test(), zrSuccess);
}

INSTANTIATE_TEST_SUITE_P(Kills, BatchCutTest,
                         ::testing::Values(Cut{"first_stored", false}, Cut{"first_deflated", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---------------------------------------------------------------------------
// The directory an add keeps for the next one.

class KeptDirectoryTest : public ::testing::Test {
 protected:
  std::string Src(const std::string& rel) const { return dir.Path() + "src/" + rel; }

  void Prepare(TZipComponent& zip) const {
    zip.ZipFileName = archive;
    zip.BaseFolder = dir.Path() + "src";
    zip.OnFileComment = [](const std::string& file) { return "c:" + fs::path(file).filename().string(); };
  }

  int AddWith(TZipComponent& zip, const std::map<std::string, std::string>& files) {
    zip.FilesToProcess.clear();
    for (const auto& [name, content] : files) {
      WriteFile(Src(name), content);
      zip.FilesToProcess.push_back(name);
    }
    return zip.Add();
  }

  std::map<std::string, std::string> Contents() {
    int code = 0;
    auto contents = ExtractedContents(archive, dir.Path() + "contents/", &code);
    EXPECT_EQ(code, zrSuccess);
    return contents;
  }

  void ExpectSound(const std::map<std::string, std::string>& expected) {
    EXPECT_EQ(Contents(), expected);
    TZipComponent zip;
    Prepare(zip);
    EXPECT_EQ(zip.Test(), zrSuccess);
    EXPECT_EQ(zip.EntryCount(), static_cast<long long>(expected.size()));
    if (HaveProgram("unzip")) {
      std::string text;
      EXPECT_EQ(RunCommand("unzip -t " + Quote(archive) + " 2>&1", &text), 0) << text;
    }
  }

  TempDir dir;
  const std::string archive = dir.Path() + "site.zip";
};

TEST_F(KeptDirectoryTest, OnlyTheArchiveAsTheLastCommitLeftItMatches) {
  ASSERT_EQ(AppendPacked(archive, {{"a.html", "aaaa", false}, {"b.html", PageText(2000, 1), true}}), 0);
  hxzip::UniqueFd fd(::open(archive.c_str(), O_RDWR));
  hxzip::KeptDirectory kept;
  ASSERT_EQ(hxzip::InspectArchive(fd.Get(), kept.layout), 0);
  EXPECT_FALSE(hxzip::StillMatches(fd.Get(), kept)) << "a layout just read has no identity yet";
  {
    hxzip::InPlaceAppender appender(fd.Get(), kept);
    ASSERT_EQ(appender.Open(), 0);
    hxzip::AppendItem item;
    item.name = "c.html";
    hxzip::EntryRecord written;
    int error = 0;
    ASSERT_EQ(appender.WritePacked(item, hxzip::kMethodStore, Crc32("cc"), 2, "cc", written, error),
              hxzip::AppendStatus::Written);
    ASSERT_EQ(appender.Commit(), 0);
  }
  ASSERT_TRUE(hxzip::StillMatches(fd.Get(), kept));
  ASSERT_NE(kept.Find("c.html"), nullptr);
  ASSERT_NE(kept.Find("a.html"), nullptr);
  EXPECT_EQ(kept.Find("d.html"), nullptr);
  // What the kept layout says is what reading the file gives.
  hxzip::ArchiveLayout read;
  ASSERT_EQ(hxzip::InspectArchive(fd.Get(), read), 0);
  EXPECT_EQ(read.directory, kept.layout.directory);
  EXPECT_EQ(read.directoryOffset, kept.layout.directoryOffset);
  EXPECT_EQ(read.fileSize, kept.layout.fileSize);
  EXPECT_EQ(read.records.size(), kept.layout.records.size());

  const std::string committed = ReadFile(archive);
  struct Change {
    const char* what;
    // As if the clock that stamps files had not ticked since the commit: the
    // directory's own bytes must still tell.
    bool sameStamps;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"one byte of the end record (the directory's size)", true,
       [&] {
         std::string bytes = committed;
         bytes[bytes.size() - 10] ^= 1;
         ASSERT_TRUE(hxzip::WriteAt(fd.Get(), bytes, 0));
       }},
      {"grown by another add", false, [&] { ASSERT_EQ(AppendPacked(archive, {{"x.html", "x", false}}), 0); }},
      {"grown by another add, the stamps unchanged", true,
       [&] { ASSERT_EQ(AppendPacked(archive, {{"x.html", "x", false}}), 0); }},
      {"cut short", false, [&] { ASSERT_EQ(::ftruncate(fd.Get(), 10), 0); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_TRUE(hxzip::WriteAt(fd.Get(), committed, 0));
    ASSERT_EQ(::ftruncate(fd.Get(), static_cast<off_t>(committed.size())), 0);
    ASSERT_EQ(hxzip::IdentityOf(fd.Get(), kept.identity), 0);
    ASSERT_TRUE(hxzip::StillMatches(fd.Get(), kept));
    change.apply();
    if (change.sameStamps) {
      hxzip::ArchiveIdentity now;
      ASSERT_EQ(hxzip::IdentityOf(fd.Get(), now), 0);
      kept.identity.modifiedNs = now.modifiedNs;
      kept.identity.changedNs = now.changedNs;
    }
    EXPECT_FALSE(hxzip::StillMatches(fd.Get(), kept));
  }
}

// The name index across commits: the first question scans, later ones use
// the index, which takes each commit's records as they come and grows; a
// name twice in a directory (another program's archive) finds the later
// record either way.
TEST_F(KeptDirectoryTest, FindGivesTheLastRecordOfANameAcrossCommits) {
  WriteFile(archive, RawArchive({{"twice.html", "first"}, {"other.html", "o"}, {"twice.html", "second"}}));
  hxzip::UniqueFd fd(::open(archive.c_str(), O_RDWR));
  hxzip::KeptDirectory kept;
  ASSERT_EQ(hxzip::InspectArchive(fd.Get(), kept.layout), 0);
  const std::uint64_t later = kept.layout.records[2].localOffset;
  for (int question = 0; question < 2; ++question) {
    const hxzip::CentralView* found = kept.Find("twice.html");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->localOffset, later) << "question " << question;
  }
  std::vector<std::string> names;
  for (int commit = 0; commit < 5; ++commit) {
    hxzip::InPlaceAppender appender(fd.Get(), kept);
    ASSERT_EQ(appender.Open(), 0);
    for (int i = 0; i < 40 << commit; ++i) {
      hxzip::AppendItem item;
      item.name = "c" + std::to_string(commit) + "/page-" + std::to_string(i) + ".html";
      hxzip::EntryRecord written;
      int error = 0;
      ASSERT_EQ(appender.WritePacked(item, hxzip::kMethodStore, Crc32(item.name), item.name.size(), item.name, written,
                                     error),
                hxzip::AppendStatus::Written);
      names.push_back(item.name);
    }
    ASSERT_EQ(appender.Commit(), 0);
    for (const auto& name : names) {
      const hxzip::CentralView* found = kept.Find(name);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->Name(kept.layout.directory), name);
    }
    EXPECT_EQ(kept.Find("c0/page-40.html"), nullptr);
    EXPECT_EQ(kept.Find("twice.html")->localOffset, later);
  }
  EXPECT_EQ(NamesIn(archive).size(), names.size() + 2);
}

// One component adds batch after batch (as a run does); between two of its
// adds something else changes the archive. Its next add must build on the
// archive as it is then, not on the directory it kept.
TEST_F(KeptDirectoryTest, AnotherWritersChangeIsNeverLostOrUndone) {
  struct Between {
    const char* what;
    std::function<void()> act;
    std::map<std::string, std::string> expected;  // after the second add
  };
  const std::map<std::string, std::string> first = {{"a.html", "first a"}, {"b.html", "first b"}};
  const std::map<std::string, std::string> second = {{"c.html", "second c"}, {"a.html", "second a"}};
  const auto otherAdd = [&](const std::string& name, const std::string& content) {
    TZipComponent other;
    Prepare(other);
    WriteFile(Src(name), content);
    other.FilesToProcess = {name};
    EXPECT_EQ(other.Add(), zrSuccess);
  };
  const Between cases[] = {
      {"nothing", [] {}, {{"a.html", "second a"}, {"b.html", "first b"}, {"c.html", "second c"}}},
      {"another component adds",
       [&] { otherAdd("o.html", "other"); },
       {{"a.html", "second a"}, {"b.html", "first b"}, {"c.html", "second c"}, {"o.html", "other"}}},
      {"another component replaces an entry of the same size",
       [&] { otherAdd("b.html", "other b"); },
       {{"a.html", "second a"}, {"b.html", "other b"}, {"c.html", "second c"}}},
      {"another component deletes",
       [&] {
         TZipComponent other;
         Prepare(other);
         other.FilesToProcess = {"b.html"};
         EXPECT_EQ(other.Delete(), zrSuccess);
       },
       {{"a.html", "second a"}, {"c.html", "second c"}}},
      {"the user puts an older copy back in place",
       [&] {
         const std::string older = ReadFile(archive + ".older");
         hxzip::UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_TRUNC));
         ASSERT_TRUE(hxzip::WriteAll(fd.Get(), older));
       },
       {{"a.html", "second a"}, {"c.html", "second c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(archive);
    fs::remove_all(dir.Path() + "src");
    TZipComponent zip;
    Prepare(zip);
    ASSERT_EQ(AddWith(zip, {{"a.html", "older a"}}), zrSuccess);
    WriteFile(archive + ".older", ReadFile(archive));
    ASSERT_EQ(AddWith(zip, first), zrSuccess);
    c.act();
    ASSERT_EQ(AddWith(zip, second), zrSuccess);
    ExpectSound(c.expected);
  }
}

// Batches on one component that replace entries of earlier batches and of
// their own, with packed and streamed files mixed: one record per name,
// the last content, and every entry reported written is on disk, complete,
// when the report comes.
TEST_F(KeptDirectoryTest, BatchesOfPackedAndStreamedFilesReplaceAndReport) {
  hxzip::FilePacker packer;
  TZipComponent zip;
  Prepare(zip);
  zip.Packer = &packer;
  std::vector<std::string> done;
  zip.OnStatus = [&](const ZipFileStats& s) {
    if (s.Done) done.push_back(s.Name);
  };
  std::vector<std::string> survived;
  zip.AfterEntryWritten = [&](const std::string& entry) {
    // A crash now must keep this entry: a repair of the file as it is.
    const std::string copy = dir.File("copy.zip");
    WriteFile(copy, ReadFile(archive));
    hxzip::UniqueFd fd(::open(copy.c_str(), O_RDWR));
    hxzip::RepairReport report;
    ASSERT_EQ(hxzip::RebuildDirectory(fd.Get(), report), 0);
    if (NamesIn(copy).count(entry)) survived.push_back(entry);
  };
  struct Batch {
    std::map<std::string, std::string> files;
    std::set<std::string> streamed;  // changed after the packer took them: read from disk again
  };
  const std::vector<Batch> batches = {
      {{{"a.html", PageText(3000, 1)}, {"b.png", NoiseBytes(900, 2)}, {"c.html", "c"}}, {}},
      {{{"b.png", NoiseBytes(800, 3)}, {"d.html", PageText(2000, 4)}, {"e.html", "e"}}, {"d.html"}},
      {{{"a.html", "a, third"}, {"e.html", PageText(100, 5)}, {"f.html", "f"}, {"g.html", "g"}}, {"e.html", "g.html"}},
  };
  std::map<std::string, std::string> expected;
  for (const auto& batch : batches) {
    done.clear();
    survived.clear();
    zip.FilesToProcess.clear();
    for (const auto& [name, content] : batch.files) {
      WriteFile(Src(name), batch.streamed.count(name) ? "stale" : content);
      packer.Prepare(Src(name), zip.PackLevelFor(name));
      zip.FilesToProcess.push_back(name);
      expected[name] = content;
    }
    packer.Drain();
    for (const auto& name : batch.streamed) {
      WriteFile(Src(name), batch.files.at(name));
      SetModified(Src(name), 1700000000);
    }
    ASSERT_EQ(zip.Add(), zrSuccess);
    std::vector<std::string> names;
    for (const auto& [name, content] : batch.files) names.push_back(name);
    EXPECT_EQ(done, names) << "one report per file, in order";
    EXPECT_EQ(survived, names) << "each reported entry survives a crash at its report";
  }
  ExpectSound(expected);
}

}  // namespace

// ---------------------------------------------------------------------------
// The files of an add: a plain relative path (as a run gives thousands of)
// is found from the base folder directly, and must give exactly what its
// other spellings give.

TEST(CollectFilesTest, PlainRelativeItemsGiveWhatOtherSpellingsGive) {
  TempDir dir;
  const std::string base = dir.Path() + "base";
  WriteFile(base + "/a/x.html", "x");
  WriteFile(base + "/a/sub/y.html", "yy");
  WriteFile(dir.Path() + "outside.html", "outside");
  fs::create_symlink(dir.Path() + "outside.html", base + "/link.html");
  fs::create_symlink(base + "/a/sub", base + "/sublink");
  ASSERT_EQ(::mkfifo((base + "/pipe").c_str(), 0644), 0);
  struct Case {
    std::string plain;
    std::vector<std::string> others;  // the same files, spelled otherwise
  };
  const Case cases[] = {
      {"a/x.html", {"./a/x.html", "a//x.html", "a/sub/../x.html", base + "/a/x.html"}},
      {"link.html", {"./link.html"}},      // a link to a file is followed, the name is the link's
      {"a/sub", {"./a/sub", "a/sub/"}},    // a folder: its files
      {"sublink", {"./sublink"}},          // a link given as an item is followed into its folder
      {"a/missing.html", {"./a/missing.html"}},
      {"pipe", {"./pipe"}},
  };
  for (const bool usePaths : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.plain + (usePaths ? " with paths" : " without paths"));
      const auto plain = hxzip::CollectFiles({c.plain}, base, usePaths, false);
      for (const auto& other : c.others) {
        SCOPED_TRACE(other);
        const auto general = hxzip::CollectFiles({other}, base, usePaths, false);
        ASSERT_EQ(plain.files.size(), general.files.size());
        for (std::size_t i = 0; i < plain.files.size(); ++i) {
          EXPECT_EQ(plain.files[i].path, general.files[i].path);
          EXPECT_EQ(plain.files[i].name, general.files[i].name);
          EXPECT_EQ(plain.files[i].size, general.files[i].size);
          EXPECT_EQ(plain.files[i].inode, general.files[i].inode);
          EXPECT_EQ(plain.files[i].modifiedNs, general.files[i].modifiedNs);
        }
        ASSERT_EQ(plain.skipped.size(), general.skipped.size());
        for (std::size_t i = 0; i < plain.skipped.size(); ++i)
          EXPECT_EQ(plain.skipped[i].second, general.skipped[i].second);
      }
    }
  }
  // What each case finds, so that agreeing on nothing cannot pass.
  const auto found = hxzip::CollectFiles({"a/x.html", "link.html", "sublink", "a/missing.html", "pipe"}, base, true, false);
  std::vector<std::string> names;
  for (const auto& f : found.files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a/x.html", "link.html", "sublink/y.html"}));
  ASSERT_EQ(found.skipped.size(), 2u);
  EXPECT_EQ(found.skipped[0].first, "a/missing.html");
  EXPECT_EQ(found.skipped[1], (std::pair<std::string, std::string>{"pipe", "not a regular file"}));
  // One file given twice, plainly and by its full path, is added once.
  EXPECT_EQ(hxzip::CollectFiles({"a/x.html", base + "/a/x.html"}, base, true, false).files.size(), 1u);
}

TEST(StoredFormatsTest, WhatIsStoredRatherThanDeflated) {
  const struct {
    const char* name;
    bool stored;
  } cases[] = {
      {"img/a.png", true},        {"img/A.PNG", true},       {"f/x.woff2", true},  {"f/x.woff", true},
      {"d/a.ods", true},          {"d/a.odt", true},         {"a.7z", true},       {"a.zst", true},
      {"a.zip", true},  // the default list of stored extensions
      {"page.html", false},       {"a.woff3", false},        {"a.pngx", false},    {"noextension", false},
      {"dir.png/page.html", false}, {"a.", false},           {"a.tar.gz", true},   {"a.gzip", false},
  };
  TZipComponent zip;
  for (const auto& c : cases) EXPECT_EQ(zip.StoresAsIs(c.name), c.stored) << c.name;
  zip.StoredExtensions = "*.HTML";
  EXPECT_TRUE(zip.StoresAsIs("page.html"));
  EXPECT_FALSE(zip.StoresAsIs("a.zip"));
  zip.Compression = 0;
  EXPECT_TRUE(zip.StoresAsIs("page.txt"));
}
