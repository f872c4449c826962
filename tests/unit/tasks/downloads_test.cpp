/*
 * Tests the downloads list of a task, which is stored as pairs of lines: a URL line at an even
 * index and a data line of separated fields right after it. The fixture writes two file type
 * groups and names a task inside a sandbox, and `Add` stores items the way the parse pass does.
 * The tests build on each other's layers. `TDownloadList`'s line storage and case-insensitive URL
 * index come first, then the data line format that `Store`, `StoreNew` and `SetState` keep. After
 * that come the queues read from the list, the save, load and damage handling of the `.dwn` file,
 * and how each run method prepares the list and the task counters.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "support/tempdir.h"
#include "tasks/downloadlist.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

// Fixture shared by the task-level tests: each test starts from an empty list for a task named
// "Site" whose task file sits in the sandbox's General folder.
class DownloadsTest : public ::testing::Test {
 protected:
  // The two groups decide what `FileTypeOfUrl` returns. `.html` maps to "HTML" (a page) and `.gif`
  // or `.jpg` to "Images" (a resource), and the page and resource counters in later tests depend
  // on that split.
  void SetUp() override {
    WriteFileTypeGroup("HTML", ".htm;.html;");
    WriteFileTypeGroup("Images", ".gif;.jpg;");
    task.Name = "Site";
    task.FileName = HXApp->TasksFolder + "General/Site.hxt";
    task.Url = "http://h/index.html";
  }
  // Adds an item as the parse pass would.
  THXQItem& Add(const std::string& url, std::uint8_t state = isNone, std::int64_t size = 0, std::uint8_t mark = mkDownload) {
    // Items are held by `unique_ptr`, so the reference returned to the caller stays valid when the
    // vector reallocates on a later `Add`.
    items.push_back(std::make_unique<THXQItem>(&task));
    THXQItem& item = *items.back();
    item.Url = url;
    item.Type = FileTypeOfUrl(url);
    item.State = state;
    item.Size = size;
    item.Mark = mark;
    // `Store` writes the item into `task.Downloads`, appending a new URL and data line pair or
    // replacing the data of a case-insensitive match.
    item.Store();
    return item;
  }
  // Drains one queue through a pointer to a `THXTask` member such as `NextPage`, collecting each
  // URL followed by a space until the queue returns null; an empty string means nothing was handed
  // out.
  std::string Urls(std::unique_ptr<THXQItem> (THXTask::*next)()) {
    std::string out;
    while (auto item = (task.*next)()) out += item->Url + " ";
    return out;
  }
  // Declared before `task`, so the sandbox is constructed before the task and destroyed after it.
  HarvixSandbox box;
  THXTask task;
  std::vector<std::unique_ptr<THXQItem>> items;
};

TEST(ItemStateTest, NamesOfEveryState) {
  const char* names[] = {"None",    "Downloading", "Updating", "Error",  "Downloaded", "Saved",
                         "Updated", "Mapping",     "Parsing",  "Mapped", "Parsed",     "Zipped"};
  // The array index is the state value, so `isSaved` is 5, `isParsed` 10 and `isZipped` 11 in the
  // expected data lines below; any value past the last name reads "Unknown".
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ItemStateName(i), names[i]);
  EXPECT_EQ(ItemStateName(12), "Unknown");
}

// The URL index hashes eight bytes at a time: letter case must fold for
// "A" to "Z" only, at every place of a word and in the short tail.
TEST(UrlHashTest, FoldsAsciiLettersOnly) {
  const std::string base = "http://www.example.com/Path/To/Page_01.HTML?x=Y";
  // Every prefix length from 0 to the full URL is hashed, so the case folding is checked for each
  // tail length left over after whole eight-byte words.
  for (std::size_t length = 0; length <= base.size(); ++length) {
    const std::string text = base.substr(0, length);
    std::string upper = text, lower = text;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(CaseInsensitiveHash(upper), CaseInsensitiveHash(lower)) << length;
  }
  // Pairs 32 apart that are not letters, and bytes above 127, stay apart.
  const std::pair<std::string, std::string> apart[] = {
      {"@", "`"}, {"[", "{"}, {"http://h/a@b", "http://h/a`b"}, {"\xC0\xC9", "\xE0\xE9"}, {"http://h/Z]", "http://h/Z}"},
      {"page", "page "}, {"12345678", "123456789"},
  };
  // Each pair must hash apart. '@' and '`' differ by the same 32 that separates upper and lower
  // case letters, as do '[' and '{' and ']' and '}', so folding must be limited to letters; the
  // last two pairs differ only by one trailing byte.
  for (const auto& [a, b] : apart) EXPECT_NE(CaseInsensitiveHash(a), CaseInsensitiveHash(b)) << a;
}

// The lines live in shared blocks: views of them must survive the list
// growing past a block, and a line written again (shorter, longer, from a
// view of itself, empty) must read back exactly, its neighbours untouched.
TEST(DownloadListStoreTest, LinesReadBackWhateverIsWrittenAroundThem) {
  TDownloadList list;
  list.Append("http://h/first", "0\tsome data\t");
  // A `string_view` taken before 40000 more appends; it must still read the first URL afterwards,
  // so appending never moves stored bytes.
  const std::string_view firstUrl = list[0];
  const std::string longLine(3 << 20, 'x');  // larger than a block
  std::vector<std::string> urls;
  for (int i = 0; i < 40000; ++i) {
    urls.push_back("http://h/p" + std::to_string(i));
    list.Append(urls.back(), i == 20000 ? longLine : "1\t" + std::to_string(i) + "\t");
  }
  EXPECT_EQ(firstUrl, "http://h/first");
  EXPECT_EQ(list[2 * 20001 + 1], longLine);

  const std::string grown(200, 'g');
  const struct {
    std::string Data;
  } writes[] = {{"5"}, {grown}, {""}, {"3\tback to a short line\t"}};
  for (const auto& w : writes) {
    list.SetData(1, w.Data);
    EXPECT_EQ(list[1], w.Data);
    EXPECT_EQ(list[0], "http://h/first");
    EXPECT_EQ(list[2], urls[0]);
    EXPECT_EQ(list[3], "1\t0\t");
  }
  // A part of a line written over that line.
  list.SetData(3, list[3].substr(2));
  EXPECT_EQ(list[3], "0\t");
  // Checks every 997th URL at index 2i+2 after all the rewrites, so the index still points at the
  // right lines.
  for (std::size_t i = 0; i < urls.size(); i += 997) EXPECT_EQ(list.Find(urls[i]), static_cast<std::ptrdiff_t>(2 * i + 2));

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.Find("http://h/first"), -1);
  // `AppendLine` adds a single raw line, so the list can be rebuilt line by line after `clear`,
  // and an empty line is kept as one.
  list.AppendLine("http://h/again");
  list.AppendLine("");
  EXPECT_EQ(list[0], "http://h/again");
  EXPECT_EQ(list[1], "");
  // `Find` matches case-insensitively and returns the line index of the URL, or -1 when it is
  // absent.
  EXPECT_EQ(list.Find("HTTP://H/again"), 0);
}

TEST_F(DownloadsTest, StoreAppendsCountsAndReplacesIgnoringCase) {
  Add("http://h/a.html");
  Add("http://h/b.gif");
  // A case twin of the first URL, so it replaces that item's data instead of adding a third pair,
  // which leaves 4 lines.
  THXQItem& again = Add("HTTP://H/A.HTML", isSaved, 10);
  EXPECT_EQ(task.Downloads.size(), 4u);
  EXPECT_EQ(task.TotalPages, 1);
  EXPECT_EQ(task.TotalResources, 1);
  EXPECT_TRUE(task.Modified);
  EXPECT_EQ(task.Downloads[0], "http://h/a.html");  // the first spelling stays the key
  // Field order of a data line: state, result, type, body, level, referrer, last modified, mark,
  // title, size and from-frame, each followed by a tab. Here that reads state 5 (Saved), type
  // HTML, mark 1 and size 10.
  EXPECT_EQ(task.Downloads[1], "5\t\tHTML\t\t0\t\t\t1\t\t10\t\t");
  EXPECT_EQ(again.Url, "HTTP://H/A.HTML");
}

TEST_F(DownloadsTest, DataLineKeepsItsStructureWhateverTheFieldsHold) {
  THXQItem& item = Add("http://h/a.html");
  // The result field is trimmed, its tab, CR and LF runs become single spaces and the 0xB6 byte is
  // dropped, so it reads back as "200 OK".
  item.Result = " \t200\r\n OK\xB6 ";
  item.Title = "Tab\there\nand line";
  item.Referrer = "http://h/ref";
  item.LastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
  item.Level = 3;
  item.FromFrame = "Y";
  // What the body was travels in the field that was always empty, so it
  // outlives the run between the save and the parse.
  item.Body = BodyKind::Other;
  // After this `Store` the `Other` body is written as "B" in the fourth field, which `GetItem`
  // turns back into `BodyKind::Other`.
  item.Store();
  EXPECT_EQ(task.Downloads[1],
            "0\t200 OK\tHTML\tB\t3\thttp://h/ref\tTue, 01 Dec 2026 10:00:00 GMT\t1\tTab here and line\t0\tY\t");
  auto back = task.GetItem(0);
  EXPECT_EQ(back->Body, BodyKind::Other);
  EXPECT_EQ(back->Result, "200 OK");
  EXPECT_EQ(back->Title, "Tab here and line");
  EXPECT_EQ(back->Level, 3);
  EXPECT_EQ(back->FromFrame, "Y");
  EXPECT_EQ(back->LastModified, item.LastModified);
}

// Fields are checked for the line's structure eight bytes at a time and in
// a padded tail: a structural byte anywhere, in a long or short field, is
// caught; numbers of one digit and of several are written alike.
TEST_F(DownloadsTest, DataLineFieldsAreCleanedAtEveryPlace) {
  // Each case pairs a title, level and size with the expected "title TAB size" part. Tab, LF or CR
  // in the title become one space each, at the start, in a later word, in the tail or in a short
  // field, while a byte inside a UTF-8 character is left alone.
  struct Case { const char* name; std::string title; std::int32_t level; std::int64_t size; std::string expected; } cases[] = {
      {"plain long title", "A title of more than eight bytes", 9, 0, "A title of more than eight bytes\t0"},
      {"tab in the first word", "ab\tcdefghijk", 10, 7, "ab cdefghijk\t7"},
      {"line feed in a later word", "abcdefghijklmnop\nq", -1, 123456, "abcdefghijklmnop q\t123456"},
      {"carriage return in the tail", "abcdefghij\r", 0, 0, "abcdefghij \t0"},
      {"short field with a tab", "a\tb", 0, 0, "a b\t0"},
      {"separator byte of a UTF-8 character stays", "sch\xC3\xB6n und mehr", 0, 0, "sch\xC3\xB6n und mehr\t0"},
      {"empty title", "", 0, 0, "\t0"},
  };
  for (const auto& c : cases) {
    THXQItem item(&task);
    item.Type = "HTML";
    item.Title = c.title;
    item.Level = c.level;
    item.Size = c.size;
    item.Referrer = "http://h/a/long/referrer/page.html";
    // `DataLine` takes the separator to write, so the same item can be written for TAB files and
    // for files with the old separator.
    EXPECT_EQ(item.DataLine('\t'), "0\t\tHTML\t\t" + std::to_string(c.level) +
                                      "\thttp://h/a/long/referrer/page.html\t\t1\t" + c.expected + "\t\t")
        << c.name;
  }
}

// The parse pass stores a link it has just looked up and not found without
// a second look-up: the list must come out as Store makes it, a URL with a
// line break under its cleaned spelling too.
TEST_F(DownloadsTest, StoreNewStoresAsStoreDoes) {
  THXTask other;
  other.Name = "Other";
  other.FileName = HXApp->TasksFolder + "General/Other.hxt";
  other.Url = task.Url;
  // Each URL goes into `task` through `Store` and into `other` through `StoreNew`, one after the
  // other, so the two lists grow in step and can be compared line by line.
  for (const char* url : {"http://h/a.html", "http://h/b\r\n.gif", "http://h/c.gif"}) {
    for (THXTask* t : {&task, &other}) {
      THXQItem item(t);
      item.Url = url;
      item.Type = FileTypeOfUrl(url);
      item.Title = "T";
      if (t == &task) item.Store();
      else item.StoreNew();
    }
  }
  ASSERT_EQ(other.Downloads.size(), task.Downloads.size());
  for (std::size_t i = 0; i < task.Downloads.size(); ++i) EXPECT_EQ(other.Downloads[i], task.Downloads[i]) << i;
  // The URL written with CR and LF inside is indexed under its spelling without them.
  EXPECT_GE(other.Downloads.Find("http://h/b.gif"), 0);
  EXPECT_EQ(other.TotalPages, task.TotalPages);
  EXPECT_EQ(other.TotalResources, task.TotalResources);
  EXPECT_TRUE(other.Modified);
}

TEST_F(DownloadsTest, SetStateKeepsTheCountersRight) {
  task.TotalBytes = 1000;
  task.PagesSaved = 2;
  task.ResourcesSaved = 1;
  task.PageErrors = 1;
  THXQItem page(&task), media(&task);
  page.Type = "HTML";
  media.Type = "Images";
  // Traced from 2 pages saved, 1 resource saved, 1 page error and 1000 bytes. Error to None drops
  // page errors to 0. Saved to None drops pages saved to 1 and takes the page's 100 bytes off,
  // giving 900. Parsed to Error moves the page from saved to errors with bytes left alone. Zipped
  // to Error does the same for the resource, and None to Downloading changes nothing.
  struct Case { THXQItem* item; int from, to; int pagesSaved, resourcesSaved, pageErrors, resourceErrors; std::int64_t bytes; } cases[] = {
      {&page, isError, isNone, 2, 1, 0, 0, 1000},
      {&page, isSaved, isNone, 1, 1, 0, 0, 900},     // re-marking a saved page
      {&page, isParsed, isError, 0, 1, 1, 0, 900},
      {&media, isZipped, isError, 0, 0, 1, 1, 900},
      {&media, isNone, isDownloading, 0, 0, 1, 1, 900},  // counted by the engine, not here
  };
  // Set before the loop, so only the Saved to None case has 100 bytes to take off the total.
  page.Size = 100;
  for (const auto& c : cases) {
    c.item->State = static_cast<std::uint8_t>(c.from);
    c.item->SetState(static_cast<std::uint8_t>(c.to));
    EXPECT_EQ(c.item->State, c.to);
    EXPECT_EQ(task.PagesSaved, c.pagesSaved) << c.from << "->" << c.to;
    EXPECT_EQ(task.ResourcesSaved, c.resourcesSaved) << c.from << "->" << c.to;
    EXPECT_EQ(task.PageErrors, c.pageErrors) << c.from << "->" << c.to;
    EXPECT_EQ(task.ResourceErrors, c.resourceErrors) << c.from << "->" << c.to;
    EXPECT_EQ(task.TotalBytes, c.bytes) << c.from << "->" << c.to;
  }
}

TEST_F(DownloadsTest, QueuesHandOutMarkedNewItemsOnceEachInListOrder) {
  Add("http://h/1.html");
  Add("http://h/a.gif");
  Add("http://h/2.html", isDownloading);  // left so by an abrupt end
  Add("http://h/3.html", isSaved);
  Add("http://h/4.html", isNone, 0, mkUnmarked);
  Add("http://h/b.jpg", isError);
  Add("http://h/c.gif", isNone, 0, mkUpdate);
  // Pages handed out are the HTML items whose state is None or Downloading and whose mark is not
  // `mkUnmarked`; the Saved page and the unmarked page stay back.
  EXPECT_EQ(Urls(&THXTask::NextPage), "http://h/1.html http://h/2.html ");
  // The error image is skipped, while the image marked `mkUpdate` is handed out like one marked
  // `mkDownload`.
  EXPECT_EQ(Urls(&THXTask::NextMedia), "http://h/a.gif http://h/c.gif ");
  // Items found later in the run lie behind the cursors and are handed out.
  Add("http://h/5.html");
  Add("http://h/d.gif");
  EXPECT_EQ(Urls(&THXTask::NextPage), "http://h/5.html ");
  EXPECT_EQ(Urls(&THXTask::NextMedia), "http://h/d.gif ");
  // An item that goes back to None waits for the next run.
  task.Downloads.SetData(1, "0\t\tHTML\t\t0\t\t\t1\t\t0\t\t");
  EXPECT_EQ(Urls(&THXTask::NextPage), "");
  // Moving the cursor back makes the queue hand out again every page from there whose line still
  // qualifies. Nothing in the list records that an item was handed out earlier.
  task.PageCursor = 1;
  EXPECT_EQ(Urls(&THXTask::NextPage), "http://h/1.html http://h/2.html http://h/5.html ");
}

TEST_F(DownloadsTest, ParseQueueIsTheFirstSavedPageInListOrder) {
  Add("http://h/1.html", isParsed);
  Add("http://h/a.gif", isSaved);
  Add("http://h/2.html", isSaved);
  Add("http://h/3.html", isSaved);
  // The Saved image is skipped. Asking twice without changing the list returns the same page,
  // because the queue scans from the top of the list each time instead of keeping a cursor.
  EXPECT_EQ(task.NextPageToParse()->Url, "http://h/2.html");
  auto item = task.NextPageToParse();
  item->State = isParsed;
  item->Store();
  EXPECT_EQ(task.NextPageToParse()->Url, "http://h/3.html");
  auto first = task.GetItem(0);
  first->State = isSaved;  // re-saved by an update
  first->Store();
  // A page earlier in the list that becomes Saved again is found before the later ones.
  EXPECT_EQ(task.NextPageToParse()->Url, "http://h/1.html");
  task.Downloads.clear();
  EXPECT_FALSE(task.NextPageToParse());
}

TEST_F(DownloadsTest, ResetInProgressTouchesOnlyTheStateField) {
  Add("http://h/1.html", isDownloading, 7);
  Add("http://h/2.html", isUpdating);
  Add("http://h/3.html", isSaved, 5);
  task.TotalBytes = 12;
  // The whole data line of the Saved item is kept, to show the reset changes nothing but the state
  // field of the items in progress.
  const std::string third(task.Downloads[5]);
  // As after a periodic save: the reset must still reach the file.
  task.Modified = false;
  task.ResetInProgressItems();
  EXPECT_TRUE(task.Modified);
  // The Downloading item is back at state 0 with its size of 7 still in the line, and `TotalBytes`
  // is not adjusted.
  EXPECT_EQ(task.Downloads[1], "0\t\tHTML\t\t0\t\t\t1\t\t7\t\t");
  EXPECT_EQ(task.GetItem(2)->State, isNone);
  EXPECT_EQ(task.Downloads[5], third);
  EXPECT_EQ(task.TotalBytes, 12);
}

TEST_F(DownloadsTest, SaveAndLoadKeepEveryLineAndTheTaskFile) {
  Add("http://h/1.html", isSaved, 100);
  Add("http://h/a.gif");
  task.TotalBytes = 100;
  ASSERT_TRUE(task.SaveDownloads());
  EXPECT_FALSE(task.Modified);
  EXPECT_EQ(task.SaveTicks, 0);
  // The list goes to a `.dwn` file named after the task file, one line per list line, each ended
  // by CR LF.
  EXPECT_EQ(ReadTextFile(HXApp->TasksFolder + "General/Site.dwn"),
            "http://h/1.html\r\n5\t\tHTML\t\t0\t\t\t1\t\t100\t\t\r\n"
            "http://h/a.gif\r\n0\t\tImages\t\t0\t\t\t1\t\t0\t\t\r\n");
  EXPECT_EQ(THXTask::LoadTask(task.FileName)->TotalBytes, 100);  // the task file was saved too

  THXTask loaded;
  loaded.Name = "Site";
  loaded.FileName = task.FileName;
  // `loaded` starts with an empty list, so `BuildUrlIndex` reads the file itself before indexing
  // it.
  loaded.BuildUrlIndex();
  EXPECT_EQ(loaded.Downloads.size(), 4u);
  EXPECT_EQ(loaded.Downloads.Find("HTTP://h/A.GIF"), 2);
  EXPECT_EQ(loaded.NextPageToParse()->Url, "http://h/1.html");
}

TEST_F(DownloadsTest, AFailedSaveKeepsTheListModifiedAndTheOldFile) {
  Add("http://h/1.html");
  ASSERT_TRUE(task.SaveDownloads());
  const std::string before = ReadTextFile(task.DownloadsFileName());
  Add("http://h/2.html");
  // A folder in the way of the temp file's rename.
  const std::string dwn = task.DownloadsFileName();
  fs::remove(dwn);
  // With the `.dwn` path now a non-empty folder, the temp file cannot be renamed over it, so the
  // save has to fail.
  fs::create_directories(dwn + "/blocker");
  EXPECT_FALSE(task.SaveDownloads());
  EXPECT_TRUE(task.Modified);
  fs::remove_all(dwn);
  EXPECT_TRUE(task.SaveDownloads());
  EXPECT_FALSE(task.Modified);
  EXPECT_NE(ReadTextFile(dwn), before);
}

TEST_F(DownloadsTest, SaveTickSavesOnEveryEleventhTick) {
  Add("http://h/1.html");
  // Ten ticks leave the list unsaved; the eleventh saves it and clears `Modified`.
  for (int tick = 1; tick <= 10; ++tick) {
    task.SaveDownloadsTick();
    EXPECT_TRUE(task.Modified) << tick;
  }
  task.SaveDownloadsTick();
  EXPECT_FALSE(task.Modified);
  EXPECT_TRUE(fs::exists(task.DownloadsFileName()));
}

TEST_F(DownloadsTest, OldFilesKeepTheirSeparator) {
  // Each data field here is followed by the byte 0xB6 instead of a tab, and the same byte also
  // appears inside a UTF-8 character in the URL and in the title.
  WriteTextFile(task.DownloadsFileName(),
                "http://h/sch\xC3\xB6n.html\r\n5\xB6\xB6HTML\xB6\xB6\x30\xB6\xB6\xB6\x31\xB6T\xC3\xB6n\xB6\x39\xB6\xB6\r\n");
  task.LoadDownloads();
  // The separator is detected from the file and kept on the list, so later stores write the old
  // separator back.
  EXPECT_EQ(task.Downloads.Separator, kOldSeparator);
  auto item = task.GetItem(0);
  EXPECT_EQ(item->State, isSaved);
  EXPECT_EQ(item->Title, "T\xC3\xB6n");  // the 0xB6 inside "ö" is text
  EXPECT_EQ(item->Size, 9);
  EXPECT_EQ(task.NextPageToParse()->Url, "http://h/sch\xC3\xB6n.html");
  item->Result = "200 OK";
  item->Store();
  // The stored line keeps the 0xB6 separator and adds the new result in its field.
  EXPECT_EQ(task.Downloads[1], "5\xB6" "200 OK\xB6HTML\xB6\xB6" "0\xB6\xB6\xB6" "1\xB6T\xC3\xB6n\xB6" "9\xB6\xB6");

  // A UTF-8 title alone does not make a TAB file look old.
  WriteTextFile(task.DownloadsFileName(), "http://h/a.html\r\n0\t\tHTML\t\t0\t\t\t1\tSch\xC3\xB6n\t0\t\t\r\n");
  task.LoadDownloads();
  // The title contains the byte 0xB6, but the fields are tab separated, so the file is still read
  // as a TAB file.
  EXPECT_EQ(task.Downloads.Separator, kTabSeparator);
}

TEST_F(DownloadsTest, DamagedFilesLoadWhatTheyCan) {
  const std::string longLine(1 << 20, 'x');
  // Each case gives a file text and what loading it must produce: the line count and the first
  // item's state, mark and size. Fields that are missing or not numbers fall back to state 0, mark
  // 1 and size 0, and a field a mebibyte long does not stop the mark and size after it being read.
  struct Case { std::string text; std::size_t lines; int state, mark; std::int64_t size; } cases[] = {
      {"http://h/a.html\r\n", 2, 0, 1, 0},                         // odd line count
      {"http://h/a.html\r\n5\tok\r\n", 2, 5, 1, 0},                 // missing fields
      {"http://h/a.html\r\nfive\t\tHTML\t\t\t\t\tnone\t\tbig\t\t\r\n", 2, 0, 1, 0},
      {"http://h/a.html\r\n3\t" + longLine + "\tHTML\t\t0\t\t\t0\t\t12\t\t\r\n", 2, 3, 0, 12},
      {std::string("\0\xff\xfe\r\n\x01\x02\t\x03", 10), 2, 0, 1, 0},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    WriteTextFile(task.DownloadsFileName(), c.text);
    // Cleared before each load, so a case cannot see lines left by the one before.
    task.Downloads.clear();
    task.LoadDownloads();
    ASSERT_EQ(task.Downloads.size(), c.lines) << c.text.substr(0, 40);
    if (!c.lines) continue;
    auto item = task.GetItem(0);
    EXPECT_EQ(item->State, c.state) << c.text.substr(0, 40);
    EXPECT_EQ(item->Mark, c.mark) << c.text.substr(0, 40);
    EXPECT_EQ(item->Size, c.size) << c.text.substr(0, 40);
  }
}

TEST_F(DownloadsTest, LoadedCaseTwinsResolveToTheFirstInListOrder) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "http://h/p" + std::to_string(i) + ".html\r\n0\t\tHTML\t\r\n";
  text += "http://h/Twin.html\r\n0\t\r\nhttp://h/TWIN.html\r\n0\t\r\n";
  WriteTextFile(task.DownloadsFileName(), text);
  task.LoadDownloads();
  EXPECT_EQ(task.Downloads.Find("http://h/twin.HTML"), 6000);
  EXPECT_EQ(task.Downloads.Find("http://h/p2999.html"), 5998);
  EXPECT_EQ(task.Downloads.Find("http://h/none.html"), -1);
}

TEST_F(DownloadsTest, StartUrlsBecomeStartItemsOnce) {
  // The third URL is a case twin of the first, so only two items, that is 4 lines, are made.
  task.Urls = {"http://h/a.html", "http://h/b.gif", "http://H/A.HTML"};
  task.RunMethod = rmMap;
  task.AddStartUrls();
  EXPECT_EQ(task.Downloads.size(), 4u);
  auto first = task.GetItem(0), second = task.GetItem(2);
  EXPECT_EQ(first->Mark, mkMap);  // only the first start item of a map run
  EXPECT_EQ(second->Mark, mkDownload);
  EXPECT_EQ(second->Type, "Images");
  // After adding the start items the run method becomes `rmRestart`, in memory and in the saved
  // task file, and the list is written to disk.
  EXPECT_EQ(task.RunMethod, rmRestart);
  EXPECT_EQ(THXTask::LoadTask(task.FileName)->RunMethod, rmRestart);
  EXPECT_TRUE(fs::exists(task.DownloadsFileName()));
  task.AddStartUrls();
  EXPECT_EQ(task.Downloads.size(), 4u);
}

// A run killed after saving its list but before its task file leaves the
// task's counters behind the list; a resume takes them from the list.
TEST_F(DownloadsTest, AResumeTakesTheCountersFromTheList) {
  // Three pages and four resources, with the counters then zeroed and `TotalPages` set to 1 before
  // saving, so the list disagrees with the task file.
  Add("http://h/index.html", isParsed);
  Add("http://h/p.html", isError);
  Add("http://h/q.html", isNone);
  Add("http://h/a.gif", isSaved);
  Add("http://h/b.gif", isZipped);
  Add("http://h/c.gif", isError);
  Add("http://h/d.gif", isDownloading);
  task.PagesSaved = task.ResourcesSaved = task.PageErrors = task.ResourceErrors = 0;
  task.TotalPages = 1;
  task.TotalResources = 0;
  task.SaveDownloads();
  task.Downloads.clear();
  task.BeginResume();
  // Recounted from the list: the Parsed page counts as saved and the Zipped resource as a saved
  // resource, while Downloading and None items count only in the totals.
  EXPECT_EQ(task.TotalPages, 3);
  EXPECT_EQ(task.TotalResources, 4);
  EXPECT_EQ(task.PagesSaved, 1);
  EXPECT_EQ(task.ResourcesSaved, 2);
  EXPECT_EQ(task.PageErrors, 1);
  EXPECT_EQ(task.ResourceErrors, 1);
}

TEST_F(DownloadsTest, RunMethodsPrepareTheList) {
  Add("http://h/index.html", isParsed, 100);
  Add("http://h/a.gif", isError, 40);
  Add("http://h/b.gif", isSaved, 50);
  task.PagesSaved = 1;
  task.ResourcesSaved = 1;
  task.ResourceErrors = 1;
  task.TotalBytes = 150;
  task.ElapsedTime = 0.5;
  task.SaveDownloads();

  task.Downloads.clear();
  // Smart recovery resets the error item to None with size 0 and clears the resource error count.
  // `TotalBytes` stays at 150, because the failed item's 40 bytes were never in it.
  task.BeginSmartRecovery();
  auto failed = task.GetItem(2);
  EXPECT_EQ(failed->State, isNone);
  EXPECT_EQ(failed->Size, 0);
  EXPECT_EQ(task.ResourceErrors, 0);
  EXPECT_EQ(task.TotalBytes, 150);
  // `StartTime` is set so that the time elapsed since it equals the stored `ElapsedTime` of 0.5.
  EXPECT_NEAR(Now() - task.StartTime, 0.5, 1e-3);  // resume continues the elapsed time

  // Smart update sets the finished items back to None, marked `mkUpdate`. It zeroes the saved
  // counters and `TotalBytes` and saves, which leaves `Modified` false.
  task.BeginSmartUpdate();
  for (std::size_t i : {0u, 4u}) {
    auto item = task.GetItem(i);
    EXPECT_EQ(item->State, isNone);
    EXPECT_EQ(item->Mark, mkUpdate);
  }
  EXPECT_EQ(task.PagesSaved + task.ResourcesSaved, 0);
  EXPECT_EQ(task.TotalBytes, 0);
  EXPECT_FALSE(task.Modified);

  task.RunMethod = rmRestart;
  // A restart rebuilds the list from the start URL alone. It resets the elapsed time, saves the
  // task with `tsDownloading` and adds its file to the app's active tasks.
  task.BeginRun();
  EXPECT_EQ(task.Downloads.size(), 2u);  // only the start URL again
  EXPECT_EQ(task.Status, tsDownloading);
  EXPECT_EQ(task.ElapsedTime, 0);
  EXPECT_EQ(THXTask::LoadTask(task.FileName)->Status, tsDownloading);
  EXPECT_EQ(HXApp->ActiveTasks, std::vector<std::string>{task.FileName});
}

TEST_F(DownloadsTest, BuildUrlIndexReportsProgress) {
  for (int i = 0; i < 120; ++i) Add("http://h/p" + std::to_string(i) + ".html");
  task.SaveDownloads();
  THXTask loaded;
  loaded.Name = "Site";
  loaded.FileName = task.FileName;
  std::vector<int> positions;
  loaded.OnProgress = [&](THXTask&, const std::string& message, int position, int maximum) {
    EXPECT_EQ(message, "Opening task...");
    EXPECT_EQ(maximum, 239);
    positions.push_back(position);
  };
  loaded.BuildUrlIndex();
  EXPECT_EQ(positions, (std::vector<int>{1, 101, 201, 239}));
}

// A frontend that keeps every warning text so the tests can count and read them.
class WarningRecorder : public Frontend {
 public:
  void ShowWarning(const std::string& text) override { Warnings.push_back(text); }
  std::vector<std::string> Warnings;
};

TEST_F(DownloadsTest, DamagedListsAreReportedByLineAndKeptAside) {
  WarningRecorder recorder;
  SetFrontend(&recorder);
  const std::string good = "http://h/a.html\r\n5\t\tHTML\t\t0\t\t\t1\t\t0\t\t\r\n";
  struct Case { const char* name; std::string text, problem; } cases[] = {
      {"sound", good, ""},
      {"garbage state", good + "http://h/b.html\r\nfive\t\r\n", "(line 4: not the data of an item"},
      {"not a URL", "}}}{{{\r\n0\t\r\n", "(line 1: not a URL"},
      {"binary", good + std::string("http://h/\0\r\n0\t\r\n", 16), "(line 3: binary data"},
      {"cut in a line", good + "http://h/b.html\r\n5\t2", "(line 4: cut short (no line end)"},
      {"cut after a URL", good + "http://h/b.html\r\n", "(line 3: a URL without its data (cut short?)"},
  };
  for (const auto& c : cases) {
    recorder.Warnings.clear();
    fs::remove(task.DownloadsFileName() + ".bad");
    WriteTextFile(task.DownloadsFileName(), c.text);
    task.Downloads.clear();
    task.LoadDownloads();
    // A damaged file still loads, so `DownloadsProblem` reports nothing; the damage reaches the
    // user only through the one warning.
    EXPECT_EQ(task.DownloadsProblem(), "") << c.name;
    if (c.problem.empty()) {
      EXPECT_TRUE(recorder.Warnings.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(recorder.Warnings.size(), 1u) << c.name;
    EXPECT_EQ(recorder.Warnings[0].find("The downloads file " + task.DownloadsFileName() + " is damaged " + c.problem),
              0u)
        << c.name << ": " << recorder.Warnings[0];
    // The damaged file is copied unchanged next to the list with a `.bad` suffix.
    EXPECT_EQ(ReadTextFile(task.DownloadsFileName() + ".bad"), c.text) << c.name;
    // Loading the same file again says nothing new.
    task.Downloads.clear();
    task.LoadDownloads();
    EXPECT_EQ(recorder.Warnings.size(), 1u) << c.name;
    // A save writes back every line it read.
    task.Modified = true;
    ASSERT_TRUE(task.SaveDownloads()) << c.name;
    const std::string saved = ReadTextFile(task.DownloadsFileName());
    // Only the start of the saved file is compared, because the save may add to what was read but
    // must keep every original byte before it.
    EXPECT_EQ(saved.substr(0, c.text.size()), c.text) << c.name;
  }
  SetFrontend(nullptr);
}

TEST_F(DownloadsTest, AnEmptyOrUnreadableListCannotBeGoneOnWithAndIsKept) {
  WarningRecorder recorder;
  SetFrontend(&recorder);
  const std::string dwn = task.DownloadsFileName();
  // `DownloadsProblem` tells apart a missing file, an empty one and one that cannot be read,
  // appending the system's reason in the last case.
  EXPECT_EQ(task.DownloadsProblem(), "The downloads file " + dwn + " is missing");
  WriteTextFile(dwn, "");
  task.Downloads.clear();
  EXPECT_EQ(task.DownloadsProblem(), "The downloads file " + dwn + " is empty");
  fs::remove(dwn);
  fs::create_directories(dwn);
  task.Downloads.clear();
  EXPECT_EQ(task.DownloadsProblem(), "The downloads file " + dwn + " cannot be read (Is a directory)");
  // A resume finds nothing and says so; its saves never replace the file.
  task.RunMethod = rmResume;
  // A resume with no readable list warns that there is nothing to go on with. It records a
  // `WriteError`, and its save fails without touching the directory in the way.
  task.BeginRun();
  EXPECT_FALSE(task.SaveDownloads());
  EXPECT_TRUE(fs::is_directory(dwn));
  EXPECT_NE(task.WriteError.find("cannot be read"), std::string::npos);
  ASSERT_FALSE(recorder.Warnings.empty());
  EXPECT_NE(recorder.Warnings[0].find("there is nothing to go on with"), std::string::npos) << recorder.Warnings[0];
  // A restart is the user's choice to start afresh.
  fs::remove_all(dwn);
  task.RunMethod = rmRestart;
  // A restart replaces the unreadable path with a new list file and clears the write error.
  task.BeginRun();
  EXPECT_TRUE(fs::is_regular_file(dwn));
  EXPECT_EQ(task.WriteError, "");
  SetFrontend(nullptr);
}

}  // namespace
