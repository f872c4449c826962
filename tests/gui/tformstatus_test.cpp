// The status window: the status line with its progress bar, the run and
// stop buttons by the current task's state, the run request they make, and
// the figures and chart of a task bound late in its run.
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "app/thxapp.h"
#include "support/tempdir.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace {

// One second as a fraction of a day: the form shows ElapsedTime = 90 * kSecond as "0: 01: 30", so
// ElapsedTime is held in days.
constexpr double kSecond = 1.0 / 86400.0;

// Each test gets a live status form wired in as the Status window of a WindowsFrontend, which is
// installed as the application front end. TearDown undoes this in reverse order, dropping the
// current task first, so no task or front end carries over into the next test.
class TFormStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFrontend(&ui);
    ui.Status = &form;
    form.show();
  }
  void TearDown() override {
    HXApp->DropCurrentTask();
    ui.Status = nullptr;
    SetFrontend(nullptr);
  }
  // A task saved to its file that downloaded before, made current.
  THXTask& Current(std::int32_t status, std::int64_t bytes) {
    // The task is saved with SaveToFile before it is made current, so the tests can reload it with
    // LoadTask and see what the form wrote. The returned reference belongs to HXApp and is only
    // valid until DropCurrentTask. PagesSaved 2 plus PageErrors 1 out of TotalPages 4 give the 3/4
    // shown once a task is bound.
    auto task = std::make_unique<THXTask>();
    task->Name = "Site";
    task->FileName = HXApp->TasksFolder + "General/Site.hxt";
    task->Url = "http://127.0.0.1:1/";
    task->IntranetMode = true;
    task->Destination = box.Dir().Path() + "out/";
    task->Status = status;
    task->Schedule = "Weekly";
    task->TotalBytes = bytes;
    task->TotalPages = 4;
    task->PagesSaved = 2;
    task->PageErrors = 1;
    task->SaveToFile();
    HXApp->SetCurrentTask(std::move(task));
    return *HXApp->CurrentTask;
  }
  QLabel* Label(const char* name) { return Find<QLabel>(&form, name); }
  QToolButton* Button(const char* name) { return Find<QToolButton>(&form, name); }

  // Members are destroyed in reverse order: form first, then ui, then the sandbox. The task
  // destinations and files under the sandbox therefore outlast the window.
  HarvixSandbox box;
  WindowsFrontend ui;
  TFormStatus form;
};

// ShowStatus(text, position, maximum) shows the bar only while position is below maximum. At 3 of
// 10 the bar is visible at 30%. At 10 of 10, and at 0 of 0, it is hidden.
TEST_F(TFormStatusTest, StatusLineShowsTheProgressBarOnlyWhilePositionIsShortOfMaximum) {
  auto* bar = Find<QProgressBar>(&form, "ProgressBar");
  EXPECT_EQ(Label("lblStatus")->text(), "Ready");
  EXPECT_FALSE(bar->isVisible());
  form.ShowStatus("Loading", 3, 10);
  EXPECT_EQ(Label("lblStatus")->text(), "Loading");
  EXPECT_TRUE(bar->isVisible());
  // This compares the filled share rather than the raw value, so the check holds whatever scale
  // the bar uses internally: 3 of 10 gives 30.
  EXPECT_EQ(bar->value() * 100 / bar->maximum(), 30);
  form.ShowStatus("Loaded", 10, 10);
  EXPECT_EQ(Label("lblStatus")->text(), "Loaded");
  EXPECT_FALSE(bar->isVisible());
  form.ShowStatus("", 0, 0);
  EXPECT_EQ(Label("lblStatus")->text(), "");
  // The bar sits right of the message.
  form.ShowStatus("Zipping", 1, 4);
  // The bar's left edge must be at least 20 pixels past the label's right edge.
  EXPECT_GE(bar->geometry().left(), Label("lblStatus")->geometry().right() + 20);
}

TEST_F(TFormStatusTest, CoreStatusMessagesReachTheLine) {
  // The core's one-argument ShowStatus reaches the form through UI(). The second argument, 40,
  // becomes the bar value. With no position given, as in the "Ready" call below, the bar is
  // hidden.
  UI().ShowStatus("Opening archive...", 40);
  EXPECT_EQ(Label("lblStatus")->text(), "Opening archive...");
  EXPECT_EQ(Find<QProgressBar>(&form, "ProgressBar")->value(), 40);
  UI().ShowStatus("Ready");
  EXPECT_EQ(Label("lblStatus")->text(), "Ready");
  EXPECT_FALSE(Find<QProgressBar>(&form, "ProgressBar")->isVisible());
}

TEST_F(TFormStatusTest, ButtonsActOnlyOnACurrentTask) {
  EXPECT_EQ(form.windowTitle(), "Status");
  // With no task bound, the task name label shows the program name and version, and both buttons
  // are disabled.
  EXPECT_EQ(Label("lblTaskName")->text(), "Harvix 3.07");
  EXPECT_FALSE(Button("btnRun")->isEnabled());
  EXPECT_FALSE(Button("btnStop")->isEnabled());
  Current(tsStopped, 0);
  EXPECT_TRUE(Button("btnRun")->isEnabled());
  EXPECT_FALSE(Button("btnStop")->isEnabled());
  // The status is changed on the task directly. SetRunning(true) then flips the buttons to
  // running: Run disabled, Stop enabled.
  HXApp->CurrentTask->Status = tsDownloading;
  form.SetRunning(true);
  EXPECT_FALSE(Button("btnRun")->isEnabled());
  EXPECT_TRUE(Button("btnStop")->isEnabled());
  HXApp->DropCurrentTask();
  // After the task is dropped, RefreshCounters finds no current task and disables both buttons,
  // even though the form last saw a running state.
  form.RefreshCounters();
  EXPECT_FALSE(Button("btnRun")->isEnabled());
  EXPECT_FALSE(Button("btnStop")->isEnabled());
}

TEST_F(TFormStatusTest, StopEndsTheActiveRunAndLeavesAFinishedTaskAlone) {
  THXTask& task = Current(tsDownloading, 100);
  form.BindTask();
  QTest::mouseClick(Button("btnStop"), Qt::LeftButton);
  EXPECT_EQ(task.Status, tsStopped);
  // Stop writes tsStopped both to the task in memory and to its file; the reloaded copy proves the
  // save.
  EXPECT_EQ(THXTask::LoadTask(task.FileName)->Status, tsStopped);
  EXPECT_FALSE(Button("btnStop")->isEnabled());
  EXPECT_TRUE(Button("btnRun")->isEnabled());

  // A finished task is never set back to stopped, whatever reaches the slot.
  task.Status = tsTaskComplete;
  task.SaveToFile();
  form.RefreshCounters();
  // invokeMethod emits clicked on a disabled button. This bypasses the widget's enabled state, so
  // only the slot's own status check keeps a complete task from being stopped.
  QMetaObject::invokeMethod(Button("btnStop"), "clicked");
  EXPECT_EQ(THXTask::LoadTask(task.FileName)->Status, tsTaskComplete);
}

TEST_F(TFormStatusTest, RunOfANeverDownloadedTaskAsksNothingAndRestarts) {
  THXTask& task = Current(tsStopped, 0);
  // TotalBytes of 0 marks the task as never downloaded. A requested resume is then turned into
  // rmRestart with no run dialog shown, and the task is scheduled for "Now".
  task.RunMethod = rmResume;
  QTest::mouseClick(Button("btnRun"), Qt::LeftButton);
  EXPECT_EQ(ui.RunDialogs, 0);
  const auto saved = THXTask::LoadTask(task.FileName);
  EXPECT_EQ(saved->Status, tsScheduled);
  EXPECT_EQ(saved->Schedule, "Now");
  EXPECT_EQ(saved->RunMethod, rmRestart);
}

TEST_F(TFormStatusTest, RunAsksHowToGoOnAndCancelChangesNothing) {
  THXTask& task = Current(tsStopped, 5000);
  // WhenModal queues the action for the modal dialog that the next click opens. Cancel must leave
  // both the status and the "Weekly" schedule as they were in the file.
  WhenModal([](QWidget* dialog) { QTest::mouseClick(Find<QPushButton>(dialog, "btnCancel"), Qt::LeftButton); });
  QTest::mouseClick(Button("btnRun"), Qt::LeftButton);
  EXPECT_EQ(ui.RunDialogs, 1);
  auto saved = THXTask::LoadTask(task.FileName);
  EXPECT_EQ(saved->Status, tsStopped);
  EXPECT_EQ(saved->Schedule, "Weekly");

  WhenModal([](QWidget* dialog) {
    // Choosing Smart Recovery and Run stores that method along with tsScheduled and the "Now"
    // schedule.
    QTest::mouseClick(Find<QRadioButton>(dialog, "rbSmartRecovery"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(dialog, "btnRun"), Qt::LeftButton);
  });
  QTest::mouseClick(Button("btnRun"), Qt::LeftButton);
  saved = THXTask::LoadTask(task.FileName);
  EXPECT_EQ(saved->Status, tsScheduled);
  EXPECT_EQ(saved->Schedule, "Now");
  EXPECT_EQ(saved->RunMethod, rmSmartRecovery);
}

TEST_F(TFormStatusTest, BoundNinetySecondsIntoARunTheChartStartsFlat) {
  // Trace: 90 * 1024 * 3 = 276480 bytes is 270.0 KB. Over 90 seconds that is 3.0 KB/s. Bound this
  // late, the chart is back-filled with 61 points, x = 30 to 90, all at the current rate of 3.0.
  THXTask& task = Current(tsDownloading, 90 * 1024 * 3);
  task.ElapsedTime = 90 * kSecond;
  form.BindTask();
  EXPECT_EQ(Label("lblTaskName")->text(), "Site");
  EXPECT_EQ(Label("lblTime")->text(), "0: 01: 30");
  EXPECT_EQ(Label("lblKbytes")->text(), "270.0");
  EXPECT_EQ(Label("lblKbytessec")->text(), "3.0");
  EXPECT_EQ(Label("lblPagesBar")->text(), "3/4 -> 75%");
  EXPECT_EQ(Find<QProgressBar>(&form, "GaugePages")->value(), 3);
  auto* series = qobject_cast<QLineSeries*>(Find<QChartView>(&form, "chartStats")->chart()->series().value(0));
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->objectName(), "seriesTransferRate");
  ASSERT_EQ(series->count(), 61);
  EXPECT_EQ(series->at(0), QPointF(30, 3.0));
  EXPECT_EQ(series->at(59), QPointF(89, 3.0));
  EXPECT_EQ(series->at(60), QPointF(90, 3.0));

  // A fresh binding starts from nothing.
  HXApp->DropCurrentTask();
  form.BindTask();
  EXPECT_EQ(series->count(), 0);
  EXPECT_EQ(Label("lblTaskName")->text(), "");
  EXPECT_EQ(Label("lblTime")->text(), "00: 00: 00");
  EXPECT_EQ(Label("lblKbytessec")->text(), "0.0");
}

TEST_F(TFormStatusTest, TaskProgressEventsGoToTheStatusLine) {
  THXTask& task = Current(tsStopped, 0);
  form.BindTask();
  // BindTask hooks the form onto the task's OnProgress callback. Its events then drive the status
  // line exactly as ShowStatus does: at 10 of 10 the text clears and the bar hides.
  ASSERT_TRUE(task.OnProgress);
  task.OnProgress(task, "Loading downloads", 3, 10);
  EXPECT_EQ(Label("lblStatus")->text(), "Loading downloads");
  EXPECT_TRUE(Find<QProgressBar>(&form, "ProgressBar")->isVisible());
  task.OnProgress(task, "Loading downloads", 10, 10);
  EXPECT_EQ(Label("lblStatus")->text(), "");
  EXPECT_FALSE(Find<QProgressBar>(&form, "ProgressBar")->isVisible());
  task.PagesSaved = 4;
  task.PageErrors = 0;
  // An empty progress event still refreshes the counters: 4 saved with 0 errors out of 4 gives
  // "4/4 -> 100%".
  task.OnProgress(task, "", 0, 0);
  EXPECT_EQ(Label("lblPagesBar")->text(), "4/4 -> 100%");
}

}  // namespace
