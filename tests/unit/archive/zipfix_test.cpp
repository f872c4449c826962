// The Fix option on archives whose directory reads but whose entries do
// not, and on entries a repair must not keep (found by fuzzing).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zipcomponent.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from a two-entry archive of 3000-byte files and keeps its intact bytes, so a
// test can damage a copy and write it back over t.zip.
class FixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTextFile(dir.File("a.html"), std::string(3000, 'a'));
    WriteTextFile(dir.File("b.html"), std::string(3000, 'b'));
    TZipComponent zip;
    zip.ZipFileName = Archive();
    zip.BaseFolder = dir.Path();
    zip.FilesToProcess = {"a.html", "b.html"};
    // The ASSERT in SetUp stops the test here if the add fails, so every test can rely on bytes
    // holding both entries.
    ASSERT_EQ(zip.Add(), 0);
    bytes = ReadTextFile(Archive());
  }
  std::string Archive() const { return dir.File("t.zip"); }
  // Collects entry names in listing order through the OnListing callback; the "*.*" mask takes
  // every entry, and a failing listing is reported but the names gathered so far are still
  // returned.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    TZipComponent zip;
    zip.ZipFileName = Archive();
    zip.OnListing = [&](const ZipFileStats& s) { names.push_back(s.Name); };
    zip.FilesToProcess = {"*.*"};
    EXPECT_EQ(zip.List(), 0);
    return names;
  }
  // Each repair runs on a fresh component, so no state carries over from an earlier call.
  int Fix() {
    TZipComponent zip;
    zip.ZipFileName = Archive();
    return zip.Fix();
  }
  // The second local header (b.html).
  std::size_t SecondLocal() const { return bytes.find("PK\x03\x04", 4); }

  TempDir dir;
  std::string bytes;
};

// Only b.html's packed data is changed and no header is touched, so the directory still reads and
// only testing the data finds the damage.
TEST_F(FixTest, ADamagedEntryBehindAGoodDirectoryIsLeftOut) {
  std::string damaged = bytes;
  const std::size_t local = SecondLocal();
  // A local header keeps the name length at offset 26 and the extra length at 28, both
  // little-endian; bytes 0x1c, 0x00 at 28 and 29 give 28.
  const auto extraLength = static_cast<unsigned char>(damaged[local + 28]) | static_cast<unsigned char>(damaged[local + 29]) << 8;
  // The fixed part of a local header is 30 bytes and 6 is the length of "b.html", so b.html's
  // packed bytes begin after 30 + 6 + the extra length.
  const std::size_t data = local + 30 + 6 + extraLength;  // b.html's packed bytes
  // XOR with a nonzero value always changes the byte, so the damage is certain whatever the packed
  // byte was.
  damaged[data + 2] = static_cast<char>(damaged[data + 2] ^ 0x5a);
  WriteTextFile(Archive(), damaged);
  TZipComponent test;
  test.ZipFileName = Archive();
  // Test must fail first, or the repair below would not be exercised.
  ASSERT_GT(test.Test(), 0);
  EXPECT_EQ(Fix(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.html"});
  // The damaged input is kept beside the archive under ".damaged" while t.zip gets the rebuilt
  // archive.
  EXPECT_EQ(ReadTextFile(Archive() + ".damaged"), damaged) << "the original is kept";
  TZipComponent again;
  again.ZipFileName = Archive();
  EXPECT_EQ(again.Test(), 0);
}

// With nothing to leave out, the archive's bytes stay the same and no copy is written.
TEST_F(FixTest, AnIntactArchiveIsLeftAsItIs) {
  EXPECT_EQ(Fix(), 0);
  EXPECT_EQ(ReadTextFile(Archive()), bytes);
  EXPECT_FALSE(fs::exists(Archive() + ".damaged"));
}

TEST_F(FixTest, EntriesWithoutANameOrWithBrokenExtraFieldsAreNotKept) {
  struct Case {
    const char* what;
    std::size_t offset;  // within the second local header
    std::string value;   // little-endian bytes written there
  };
  // Offset 26 is the name length, so two zero bytes leave the entry with no name; offset 38 is the
  // third and fourth byte of the extra area, where the first block's size sits, and 0xff 0x00
  // makes it 255.
  const Case cases[] = {
      {"no name", 26, std::string("\0\0", 2)},
      {"an extra field longer than its space", 30 + 6 + 2, std::string("\xff\x00", 2)},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    const std::size_t local = SecondLocal();
    // The replacement has the same length as what it overwrites, so every later offset stays where
    // it was.
    damaged.replace(local + c.offset, c.value.size(), c.value);
    // And the end lost, as a crash leaves it: only a repair can read it.
    damaged.resize(damaged.find("PK\x01\x02"));
    WriteTextFile(Archive(), damaged);
    EXPECT_EQ(Fix(), 0) << c.what;
    EXPECT_EQ(Names(), std::vector<std::string>{"a.html"}) << c.what;
    TZipComponent count;
    count.ZipFileName = Archive();
    // EntryCount reads the rebuilt directory, so 1 shows b.html was dropped rather than written
    // with an empty name or a broken extra field.
    EXPECT_EQ(count.EntryCount(), 1) << c.what;
    // Removing the kept copy lets the next case keep its own under the plain ".damaged" name
    // again.
    fs::remove(Archive() + ".damaged");
  }
}

TEST_F(FixTest, EntriesBehindADamagedStretchAreKept) {
  WriteTextFile(dir.File("c.html"), std::string(3000, 'c'));
  TZipComponent add;
  add.ZipFileName = Archive();
  add.BaseFolder = dir.Path();
  add.FilesToProcess = {"c.html"};
  // Adding c.html to the existing archive gives three entries, with b.html between the other two.
  ASSERT_EQ(add.Add(), 0);
  const std::string three = ReadTextFile(Archive());
  for (const bool endLost : {false, true}) {
    std::string damaged = three;
    // b.html's local header overwritten: the chain breaks there.
    damaged.replace(SecondLocal(), 12, "garbage.....");
    // When the end is lost, the archive is cut where the central directory starts, so only the
    // local headers are left to scan.
    if (endLost) damaged.resize(damaged.find("PK\x01\x02"));
    WriteTextFile(Archive(), damaged);
    EXPECT_EQ(Fix(), 0) << endLost;
    // c.html still comes back, so the scan goes on past the overwritten header instead of stopping
    // at it.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.html", "c.html"})) << endLost;
    TZipComponent read;
    read.ZipFileName = Archive();
    read.ExtractDirectory = dir.File("out");
    EXPECT_EQ(read.Extract(), 0);
    EXPECT_EQ(ReadTextFile(dir.File("out/c.html")), std::string(3000, 'c'));
    fs::remove_all(dir.File("out"));
    fs::remove(Archive() + ".damaged");
  }
}

TEST_F(FixTest, EachRepairKeepsItsOriginalUnderANameOfItsOwn) {
  // Twice the end lost, twice repaired: the first original is never
  // replaced by the second.
  const std::string first = bytes.substr(0, bytes.find("PK\x01\x02"));
  WriteTextFile(Archive(), first);
  TZipComponent zip;
  zip.ZipFileName = Archive();
  EXPECT_EQ(zip.Fix(), 0);
  // KeptCopy holds the path the original was saved under.
  EXPECT_EQ(zip.KeptCopy, Archive() + ".damaged");
  const std::string repaired = ReadTextFile(Archive());
  // Cutting 10 bytes before the directory shortens b.html's data, so this second repair leaves
  // b.html out.
  const std::string second = repaired.substr(0, repaired.find("PK\x01\x02") - 10);  // b.html cut short
  WriteTextFile(Archive(), second);
  EXPECT_EQ(zip.Fix(), 0);
  // ".damaged" is taken by the first original, so the second is kept under ".damaged(1)".
  EXPECT_EQ(zip.KeptCopy, Archive() + ".damaged(1)");
  EXPECT_EQ(ReadTextFile(Archive() + ".damaged"), first);
  EXPECT_EQ(ReadTextFile(Archive() + ".damaged(1)"), second);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.html"});
  // An intact archive needs no repair and keeps no copy.
  EXPECT_EQ(zip.Fix(), 0);
  EXPECT_EQ(zip.KeptCopy, "");
}

TEST_F(FixTest, NothingLeftToKeepIsNoSuccess) {
  // A local header, then nothing that reads.
  WriteTextFile(Archive(), bytes.substr(0, 40));
  // A local header with nothing readable after it leaves no entry to write, which gives zrEmptyZip
  // instead of 0, yet the original is still kept.
  EXPECT_EQ(Fix(), zrEmptyZip);
  EXPECT_EQ(ReadTextFile(Archive() + ".damaged"), bytes.substr(0, 40));
}

TEST_F(FixTest, TempFilesAKilledWriterLeftAreRemovedAndNothingElse) {
  // Stale files are the archive's name or a kept copy's name followed by ".tmp-" and six letters
  // or digits.
  const std::vector<std::string> stale = {"t.zip.tmp-AbC123", "t.zip.damaged.tmp-XyZ789",
                                          "t.zip.damaged(2).tmp-Q1w2E3"};
  // Kept are suffixes of other lengths or forms, other archives, and names that only begin like
  // the archive's.
  const std::vector<std::string> kept = {"t.zip.tmp-toolong1", "t.zip.tmp-ab", "t.zip.backup", "other.zip.tmp-AbC123",
                                         "t.zip.damaged", "t.zip.damagedX.tmp-AbC123", "t.zipx.tmp-AbC123"};
  for (const auto& name : stale) WriteTextFile(dir.File(name), "partial");
  for (const auto& name : kept) WriteTextFile(dir.File(name), "mine");
  // A directory and a symlink named like stale temp files are left, so only regular files are
  // removed.
  fs::create_directory(dir.File("t.zip.tmp-Dir123"));
  fs::create_symlink(dir.File("t.zip.backup"), dir.File("t.zip.tmp-Lnk123"));
  EXPECT_EQ(Fix(), 0);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.File(name))) << name;
  for (const auto& name : kept) EXPECT_EQ(ReadTextFile(dir.File(name)), "mine") << name;
  EXPECT_TRUE(fs::is_directory(dir.File("t.zip.tmp-Dir123")));
  EXPECT_TRUE(fs::is_symlink(dir.File("t.zip.tmp-Lnk123")));
  // The archive itself is intact, so cleaning up does not change it.
  EXPECT_EQ(ReadTextFile(Archive()), bytes);
}

}  // namespace
