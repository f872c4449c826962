// The connections window: its rows and track bars, and a whole run through
// the real engine against a loopback site, in which the Connections bar
// changes the number of slots while the task runs and the status window's
// counters and chart end on the run's final figures.
#include <QLabel>
#include <QLineSeries>
#include <QChartView>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include "app/language.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/workerthreads.h"
#include "engine/slotrows.h"
#include "engine/socketlist.h"
#include "engine/statusmodel.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxprofile.h"
#include "windowkit.h"

namespace {

// Each of these pages waits 300 ms before its headers, so the run lasts long enough to move the
// Connections bar while it is going. With the index page, 81 pages are saved.
constexpr int kPages = 80;

class TFormDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unsetting every proxy variable keeps the engine's requests going straight to the loopback
    // server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    SetFrontend(&ui);
    // Five connections are set before the window is shown, so its list opens with five idle rows.
    HXApp->SetConnections(5);
    ui.Connections = &form;
    form.show();
  }
  void TearDown() override {
    // The order matters: the status window is cleared first, any active task is stopped before the
    // worker threads are freed, and the task is dropped last.
    ui.Status = nullptr;  // a test's own status window is gone by now
    if (HXApp->CurrentTask && HXApp->CurrentTask->IsActive()) StopCurrentTask();
    threads.Free();
    HXApp->DropCurrentTask();
    ui.Connections = nullptr;
    SetFrontend(nullptr);
  }
  QTreeWidget* List() { return Find<QTreeWidget>(&form, "lvSockets"); }
  QSlider* Bar(const char* name) { return Find<QSlider>(&form, name); }
  // Focusing the bar first makes the key clicks move it as the keyboard would; each Left or Right
  // press is one step.
  void Press(QSlider* bar, Qt::Key key, int times) {
    bar->setFocus();
    for (int i = 0; i < times; ++i) QTest::keyClick(bar, key);
  }

  HarvixSandbox box;
  WindowsFrontend ui;
  TFormDownloader form;
  WorkerThreads threads;
};

TEST_F(TFormDownloaderTest, ShowsOneIdleRowPerSlotInTheDesignColumns) {
  ASSERT_EQ(List()->columnCount(), 5);
  const char* headers[] = {"Retrieving", "Progress", "Bytes", "Size", "Status"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(List()->headerItem()->text(c), headers[c]);
  EXPECT_EQ(List()->columnWidth(0), 200);
  ASSERT_EQ(List()->topLevelItemCount(), 5);
  EXPECT_EQ(List()->topLevelItem(4)->text(0), "Socket 5: ");
  EXPECT_EQ(Find<QLabel>(&form, "lblSockets")->text(), "5");
  EXPECT_EQ(Bar("tbSockets")->minimum(), 1);
  EXPECT_EQ(Bar("tbSockets")->maximum(), 16);
  EXPECT_EQ(Bar("tbPriority")->minimum(), 0);
  EXPECT_EQ(Bar("tbPriority")->maximum(), 10);
}

TEST_F(TFormDownloaderTest, SettingsChangedWithoutARunActAtOnce) {
  // Two Left presses take 5 to 3; with no run, the label, the setting, the rows and the socket
  // list all follow at once.
  Press(Bar("tbSockets"), Qt::Key_Left, 2);
  EXPECT_EQ(Find<QLabel>(&form, "lblSockets")->text(), "3");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Connections", 0), 3);
  EXPECT_EQ(List()->topLevelItemCount(), 3);
  EXPECT_EQ(SocketList().Count(), 3u);

  auto task = std::make_unique<THXTask>();
  // A nonzero PagesHanded shows that a change of priority resets it to 0.
  task->PagesHanded = 7;
  HXApp->SetCurrentTask(std::move(task));
  Press(Bar("tbPriority"), Qt::Key_End, 1);
  EXPECT_EQ(HXApp->Priority, 10);
  EXPECT_EQ(ReadSetting(kSettingsKey, "Priority", 0), 10);
  EXPECT_EQ(HXApp->CurrentTask->PagesHanded, 0);  // a new balance

  auto* pace = Find<QSpinBox>(&form, "edEnginePace");
  EXPECT_EQ(pace->value(), 1000);
  pace->setValue(0);
  EXPECT_EQ(HXApp->EnginePace, 0);
  EXPECT_EQ(ReadSetting(kSettingsKey, "Engine Pace", -1), 0);
}

TEST_F(TFormDownloaderTest, HiddenWindowTellsTheMainWindow) {
  int hidden = 0;
  QObject::connect(&form, &TFormDownloader::Hidden, [&] { ++hidden; });
  form.hide();
  EXPECT_EQ(hidden, 1);
  // Off screen the list is left alone.
  HXApp->SetConnections(9);
  // Hidden, the window ignores the new count of 9 and keeps its 5 rows.
  form.RefreshSlots();
  EXPECT_EQ(List()->topLevelItemCount(), 5);
}

TEST_F(TFormDownloaderTest, RunOfALoopbackSiteFollowsTheTrackBarsAndEndsOnItsFigures) {
  LoopbackServer server;
  std::string index = "<html><body>";
  std::int64_t bytes = 0;
  for (int i = 1; i <= kPages; ++i) {
    const std::string page = "/p" + std::to_string(i) + ".html";
    index += "<a href=\"" + page.substr(1) + "\">" + std::to_string(i) + "</a>\n";
    ScriptedResponse r;
    // Each page's 1000 + i dots give every page a different size. The bodies, plus the index, add
    // up to the total the run must report.
    r.Body = "<html><body>page " + std::to_string(i) + std::string(1000 + i, '.') + "</body></html>";
    r.DelayBeforeHeaders = std::chrono::milliseconds(300);
    bytes += static_cast<std::int64_t>(r.Body.size());
    server.Route(page, r);
  }
  index += "</body></html>";
  bytes += static_cast<std::int64_t>(index.size());
  ScriptedResponse start;
  start.Body = index;
  server.Route("/index.html", start);

  // The HTML type group, the intranet folder, pace 0 and a saved "All" profile must all be set
  // before NewTask, which names that profile.
  WriteFileTypeGroup("HTML", ".htm;.html;");
  HXApp->SetIntranetFolder(box.Dir().Path() + "intranet");
  HXApp->SetEnginePace(0);
  THXProfile profile;
  profile.SetReadDefaults();
  profile.FileName = HXApp->ProfilesFolder + "All.hxp";
  profile.Name = "All";
  profile.SaveToFile();
  TFormStatus status;
  status.show();
  ui.Status = &status;
  SocketList().SetSlotCount(5);
  threads.Create(true);

  // NewTask gives the task's file name; an empty name means the task was not made.
  const std::string file = NewTask(server.BaseUrl() + "/index.html", "All", false, true);
  ASSERT_FALSE(file.empty());
  // Null unless the current task is the one just made, so the waits below can't match a stale
  // task.
  const auto current = [&]() -> THXTask* {
    THXTask* t = HXApp->CurrentTask.get();
    return t && t->FileName == file ? t : nullptr;
  };
  const auto busyRows = [&] {
    int n = 0;
    for (int r = 0; r < List()->topLevelItemCount(); ++r) n += List()->topLevelItem(r)->text(0).startsWith("http://");
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return current() && current()->IsActive() && busyRows() >= 3; }))
      << "status " << (current() ? current()->Status : -1) << ", busy " << SocketList().CountBusySlots()
      << ", rows " << busyRows() << ", pages " << (current() ? current()->PagesSaved : -1) << ", current " << (HXApp->CurrentTask ? HXApp->CurrentTask->FileName : "none");
  // A busy row: its URL, a progress cell and the slot's status.
  for (int r = 0; r < List()->topLevelItemCount(); ++r) {
    if (!List()->topLevelItem(r)->text(0).startsWith("http://")) continue;
    EXPECT_FALSE(List()->topLevelItem(r)->text(1).isEmpty()) << r;
  }

  // Three Left presses take 5 to 2; the wait gives the running engine time to drop its extra
  // slots.
  Press(Bar("tbSockets"), Qt::Key_Left, 3);
  EXPECT_EQ(HXApp->Connections, 2);
  ASSERT_TRUE(WaitFor([&] { return SocketList().Count() == 2u && List()->topLevelItemCount() == 2; }));
  EXPECT_TRUE(current()->IsActive()) << "the run ended before the slots followed the bar";
  EXPECT_LE(SocketList().CountBusySlots(), 2);

  // Six Right presses take 2 to 8; the added slots must pick up work while the task is still
  // active.
  Press(Bar("tbSockets"), Qt::Key_Right, 6);
  EXPECT_EQ(Find<QLabel>(&form, "lblSockets")->text(), "8");
  ASSERT_TRUE(WaitFor([&] { return SocketList().Count() == 8u && SocketList().CountBusySlots() > 2; }))
      << "slots " << SocketList().Count() << ", busy " << SocketList().CountBusySlots() << ", status "
      << current()->Status << ", pages " << current()->PagesSaved;
  EXPECT_TRUE(current()->IsActive()) << "the run ended before the added slots took work";

  ASSERT_TRUE(WaitFor([&] { return current() && current()->Status == tsTaskComplete; }, std::chrono::seconds(60)));
  THXTask& task = *current();
  EXPECT_EQ(task.TotalBytes, bytes);
  EXPECT_EQ(task.PagesSaved, kPages + 1);

  // The connections list ends with every slot idle.
  ASSERT_TRUE(WaitFor([&] { return busyRows() == 0; }, std::chrono::seconds(5)));
  // The list keeps the last bar value of 8 once the run ends.
  ASSERT_EQ(List()->topLevelItemCount(), 8);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(List()->topLevelItem(r)->text(0), QString("Socket %1: ").arg(r + 1));
    for (int c = 1; c < 5; ++c) EXPECT_EQ(List()->topLevelItem(r)->text(c), "") << r << "," << c;
  }

  // The status window ends on the run's figures.
  const auto [time, seconds] = ElapsedText(task.ElapsedTime);
  const auto text = [&](const char* name) { return Find<QLabel>(&status, name)->text().toStdString(); };
  const std::string all = std::to_string(kPages + 1);
  // With 81 pages this reads "81/81 -> 100%".
  EXPECT_EQ(text("lblPagesBar"), all + "/" + all + " -> 100%");
  EXPECT_EQ(text("lblErrorsBar"), "0/" + all + " -> 0%");
  EXPECT_EQ(text("lblKbytes"), OneDecimal(static_cast<double>(bytes) / 1024.0));
  EXPECT_EQ(text("lblTime"), time);
  EXPECT_EQ(text("lblKbytessec"), seconds > 0 ? OneDecimal(static_cast<double>(bytes) / 1024.0 / seconds) : "0.0");
  EXPECT_EQ(text("lblStatus"), LanguageString(690) + task.Name + ")");
  // The chart's first point is (0,0), x rises strictly from point to point, the last x is at most
  // the elapsed seconds, and the last y is above zero.
  auto* series = qobject_cast<QLineSeries*>(Find<QChartView>(&status, "chartStats")->chart()->series().value(0));
  ASSERT_NE(series, nullptr);
  ASSERT_GE(seconds, 1) << "the run was too short to chart";
  ASSERT_GE(series->count(), 2);
  EXPECT_EQ(series->at(0), QPointF(0, 0));
  for (int i = 1; i < series->count(); ++i) EXPECT_LT(series->at(i - 1).x(), series->at(i).x());
  EXPECT_LE(series->at(series->count() - 1).x(), seconds);
  EXPECT_GT(series->at(series->count() - 1).y(), 0);
  // After completion Stop is disabled and Run is enabled again.
  EXPECT_FALSE(Find<QToolButton>(&status, "btnStop")->isEnabled());
  EXPECT_TRUE(Find<QToolButton>(&status, "btnRun")->isEnabled());
}

}  // namespace
