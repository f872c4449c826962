// The report pages in the browser pane: the skin's task list page reads its
// data file from the temp folder and shows the values as text, a task's
// summary page opens with every link leading to a file of the copy, and a
// local page may read local files but not what a web server answers.
#include <gtest/gtest.h>

#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <string>

#include "app/frontend.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "browserkit.h"
#include "reports/taskreports.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"
#include "viewer/browselocation.h"

namespace fs = std::filesystem;

namespace {

// Q turns a UTF-8 std::string into the QString that the Qt calls below take.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Each test gets its own HarvixSandbox member, with the desktop front end in test mode installed
// as the active front end for the whole test.
class ReportPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test mode is set and the record cleared before the front end is installed, so the record
    // starts empty whatever an earlier test left in it.
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
    // The skins with their pages, as the program's first start copies them.
    FirstRunSetup();
  }
  // Unhooks the front end so that nothing after this test reaches the fixture's state.
  void TearDown() override { SetFrontend(nullptr); }
  HarvixSandbox sandbox;
};

}  // namespace

TEST_F(ReportPagesTest, TheTaskListPageReadsItsDataFileAndShowsValuesAsText) {
  // Both tasks are saved into the "Work" category folder, and BuildTaskListData below reads that
  // same folder.
  const std::string folder = HXApp->TasksFolder + "Work/";
  const struct {
    const char* Name;
    const char* Url;
  } tasks[] = {{"alpha", "http://alpha.example/"}, {"beta", "http://beta.example/<b>bold</b>\"quoted\""}};
  for (const auto& task : tasks) {
    THXTask t;
    t.FileName = folder + task.Name + ".hxt";
    t.Name = task.Name;
    t.Url = task.Url;
    t.Status = tsScheduled;
    ASSERT_TRUE(t.SaveToFile());
  }
  // BuildTaskListData returns the path of the data file it wrote, and the page needs it at
  // temp/tasks.txt under the program folder.
  ASSERT_EQ(BuildTaskListData(HXApp->ProgramFolder, folder), HXApp->ProgramFolder + "temp/tasks.txt");

  BrowserBarWindow w;
  w.show();
  // A known text in the address box lets the last check prove that loading the page left it
  // untouched.
  w.Url->setEditText("typed");
  // SkinPage is given both the current skin folder and the default skin folder to resolve
  // tasks.htm.
  ASSERT_TRUE(w.BrowseAndWait(Q(SkinPage(HXApp->SkinFolder(), HXApp->DefaultSkinFolder, "tasks.htm"))));
  // The page fills its table after it loads, so the row count is polled until it reaches the two
  // saved tasks; on timeout the message shows the body text to help find out why.
  ASSERT_TRUE(WaitUntil([&] {
    const auto rows = RunScript(w.View(), "document.querySelectorAll('#tasks tbody tr').length");
    return rows && rows->toInt() == 2;
  })) << "the page never showed the two tasks of its data file: "
       << RunScript(w.View(), "document.body.innerText").value_or(QVariant()).toString().toStdString();
  const auto text = RunScript(w.View(), "document.getElementById('tasks').innerText");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->toString().contains("alpha"));
  EXPECT_TRUE(text->toString().contains("http://beta.example/<b>bold</b>\"quoted\""));
  // The value is text: no element came out of it.
  EXPECT_EQ(RunScript(w.View(), "document.querySelectorAll('#tasks b').length")->toInt(), 0);
  // A task list page leaves the address box alone.
  EXPECT_EQ(w.Url->currentText(), "typed");
}

TEST_F(ReportPagesTest, TheSummaryPageOpensAndEveryLinkLeadsToAFileOfTheCopy) {
  THXTask task;
  task.Name = "Site";
  task.Url = "http://example.test/";
  task.IntranetMode = true;
  task.Destination = sandbox.Dir().Path() + "dl/";
  // The start page, two more pages and a picture, each saved in the copy.
  const struct {
    const char* Url;
    const char* Type;
  } items[] = {{"http://example.test/", "HTML"},
               {"http://example.test/p1.html", "HTML"},
               {"http://example.test/p2.html", "HTML"},
               {"http://example.test/logo.gif", "Images"}};
  for (const auto& entry : items) {
    THXQItem item(&task);
    item.Url = entry.Url;
    item.Type = entry.Type;
    item.State = isSaved;
    // Each item goes into the download list under its URL, written as the data line that the
    // list's separator calls for, and its local file gets a small page so that the summary's links
    // have files to point at.
    task.Downloads.Append(item.Url, item.DataLine(task.Downloads.Separator));
    WriteTextFile(item.GetLocalFile(), "<html><title>p</title></html>");
  }
  TaskReportWriter writer(task, HXApp->SkinFolder());
  // WriteAll has to run before SummaryFile can be checked or opened.
  writer.WriteAll();
  ASSERT_TRUE(fs::is_regular_file(writer.SummaryFile()));

  BrowserBarWindow w;
  w.show();
  ASSERT_TRUE(w.BrowseAndWait(Q(writer.SummaryFile())));
  EXPECT_TRUE(w.LastOk);
  EXPECT_FALSE(w.Title().isEmpty());
  // The script returns every link's resolved href as a JavaScript array, which arrives as a
  // QVariant list.
  const auto links = RunScript(w.View(), "Array.from(document.links).map(function (a) { return a.href; })");
  ASSERT_TRUE(links);
  int local = 0;
  for (const QVariant& link : links->toList()) {
    // A link for which LocalPathOf returns an empty path is skipped; only the others are counted
    // and must exist.
    const std::string path = LocalPathOf(link.toString().toStdString());
    if (path.empty()) continue;
    ++local;
    EXPECT_TRUE(fs::exists(path)) << link.toString().toStdString();
  }
  // At least one link has to be local, so a page without file links cannot pass by checking
  // nothing.
  EXPECT_GT(local, 0);
}

TEST_F(ReportPagesTest, ALocalPageReadsLocalFilesButNotAServersAnswer) {
  LoopbackServer server;
  ScriptedResponse data;
  data.Headers = {{"Content-Type", "text/plain"}};
  data.Body = "remote secret";
  // The server answers /data.txt with a plain-text body; the page shows that body only if it was
  // allowed to read it.
  server.Route("/data.txt", data);
  const std::string folder = sandbox.Dir().Path() + "page/";
  WriteTextFile(folder + "local.txt", "local words");
  // reader.html requests the local file and the server's file, and stores each response text as an
  // attribute on the body, or 'refused' when the request throws or the text is empty.
  WriteTextFile(folder + "reader.html",
                "<html><head><title>Reader</title></head><body><script>\n"
                "function read(url, id) {\n"
                "  var r = new XMLHttpRequest();\n"
                "  r.onloadend = function () { document.body.setAttribute(id, r.responseText || 'refused'); };\n"
                "  try { r.open('GET', url, true); r.send(); } catch (e) { document.body.setAttribute(id, 'refused'); }\n"
                "}\n"
                "read('local.txt', 'data-local');\n"
                "read('" + server.BaseUrl() + "/data.txt', 'data-remote');\n"
                "</script></body></html>");
  BrowserBarWindow w;
  w.show();
  ASSERT_TRUE(w.BrowseAndWait(Q(folder + "reader.html")));
  // answer reads one body attribute and gives an empty string both when the attribute is not set
  // yet and when the script fails.
  const auto answer = [&](const char* id) {
    const auto value = RunScript(w.View(), QString("document.body.getAttribute('%1') || ''").arg(id));
    return value ? value->toString() : QString();
  };
  // Both requests finish after the page has loaded, so the test waits until both attributes are
  // set before comparing them.
  ASSERT_TRUE(WaitUntil([&] { return !answer("data-local").isEmpty() && !answer("data-remote").isEmpty(); }));
  EXPECT_EQ(answer("data-local"), "local words");
  EXPECT_EQ(answer("data-remote"), "refused");
}
