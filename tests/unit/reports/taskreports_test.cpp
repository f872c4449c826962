/*
 * Builds in-memory tasks with synthetic download lists through MakeTask and AddItem, has
 * TaskReportWriter write its HTML reports below the task's root in a temp folder, and checks the
 * reports' file names, row numbering, navigation links, byte-exact golden copies and escaping of
 * hostile values. The GIF size reader and the HTML and link escaping helpers get table-driven
 * checks of their own. TaskDataTest runs inside a HarvixSandbox and reads back the CSV data files
 * that the task list, detail and thumbnail builders write into the program folder's temp folder.
 * Each ReportTest owns one TempDir, so every case must clear the previous case's output first.
 */
#include "reports/taskreports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "app/thxapp.h"
#include "support/tempdir.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

// Three parent_path calls climb from this file's folder (tests/unit/reports) to tests, so golden
// files live in tests/fixtures/reports; this only works while __FILE__ names a real path in the
// source tree.
const fs::path kGolden = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "reports";

// The next search starts past the inserted text, so a replacement that contains `from` is not
// scanned again: replacing "a" with "aa" in "aa" gives "aaaa" and stops.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Counts matches that do not overlap, because the next search starts after the whole match: "aa"
// is found once in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The defaults make a spec a saved item at level 1 with size 0, so most calls give only the URL,
// type, title and referrer.
struct ItemSpec {
  std::string Url, Type, Title, Referrer;
  int State = isSaved, Level = 1;
  long long Size = 0;
};

// The item is serialized with the list's own Separator so the report writer parses it back field
// by field; State is narrowed to one byte here.
void AddItem(THXTask& t, const ItemSpec& s) {
  THXQItem item(&t);
  item.Url = s.Url;
  item.Type = s.Type;
  item.Title = s.Title;
  item.Referrer = s.Referrer;
  item.State = static_cast<std::uint8_t>(s.State);
  item.Level = s.Level;
  item.Size = s.Size;
  t.Downloads.Append(s.Url, item.DataLine(t.Downloads.Separator));
}

// An intranet-mode task below dir with the given saved pages and images; in
// between lie items that never qualify (in error, only downloaded, of
// another type), so the walk must skip them without losing count.
std::unique_ptr<THXTask> MakeTask(const std::string& dir, int pages, int images) {
  auto t = std::make_unique<THXTask>();
  t->Name = "Site";
  t->Url = "http://example.test/";
  t->StartPageTitle = "Example Site";
  t->IntranetMode = true;
  t->Destination = dir + "dl/";
  // EncodeDateTime's result is dereferenced without a check, so the fixed date must always be
  // valid.
  t->LastRun = *EncodeDateTime({2024, 3, 5, 14, 7, 9});
  t->TotalBytes = 5000;
  t->PagesSaved = pages;
  // The totals exceed the saved counts (pages plus 2, images plus 1), so the summary has unsaved
  // items to count.
  t->TotalPages = pages + 2;
  t->PageErrors = 1;
  t->ResourcesSaved = images;
  t->TotalResources = images + 1;
  // The loop runs to the larger count so both kinds reach their totals. At i = 1 it adds p1.html
  // (state isSaved + 1, level 1, title "Page 1"), bad1, wait1, s1.css and img/i1.gif (untitled,
  // since 1 is odd); pages whose i is a multiple of 3 get no title.
  for (int i = 1; i <= std::max(pages, images); ++i) {
    const std::string n = std::to_string(i);
    if (i <= pages)
      AddItem(*t, {"http://example.test/p" + n + ".html", "HTML", i % 3 ? "Page " + n : "", "http://example.test/",
                   isSaved + i % 3, i % 4, 100});
    // The moduli 7, 9 and 5 space the non-qualifying items differently: at i = 8 only bad8.html is
    // added, at i = 10 none of them.
    if (i % 7 == 1) AddItem(*t, {"http://example.test/bad" + n + ".html", "HTML", "", "", isError});
    if (i % 9 == 1) AddItem(*t, {"http://example.test/wait" + n + ".gif", "Images", "", "", isDownloaded});
    if (i % 5 == 1) AddItem(*t, {"http://example.test/s" + n + ".css", "Text", "", "", isSaved});
    // Each image names the page of the same number as its referrer, sits at level 2 and has size
    // 40 + i, so every image row differs.
    if (i <= images)
      AddItem(*t, {"http://example.test/img/i" + n + ".gif", "Images", i % 2 ? "" : "Image " + n,
                   "http://example.test/p" + n + ".html", isSaved, 2, 40 + i});
  }
  return t;
}

// The report files below the task's root, by name.
std::set<std::string> ReportFiles(const std::string& root) {
  // Only regular files whose names start with '!' count; the "!images" folder is left out by
  // is_regular_file, and the error_code turns a missing root into an empty set instead of an
  // exception.
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec))
    if (e.is_regular_file() && e.path().filename().string()[0] == '!') names.insert(e.path().filename().string());
  return names;
}

std::vector<int> RowNumbers(const std::string& page) {
  // Matches the number cell that opens each index row, so its captures are the row numbers in page
  // order; static compiles the pattern once for all calls.
  static const std::regex row(R"re(<font face="Arial" size="2">(\d+)&nbsp;<a href=)re");
  std::vector<int> numbers;
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

class ReportTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The destination "dl/" plus the start URL's host is the folder that every report is written
  // into.
  std::string Root() const { return dir.Path() + "dl/example.test/"; }
  std::string Read(const std::string& name) const { return ReadTextFile(Root() + name); }
  // A golden file holds "@ROOT@" where the task's root folder stands.
  // HARVIX_UPDATE_GOLDEN=1 rewrites them from the output (then read the diff).
  void ExpectGolden(const std::string& file, const std::string& golden) const {
    if (std::getenv("HARVIX_UPDATE_GOLDEN"))
      WriteTextFile((kGolden / golden).string(), ReplaceAll(Read(file), Root(), "@ROOT@"));
    // Root() is replaced before comparing, so golden files do not depend on where the TempDir
    // lies.
    const std::string expected = ReadTextFile((kGolden / golden).string());
    // An empty expected text stops the check, so an empty or unreadable golden file can never
    // match empty output.
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(ReplaceAll(Read(file), Root(), "@ROOT@"), expected) << file;
  }
};

// PageFiles and ImageFiles are the number of index files expected at 20 rows each: 201 pages need
// 11 files, 40 images need 2.
struct IndexCase {
  const char* Name;
  int Pages, Images;
  int PageFiles, ImageFiles;
};

TEST_F(ReportTest, IndexFilesHoldEveryQualifyingItemTwentyToAFile) {
  const IndexCase cases[] = {
      {"one page", 1, 1, 1, 1},    {"twenty pages", 20, 3, 1, 1}, {"twenty-one pages", 21, 0, 2, 0},
      {"overview", 201, 40, 11, 2}, {"no items", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same TempDir serves every case, so the previous case's reports are removed before this
    // one writes.
    fs::remove_all(dir.Path() + "dl");
    auto task = MakeTask(dir.Path(), c.Pages, c.Images);
    TaskReportWriter writer(*task, "");
    writer.WriteAll();
    EXPECT_TRUE(writer.WriteErrors().empty());

    // The summary is written in every case, even with no items at all.
    std::set<std::string> expected{"!Site_summary.htm"};
    for (int k = 1; k <= c.PageFiles; ++k) expected.insert("!Site_pages_" + std::to_string(k) + ".htm");
    for (int k = 1; k <= c.ImageFiles; ++k) expected.insert("!Site_images_" + std::to_string(k) + ".htm");
    // Only the page count in these cases reaches more than 10 files, so only a pages overview file
    // is expected.
    if (c.PageFiles > 10) expected.insert("!Site_pages_more.htm");
    EXPECT_EQ(ReportFiles(Root()), expected);

    for (const auto& [kind, count, files] : {std::tuple{"pages", c.Pages, c.PageFiles},
                                              std::tuple{"images", c.Images, c.ImageFiles}}) {
      std::vector<int> all;
      for (int k = 1; k <= files; ++k) {
        const std::string name = std::string("!Site_") + kind + "_" + std::to_string(k) + ".htm";
        const std::string page = Read(name);
        const auto rows = RowNumbers(page);
        // Every file but the last holds 20 rows; the last holds the rest. For 201 pages that is
        // 201 - 10 * 20 = 1 row in file 11; for 20 pages, 20 rows in the single file.
        EXPECT_EQ(rows.size(), k < files ? 20u : static_cast<std::size_t>(count - (files - 1) * 20)) << name;
        all.insert(all.end(), rows.begin(), rows.end());
        // Once below the head and once below the table.
        EXPECT_EQ(Count(page, ">Previous</a>"), k > 1 ? 2 : 0) << name;
        EXPECT_EQ(Count(page, ">Next</a>"), k < files ? 2 : 0) << name;
        // The "more..." link stands in every file of a kind once that kind has more than 10 files.
        EXPECT_EQ(Count(page, ">more...</a>"), files > 10 ? 2 : 0) << name;
        // Each "\r\n" also counts as a "\n", so equal counts mean no bare LF is left.
        EXPECT_EQ(Count(page, "\r\n"), Count(page, "\n")) << "every line ends in CR LF: " << name;
      }
      // Joined across files the rows must read 1, 2, ... count, so numbering carries over: file 2
      // starts at 21.
      ASSERT_EQ(all.size(), static_cast<std::size_t>(count)) << kind;
      for (int i = 0; i < count; ++i) EXPECT_EQ(all[i], i + 1) << kind;
    }
    // The summary links to the first index file of a kind only when that file
    // is written; otherwise the count stands as plain text.
    const std::string summary = Read("!Site_summary.htm");
    for (const auto& [kind, label, saved, files] : {std::tuple{"pages", "Pages:", c.Pages, c.PageFiles},
                                                     std::tuple{"images", "Media Files:", c.Images, c.ImageFiles}}) {
      // Rebuilds the exact cell markup; the link's href is the absolute path below Root(), not a
      // relative one.
      const std::string savedCell =
          std::string(label) + "</strong></font></td>\r\n<td width=\"20%\" bgcolor=\"#336699\" height=\"21\" "
                               "align=\"center\">" +
          (files > 0 ? "<a href=\"" + Root() + "!Site_" + kind + "_1.htm\">" + std::to_string(saved) + "</a>"
                     : "<font color=\"#FFFFFF\" size=\"2\" face=\"Arial\">" + std::to_string(saved) + "</font>") +
          "</td>";
      EXPECT_NE(summary.find(savedCell), std::string::npos) << kind;
      // The trailing ".htm" keeps names such as _pages_10.htm from matching, so this counts only
      // links to the first file.
      EXPECT_EQ(Count(summary, std::string("_") + kind + "_1.htm"), files > 0 ? 1 : 0) << kind;
    }
  }
}

TEST_F(ReportTest, OnePageTaskMatchesTheTemplatesByteForByte) {
  auto task = MakeTask(dir.Path(), 1, 2);
  // One image that is a real GIF of 7 by 5 (with a global colour table), one
  // that is not a GIF at all.
  fs::create_directories(Root() + "img");
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 7, 0, 5, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               ',', 0, 0, 0, 0, 7, 0, 5, 0, 0, 2, 2, 0x44, 1, 0, ';'};
  // The images go where the item URLs img/i1.gif and img/i2.gif map below the root.
  WriteTextFile(Root() + "img/i1.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  WriteTextFile(Root() + "img/i2.gif", "\x89PNG\r\n\x1a\n0000000000000000,0000000000");
  // The skin holds only two of the images the reports use; html.gif is left out on purpose.
  const std::string skin = dir.Path() + "skin/";
  fs::create_directories(skin);
  WriteTextFile(skin + "bullet.gif", "bullet");
  WriteTextFile(skin + "www.gif", "www");
  TaskReportWriter writer(*task, skin);
  writer.WriteAll();
  ExpectGolden("!Site_summary.htm", "one_summary.htm");
  ExpectGolden("!Site_pages_1.htm", "one_pages_1.htm");
  ExpectGolden("!Site_images_1.htm", "one_images_1.htm");
  // The skin's images are copied; a missing one is skipped.
  EXPECT_EQ(ReadTextFile(Root() + "!images/bullet.gif"), "bullet");
  EXPECT_EQ(ReadTextFile(Root() + "!images/www.gif"), "www");
  EXPECT_FALSE(fs::exists(Root() + "!images/html.gif"));
}

// 201 pages give 11 index files, one more than a row of links holds.
TEST_F(ReportTest, OverviewListsEveryIndexFileTenToARow) {
  auto task = MakeTask(dir.Path(), 201, 0);
  TaskReportWriter writer(*task, "");
  // Only the page index is written here; the summary and images are not needed for these checks.
  writer.WritePageIndex();
  ExpectGolden("!Site_pages_more.htm", "overview_pages_more.htm");
  // Links 1 to 10, then "more..." opening the overview in the popup.
  const std::string first = Read("!Site_pages_1.htm");
  ExpectGolden("!Site_pages_11.htm", "overview_pages_11.htm");
  EXPECT_NE(first.find("<a href=\"" + Root() + "!Site_pages_10.htm\">10</a>&nbsp;\r\n<a href=\"" + Root() +
                       "!Site_pages_more.htm\"  onClick=\"popup('" + Root() +
                       "!Site_pages_more.htm');return false\">more...</a>&nbsp;\r\n"),
            std::string::npos);
  // The first file links no further than 10; file 11 is reached only through the overview.
  EXPECT_EQ(first.find("_pages_11.htm\">11<"), std::string::npos);
}

// Every value that comes from a site or a task, made hostile; the report must
// hold exactly the markup a harmless task of the same shape gives.
TEST_F(ReportTest, HostileValuesAddNoMarkup) {
  // Rebuilds the task from nothing with the given text appended to every site or task value,
  // writes every report, and returns all report text joined together with the number of report
  // files.
  const auto report = [&](const std::string& evil) {
    fs::remove_all(dir.Path() + "dl");
    auto t = MakeTask(dir.Path(), 0, 0);
    t->Name = "Site" + evil;
    t->StartPageTitle = "Start" + evil;
    t->Url = "http://example.test/?q=" + evil;
    AddItem(*t, {"http://example.test/a" + evil, "HTML", "Title" + evil, "http://example.test/r" + evil});
    AddItem(*t, {"http://example.test/b" + evil, "HTML", "", "http://example.test/r"});
    AddItem(*t, {"http://example.test/i" + evil + ".gif", "Images", "", "http://example.test/r" + evil});
    TaskReportWriter writer(*t, "");
    writer.WriteAll();
    std::string all;
    for (const auto& name : ReportFiles(Root())) all += ReadTextFile(Root() + name);
    return std::pair{all, ReportFiles(Root()).size()};
  };
  const auto [benign, benignFiles] = report("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  const std::string evil = "\"><script>alert(1)</script><img src=x onerror=\"alert(2)\">&lt;";
  const auto [hostile, hostileFiles] = report(evil);
  EXPECT_EQ(hostileFiles, benignFiles);
  // Three files: the summary, one pages file for the two HTML items and one images file.
  ASSERT_EQ(hostileFiles, 3u);
  // Equal counts of each markup character mean the hostile values added no tags or attributes of
  // their own.
  for (const char* c : {"<", ">", "\""}) EXPECT_EQ(Count(hostile, c), Count(benign, c)) << c;
  EXPECT_EQ(hostile.find("alert(1)</script>"), std::string::npos);
  EXPECT_EQ(hostile.find("onerror=\"alert"), std::string::npos);
  EXPECT_NE(hostile.find("Title&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // The value's trailing "&lt;" is escaped once more, so it shows as the text "&lt;" rather than
  // as "<".
  EXPECT_NE(hostile.find("&amp;lt;"), std::string::npos) << "an entity in a value stays text";
}

// Width and height come from the first image descriptor, not from the header, which is why every
// good case expects 300 by 200.
TEST(GifImageSizeTest, ReadsTheFirstImageOfAGifOnly) {
  TempDir dir;
  const std::string header("GIF89a\x10\x00\x10\x00", 10);
  // Separator, position, 300 x 200, flags, and the first byte of the data.
  const std::string descriptor(",\0\0\0\0\x2c\x01\xc8\x00\0\x02", 11);
  struct Case {
    const char* Name;
    std::string Bytes;
    int W, H;
  } cases[] = {
      {"no colour table", header + std::string("\x00\x00\x00", 3) + descriptor, 300, 200},
      // Flags 0x81: a table of 3 x 4 bytes, holding a "," that must be skipped.
      {"colour table skipped", header + std::string("\x81\x00\x00", 3) + ",,,,,,,,,,,," + descriptor, 300, 200},
      {"extension block before", header + std::string("\x00\x00\x00", 3) + "!\xf9\x04" + descriptor, 300, 200},
      {"first image wins", header + std::string("\x00\x00\x00", 3) + descriptor + std::string(",\0\0\0\0\x05\0\x05\0\0", 10),
       300, 200},
      {"descriptor cut short", header + std::string("\x00\x00\x00", 3) + ",\0\0\0\0\x2c\x01", 0, 0},
      {"no image", header + std::string("\x00\x00\x00", 3) + ";", 0, 0},
      {"header cut short", "GIF89a\x10\x00", 0, 0},
      {"not a GIF", "\x89PNG\r\n\x1a\n" + std::string(20, ','), 0, 0},
  };
  for (const auto& c : cases) {
    WriteTextFile(dir.File("x.gif"), c.Bytes);
    const ImageSize s = GifImageSize(dir.File("x.gif"));
    EXPECT_EQ(s.Width, c.W) << c.Name;
    EXPECT_EQ(s.Height, c.H) << c.Name;
  }
  // A file that does not exist also gives zero sizes.
  const ImageSize missing = GifImageSize(dir.File("missing.gif"));
  EXPECT_EQ(missing.Width + missing.Height, 0);
}

TEST(HtmlEscapeTest, EntitiesForMarkupAndLinks) {
  // Less-than, greater-than, double quote and ampersand become entities; the apostrophe stays as
  // it is.
  EXPECT_EQ(HtmlEscape("a<b>\"c\"&d'e"), "a&lt;b&gt;&quot;c&quot;&amp;d'e");
  // LocalLink percent-encodes %, # and ? but keeps spaces and slashes.
  EXPECT_EQ(LocalLink("/x/100% #1?.html"), "/x/100%25 %231%3F.html");
  // Ampersand and double quote are entity-escaped rather than percent-encoded.
  EXPECT_EQ(LocalLink("/x/a&b\".html"), "/x/a&amp;b&quot;.html");
}

// ---------------------------------------------------------------------------

class TaskDataTest : public ::testing::Test {
 protected:
  HarvixSandbox box;
  // Every builder below writes its file into the program folder's temp folder, so this reads the
  // output by name.
  std::string Data(const std::string& name) { return ReadTextFile(HXApp->ProgramFolder + "temp/" + name); }
};

TEST_F(TaskDataTest, TaskLineFields) {
  THXTask t;
  t.Name = "My, \"odd\" task";
  t.StartPageTitle = "Start";
  t.Status = tsIncomplete;
  t.Schedule = "Daily";
  t.LastRun = *EncodeDateTime({2024, 3, 5, 14, 7, 9});
  t.NextRun = *EncodeDateTime({2024, 3, 6, 0, 0, 0});
  t.TotalPages = 3;
  t.PagesSaved = 2;
  t.TotalResources = 8;
  t.ResourcesSaved = 5;
  t.ResourceErrors = 1;
  t.Url = "http://example.test/";
  t.IntranetMode = true;
  // The backslash in the destination comes out as a slash in the CSV, as dest shows.
  t.Destination = box.Dir().Path() + "My\\Intranet/";
  t.Profile.Name = "Deep";
  t.FileName = "/tasks/General/x.hxt";
  const std::string dest = box.Dir().Path() + "My/Intranet/";
  // Each count is followed by its rounded percentage of the total, halves rounding up: 5 of 8
  // resources is 62.5, shown as 63, and 1 of 8 errors is 12.5, shown as 13. The unlabelled middle
  // pair is total minus saved minus errors (8 - 5 - 1 = 2). NextRun at midnight shows the date
  // alone.
  EXPECT_EQ(TaskCsvLine(t), "My, \"odd\" task,\"Start\",\"Incomplete\",\"Daily\",\"03/05/24 14:07:09\",\"03/06/24\","
                            "\"2\",\"67\",\"1\",\"33\",\"0\",\"0\",\"3\",\"5\",\"63\",\"2\",\"25\",\"1\",\"13\",\"8\","
                            "\"http://example.test/\",\"\",\"" + dest + "\",\"Deep\",\"/tasks/General/x.hxt\"");
  // The start page's file is named once it exists.
  const std::string start = t.StartPageFile();
  fs::create_directories(fs::path(start).parent_path());
  WriteTextFile(start, "<html>");
  EXPECT_NE(TaskCsvLine(t).find(",\"" + start + "\","), std::string::npos);

  THXTask never;
  never.Name = "n";
  // A bare task shows status "Unscheduled", empty dates and text fields, and zeros for every count
  // and percentage.
  EXPECT_EQ(TaskCsvLine(never), "n,\"\",\"Unscheduled\",\"\",\"\",\"\",\"0\",\"0\",\"0\",\"0\",\"0\",\"0\",\"0\","
                                "\"0\",\"0\",\"0\",\"0\",\"0\",\"0\",\"0\",\"\",\"\",\"\",\"\",\"\"");
  const std::string header = TaskCsvHeader();
  // 24 commas mean 25 columns, the same number of fields as each task line.
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 24);
}

// Three task files and one unrelated file in one category; only the .hxt files count.
TEST_F(TaskDataTest, TaskListTurnsStoppedAndCompleteTasksIncomplete) {
  const std::string folder = HXApp->TasksFolder + "Work/";
  const std::int32_t statuses[] = {tsDownloadComplete, tsStopped, tsScheduled};
  for (int i = 0; i < 3; ++i) {
    THXTask t;
    t.FileName = folder + "t" + std::to_string(i) + ".hxt";
    t.Name = "t" + std::to_string(i);
    t.Status = statuses[i];
    ASSERT_TRUE(t.SaveToFile());
  }
  WriteTextFile(folder + "notes.txt", "not a task");
  int count = -1, shown = 0;
  // The progress callback gets the item number and the total; the last call leaves shown at 3.
  const std::string file = BuildTaskListData(HXApp->ProgramFolder, folder, &count, [&](int i, int n) {
    EXPECT_EQ(n, 3);
    shown = i;
  });
  EXPECT_EQ(file, HXApp->ProgramFolder + "temp/tasks.txt");
  EXPECT_EQ(count, 3);
  EXPECT_EQ(shown, 3);
  const std::string text = Data("tasks.txt");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), TaskCsvHeader());
  // Four CR LF line ends: the header and one line per task.
  EXPECT_EQ(Count(text, "\r\n"), 4);
  EXPECT_EQ(Count(text, "\"Incomplete\""), 2);
  EXPECT_EQ(Count(text, "\"Scheduled\""), 1);
  // The status change is saved into the task files too, not only into the list.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(THXTask::LoadTask(folder + "t" + std::to_string(i) + ".hxt")->Status, tsIncomplete);

  // An empty category: the header alone.
  fs::create_directories(HXApp->TasksFolder + "Empty/");
  // The progress callback is optional; here it is left out.
  BuildTaskListData(HXApp->ProgramFolder, HXApp->TasksFolder + "Empty/", &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Data("tasks.txt"), TaskCsvHeader() + "\r\n");
}

TEST_F(TaskDataTest, DetailAndThumbnailFiles) {
  THXTask t;
  t.FileName = HXApp->TasksFolder + "General/d.hxt";
  t.Name = "d";
  t.Url = "http://example.test/";
  t.IntranetMode = true;
  t.Destination = box.Dir().Path() + "dl/";
  t.Profile.SetReadDefaults();
  t.Profile.Name = "Std";
  ASSERT_TRUE(t.SaveToFile());
  BuildTaskDetailData(HXApp->ProgramFolder, t.FileName);
  const std::string details = Data("task_details.txt");
  // The detail file's header joins the task and profile headers with a comma, and its one row
  // joins the task line to the profile's fields.
  EXPECT_EQ(details, TaskCsvHeader() + "," + ProfileCsvHeader() + "\r\n" + TaskCsvLine(t) + "," +
                         "\"Std\",\"All\",\"within the selected site\",\"anywhere\",\"all levels\","
                         "\"SCRIPT tags only\"\r\n");

  // The items are added after the task was saved; the thumbnail builder reads the task object it
  // is given.
  AddItem(t, {"http://example.test/", "HTML", "", ""});
  AddItem(t, {"http://example.test/img/a b.gif", "Images", "", ""});
  BuildPageThumbsData(HXApp->ProgramFolder, t);
  const std::string root = t.Destination + "example.test/";
  // The start URL's local file is example.html below the root, and the space in "a b.gif" stays
  // unencoded in both columns.
  EXPECT_EQ(Data("task_page_thumbs.txt"), "URL,LocalURL\r\n\"http://example.test/\",\"" + root +
                                              "example.html\"\r\n\"http://example.test/img/a b.gif\",\"" + root +
                                              "img/a b.gif\"\r\n");
}

}  // namespace
