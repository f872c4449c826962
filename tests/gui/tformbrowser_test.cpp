// The browser pane through its real web view: pages of a downloaded copy,
// folders, the home page, the main window's browser bar and address box,
// and the pane's life (a hidden browser is released, a new one starts with
// an empty history).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/frontend.h"
#include "app/language.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "browserkit.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "viewer/browselocation.h"
#include "viewer/homepage.h"

namespace fs = std::filesystem;

// Readable failures instead of byte dumps.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class BrowserPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&ui);
    // A small copy of a site in the intranet folder, as a task leaves it.
    site = HXApp->IntranetFolder() + "example.com/";
    fs::create_directories(site + "docs");
    WriteTextFile(site + "index.html",
                  "<html><head><title>Copy of example.com</title></head><body><h1>Welcome</h1>"
                  "<a id=\"next\" href=\"docs/guide%20one.html\">Guide</a></body></html>");
    WriteTextFile(site + "docs/guide one.html",
                  "<html><head><title>The guide</title></head><body><a href=\"../index.html\">Home</a></body></html>");
    WriteTextFile(site + "docs/notes.txt", "plain notes");
  }
  void TearDown() override { SetFrontend(nullptr); }

  HarvixSandbox sandbox;
  PaneFrontend ui;
  std::string site;
};

}  // namespace

TEST_F(BrowserPaneTest, APageOfTheCopyLoadsAndItsAddressGoesOnTopOfTheBoxOnce) {
  BrowserBarWindow w;
  w.show();
  w.Url->addItem("http://earlier.example/");
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "index.html")));
  EXPECT_TRUE(w.LastOk);
  EXPECT_EQ(w.Title(), "Copy of example.com");
  EXPECT_EQ(w.Url->currentText(), Q(site + "index.html"));
  EXPECT_EQ(w.Url->itemText(0), Q(site + "index.html"));
  EXPECT_EQ(w.Url->count(), 2);
  // The pane's window enables Refresh and Home when shown; Stop is down again.
  EXPECT_TRUE(w.Button("btnBrowserRefresh")->isEnabled());
  EXPECT_TRUE(w.Button("btnBrowserHome")->isEnabled());
  EXPECT_FALSE(w.Button("btnBrowserStop")->isEnabled());
  // The progress texts went to the status line.
  ASSERT_FALSE(ui.Statuses.isEmpty());
  EXPECT_TRUE(ui.Statuses.contains(Q(LanguageString(753))));
  EXPECT_EQ(ui.Statuses.last(), Q(LanguageString(755)));

  // The page's own link: a file name with a space, reached through its escape.
  ASSERT_TRUE(ClickElement(w.View(), "next"));
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "The guide" && !w.Pane->Browser()->Busy(); }));
  // On its way the mouse passed over the link: its address was the status text.
  EXPECT_TRUE(std::any_of(ui.Statuses.begin(), ui.Statuses.end(), [](const QString& s) {
    return s.startsWith("file://") && s.contains("docs/guide");
  })) << ui.Statuses.join(" | ").toStdString();
  ASSERT_TRUE(WaitUntil([&] { return w.Url->currentText() == Q(site + "docs/guide one.html"); }));
  EXPECT_EQ(w.Url->count(), 3);
  // Back to the first page: it is in the list already and stays there once.
  ASSERT_TRUE(WaitUntil([&] { return w.Button("btnBrowserBack")->isEnabled(); }));
  w.Button("btnBrowserBack")->click();
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Copy of example.com" && !w.Pane->Browser()->Busy(); }));
  ASSERT_TRUE(WaitUntil([&] { return w.Url->currentText() == Q(site + "index.html"); }));
  EXPECT_EQ(w.Url->count(), 3);
  EXPECT_EQ(w.Url->findText(Q(site + "index.html")), 1);
}

TEST_F(BrowserPaneTest, BrowsingTheShownLocationAgainNavigatesOnlyOnce) {
  BrowserBarWindow w;
  w.show();
  const QString page = Q(site + "index.html");
  ASSERT_TRUE(w.BrowseAndWait(page));
  ASSERT_EQ(w.Started, 1);
  // The same page by its path, by its file URL, and its folder form: no new
  // navigation, however long we wait.
  w.Pane->BrowseTo(page);
  w.Pane->BrowseTo(Q(FileUrl(site + "index.html")));
  w.Pane->BrowseTo("file://" + page);
  QTest::qWait(1500);
  EXPECT_EQ(w.Started, 1);
  EXPECT_EQ(w.Completed.size(), 1);
  // Another page navigates.
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "docs/guide one.html")));
  EXPECT_EQ(w.Started, 2);
  EXPECT_EQ(w.Title(), "The guide");
}

TEST_F(BrowserPaneTest, BackAndForwardFollowTheHistory) {
  BrowserBarWindow w;
  w.show();
  auto* back = w.Button("btnBrowserBack");
  auto* forward = w.Button("btnBrowserForward");
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "index.html")));
  EXPECT_FALSE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "docs/guide one.html")));
  ASSERT_TRUE(WaitUntil([&] { return back->isEnabled(); }));
  EXPECT_FALSE(forward->isEnabled());
  back->click();
  ASSERT_TRUE(WaitUntil([&] { return forward->isEnabled() && !back->isEnabled(); }));
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Copy of example.com" && !w.Pane->Browser()->Busy(); }));
  forward->click();
  ASSERT_TRUE(WaitUntil([&] { return back->isEnabled() && !forward->isEnabled(); }));
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "The guide" && !w.Pane->Browser()->Busy(); }));
  // Refresh loads the same page again.
  const int started = w.Started;
  w.Button("btnBrowserRefresh")->click();
  ASSERT_TRUE(WaitUntil([&] { return w.Started > started && !w.Pane->Browser()->Busy(); }));
  EXPECT_EQ(w.Title(), "The guide");
}

TEST_F(BrowserPaneTest, ATaskListPageLeavesTheAddressBoxAsItWas) {
  BrowserBarWindow w;
  w.show();
  w.Url->setEditText("http://typed.example/");
  for (const char* name : {"tasks.htm", "TASK_DETAILS.HTM"}) {
    const std::string page = HXApp->TempFolder() + name;
    WriteTextFile(page, "<html><head><title>Generated</title></head><body>tasks</body></html>");
    ASSERT_TRUE(w.BrowseAndWait(Q(page))) << name;
    EXPECT_EQ(w.Title(), "Generated") << name;
    EXPECT_EQ(w.Url->currentText(), "http://typed.example/") << name;
    EXPECT_EQ(w.Url->count(), 0) << name;
  }
}

TEST_F(BrowserPaneTest, AFolderShowsAsAListingOfItsFiles) {
  BrowserBarWindow w;
  w.show();
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "docs")));
  EXPECT_TRUE(w.LastOk);
  ASSERT_TRUE(WaitUntil([&] {
    const auto text = RunScript(w.View(), "document.body ? document.body.innerText : ''");
    return text && text->toString().contains("notes.txt") && text->toString().contains("guide one.html");
  }));
  // The folder, asked for with its trailing slash, is the one shown.
  const int started = w.Started;
  w.Pane->BrowseTo(Q(site + "docs/"));
  QTest::qWait(500);
  EXPECT_EQ(w.Started, started);
}

TEST_F(BrowserPaneTest, ANewBrowseStopsAPageStillLoading) {
  LoopbackServer server;
  ScriptedResponse slow;
  slow.Headers = {{"Content-Type", "text/html"}};
  slow.Body = "<html><head><title>Slow</title></head><body>slow</body></html>";
  slow.DelayBeforeHeaders = std::chrono::seconds(20);
  server.Route("/slow.html", slow);
  BrowserBarWindow w;
  w.show();
  w.Pane->BrowseTo(Q(server.BaseUrl() + "/slow.html"));
  ASSERT_TRUE(WaitUntil([&] { return w.Pane->Browser()->Busy() && server.RequestCount("/slow.html") == 1; }));
  EXPECT_TRUE(w.Button("btnBrowserStop")->isEnabled());
  EXPECT_EQ(ui.Statuses.last(), Q(LanguageString(753)));
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "index.html")));
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Copy of example.com"; }));
  EXPECT_FALSE(w.Pane->Browser()->Busy());
  EXPECT_FALSE(w.Button("btnBrowserStop")->isEnabled());
  EXPECT_TRUE(SameLocation(w.Pane->Browser()->LocationName().toStdString(), site + "index.html"));
}

TEST_F(BrowserPaneTest, AHiddenBrowserIsReleasedAndTheNextStartsWithAnEmptyHistory) {
  BrowserBarWindow w;
  w.show();
  std::vector<bool> opened;
  w.Pane->OnBrowserOpen = [&](bool open) { opened.push_back(open); };
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "index.html")));
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "docs/guide one.html")));
  ASSERT_TRUE(WaitUntil([&] { return w.Button("btnBrowserBack")->isEnabled(); }));
  w.Pane->BrowseExecute();
  EXPECT_EQ(w.Pane->Browser(), nullptr);
  for (const char* b : {"btnBrowserBack", "btnBrowserForward", "btnBrowserStop", "btnBrowserRefresh",
                        "btnBrowserHome"})
    EXPECT_FALSE(w.Button(b)->isEnabled()) << b;
  // The same page as before is no longer "shown": it loads in a new window.
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "docs/guide one.html")));
  EXPECT_EQ(w.View()->history()->count(), 1);
  EXPECT_FALSE(w.Button("btnBrowserBack")->isEnabled());
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "index.html")));
  ASSERT_TRUE(WaitUntil([&] { return w.Button("btnBrowserBack")->isEnabled(); }));
  EXPECT_EQ(opened, (std::vector<bool>{true, false, true}));
}

// Online the home page forwards to the home address, offline it stays on the
// product's name: which one the engine believes decides what must be seen.
TEST_F(BrowserPaneTest, AnEmptyAddressShowsTheHomePageThatForwardsWhenOnline) {
  const std::string target = site + "index.html";
  WriteSetting(kSettingsKey, "HOME URL", FileUrl(target));
  BrowserBarWindow w;
  w.show();
  w.Pane->BrowseTo("");
  ASSERT_TRUE(WaitUntil([&] { return !w.Completed.isEmpty() && !w.Pane->Browser()->Busy(); }));
  const std::string home = HXApp->TempFolder() + "harvix.htm";
  EXPECT_EQ(ReadTextFile(home), HomePageHtml(FileUrl(target)));
  const auto online = RunScript(w.View(), "navigator.onLine");
  ASSERT_TRUE(online);
  if (online->toBool()) {
    ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Copy of example.com"; }));
  } else {
    EXPECT_EQ(w.Title(), "Harvix Home");
    EXPECT_TRUE(SameLocation(w.View()->url().toString().toStdString(), home));
  }
  // Home goes to the home page again.
  const int started = w.Started;
  w.Button("btnBrowserHome")->click();
  ASSERT_TRUE(WaitUntil([&] { return w.Started > started && !w.Pane->Browser()->Busy(); }));
}

// A home address with quotes and a closing script tag stays one string: the
// page never runs what the setting holds, and forwards (when online) to
// exactly that text.
TEST_F(BrowserPaneTest, AHostileHomeAddressCannotRunInTheHomePage) {
  LoopbackServer server;
  std::vector<std::string> targets;
  ScriptedResponse arrived;
  arrived.Headers = {{"Content-Type", "text/html"}};
  arrived.Body = "<html><head><title>Arrived</title></head></html>";
  server.RoutePrefix("/home", [&](const RecordedRequest&) { return arrived; });
  const std::string hostile = "x\");document.title=\"pwned\";(\"</script><script>document.title='pwned2'</script>";
  WriteSetting(kSettingsKey, "HOME URL", server.BaseUrl() + "/home?q=" + hostile);
  BrowserBarWindow w;
  w.show();
  w.Pane->BrowseTo("");
  ASSERT_TRUE(WaitUntil([&] { return !w.Completed.isEmpty() && !w.Pane->Browser()->Busy(); }));
  const auto online = RunScript(w.View(), "navigator.onLine");
  ASSERT_TRUE(online);
  if (online->toBool()) {
    // The request carries the setting's text, whole.
    ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Arrived"; })) << w.View()->url().toString().toStdString();
    QStringList homes;
    for (const RecordedRequest& r : server.Requests())
      if (r.Target.rfind("/home", 0) == 0) homes << QUrl::fromPercentEncoding(QByteArray::fromStdString(r.Target));
    EXPECT_EQ(homes, QStringList({Q("/home?q=" + hostile)}));
  } else {
    QTest::qWait(300);
    EXPECT_EQ(w.Title(), "Harvix Home");
    const auto script = RunScript(w.View(), "document.scripts.length");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->toInt(), 1);
  }
}

// The main window hands its browser bar to the pane and shows its pages
// through it: the home page at the first paint, the URL box on Enter, Help,
// About, the browse row and the "Browser" label.
TEST_F(BrowserPaneTest, TheMainWindowsCommandsShowTheirPagesInThePane) {
  // The home page forwards to its own top: it stays, online or not.
  WriteSetting(kSettingsKey, "HOME URL", std::string("#"));
  TFormHarvix form;
  auto* pane = qobject_cast<TBrowserPane*>(form.BrowserPane());
  ASSERT_NE(pane, nullptr);
  QStringList completed;
  QObject::connect(pane, &TBrowserPane::BrowserCreated, pane, [&](TFormBrowser* browser) {
    QObject::connect(browser, &TFormBrowser::NavigateComplete, browser,
                     [&](const QString& location) { completed << location; });
  });
  const auto settled = [&](qsizetype count) {
    return WaitUntil([&] { return completed.size() >= count && pane->Browser() && !pane->Browser()->Busy(); });
  };
  const auto title = [&] { return pane->Browser()->WebBrowser()->title(); };
  auto* label = form.findChild<QLabel*>("lblBrowse");
  EXPECT_TRUE(label->isEnabled());
  form.show();
  // The first paint shows the home page.
  ASSERT_TRUE(settled(1));
  const auto isHome = [&](const QString& location) { return location.contains("harvix.htm"); };
  EXPECT_TRUE(isHome(completed.first())) << completed.first().toStdString();
  EXPECT_TRUE(label->styleSheet().contains("bold"));
  EXPECT_TRUE(form.findChild<QToolButton*>("btnBrowserHome")->isEnabled());
  EXPECT_TRUE(form.findChild<QToolButton*>("btnBrowserRefresh")->isEnabled());
  // The box where the user types what to download keeps what it held.
  auto* url = form.findChild<QComboBox*>("cmbURL");
  EXPECT_EQ(url->currentText(), "");
  EXPECT_EQ(url->count(), 0);

  // Enter in the URL box browses what it holds; the keyboard's Return goes to
  // the focused combo box.
  url->lineEdit()->setText(Q(site + "docs/guide one.html"));
  QTest::keyClick(url, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return title() == "The guide" && !pane->Browser()->Busy(); }));
  ASSERT_TRUE(WaitUntil([&] { return form.findChild<QToolButton*>("btnBrowserBack")->isEnabled(); }));

  form.findChild<QAction*>("miOnlineHelp")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return title() == "Harvix user guide" && !pane->Browser()->Busy(); }));

  ASSERT_TRUE(WaitUntil([&] { return url->currentText() == Q(UserGuidePage()); }));

  form.findChild<QAction*>("miAbout")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return title() == "Harvix About" && !pane->Browser()->Busy(); }));
  EXPECT_EQ(url->currentText(), Q(UserGuidePage()));
  EXPECT_EQ(RunScript(pane->Browser()->WebBrowser(), "document.getElementById('version').innerText")->toString(),
            "Version 3.07 (Build 350) (17 Dec 1999)");
  ASSERT_TRUE(WaitUntil([&] {
    const auto width = RunScript(pane->Browser()->WebBrowser(), "document.images[0].naturalWidth");
    return width && width->toInt() > 0;
  })) << "the About page's logo did not load";

  // The browse row: one button down at a time; its outside page is asked for
  // (and kept from leaving this machine by the tests' guard).
  auto* news = form.findChild<QToolButton*>("btnBrowseDailyNews");
  auto* homeButton = form.findChild<QToolButton*>("btnBrowseHome");
  homeButton->click();
  news->click();
  EXPECT_TRUE(news->isChecked());
  EXPECT_FALSE(homeButton->isChecked());
  EXPECT_TRUE(DesktopFrontend().Recorded().contains(QString("browse: ") + kDailyNewsAddress));
  ASSERT_TRUE(WaitUntil([] { return LocalOnly::Refused().contains(kDailyNewsAddress); }));

  // The label hides the browser window and brings up the home page again.
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(pane->Browser(), nullptr);
  EXPECT_FALSE(label->styleSheet().contains("bold"));
  EXPECT_FALSE(form.findChild<QToolButton*>("btnBrowserBack")->isEnabled());
  const qsizetype before = completed.size();
  QTest::mouseClick(label, Qt::LeftButton);
  ASSERT_TRUE(settled(before + 1));
  EXPECT_TRUE(isHome(completed[before])) << completed[before].toStdString();
  EXPECT_TRUE(label->styleSheet().contains("bold"));
}

// A saved page's link to what was not downloaded leads to its online address:
// the engine refuses a local page's request to the web, the window follows
// the link itself.
TEST_F(BrowserPaneTest, ALinkOfALocalPageToTheWebIsFollowed) {
  LoopbackServer server;
  ScriptedResponse live;
  live.Headers = {{"Content-Type", "text/html"}};
  live.Body = "<html><head><title>Live page</title></head></html>";
  server.Route("/live.html", live);
  WriteTextFile(site + "out.html", "<html><head><title>Saved</title></head><body><a id=\"out\" href=\"" +
                                       server.BaseUrl() + "/live.html\">online</a></body></html>");
  BrowserBarWindow w;
  w.show();
  ASSERT_TRUE(w.BrowseAndWait(Q(site + "out.html")));
  ASSERT_TRUE(ClickElement(w.View(), "out"));
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Live page" && !w.Pane->Browser()->Busy(); }));
  EXPECT_EQ(server.RequestCount("/live.html"), 1);
  EXPECT_EQ(w.Url->currentText(), Q(server.BaseUrl() + "/live.html"));
  ASSERT_TRUE(WaitUntil([&] { return w.Button("btnBrowserBack")->isEnabled(); }));
  w.Button("btnBrowserBack")->click();
  ASSERT_TRUE(WaitUntil([&] { return w.Title() == "Saved" && !w.Pane->Browser()->Busy(); }));
}
