// The parse pass over page texts: which links it follows, what it queues
// and how it rewrites the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "app/thxapp.h"
#include "parse/charindex.h"
#include "parse/tthreadparse.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"

namespace {

class PageParseTest : public ::testing::Test {
 protected:
  // The type groups map extensions to the type names that later checks read from items, such as
  // ItemOf(...)->Type being "HTML" or "Images". They are written before any task is made.
  void SetUp() override {
    // Listing .php and .asp as HTML is what makes query links such as list.php?... or p.php?id=1
    // count as pages in the tests below.
    WriteFileTypeGroup("HTML", ".htm;.html;.php;.asp;");
    WriteFileTypeGroup("Images", ".gif;.jpg;");
    WriteFileTypeGroup("Scripts", ".js;");
    WriteFileTypeGroup("Applets", ".class;");
    // Tag scans only, unless a test says otherwise.
    UseSiteTask([](THXProfile& rules) { rules.AggressiveParser = 0; });
    // Start comes before Pause, so the parser is bound to the current task but left idle, and each
    // test calls ParsePage, ParseStyleSheet or AcceptLink on its own thread.
    parser.Start(HXApp->CurrentTask.get());
    parser.Pause();  // driven by the test, not by its thread
  }
  // Valid only while HXApp holds a current task; SetUp guarantees one, and UseSiteTask replaces
  // it.
  THXTask& Task() { return *HXApp->CurrentTask; }

  // A fresh task for the site at http://h/a/, made current and the parser's.
  template <class Rules>
  void UseSiteTask(const Rules& rules) {
    // Each call builds a new task, so items, titles and counters from an earlier case do not carry
    // into the next one.
    auto task = std::make_unique<THXTask>();
    task->Name = "Site";
    task->FileName = HXApp->TasksFolder + "General/Site.hxt";
    task->Url = "http://h/a/index.html";
    task->IntranetMode = true;
    // Output goes under the sandbox folder; SingleWalkTest::Run deletes this out/ folder between
    // runs because the presence of saved files changes what a completed download rewrites.
    task->Destination = box.Dir().Path() + "out/";
    // Defaults are applied first and the test's rules second, so a rule set by the caller always
    // overrides the default value.
    task->Profile.SetReadDefaults();
    rules(task->Profile);
    // The task is handed to the app by move; from here on it is reached through HXApp->CurrentTask
    // or Task().
    HXApp->SetCurrentTask(std::move(task));
    // The parser is pointed at the new task; without this it would keep working on the task it was
    // started with.
    parser.Task = HXApp->CurrentTask.get();
  }

  // Saves the page as the engine would and runs the pass over it; returns
  // the text written back.
  std::string Parse(const std::string& url, const std::string& html, int level = 0, std::uint8_t mark = mkDownload,
                    BodyKind kind = BodyKind::Page) {
    // The item is set up as the engine leaves a fetched page: saved but not parsed, with its body
    // kind, level and mark. The defaults are level 0, a normal download and an HTML page.
    auto item = std::make_unique<THXQItem>(&Task());
    item->Url = url;
    item->Body = kind;
    item->Type = "HTML";
    item->State = isSaved;
    item->Level = level;
    item->Mark = mark;
    // Storing the item before the pass puts it in the task's list, which is where ItemOf later
    // finds it and where its isParsed or isError state is checked.
    item->Store();
    // The local path comes from the item's URL and the task's destination; the test writes the
    // body there so ParsePage reads exactly these bytes.
    const std::string file = item->GetLocalFile();
    WriteTextFile(file, html);
    // ParsePage takes ownership of the item, so later checks must go back to the task's list
    // through ItemOf.
    parser.ParsePage(std::move(item));
    return ReadTextFile(file);
  }
  // Reads entries 0, 2, 4 and so on of Downloads, taking each as a URL and fetching its item by
  // the same index. Only items still in isNone are kept, which are the ones the pass queued and
  // nothing has fetched yet.
  std::vector<std::string> Queued() {
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < Task().Downloads.size(); i += 2)
      if (Task().GetItem(i)->State == isNone) urls.emplace_back(Task().Downloads[i]);
    return urls;
  }
  // Find gives a negative index for a URL not in the list, and that case returns nullptr, so
  // EXPECT_TRUE(ItemOf(url)) checks that the URL was listed.
  std::unique_ptr<THXQItem> ItemOf(const std::string& url) {
    const auto at = Task().Downloads.Find(url);
    // Each call returns its own item object; a change to it, as at 399 or 644, needs Store() to
    // reach the task.
    return at < 0 ? nullptr : Task().GetItem(static_cast<std::size_t>(at));
  }

  // Members are destroyed in reverse order, so the parser goes before the sandbox that holds its
  // files.
  HarvixSandbox box;
  TThreadParse parser;
};

TEST_F(PageParseTest, LinksOfEveryRowAreQueuedAndConverted) {
  const std::string page =
      "<html><head><title> The\r\n Start </title><script src=\"js/app.js\"></script>"
      "<link rel=stylesheet href=\"/style.css\"></head>"
      "<body background=\"bg.gif\"><frame src=\"frame.html\">"
      "<a href=\"b/page.html#part\">Page B</a> <img src=\"http://h/img/logo.gif\">"
      "<meta http-equiv=refresh content=\"5; URL=next.html\">"
      "<area href=\"map.html\"><embed src=\"movie.swf\"><input type=image src=\"btn.gif\">"
      "<applet code=\"App.class\" codebase=\"classes/\"></applet>"
      "<param name=\"movie\" value=\"film.swf\"><bgsound src=\"tune.mid\"></body></html>";
  // The start page is parsed at level 0, so the pages it links to are listed at level 1.
  const std::string saved = Parse("http://h/a/index.html", page);
  for (const char* url : {"http://h/a/js/app.js", "http://h/style.css", "http://h/a/bg.gif", "http://h/a/frame.html",
                          "http://h/a/b/page.html", "http://h/img/logo.gif", "http://h/a/next.html", "http://h/a/map.html",
                          "http://h/a/movie.swf", "http://h/a/btn.gif", "http://h/a/classes/App.class",
                          "http://h/a/film.swf", "http://h/a/tune.mid"})
    EXPECT_TRUE(ItemOf(url)) << url;
  // The title's spaces and line break are collapsed and trimmed: " The\r\n Start " comes out as
  // "The Start".
  EXPECT_EQ(Task().StartPageTitle, "The Start");
  EXPECT_EQ(ItemOf("http://h/a/b/page.html")->Title, "Page B");
  EXPECT_EQ(ItemOf("http://h/a/b/page.html")->Referrer, "http://h/a/index.html");
  // Only the item linked from the FRAME tag carries "Y"; the anchor after it gets "" (checked on
  // the next line).
  EXPECT_EQ(ItemOf("http://h/a/frame.html")->FromFrame, "Y");
  // Links after the frame's are no frames'.
  EXPECT_EQ(ItemOf("http://h/a/b/page.html")->FromFrame, "");
  EXPECT_EQ(ItemOf("http://h/a/b/page.html")->Level, 1);
  // A relative link that already points at its local file is left as written, including its
  // fragment.
  EXPECT_NE(saved.find("<a href=\"b/page.html#part\">"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<img src=\"../img/logo.gif\">"), std::string::npos) << saved;
  EXPECT_NE(saved.find("href=\"../style.css\""), std::string::npos) << saved;
  // After the pass, the page's own item moves from isSaved to isParsed.
  EXPECT_EQ(ItemOf("http://h/a/index.html")->State, isParsed);
  EXPECT_EQ(Task().PagesSaved, 0);  // counters belong to the engine; parsing moves none here
}

// The body kind recorded by the engine decides whether a body is scanned and rewritten. Bodies of
// other kinds come back byte for byte, while a page gains CRLF line breaks and scanning goes on
// past NUL bytes.
TEST_F(PageParseTest, OnlyAnHTMLBodyIsRewrittenAndNothingIsCutAtANul) {
  using namespace std::string_literals;
  // The s suffix makes these std::string literals keep their embedded NUL bytes; a plain char
  // array converted to std::string would stop at the first NUL.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR<a href=\"x.html\">\n"s;
  const std::string wide = "\xFF\xFE<\0a\0 \0h\0r\0e\0f\0=\0x\0>\0\n\0"s;
  const std::string nul = "<html>\0<a href=\"after.html\">after</a>\n</html>"s;
  struct Case {
    const char* name;
    BodyKind kind;  // as the engine recorded it
    std::string body, saved;
    bool follows;
  } cases[] = {
      {"image from a script", BodyKind::Other, png, png, false},
      {"style sheet", BodyKind::StyleSheet, "a{b:c}\n<a href=\"x.html\">", "a{b:c}\n<a href=\"x.html\">", false},
      {"UTF-16 page", BodyKind::Other, wide, wide, false},
      // Saved before kinds were recorded: the bytes tell.
      {"unrecorded image", BodyKind::Unknown, png, png, false},
      {"unrecorded page", BodyKind::Unknown, nul, "<html>\0<a href=\"after.html\">after</a>\r\n</html>\r\n"s, true},
      {"page with a NUL", BodyKind::Page, nul, "<html>\0<a href=\"after.html\">after</a>\r\n</html>\r\n"s, true},
  };
  for (const auto& c : cases) {
    // A fresh task per case, so after.html found in one case cannot make the next case pass.
    UseSiteTask([](THXProfile& rules) { rules.AggressiveParser = 0; });
    // &c - cases is the case's index, so every case parses a URL of its own.
    const std::string url = "http://h/a/dl.php?id=" + std::to_string(&c - cases);
    // For the NUL page each "\n" becomes "\r\n" and a final CRLF is added, and the NUL byte stays
    // in place.
    EXPECT_EQ(Parse(url, c.body, 0, mkDownload, c.kind), c.saved) << c.name;
    // Every body, rewritten or not, still leaves its item in isParsed.
    EXPECT_EQ(ItemOf(url)->State, isParsed) << c.name;
    EXPECT_EQ(ItemOf("http://h/a/after.html") != nullptr, c.follows) << c.name;
    // x.html appears only in bodies that are not scanned, so it must never be listed.
    EXPECT_FALSE(ItemOf("http://h/a/x.html")) << c.name;
  }
}

TEST_F(PageParseTest, BaseTagIsRemovedAndSteersRelativeLinks) {
  Task().Profile.PageLocation = 2;
  const std::string saved = Parse("http://h/a/index.html",
                                  "<base href=\"http://h2/d/\"><a href=\"x.html\">x</a><a href=\"http://h/abs.html\">a</a>");
  // The relative x.html resolves from the BASE href rather than from the page's own folder.
  EXPECT_TRUE(ItemOf("http://h2/d/x.html"));
  EXPECT_TRUE(ItemOf("http://h/abs.html"));
  // The BASE tag is dropped from the saved text.
  EXPECT_EQ(saved.find("<base"), std::string::npos) << saved;
}

// A fragment-only link, a mailto link and a value holding an apostrophe each make no item.
TEST_F(PageParseTest, SkippedValuesMakeNoItemAndStayAsWritten) {
  const std::string html = "<a href=\"#top\">t</a><a href=\"mailto:a@h\">m</a><a href=\"it's.html\">i</a>";
  const std::string saved = Parse("http://h/a/index.html", html);
  EXPECT_TRUE(Queued().empty());
  // Nothing is converted, so the only change is the CRLF added at the end.
  EXPECT_EQ(saved, html + "\r\n");
}

// Depth 0 refuses anchored pages below the start page. A frame is accepted at level 1, and an
// image is accepted whatever the depth.
TEST_F(PageParseTest, DepthCountsFramesAtTheirPagesLevel) {
  Task().Profile.Depth = 0;
  Parse("http://h/a/index.html", "<a href=\"p.html\">p</a><frame src=\"f.html\"><img src=\"i.gif\">");
  EXPECT_FALSE(ItemOf("http://h/a/p.html"));
  ASSERT_TRUE(ItemOf("http://h/a/f.html"));
  EXPECT_EQ(ItemOf("http://h/a/f.html")->Level, 1);
  EXPECT_TRUE(ItemOf("http://h/a/i.gif"));
}

// AcceptLink judges one URL from a referring folder at a level and a type name. A "[PL]" filter
// entry applies to pages only, and an include entry without a marker refuses nothing.
TEST_F(PageParseTest, FollowRulesDecideEachLink) {
  struct Case {
    const char* name;
    std::function<void(THXProfile&)> rules;
    const char* url;
    const char* type;
    int level;
    // The expected answer of AcceptLink for the case.
    bool accepted;
  } cases[] = {
      {"exclude pages with cgi", [](THXProfile& p) { p.UrlFiltersExclude = {"[PL]cgi"}; }, "http://h/cgi-bin/x.html", "HTML", 1, false},
      {"exclude pages, not media", [](THXProfile& p) { p.UrlFiltersExclude = {"[PL]cgi"}; }, "http://h/cgi-bin/x.gif", "Images", 1, true},
      {"wildcard ignoring case", [](THXProfile& p) { p.UrlFiltersExclude = {"a?c"}; }, "http://h/ABC.html", "HTML", 1, false},
      {"include pages", [](THXProfile& p) { p.UrlFiltersInclude = {"[PL]news"}; }, "http://h/sport.html", "HTML", 1, false},
      {"include pages leaves media", [](THXProfile& p) { p.UrlFiltersInclude = {"[PL]news"}; }, "http://h/x.gif", "Images", 1, true},
      {"include without marker", [](THXProfile& p) { p.UrlFiltersInclude = {"foo"}; }, "http://h/bar.html", "HTML", 1, true},
      {"directory keeps inside", [](THXProfile& p) { p.PageLocation = 0; }, "http://h/a/b/x.html", "HTML", 1, true},
      {"directory refuses above", [](THXProfile& p) { p.PageLocation = 0; }, "http://h/x.html", "HTML", 1, false},
      {"directory is case-sensitive", [](THXProfile& p) { p.PageLocation = 0; }, "HTTP://h/a/x.html", "HTML", 1, false},
      {"site anywhere in the URL", [](THXProfile& p) { p.PageLocation = 1; }, "http://other/?u=http://h/", "HTML", 1, true},
      {"types refuse", [](THXProfile& p) { p.FileTypes = {".html", ".gif"}; }, "http://h/s.js", "Scripts", 1, false},
      {"types pass scripts anywhere", [](THXProfile& p) { p.FileTypes = {".html", ".gif", ".js"}; p.PageLocation = p.ResourceLocation = 0; }, "http://other/s.js", "Scripts", 1, true},
      {"query tested as html", [](THXProfile& p) { p.FileTypes = {".html"}; }, "http://h/p.php?id=1", "HTML", 1, true},
      {"other schemes", [](THXProfile&) {}, "ftp://h/x.html", "HTML", 1, false},
      {"depth limit", [](THXProfile& p) { p.Depth = 1; }, "http://h/a/x.html", "HTML", 2, false},
      {"media have no depth", [](THXProfile& p) { p.Depth = 1; }, "http://h/a/x.gif", "Images", 2, true},
  };
  for (const auto& c : cases) {
    // The profile is copied before each case and put back after it, so one case's filters or
    // locations never reach the next.
    THXProfile saved = Task().Profile;
    c.rules(Task().Profile);
    EXPECT_EQ(parser.AcceptLink(c.url, "http://h/a/", c.level, c.type), c.accepted) << c.name;
    Task().Profile = saved;
  }
}

// A.html and a.html differ only in letter case and become one listed item, spelled as first met.
TEST_F(PageParseTest, CaseTwinsAreOneItemAndBothAreConverted) {
  const std::string saved = Parse("http://h/a/index.html", "<a href=\"A.html\">1</a><a href=\"a.html\">2</a>");
  EXPECT_EQ(Queued(), std::vector<std::string>{"http://h/a/A.html"});
  // Both lead to the one file saved, named as the item's first spelling.
  EXPECT_NE(saved.find("<a href=\"A.html\">1</a><a href=\"A.html\">2</a>"), std::string::npos) << saved;
}

// With PageLocation 0 neither link is followed. The one inside the site, judged from Task().Url,
// is still converted to a relative path, while the other host's link keeps its absolute URL.
TEST_F(PageParseTest, UnfollowedLinksConvertWithinTheSiteOnly) {
  Task().Profile.PageLocation = 0;
  Task().Url = "http://h/a/index.html";
  const std::string saved =
      Parse("http://h/a/index.html", "<a href=\"http://h/z/x.html\">in site</a><a href=\"http://other/x.html\">out</a>");
  EXPECT_TRUE(Queued().empty());
  EXPECT_NE(saved.find("href=\"../z/x.html\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("href=\"http://other/x.html\""), std::string::npos) << saved;
}

// kUnfollowedOnline sends every refused link to its absolute online URL, keeping the fragment. The
// followed b/p.html stays relative.
TEST_F(PageParseTest, UnfollowedLinksPointOnlineWhenAsked) {
  Task().Profile.PageLocation = 0;
  Task().Profile.ConvertUnfollowedLinks = kUnfollowedOnline;
  const std::string saved = Parse("http://h/a/index.html",
                                  "<a href=\"../z/x.html#s\">in site</a><a href=\"http://other/y.html\">out</a>"
                                  "<a href=\"b/p.html\">followed</a>");
  EXPECT_EQ(Queued(), std::vector<std::string>{"http://h/a/b/p.html"});
  EXPECT_NE(saved.find("href=\"http://h/z/x.html#s\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("href=\"http://other/y.html\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("href=\"b/p.html\""), std::string::npos) << saved;
}

// At completion the pass revisits the pages it noted. Links to items that have no saved file
// become absolute online URLs in every form the page uses: attribute, srcset candidate and style
// url(). Links to files that exist stay local.
TEST_F(PageParseTest, AtTheEndLinksToItemsWithoutAFileGoOnline) {
  Task().Profile.PageLocation = 0;  // http://h/z/ is refused, and converted (within the site)
  const std::string page =
      "<a href=\"../z/x.html#s\">refused</a><img src=\"gone.gif\"><img srcset=\"here.gif 1x, gone.gif 2x\">"
      "<img src=\"here.gif\"><div style=\"background:url('gone.gif')\"></div>";
  // The page's local file mirrors its URL path under the output folder.
  const std::string file = Task().OutputFolder() + "a/index.html";
  const std::string before = Parse("http://h/a/index.html", page);
  // here.gif is written after the pass but before completion; only the files present at completion
  // count, so gone.gif is the one sent online.
  WriteTextFile(Task().OutputFolder() + "a/here.gif", "GIF89a");  // fetched; gone.gif ended in an error
  EXPECT_NE(before.find("href=\"../z/x.html#s\""), std::string::npos) << before;
  // The refused ../z/x.html has no file either and goes online as well, with its fragment kept.
  Task().SetDownloadComplete();
  EXPECT_EQ(ReadTextFile(file),
            "<a href=\"http://h/z/x.html#s\">refused</a><img src=\"http://h/a/gone.gif\">"
            "<img srcset=\"here.gif 1x, http://h/a/gone.gif 2x\"><img src=\"here.gif\">"
            "<div style=\"background:url('http://h/a/gone.gif')\"></div>\r\n");
  // Once: a second completion has nothing left to do.
  WriteTextFile(file, before);
  Task().SetDownloadComplete();
  EXPECT_EQ(ReadTextFile(file), before);
}

// A run stopped after the page was parsed, and the run that resumes the
// task completes it: the page of the first run is revisited too, from the
// record the first run left, or, without a usable record, from the list.
TEST_F(PageParseTest, PagesOfAStoppedRunGoOnlineWhenTheResumedRunCompletes) {
  // ../z/x.html is refused under PageLocation 0 and converted within the site; gone.gif is given
  // an error later and here.gif is given a file.
  const std::string page = "<a href=\"../z/x.html\">refused</a><img src=\"gone.gif\"><img src=\"here.gif\">";
  const std::string online = "<a href=\"http://h/z/x.html\">refused</a><img src=\"http://h/a/gone.gif\">"
                             "<img src=\"here.gif\">\r\n";
  // The refused link's address is only in the record: without it the page
  // keeps that link local.
  const std::string onlyErrors = "<a href=\"../z/x.html\">refused</a><img src=\"http://h/a/gone.gif\">"
                                 "<img src=\"here.gif\">\r\n";
  // The first line of every link record file, followed by page and target lines and closed by an
  // END line.
  const std::string header = "HARVIX CONVERTED LINKS 1\n";
  // change alters the record file between the stopped run and the resumed one; removePage deletes
  // the saved page before completion; expected is the page text after completion.
  struct Case {
    const char* name;
    std::function<void(const std::string& record)> change;
    bool removePage;
    std::string expected;
  } cases[] = {
      {"kept", [](const std::string&) {}, false, online},
      // The first run was killed: its record is open, and what it lists is
      // taken with every saved page.
      {"open", [&](const std::string& r) { WriteTextFile(r, ReadTextFile(r).substr(0, ReadTextFile(r).size() - 4)); },
       false, online},
      {"lost", [](const std::string& r) { std::filesystem::remove(r); }, false, onlyErrors},
      {"damaged", [&](const std::string& r) { WriteTextFile(r, header + "P http://h/a/index.html\n\x01\x02\n"); },
       false, onlyErrors},
      {"no header", [&](const std::string& r) { WriteTextFile(r, "P http://h/a/index.html\nEND\n"); }, false,
       onlyErrors},
      // The page went since: nothing is written in its place.
      {"page deleted", [](const std::string&) {}, true, ""},
  };
  // Each case makes a new task, and the parser has to be started and paused again on it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseSiteTask([](THXProfile& rules) {
      rules.AggressiveParser = 0;
      rules.PageLocation = 0;  // http://h/z/ is refused, and converted (within the site)
    });
    parser.Start(&Task());
    parser.Pause();
    const std::string file = Task().OutputFolder() + "a/index.html";
    // The record file that EndRun writes beside the task file and that a resumed Start reads.
    const std::string record = Task().LinkRecordFileName();
    const std::string before = Parse("http://h/a/index.html", page);
    // Nothing is rewritten during the pass itself, because the link is already in its local
    // relative form; only the CRLF is added.
    ASSERT_EQ(before, page + "\r\n");
    // Stopped before gone.gif failed.
    parser.EndRun(Task());
    // For "open", removing the last four bytes drops the closing END line, so the record reads
    // back as open, and its listed pages are revisited along with every saved page.
    c.change(record);
    if (c.removePage) std::filesystem::remove(file);
    // Resume makes Start take the record back, in contrast with a restart (see
    // ARestartForgetsTheRecordOfTheRunBefore).
    Task().RunMethod = rmResume;
    parser.Start(&Task());
    parser.Pause();
    WriteTextFile(Task().OutputFolder() + "a/here.gif", "GIF89a");
    auto gone = ItemOf("http://h/a/gone.gif");
    ASSERT_TRUE(gone);
    // The item from ItemOf is a separate object, so its error state reaches the task only through
    // Store().
    gone->SetState(isError);
    gone->Store();
    // Without a usable record the page is still revisited for gone.gif, which has no file. The
    // refused link's address, though, was known only from the record, which gives the onlyErrors
    // text.
    Task().SetDownloadComplete();
    if (c.removePage) {
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      EXPECT_EQ(ReadTextFile(file), c.expected);
    }
    // Closed and empty: the next run of the task has nothing to revisit.
    parser.EndRun(Task());
    EXPECT_EQ(ReadTextFile(record), header + "END\n");
  }
}

// A restart begins a new record: the pages of the run before are not
// revisited, whatever that run left.
TEST_F(PageParseTest, ARestartForgetsTheRecordOfTheRunBefore) {
  // PageLocation 0 refuses ../z/x.html, which the first run notes in its record.
  Task().Profile.PageLocation = 0;
  const std::string file = Task().OutputFolder() + "a/index.html";
  Parse("http://h/a/index.html", "<a href=\"../z/x.html\">refused</a>");
  parser.EndRun(Task());
  // A restart starts a new, empty record; the page of the run before is not revisited, and its
  // link stays local.
  Task().RunMethod = rmRestart;
  parser.Start(&Task());
  parser.Pause();
  Task().SetDownloadComplete();
  EXPECT_EQ(ReadTextFile(file), "<a href=\"../z/x.html\">refused</a>\r\n");
}

// A page and a sheet that link to no refused target are rewritten only because gone.gif ends
// without a file: the page through its markup, the sheet through its CSS.
TEST_F(PageParseTest, AtTheEndPagesAndSheetsWithoutRefusedLinksAreMendedToo) {
  // Neither links to a refused target: only the item that ended without a
  // file sends them online, a page by its markup and a sheet as CSS.
  const std::string pageFile = Task().OutputFolder() + "a/p.html";
  Parse("http://h/a/p.html", "<img src=\"gone.gif\"><img src=\"here.gif\">");
  auto sheet = std::make_unique<THXQItem>(&Task());
  sheet->Url = "http://h/a/css/s.css";
  sheet->Type = "Style Sheets";
  sheet->State = isSaved;
  sheet->Mark = mkDownload;
  sheet->Store();
  const std::string sheetFile = sheet->GetLocalFile();
  WriteTextFile(sheetFile, "a{background:url(../gone.gif)} b{background:url(../here.gif)}");
  // ParseStyleSheet works on the stored item by reference and does not take it over.
  parser.ParseStyleSheet(*sheet);
  WriteTextFile(Task().OutputFolder() + "a/here.gif", "GIF89a");
  ASSERT_EQ(ReadTextFile(pageFile), "<img src=\"gone.gif\"><img src=\"here.gif\">\r\n");
  Task().SetDownloadComplete();
  EXPECT_EQ(ReadTextFile(pageFile), "<img src=\"http://h/a/gone.gif\"><img src=\"here.gif\">\r\n");
  const std::string css = ReadTextFile(sheetFile);
  EXPECT_NE(css.find("a{background:url(http://h/a/gone.gif)}"), std::string::npos) << css;
  EXPECT_NE(css.find("b{background:url(../here.gif)}"), std::string::npos) << css;
}

// A first page of 300 links grows the table of values. The pages after it must resolve their own
// values from their own folders and not reuse entries left from it.
TEST_F(PageParseTest, APageAfterOneWithManyLinksResolvesItsOwn) {
  // The first page grows the page's link table; what the next pages find
  // there must be their own links, resolved from their own folders.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "<a href=\"x" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
  Parse("http://h/a/index.html", many);
  ASSERT_TRUE(ItemOf("http://h/a/x299.html"));
  struct Case { const char* page; const char* html; std::vector<const char*> queued; } cases[] = {
      {"http://h/b/index.html", "<a href=\"x5.html\">5</a><a href=\"x7.html\">7</a>", {"http://h/b/x5.html", "http://h/b/x7.html"}},
      {"http://h/c/d/index.html", "<a href=\"x5.html\">5</a><a href=\"../x9.html\">9</a>", {"http://h/c/d/x5.html", "http://h/c/x9.html"}},
  };
  for (const Case& c : cases) {
    Parse(c.page, c.html);
    for (const char* url : c.queued) EXPECT_TRUE(ItemOf(url)) << c.page << " " << url;
  }
  // A page as large again still finds each of its links.
  std::string again;
  for (int i = 0; i < 300; ++i) again += "<img src=\"y" + std::to_string(i) + ".gif\">";
  const std::string saved = Parse("http://h/e/index.html", again);
  for (int i : {0, 150, 299}) EXPECT_TRUE(ItemOf("http://h/e/y" + std::to_string(i) + ".gif")) << i;
  // Each y*.gif link already matches its local file, so only the final CRLF is added.
  EXPECT_EQ(saved, again + "\r\n");
}

// The &amp; entity is decoded before the URL is listed, while a bare ";" in a value is taken as
// script code and that link is refused.
TEST_F(PageParseTest, QueryLinksWrittenWithAnEntityAreFollowed) {
  const std::string saved = Parse("http://h/a/index.html",
                                  "<a href=\"list.php?page=2&amp;sort=name\">l</a><a href=\"x.html?a=1;b=2\">s</a>");
  EXPECT_TRUE(ItemOf("http://h/a/list.php?page=2&sort=name"));
  EXPECT_FALSE(ItemOf("http://h/a/x.html?a=1;b=2"));  // a bare ";" still marks script code
  // In the local form the query mark is replaced by the escaped marker local names use, the entity
  // becomes a plain &, and .html is appended.
  EXPECT_NE(saved.find("href=\"list.php%C2%BFpage=2&sort=name.html\""), std::string::npos) << saved;
}

TEST_F(PageParseTest, JavascriptLinksChangeOnlyTheQuotedUrl) {
  const std::string saved =
      Parse("http://h/a/c/p.html", "<a href=\"javascript:openWin('http://h/a/b/w.html')\">w</a>", 1);
  EXPECT_NE(saved.find("<a href=\"javascript:openWin('../b/w.html')\">"), std::string::npos) << saved;
  EXPECT_TRUE(ItemOf("http://h/a/b/w.html"));
}

// On a mapping run, linked pages inherit mkMap, while media are listed with mkUnmarked and are not
// marked for download.
TEST_F(PageParseTest, MappingRunsListMediaWithoutFetchingThem) {
  Parse("http://h/a/index.html", "<a href=\"p.html\">p</a><img src=\"i.gif\">", 0, mkMap);
  EXPECT_EQ(ItemOf("http://h/a/i.gif")->Mark, mkUnmarked);
  EXPECT_EQ(ItemOf("http://h/a/p.html")->Mark, mkMap);
}

// With AggressiveParser 1, quoted strings inside SCRIPT are tried as URLs. A string with spaces is
// not a link, and a quoted name in ordinary text outside a script is not looked at.
TEST_F(PageParseTest, QuotedStringsInScriptsAreFoundWhenAggressive) {
  Task().Profile.AggressiveParser = 1;
  const std::string saved =
      Parse("http://h/a/index.html", "<script>var u = \"img/a.gif\"; var t = \"hello world\";</script><p>\"b.gif\"</p>");
  EXPECT_TRUE(ItemOf("http://h/a/img/a.gif"));
  EXPECT_FALSE(ItemOf("http://h/a/b.gif"));
}

// Strings that name folders (".", "..", "./", "docs/"), a CSS selector and a path without an
// extension are neither listed nor changed. Only img/a.gif is queued, and its text already matches
// its local file.
TEST_F(PageParseTest, ScriptStringsNamingFoldersStayAsWritten) {
  Task().Profile.AggressiveParser = 1;
  const std::string html =
      "<script>var base_url = \".\"; var up = \"..\"; var here = \"./\"; var d = \"docs/\";"
      " var sel = \".glossary-title\"; var api = \"api/search\"; var img = \"img/a.gif\";</script>";
  const std::string saved = Parse("http://h/a/index.html", html);
  EXPECT_EQ(Queued(), std::vector<std::string>{"http://h/a/img/a.gif"});
  EXPECT_EQ(saved, html + "\r\n");
}

// A fragment is cut off before the URL is listed and written back after the converted path.
// "guide#part" is listed as the folder URL guide/, whose local file is guide/guide.html.
TEST_F(PageParseTest, FragmentsStayBehindTheConvertedPath) {
  const std::string saved = Parse("http://h/a/index.html",
                                  "<a href=\"release-notes/#team\">n</a><a href=\"guide#part\">g</a>"
                                  "<a href=\"p.php?x=1#top\">p</a>");
  EXPECT_TRUE(ItemOf("http://h/a/release-notes/"));
  EXPECT_TRUE(ItemOf("http://h/a/guide/"));
  EXPECT_NE(saved.find("href=\"release-notes/release-notes.html#team\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("href=\"guide/guide.html#part\""), std::string::npos) << saved;
  // A query page's local name also takes .html, and the fragment follows it.
  EXPECT_NE(saved.find("href=\"p.php%C2%BFx=1.html#top\""), std::string::npos) << saved;
}

// PageLocation 1 together with ResourceLocation 2: an anchor to another host with an extension of
// no known type is judged under the page location, while a non-anchor goes by the resource
// location.
TEST_F(PageParseTest, AnchorsToOtherSitesOfNoKnownTypeAreJudgedAsPages) {
  Task().Profile.PageLocation = 1;
  Task().Profile.ResourceLocation = 2;
  Parse("http://h/a/index.html",
        "<a href=\"http://src.other/repo/page.rst\">source</a><a href=\"http://other/pic.gif\">pic</a>"
        "<img src=\"http://other/data.bin\"><a href=\"http://h/z/notes.rst\">own</a>");
  EXPECT_FALSE(ItemOf("http://src.other/repo/page.rst"));  // the page location keeps to the site
  EXPECT_TRUE(ItemOf("http://other/pic.gif"));             // typed media: the media location
  EXPECT_TRUE(ItemOf("http://other/data.bin"));            // not an anchor
  EXPECT_TRUE(ItemOf("http://h/z/notes.rst"));             // the own site
}

TEST_F(PageParseTest, ModernLinkFormsAreRowsOfTheTable) {
  Task().Profile.Depth = 0;  // pages below the start page are refused: frames are not
  struct Case { const char* name; std::string html; std::vector<std::string> urls; std::vector<std::string> saved; } cases[] = {
      {"IMG LOWSRC and SRC", R"(<img lowsrc="lo.gif" src="http://h/a/hi.gif">)",
       {"http://h/a/lo.gif", "http://h/a/hi.gif"}, {R"(<img lowsrc="lo.gif" src="hi.gif">)"}},
      {"IMG SRCSET, every candidate", R"(<img src="s.jpg" srcset="s.jpg 1x,http://h/img/l.jpg 2x, x/w.jpg">)",
       {"http://h/a/s.jpg", "http://h/img/l.jpg", "http://h/a/x/w.jpg"},
       {R"(srcset="s.jpg 1x,../img/l.jpg 2x, x/w.jpg")"}},
      {"PICTURE with SOURCE SRCSET",
       R"(<picture><source srcset="http://h/a/p.webp" type="image/webp"><source srcset="w1.jpg 100w, w2.jpg 200w"><img src="p.jpg"></picture>)",
       {"http://h/a/p.webp", "http://h/a/w1.jpg", "http://h/a/w2.jpg", "http://h/a/p.jpg"},
       {R"(<source srcset="p.webp" type="image/webp">)"}},
      {"VIDEO SRC and POSTER, SOURCE and TRACK SRC",
       R"(<video src="v.mp4" poster="http://h/a/poster.jpg"><source src="v.webm"><track src="sub.vtt"></video>)",
       {"http://h/a/v.mp4", "http://h/a/poster.jpg", "http://h/a/v.webm", "http://h/a/sub.vtt"},
       {R"(poster="poster.jpg")"}},
      {"AUDIO SRC", R"(<audio src="http://h/snd/a.mp3"></audio>)", {"http://h/snd/a.mp3"}, {R"(src="../snd/a.mp3")"}},
      {"IFRAME SRC", R"(<iframe src="http://h/a/inner.html"></iframe>)", {"http://h/a/inner.html"},
       {R"(<iframe src="inner.html">)"}},
      {"OBJECT DATA and EMBED SRC", R"(<object data="obj.svg"><embed src="e.swf"></object>)",
       {"http://h/a/obj.svg", "http://h/a/e.swf"}, {}},
      {"LINK rel icon, touch icon, manifest, preloads",
       R"(<link rel="icon" href="/favicon.ico"><link rel="apple-touch-icon" href="touch.png">)"
       R"(<link rel="manifest" href="site.webmanifest"><link rel="preload" href="f.woff2" as="font">)"
       R"(<link rel="prefetch" href="next.js"><link rel="modulepreload" href="mod.mjs">)",
       {"http://h/favicon.ico", "http://h/a/touch.png", "http://h/a/site.webmanifest", "http://h/a/f.woff2",
        "http://h/a/next.js", "http://h/a/mod.mjs"},
       {R"(href="../favicon.ico")"}},
      {"SVG USE and IMAGE, HREF and XLINK:HREF",
       R"(<svg><use href="http://h/a/sprite.svg#i"></use><use xlink:href="s2.svg#j"/><image href="i.png"/>)"
       R"(<image xlink:href="i2.png"/><use href="#local"/></svg>)",
       {"http://h/a/sprite.svg", "http://h/a/s2.svg", "http://h/a/i.png", "http://h/a/i2.png"},
       {R"(<use href="sprite.svg#i">)"}},
      {"INPUT type image", R"(<input type="image" src="http://h/a/btn.gif">)", {"http://h/a/btn.gif"},
       {R"(src="btn.gif")"}},
      {"TABLE, TH and TD BACKGROUND",
       R"(<table background="t.gif"><tr><th background="th.gif"><td background="http://h/a/td.gif"></table>)",
       {"http://h/a/t.gif", "http://h/a/th.gif", "http://h/a/td.gif"}, {R"(<td background="td.gif">)"}},
  };
  for (const auto& c : cases) {
    UseSiteTask([](THXProfile& rules) {
      rules.AggressiveParser = 0;
      rules.Depth = 0;
    });
    const std::string saved = Parse("http://h/a/index.html", c.html);
    std::vector<std::string> queued = Queued();
    std::sort(queued.begin(), queued.end());
    std::vector<std::string> expected = c.urls;
    std::sort(expected.begin(), expected.end());
    // Sorting both sides makes the check about which URLs are queued, not the order in which the
    // rows found them.
    EXPECT_EQ(queued, expected) << c.name;
    for (const auto& text : c.saved) EXPECT_NE(saved.find(text), std::string::npos) << c.name << "\n" << saved;
  }
  // An inline frame is a page of the page that shows it, as a frame is.
  UseSiteTask([](THXProfile& rules) { rules.Depth = 0; });
  // An IFRAME is judged as a frame: accepted under Depth 0 at level 1, typed HTML and marked
  // FromFrame "Y", while the image beside it stays an Images item.
  Parse("http://h/a/index.html", R"(<iframe src="inner.html"></iframe><img src="i.gif">)");
  ASSERT_TRUE(ItemOf("http://h/a/inner.html"));
  EXPECT_EQ(ItemOf("http://h/a/inner.html")->Type, "HTML");
  EXPECT_EQ(ItemOf("http://h/a/inner.html")->FromFrame, "Y");
  EXPECT_EQ(ItemOf("http://h/a/inner.html")->Level, 1);
  EXPECT_EQ(ItemOf("http://h/a/i.gif")->Type, "Images");
}

// Style blocks and style attributes are scanned as CSS. A url() inside a CSS comment, inside a
// non-style attribute, or holding a data: URL is neither queued nor changed.
TEST_F(PageParseTest, StyleBlocksAndStyleAttributesNameMediaOfThePage) {
  const std::string saved = Parse(
      "http://h/a/d/index.html",
      "<style>@import \"print.css\";\r\nbody{background:url('http://h/img/bg.png')} /* url(old.png) */</style>"
      "<div style=\"background-image: url(http://h/a/d/img/d.gif)\">x</div><p style='color:red'>y</p>"
      "<p title=\"url(no.gif)\">z</p><span style=\"background:url(data:image/gif;base64,R0lG)\"></span>",
      1);
  std::vector<std::string> queued = Queued();
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{"http://h/a/d/img/d.gif", "http://h/a/d/print.css", "http://h/img/bg.png"}));
  // Media named by CSS in the page take the page's own level (1 here), not one more.
  EXPECT_EQ(ItemOf("http://h/img/bg.png")->Level, 1);  // the page's own level
  EXPECT_EQ(ItemOf("http://h/a/d/print.css")->Referrer, "http://h/a/d/index.html");
  EXPECT_NE(saved.find("url('../../img/bg.png')"), std::string::npos) << saved;
  EXPECT_NE(saved.find("style=\"background-image: url(img/d.gif)\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("/* url(old.png) */"), std::string::npos) << saved;
}

// ResourceLocation 2 accepts the other host's image. Imports keep the sheet's level (2) and name
// the sheet as their referrer.
TEST_F(PageParseTest, StyleSheetsQueueWhatTheyNameAndPointAtLocalFiles) {
  Task().Profile.ResourceLocation = 2;
  auto sheet = std::make_unique<THXQItem>(&Task());
  sheet->Url = "http://h/a/css/site.css";
  sheet->Type = "Style Sheets";
  sheet->State = isSaved;
  sheet->Level = 2;
  sheet->Mark = mkDownload;
  sheet->Store();
  const std::string file = sheet->GetLocalFile();
  WriteTextFile(file,
                "@import url(deep/more.css);\n@import 'http://h/a/css/theme.css?v=3';\n"
                "@font-face{src:url(\"http://h/fonts/f.woff2\") format(\"woff2\"),url(../fonts/f.woff)}\n"
                "a{background:url( \"http://cdn.other/img/x.png\" )} b{background:url(#filter)}\n");
  // ParseStyleSheet rewrites the sheet's own file in place; the expected text below keeps its "\n"
  // breaks, with no CRLF conversion as pages get.
  parser.ParseStyleSheet(*sheet);
  std::vector<std::string> queued = Queued();
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{"http://cdn.other/img/x.png", "http://h/a/css/deep/more.css",
                                              "http://h/a/css/theme.css?v=3", "http://h/a/fonts/f.woff",
                                              "http://h/fonts/f.woff2"}));
  EXPECT_EQ(ItemOf("http://h/a/css/deep/more.css")->Level, 2);
  EXPECT_EQ(ItemOf("http://h/a/css/deep/more.css")->Referrer, "http://h/a/css/site.css");
  // Another host's file is stored under _hosts/ at the output root: from a/css/, that is
  // ../../_hosts/cdn.other/.... url(../fonts/f.woff) already matches its file and url(#filter) is
  // no link, so both stay.
  EXPECT_EQ(ReadTextFile(file),
            "@import url(deep/more.css);\n@import 'theme.css%C2%BFv=3.css';\n"
            "@font-face{src:url(\"../../fonts/f.woff2\") format(\"woff2\"),url(../fonts/f.woff)}\n"
            "a{background:url( \"../../_hosts/cdn.other/img/x.png\" )} b{background:url(#filter)}\n");
  // The sheet imported with a query is a page by its name; its body is
  // scanned as a sheet all the same, and left as it is otherwise.
  auto imported = ItemOf("http://h/a/css/theme.css?v=3");
  ASSERT_TRUE(imported);
  imported->State = isSaved;
  imported->Store();
  const std::string importedFile = imported->GetLocalFile();
  // The file name holds the marker as raw bytes, while links to it use the percent-escaped form
  // seen at 636.
  EXPECT_NE(importedFile.find("theme.css\xC2\xBFv=3.css"), std::string::npos) << importedFile;
  WriteTextFile(importedFile, "a{background:url(http://h/a/img/t.gif)}");
  parser.ParsePage(std::move(imported));
  EXPECT_EQ(ReadTextFile(importedFile), "a{background:url(../img/t.gif)}");
  EXPECT_TRUE(ItemOf("http://h/a/img/t.gif"));
  EXPECT_EQ(ItemOf("http://h/a/css/theme.css?v=3")->State, isParsed);
}

// An empty page is parsed normally. A page whose file is missing, or whose file cannot be written
// back, ends in isError rather than staying isSaved.
TEST_F(PageParseTest, EmptyMissingAndUnwritablePagesLeaveTheSavedState) {
  Parse("http://h/a/empty.html", "");
  EXPECT_EQ(ItemOf("http://h/a/empty.html")->State, isParsed);

  auto missing = std::make_unique<THXQItem>(&Task());
  missing->Url = "http://h/a/missing.html";
  missing->Type = "HTML";
  missing->State = isSaved;
  missing->Store();
  parser.ParsePage(std::move(missing));
  EXPECT_EQ(ItemOf("http://h/a/missing.html")->State, isError);

  // A folder where the page's file should be written.
  auto blocked = std::make_unique<THXQItem>(&Task());
  blocked->Url = "http://h/a/blocked.html";
  blocked->Type = "HTML";
  blocked->State = isSaved;
  blocked->Store();
  const std::string file = blocked->GetLocalFile();
  // Writing and then removing the file leaves the path free; a folder is made in its place, so
  // writing the page back fails.
  WriteTextFile(file, "<a href=\"x.html\">x</a>");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/occupied");
  parser.ParsePage(std::move(blocked));
  EXPECT_EQ(ItemOf("http://h/a/blocked.html")->State, isError);
  // Neither failed page stays waiting for another pass.
  EXPECT_FALSE(Task().NextPageToParse());
}

// The one walk over the link table against the scans one row at a time,
// which read the page with the earlier rows' conversions written in: the
// saved text, the downloads list (items in queue order with their levels,
// states, marks and titles) and the start page's title must come out the
// same.
class SingleWalkTest : public PageParseTest {
 protected:
  // What one run yields: the saved text, every Downloads entry in list order, and the start page's
  // title.
  struct Outcome {
    std::string saved;
    std::vector<std::string> downloads;
    std::string startTitle;
  };
  using Rules = std::function<void(THXProfile&)>;

  // Each run starts from an empty output folder and a new task, so the two modes meet the same
  // state. The page is parsed at level 1.
  Outcome Run(bool rowByRow, const Rules& rules, const std::string& url, const std::string& html) {
    std::filesystem::remove_all(box.Dir().Path() + "out/");
    UseSiteTask(rules);
    parser.RowByRow = rowByRow;
    Outcome outcome;
    outcome.saved = Parse(url, html, 1);
    for (std::size_t i = 0; i < Task().Downloads.size(); ++i) outcome.downloads.emplace_back(Task().Downloads[i]);
    outcome.startTitle = Task().StartPageTitle;
    return outcome;
  }

  // True when the page's text was changed by the pass, so that the
  // comparison covered conversions.
  bool Compare(const Rules& rules, const std::string& rulesName, const std::string& url, const std::string& html) {
    // The row-by-row run is the reference and the single walk must match it. The return value
    // counts the case as covering conversions when the saved text differs from the plain CRLF
    // reading of the input.
    const Outcome reference = Run(true, rules, url, html);
    const Outcome walked = Run(false, rules, url, html);
    const std::string label = rulesName + ", " + url + ":\n" + html;
    EXPECT_EQ(walked.saved, reference.saved) << label;
    EXPECT_EQ(walked.downloads, reference.downloads) << label;
    EXPECT_EQ(walked.startTitle, reference.startTitle) << label;
    return reference.saved != ReadPageText(html);
  }

  // Built once on first use and shared by every test of the fixture. Each entry pairs a label for
  // failure messages with the rules it applies.
  static const std::vector<std::pair<std::string, Rules>>& RuleSets() {
    static const std::vector<std::pair<std::string, Rules>> sets = {
        {"tags only", [](THXProfile& p) { p.AggressiveParser = 0; }},
        {"script strings", [](THXProfile& p) { p.AggressiveParser = 1; }},
        {"strings only", [](THXProfile& p) { p.AggressiveParser = 2; }},
        {"everything followed and converted",
         [](THXProfile& p) {
           p.AggressiveParser = 2;
           p.PageLocation = p.ResourceLocation = 2;
           p.ConvertUnfollowedLinks = 2;
         }},
        {"folder only, no depth, unfollowed kept",
         [](THXProfile& p) {
           p.AggressiveParser = 1;
           p.PageLocation = 0;
           p.Depth = 0;
           p.ConvertUnfollowedLinks = 0;
         }},
        {"followed links kept", [](THXProfile& p) { p.ConvertFollowedLinks = 0; }},
    };
    return sets;
  }
};

// Every page is compared under each of the six rule sets and each of the three page URLs, which
// makes 23 × 3 × 6 = 414 comparisons.
TEST_F(SingleWalkTest, TrickyPagesComeOutAsRowByRow) {
  const char* pages[] = {
      // A tag inside another tag's value, before and after the value.
      R"~(<A HREF="x.html" TITLE="<IMG SRC=y.gif>">t</A><img src="z.gif">)~",
      R"~(<A TITLE="<IMG SRC=a.gif" HREF="b.html">t</A>)~",
      R"~(<A HREF="x<IMG SRC=y.gif>">t</A><IMG SRC="w.gif">)~",
      R"~(<IMG ALT=x <A HREF="y.html">t</A>)~",
      // One URL reached through several rows, and in another letter case.
      R"~(<a href="i.gif">i</a><img src="i.gif"><embed src="I.GIF"><img src="http://h/a/i.gif">)~",
      // BASE after links, and a second BASE.
      R"~(<a href="x.html">x</a><base href="http://h/d/"><img src="y.gif"><base href="http://h/e/">)~",
      R"~(<IMG LOWSRC="a.gif" SRC="b.gif"><IMG SRC="c.gif" LOWSRC="d.gif">)~",
      // Unterminated quotes and pages that end inside a tag.
      R"~(<a href="x.html>next<img src='y.gif'>)~",
      R"~(<img src="a.gif"><a href=)~",
      R"~(<p><img src="a.gif" <a href="b.html")~",
      R"~(<a href="javascript:go('p.html')">p</a><a href="javascript:go('<img src=q.gif>')">q</a>)~",
      R"~(<a href="javascript:open('../w.html', 'win')">w</a>)~",
      // Converted values that a later scan for SCRIPT elements reads.
      R"~(<script>var a="js/s.js", b="script.js"; c="d.gif";</script><p>"e.gif"</p>)~",
      R"~(<base href="http://h/b/"><script>var a='script/x.js'; var b='y.gif';</script>)~",
      R"~(<script src="/script/app.js"></script><script>x='a.gif'</script>)~",
      "'a.gif' \"b.gif\" <p>c</p>",
      // Fragments and queries that keep characters a scan stops at.
      R"~(<a href="x.html#a<b">x</a><img src="y.gif">)~",
      R"~(<a href='y.html#"q'>y</a><img src="z.gif">)~",
      R"~(<a href="list.php?a=1&amp;b=2">l</a><a href="p.html?a;b">s</a>)~",
      R"~(<applet code="App.class" codebase="cls/"></applet><applet codebase="../c2/" code="B.class">)~",
      R"~(<param name="movie" value="film.swf"><meta http-equiv=refresh content="0; URL=next.html">)~",
      R"~(<title>Page <b>one</b></title><frame src="f.html"><body background="bg.gif">)~",
      R"~(<a href="#top">t</a><a href="mailto:a@h">m</a><a href="it's.html">i</a>)~",
  };
  const std::string urls[] = {"http://h/a/index.html", "http://h/a/b/c/page.html", "http://h/x.html"};
  int converted = 0;
  for (const auto& [name, rules] : RuleSets())
    for (const std::string& url : urls)
      for (const char* page : pages) converted += Compare(rules, name, url, page);
  // At least one comparison must have changed the text; otherwise only the queue would have been
  // compared.
  EXPECT_GT(converted, 0);
}

TEST_F(SingleWalkTest, FixtureSitePagesComeOutAsRowByRow) {
  // The fixture folder is found relative to this source file's path, so the test does not depend
  // on the working directory.
  const std::filesystem::path site = std::filesystem::path(__FILE__).parent_path() / "../../fixtures/site";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site))
    if (entry.path().extension() == ".html") files.push_back(entry.path());
  // Sorting gives a fixed order, since a directory iterator yields entries in no particular order.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << site;
  int converted = 0;
  for (const auto& [name, rules] : RuleSets())
    for (const auto& file : files) {
      // Each file's URL copies its path inside the fixture folder, so relative links resolve as
      // they would on the site.
      const std::string url = "http://h/" + std::filesystem::relative(file, site).generic_string();
      converted += Compare(rules, name, url, ReadTextFile(file.string()));
    }
  EXPECT_GT(converted, 0);
}

// One task and one parser over several pages, as a run goes: what a value
// came to on one page (its URL, its place in the downloads list, its local
// link) must not carry over to the next page, where the same text resolves
// from another folder and the list has grown. Enough distinct values to
// make the page's table of values grow more than once.
TEST_F(SingleWalkTest, PagesInOneRunComeOutAsRowByRow) {
  // 300 anchors cycling through p0 to p96 and 300 distinct images under ../i/, so the table of
  // values grows more than once on a single page.
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += "<a href=\"p" + std::to_string(i % 97) + ".html\">p</a><img src=\"../i/" + std::to_string(i) + ".gif\">";
  const std::pair<std::string, std::string> pages[] = {
      {"http://h/a/index.html", R"~(<a href="x.html">x</a><img src="I.GIF"><a href="sub/y.html">y</a>)~" + many},
      {"http://h/a/sub/y.html", R"~(<a href="x.html">x</a><img src="i.gif"><a href="../X.HTML">X</a>)~" + many},
      {"http://h/a/index.html", R"~(<base href="http://h/b/"><a href="x.html">x</a><img src="i.gif">)~"},
      {"http://h/x.html", R"~(<a href="a/x.html">x</a><img src="http://h/a/I.GIF"><a href="x.html">x</a>)~" + many},
  };
  // Only the first page goes through Run, which resets the output, the task and the mode; the
  // later pages reuse that task, so the list keeps growing. The downloads are read once, after the
  // last page.
  const auto run = [&](bool rowByRow, const Rules& rules) {
    Outcome outcome = Run(rowByRow, rules, pages[0].first, pages[0].second);
    for (std::size_t i = 1; i < std::size(pages); ++i) outcome.saved += "\n" + Parse(pages[i].first, pages[i].second, 1);
    outcome.downloads.clear();
    for (std::size_t i = 0; i < Task().Downloads.size(); ++i) outcome.downloads.emplace_back(Task().Downloads[i]);
    return outcome;
  };
  for (const auto& [name, rules] : RuleSets()) {
    const Outcome reference = run(true, rules);
    const Outcome walked = run(false, rules);
    EXPECT_EQ(walked.saved, reference.saved) << name;
    EXPECT_EQ(walked.downloads, reference.downloads) << name;
  }
}

// Tag soup from the pieces the scans stop at and look for: names of every
// row, attributes, quotes, script elements, values that convert.
TEST_F(SingleWalkTest, RandomTagSoupComesOutAsRowByRow) {
  // Fragments of tags, quotes, separators and values that the scans key on, joined at random into
  // malformed pages.
  static const std::vector<std::string> kPieces = {
      "<", ">", "\"", "'", "=", " ", "\r\n", "\t", ";", "+", "#", "/", ".", "a",
      "<a href=", "<A HREF=\"", " href='", "<img src=", "<IMG LOWSRC=\"", " src=\"", "<script src=\"",
      "<script>", "</script>", "<link rel=x href=", "<frame src=", "<meta content=\"0; URL=",
      "<body background=", "<bgsound src=", "<area href=", "<applet code=", " codebase=\"", "<embed src=",
      "<param name=\"movie\" value=\"", "<input src=", "<base href=\"", "<title>", "</title>",
      "x.html", "../up.html", "/top/p.html", "http://h/a/abs.html", "http://other/o.gif", "Sub/Page.HTML",
      "img/a.gif", "p.php?a=1&amp;b=2", "javascript:go('w.html')", "mailto:m@h", "a/script/s.js",
      "q.html#frag", "x.html#<b", "cls/"};
  const std::string urls[] = {"http://h/a/index.html", "http://h/a/b/c/page.html"};
  // A fixed seed gives the same pages on every run, so a failure can be reproduced.
  std::mt19937 random(20250611);
  int converted = 0;
  for (const auto& [name, rules] : RuleSets())
    for (int round = 0; round < 150; ++round) {
      std::string page;
      // 5 + random() % 60 gives between 5 and 64 pieces per page.
      for (std::size_t i = 0, n = 5 + random() % 60; i < n; ++i) page += kPieces[random() % kPieces.size()];
      // The two URLs alternate by round, so the same soup is also resolved from a deeper folder.
      converted += Compare(rules, name, urls[round % 2], page);
    }
  EXPECT_GT(converted, 0);
}

// The page's stretches of CSS are found through its character index during
// the pass and by reading the text at the end of the run: both find the
// same stretches in style soup.
TEST(StyleRangesTest, TheCharacterIndexChangesNoRange) {
  // Pieces that open, close or imitate STYLE elements and style attributes, in mixed letter case,
  // along with CSS comment marks.
  static const std::vector<std::string> kPieces = {
      "<style>", "</style>", "<STYLE type=\"text/css\">", "</STYLE >", "<styles>", "<style", "</style", "<",
      ">", "\"", "'", " ", "=", "url(", "URL(", "@import ", "@IMPORT", "(", ")", "a.png", "<div style=\"",
      " style='", " STYLE = ", "<p title=\"url(x)\" ", "background:", "/*", "*/", "x", "\r\n"};
  // Ranges are compared by their From and To offsets only.
  const auto pairs = [](const std::vector<StyleRange>& ranges) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const StyleRange& r : ranges) out.emplace_back(r.From, r.To);
    return out;
  };
  std::mt19937 random(4711);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Long enough, at times, to span several 64-byte blocks of the index.
    for (std::size_t i = 0, n = 3 + random() % 80; i < n; ++i) text += kPieces[random() % kPieces.size()];
    CharIndex index;
    index.Build(text);
    const auto plain = pairs(StyleRanges(text));
    // The scan that uses the character index must give exactly the ranges of the plain scan of the
    // same text.
    EXPECT_EQ(pairs(StyleRanges(text, &index)), plain) << text;
    found += !plain.empty();
  }
  // More than 100 of the 3000 rounds must contain a range, so the comparison is not passing only
  // on texts that have none.
  EXPECT_GT(found, 100);
}

// Each "\n", each "\r" and each "\r\n" becomes one CRLF; a final CRLF is added unless the text is
// empty or already ends in a line break; NUL bytes stay.
TEST(ReadPageTextTest, LineBreaksBecomeCrLfAndNulBytesStay) {
  EXPECT_EQ(ReadPageText("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(ReadPageText(std::string("ab\0cd", 5)), std::string("ab\0cd\r\n", 7));
  EXPECT_EQ(ReadPageText(""), "");
  EXPECT_EQ(ReadPageText("x\r\n"), "x\r\n");
  // "\r\r\n\n\r" reads as "\r", "\r\n", "\n" and "\r", which is four breaks and so four CRLFs.
  EXPECT_EQ(ReadPageText("\r\r\n\n\r"), "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(ReadPageText("x\r"), "x\r\n");
  EXPECT_EQ(ReadPageText(std::string("\0x", 2)), std::string("\0x\r\n", 4));
}

// Line breaks of every kind at random against a reading one character at
// a time.
TEST(ReadPageTextTest, RandomLineBreaksComeOutAsReadCharByChar) {
  // Reference reading: a "\r\n" pair is one break, so "\n\r" counts as two. The final CRLF is
  // added only when the last byte is not a break, and the i > 0 check keeps empty input empty.
  const auto model = [](const std::string& bytes) {
    std::string text;
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\n') {
        text += bytes[i];
        continue;
      }
      text += "\r\n";
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    if (i > 0 && bytes[i - 1] != '\r' && bytes[i - 1] != '\n') text += "\r\n";
    return text;
  };
  // std::string(1, '\0') is needed because a "\0" literal converted to std::string would be empty.
  static const std::string kPieces[] = {"\r", "\n", "\r\n", "\n\r", "a", "<p>", "line of text", std::string(1, '\0')};
  std::mt19937 random(5);
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    // random() % 30 can be 0, so empty input is among the cases.
    for (std::size_t i = 0, n = random() % 30; i < n; ++i) bytes += kPieces[random() % std::size(kPieces)];
    EXPECT_EQ(ReadPageText(bytes), model(bytes)) << round;
  }
}

// FilterMarker splits a leading bracketed marker from the pattern; an "[RL]" entry is reported as
// "[ML]", and an entry without a marker gives "" and keeps its whole text as the pattern.
TEST(FilterMarkerTest, MarkersAndPatterns) {
  struct Case { const char* entry; const char* marker; const char* pattern; } cases[] = {
      {"[AL]cgi", "[AL]", "cgi"}, {"[PL]news", "[PL]", "news"}, {"[RL]img", "[ML]", "img"},
      {"[ML]x", "[ML]", "x"},     {"plain", "", "plain"},
  };
  for (const auto& c : cases) {
    std::string pattern;
    EXPECT_EQ(FilterMarker(c.entry, &pattern), c.marker) << c.entry;
    EXPECT_EQ(pattern, c.pattern) << c.entry;
  }
}

}  // namespace
