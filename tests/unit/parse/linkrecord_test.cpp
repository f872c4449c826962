// The record of converted links a stopped run leaves beside its task file:
// what is written reads back the same, and a file that is not such a record
// is never half taken.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "parse/linkrecord.h"
#include "support/tempdir.h"

namespace {

using Noted = std::vector<std::tuple<std::string, bool, std::string>>;

Noted Listed(const LinkRecord& record) {
  Noted out;
  record.ForEach([&](std::string_view page, bool sheet, std::string_view targets) {
    out.emplace_back(std::string(page), sheet, std::string(targets));
  });
  return out;
}

constexpr const char* kHeader = "HARVIX CONVERTED LINKS 1\n";

TEST(LinkRecordTest, WhatIsWrittenReadsBackPageByPage) {
  TempDir dir;
  LinkRecord record;
  record.NotePage("http://h/a.html", false);
  record.NoteTarget("http://h/z/x.html");
  record.NotePage("http://h/a.html", false);  // its style blocks noted it first: still one page
  record.NoteTarget("http://h/z/y.html");
  record.NotePage("http://h/s.css", true);
  record.NotePage("http://h/a.html", false);  // fetched again later: a page of its own
  const Noted expected = {{"http://h/a.html", false, "T http://h/z/x.html\nT http://h/z/y.html\n"},
                          {"http://h/s.css", true, ""},
                          {"http://h/a.html", false, ""}};
  EXPECT_EQ(Listed(record), expected);

  struct Case { bool closed, earlierUnknown; LinkRecord::Loaded loaded; bool readUnknown; } cases[] = {
      {true, false, LinkRecord::Loaded::Closed, false},
      {true, true, LinkRecord::Loaded::Closed, true},
      // A run that never closed its record parsed pages it does not list.
      {false, false, LinkRecord::Loaded::Open, true},
  };
  for (const auto& c : cases) {
    record.EarlierUnknown = c.earlierUnknown;
    ASSERT_TRUE(record.Write(dir.File("t.cnv"), c.closed));
    LinkRecord read;
    EXPECT_EQ(read.Read(dir.File("t.cnv")), c.loaded) << c.closed << c.earlierUnknown;
    EXPECT_EQ(Listed(read), expected);
    EXPECT_TRUE(read.HasTargets());
    EXPECT_EQ(read.EarlierUnknown, c.readUnknown) << c.closed << c.earlierUnknown;
    // Noting goes on where the file left off.
    read.NotePage("http://h/a.html", false);
    EXPECT_EQ(Listed(read).size(), expected.size());
  }
}

TEST(LinkRecordTest, AnythingButARecordIsDamagedAndLeavesItEmpty) {
  TempDir dir;
  const std::string header = kHeader;
  const char* damaged[] = {
      "",
      "P http://h/a.html\nEND\n",                              // no header
      "HARVIX CONVERTED LINKS 2\nEND\n",                       // another version
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR",                         // not text at all
  };
  const std::string afterHeader[] = {
      "P http://h/a.html\nX what\nEND\n",                      // a line of no kind
      "T http://h/z.html\nP http://h/a.html\nEND\n",           // a target before any page
      "P http://h/a.html\nEND\nP http://h/b.html\n",           // something after END
      "P http://h/a.html\nP http://h/b.ht",                    // cut inside a line
      "P \nEND\n",                                             // a page without its URL
      "P http://h/a.html\nEND",                                // END cut short
  };
  std::vector<std::string> texts(std::begin(damaged), std::end(damaged));
  for (const auto& rest : afterHeader) texts.push_back(header + rest);
  for (const auto& text : texts) {
    WriteTextFile(dir.File("t.cnv"), text);
    LinkRecord record;
    record.NotePage("http://h/left.html", false);
    EXPECT_EQ(record.Read(dir.File("t.cnv")), LinkRecord::Loaded::Damaged) << text;
    EXPECT_TRUE(record.Empty()) << text;
    EXPECT_FALSE(record.HasTargets()) << text;
  }
  LinkRecord record;
  EXPECT_EQ(record.Read(dir.File("none.cnv")), LinkRecord::Loaded::Missing);
  // The smallest record: a completed download's.
  WriteTextFile(dir.File("t.cnv"), header + "END\n");
  EXPECT_EQ(record.Read(dir.File("t.cnv")), LinkRecord::Loaded::Closed);
  EXPECT_TRUE(record.Empty());
  EXPECT_FALSE(record.EarlierUnknown);
}

}  // namespace
