#include "app/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <filesystem>

#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = getenv("HOME")) oldHome = h;
    home = dir.Path() + "home/user/";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override { setenv("HOME", oldHome.c_str(), 1); }
  TempDir dir;
  std::string home, oldHome;
};

TEST_F(FoldersTest, OnlyAFolderNamedForUsIsRemovable) {
  struct Case { std::string path; bool removable; } cases[] = {
      {dir.Path() + "Harvix/", true},
      {dir.Path() + "work/my-HARVIX-tmp", true},
      {dir.Path() + "harvix/data/", false},  // the word is in a parent, not in the folder's name
      {"/", false},
      {"", false},
      {home, false},
      {dir.Path() + "home/", false},  // holds the home folder
      {home + "Harvix/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRemovableTempFolder(c.path), c.removable) << c.path;
}

TEST_F(FoldersTest, HomeNamedLikeUsIsNeverRemoved) {
  const std::string harvixHome = dir.Path() + "harvix/";
  fs::create_directories(harvixHome + "keep");
  setenv("HOME", harvixHome.c_str(), 1);
  EXPECT_FALSE(RemoveTempFolder(harvixHome));
  EXPECT_TRUE(fs::exists(harvixHome + "keep"));
}

TEST_F(FoldersTest, RemovalDoesNotFollowSymbolicLinks) {
  const std::string precious = dir.Path() + "precious/";
  WriteTextFile(precious + "data.txt", "keep me");
  const std::string temp = dir.Path() + "Harvix-tmp/";
  WriteTextFile(temp + "file.htm", "x");
  fs::create_directory_symlink(precious, temp + "link");
  // A link that itself carries our name is removed as a link.
  fs::create_directory_symlink(precious, dir.Path() + "Harvix-link");

  EXPECT_TRUE(RemoveTempFolder(temp));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(RemoveTempFolder(dir.Path() + "Harvix-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() + "Harvix-link")));
  EXPECT_EQ(ReadTextFile(precious + "data.txt"), "keep me");
}

// Durable writes sync and rename; the others swap the new file in and
// remove the old one by its temp name. Either way: the whole new text, the
// old file's permissions, no temp file left.
TEST_F(FoldersTest, AtomicWriteReplacesWholeAndKeepsNoTempFiles) {
  for (const bool durable : {true, false}) {
    const std::string sub = dir.Path() + (durable ? "durable/" : "swapped/");
    const std::string file = sub + "out.txt";
    ASSERT_TRUE(WriteFileAtomic(file, "first", durable));
    // A new file gets the usual mode, and so does its replacement.
    struct stat fresh{};
    ASSERT_EQ(stat(file.c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u) << durable;
    ASSERT_TRUE(WriteFileAtomic(file, "again", durable));
    ASSERT_EQ(stat(file.c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u) << durable;
    chmod(file.c_str(), 0640);
    // The status handed back is the new file's, as it stays after the swap.
    struct stat written{};
    ASSERT_TRUE(WriteFileAtomic(file, "second", durable, nullptr, &written));
    EXPECT_EQ(ReadTextFile(file), "second") << durable;
    struct stat st{};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << durable;
    EXPECT_EQ(written.st_ino, st.st_ino) << durable;
    EXPECT_EQ(written.st_size, 6) << durable;
    EXPECT_EQ(written.st_mtim.tv_sec, st.st_mtim.tv_sec) << durable;
    EXPECT_EQ(written.st_mtim.tv_nsec, st.st_mtim.tv_nsec) << durable;
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sub)) ++entries;
    EXPECT_EQ(entries, 1) << durable;
    // A folder in the file's place is never swapped away.
    WriteTextFile(sub + "folder/kept.txt", "kept");
    EXPECT_FALSE(WriteFileAtomic(sub + "folder", "page", durable)) << durable;
    EXPECT_EQ(ReadTextFile(sub + "folder/kept.txt"), "kept") << durable;
  }
}

TEST_F(FoldersTest, ReadWholeFileReadsEveryByteOrNothing) {
  std::string big(300000, 'x');
  big[0] = '\0';
  big.back() = 'y';
  WriteTextFile(dir.Path() + "big.bin", big);
  WriteTextFile(dir.Path() + "empty.txt", "");
  EXPECT_EQ(ReadWholeFile(dir.Path() + "big.bin"), big);
  EXPECT_EQ(ReadWholeFile(dir.Path() + "empty.txt"), std::string());
  // Files that report no size still have content.
  const auto status = ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile(dir.Path() + "missing.txt").has_value());
  EXPECT_FALSE(ReadWholeFile(dir.Path()).has_value());
}

TEST_F(FoldersTest, AtomicWriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string sub = dir.Path() + "ro/";
  const std::string file = sub + "f.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "old"));
  chmod(sub.c_str(), 0500);
  EXPECT_FALSE(WriteFileAtomic(file, "new"));
  chmod(sub.c_str(), 0700);
  EXPECT_EQ(ReadTextFile(file), "old");
}

TEST_F(FoldersTest, OwnTempFolderIsPrivateAndRefusesALink) {
  const std::string own = dir.Path() + "Harvix-me/";
  ASSERT_TRUE(PrepareOwnTempFolder(own));
  struct stat st{};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string planted = dir.Path() + "Harvix-planted";
  fs::create_directory_symlink(dir.Path(), planted);
  EXPECT_FALSE(PrepareOwnTempFolder(planted + "/"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FoldersTest, PrivateFilesAre0600InFoldersOf0700) {
  // New folders are made private; an existing one of ours is tightened,
  // the home folder never.
  const std::string fresh = dir.Path() + "a/b/";
  ASSERT_TRUE(WritePrivateFileAtomic(fresh + "task.hxt", "x"));
  EXPECT_EQ(ModeOf(fresh + "task.hxt"), 0600u);
  EXPECT_EQ(ModeOf(fresh), 0700u);
  EXPECT_EQ(ModeOf(dir.Path() + "a/"), 0700u);
  const std::string open = dir.Path() + "open/";
  fs::create_directories(open);
  chmod(open.c_str(), 0755);
  ASSERT_TRUE(WriteFileAtomic(open + "old.hxt", "x"));
  chmod((open + "old.hxt").c_str(), 0644);
  ASSERT_TRUE(WritePrivateFileAtomic(open + "old.hxt", "y"));
  EXPECT_EQ(ModeOf(open + "old.hxt"), 0600u);
  EXPECT_EQ(ModeOf(open), 0700u);
  chmod(home.c_str(), 0755);
  ASSERT_TRUE(WritePrivateFileAtomic(home + "in-home.reg", "z"));
  EXPECT_EQ(ModeOf(home), 0755u);
  // Other files keep the mode of the file they replace.
  ASSERT_TRUE(WriteFileAtomic(open + "page.html", "x"));
  chmod((open + "page.html").c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomic(open + "page.html", "y"));
  EXPECT_EQ(ModeOf(open + "page.html"), 0640u);
}

// A full file system, for any user: a file-size limit makes every write past
// it fail as a full disk does. The write runs in a child so that the limit
// stays there.
TEST_F(FoldersTest, AFailedWriteKeepsTheOldFileRemovesItsTempAndSaysWhy) {
  const std::string file = dir.Path() + "list.dwn";
  ASSERT_TRUE(WriteFileAtomic(file, "old content"));
  for (const bool durable : {true, false}) {
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4, 4};
      setrlimit(RLIMIT_FSIZE, &limit);
      const bool written = WriteFileAtomic(file, std::string(100000, 'n'), durable);
      _exit(written ? 0 : errno == EFBIG ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadTextFile(file), "old content");
    for (const auto& e : fs::directory_iterator(dir.Path()))
      EXPECT_EQ(e.path().filename().string().find("list.dwn.tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(WriteErrorText("/x/y", ENOSPC), "cannot write /x/y: No space left on device");
  // A file in place of the folder: the reason comes back through errno.
  WriteTextFile(dir.Path() + "plain", "");
  errno = 0;
  EXPECT_FALSE(WriteFileAtomic(dir.Path() + "plain/f", "x"));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(FoldersTest, ADamagedFileIsKeptAsideWithoutOverwritingAnEarlierCopy) {
  const std::string file = dir.Path() + "task.hxt";
  WriteTextFile(file, "first damage");
  EXPECT_EQ(KeepDamagedCopy(file), file + ".bad");
  EXPECT_EQ(KeepDamagedCopy(file), file + ".bad");  // the same damage: one copy
  WriteTextFile(file, "second damage");
  EXPECT_EQ(KeepDamagedCopy(file), file + ".bad1");
  EXPECT_EQ(ReadTextFile(file + ".bad"), "first damage");
  EXPECT_EQ(ReadTextFile(file + ".bad1"), "second damage");
  EXPECT_EQ(ModeOf(file + ".bad1"), 0600u);
  // A link planted under the copy's name is not written through.
  WriteTextFile(dir.Path() + "target", "keep");
  fs::create_symlink(dir.Path() + "target", file + ".bad2");
  WriteTextFile(file, "third damage");
  EXPECT_EQ(KeepDamagedCopy(file), file + ".bad3");
  EXPECT_EQ(ReadTextFile(dir.Path() + "target"), "keep");
  EXPECT_EQ(KeepDamagedCopy(dir.Path() + "missing"), "");
}

}  // namespace
