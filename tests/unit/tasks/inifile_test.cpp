/*
 * Tests an INI reader and writer built from text or from a path. Sections and keys are matched
 * ignoring case, and only the first of a duplicate counts. Integers are read as decimal or 0x hex
 * within 32 bits, and values are cut to 2047 characters. Writes change lines in place and append
 * new keys and sections, and a file is written only when its text changed and it could be read.
 * Problems() names each line that does not parse, up to twenty.
 */
#include "tasks/inifile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

TEST(IniFileTest, NamesIgnoreCaseAndTheFirstDuplicateWins) {
  // Spaces around names and values are trimmed, so " Site " reads as "Site". The second "task
  // name" and the whole second [task] section are duplicates, and their values are never seen.
  const auto ini = IniFile::FromText(
      "[Task]\r\nTask Name = Site \r\ntask name=Second\r\n[task]\r\nURL=later\r\n[Other]\r\nURL=x\r\n");
  EXPECT_EQ(ini.ReadString("TASK", "TASK NAME", "d"), "Site");
  EXPECT_EQ(ini.ReadString("Task", "URL", "d"), "d");  // only the first [Task] counts
  // [Other] comes after the ignored duplicate section, so parsing goes on normally past it.
  EXPECT_EQ(ini.ReadString("other", "url", "d"), "x");
  EXPECT_EQ(ini.ReadString("Missing", "url", "d"), "d");
}

TEST(IniFileTest, IntegersAcceptHexAndRejectAnythingElse) {
  const auto ini = IniFile::FromText(
      "[S]\nDec=42\nHex=0x2\nHexUpper=0X1F\nNeg=-7\nWord=ten\nMixed=12abc\nEmpty=\n"
      "Big=99999999999\nHexAll=0xFFFFFFFF\n");
  // Each key is read with -1 as its default, so an expected -1 means the text was absent or
  // refused. "ten", "12abc" and "" are refused as a whole, and 99999999999 does not fit 32 bits.
  struct Case { const char* key; int expected; } cases[] = {
      {"Dec", 42}, {"Hex", 2}, {"HexUpper", 31}, {"Neg", -7}, {"Word", -1},
      {"Mixed", -1}, {"Empty", -1}, {"Big", -1}, {"HexAll", -1}, {"Absent", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.expected) << c.key;
  // ReadInteger refuses the same "Big" text, but ReadInt64 reads it whole, so 64-bit counters need
  // the wider reader.
  EXPECT_EQ(ini.ReadInt64("S", "Big", 0), 99999999999LL);
}

TEST(IniFileTest, ValuesAreCutTo2047Characters) {
  // 5000 characters go in and only the first 2047 come back.
  const std::string longValue(5000, 'a');
  auto ini = IniFile::FromText("[S]\nK=" + longValue + "\n");
  EXPECT_EQ(ini.ReadString("S", "K", "").size(), 2047u);
}

TEST(IniFileTest, RewriteKeepsPlacesOfKeysAndUnknownLines) {
  auto ini = IniFile::FromText(
      "; a comment\n[Task]\nStatus=1\nCustom=kept\nURL=old\n\n[Profile]\nDepth=2\n");
  // "url" finds the existing "URL" line ignoring case. The line is rewritten in place and keeps
  // its spelling from the file.
  ini.WriteString("Task", "url", "new");
  // A new key goes after the last key of its section, before the blank line that comes ahead of
  // [Profile].
  ini.WriteString("Task", "Added", "yes");
  // A new section is appended at the end after one blank line.
  ini.WriteString("Fresh", "Key", "v");
  EXPECT_EQ(ini.Text(),
            "; a comment\n[Task]\nStatus=1\nCustom=kept\nURL=new\nAdded=yes\n\n[Profile]\nDepth=2\n"
            "\n[Fresh]\nKey=v\n");
}

TEST(IniFileTest, LineBreaksInAValueCannotSplitTheFile) {
  auto ini = IniFile::FromText("");
  // Each CR and each LF becomes one space, so "\r\n" gives two spaces. The value stays on one
  // line, and no [Evil] header can appear.
  ini.WriteString("S", "K", "one\r\n[Evil]\nX=1");
  EXPECT_FALSE(ini.SectionExists("Evil"));
  EXPECT_EQ(ini.ReadString("S", "K", ""), "one  [Evil] X=1");
}

TEST(IniFileTest, UnchangedFileIsNotRewritten) {
  TempDir dir;
  const std::string path = dir.File("t.ini");
  WriteTextFile(path, "[S]\r\nK=v\r\n");
  IniFile ini(path);
  // Writing the value already stored leaves Modified() false. UpdateFile then succeeds without
  // writing, so the CRLF line ends stay.
  ini.WriteString("S", "K", "v");
  EXPECT_FALSE(ini.Modified());
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadTextFile(path), "[S]\r\nK=v\r\n");
  // After a real change UpdateFile writes, and a fresh IniFile on the path reads the new value.
  ini.WriteString("S", "K", "w");
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(IniFile(path).ReadString("S", "K", ""), "w");
}

TEST(IniFileTest, ProblemsNameTheLinesThatAreNoIni) {
  // Problems are "line N: ..." with N counted from 1, and an empty list means the text is
  // accepted. Indented headers, spaces around "=", "#" and ";" comments, a byte-order mark and
  // CRLF ends all parse cleanly.
  struct Case { const char* name; std::string text; std::vector<std::string> problems; } cases[] = {
      {"sound file", "; comment\n# comment\n\n[Task]\nURL=x\n  [Profile]  \nDepth = 2\n", {}},
      {"garbage line", "[Task]\nURL=x\n}}}garbage{{{\n", {"line 3: not a section, a key or a comment"}},
      {"binary bytes", std::string("[Task]\nURL=\0\x01\n", 13), {"line 2: binary data"}},
      {"key before any section", "URL=x\n[Task]\n", {"line 1: a key outside any section"}},
      {"last key cut short", "[Task]\nURL=x\nStatus=", {"line 3: cut short (no line end)"}},
      {"header cut short", "[Task]\nURL=x\n[Prof", {"line 3: not a section, a key or a comment"}},
      {"CRLF and a byte-order mark", "\xEF\xBB\xBF[Task]\r\nURL=x\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(IniFile::FromText(c.text).Problems(), c.problems) << c.name;
  // A binary file gives a few, not one per line.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "junk\n";
  // 1000 unreadable lines give 20 problems, not 1000.
  EXPECT_EQ(IniFile::FromText(many).Problems().size(), 20u);
}

TEST(IniFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  TempDir dir;
  // A folder where the file should be: it exists, and no read gets through.
  const std::string path = dir.Path() + "task.hxt";
  std::filesystem::create_directory(path);
  IniFile ini(path);
  // ReadError keeps the errno of the failed read. A file that does not exist reports 0, as a file
  // not yet written.
  EXPECT_EQ(ini.ReadError(), EISDIR);
  ini.WriteString("Task", "URL", "x");
  // With a stored read error, UpdateFile refuses to write and leaves errno at that error, so the
  // folder stays as it is.
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(IniFile(dir.Path() + "missing.hxt").ReadError(), 0);
}

}  // namespace
