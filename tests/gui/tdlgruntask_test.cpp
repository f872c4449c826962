// The run dialog: what it shows for a task by the state its last run left,
// and which method its choices give back.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <ostream>

#include "app/language.h"
#include "support/tempdir.h"
#include "tasks/thxtask.h"
#include "windowkit.h"

namespace {

// One task state and what the dialog should show for it; Queued holds the three value cells of the
// "Queued" row.
struct StateCase {
  const char* Name;
  std::int32_t Status;
  int PagesSaved, PageErrors, TotalPages, MediaSaved, MediaErrors, TotalMedia;
  int Prompt;
  bool SmartRecovery;
  const char* Queued[3];
};

// Test names show the case's name, not its bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.Name; }

class RunDialogStateTest : public ::testing::TestWithParam<StateCase> {
 protected:
  HarvixSandbox box;
};

// In every case the Queued cells are total minus saved minus errors, first for pages, then for
// media, then their sum: 20-10-0=10 and 5-3-0=2 give "10", "2", "12".
TEST_P(RunDialogStateTest, ShowsSummaryPromptAndChoicesForTheTaskState) {
  const StateCase& c = GetParam();
  THXTask task;
  task.Name = "Site";
  task.Status = c.Status;
  task.PagesSaved = c.PagesSaved;
  task.PageErrors = c.PageErrors;
  task.TotalPages = c.TotalPages;
  task.ResourcesSaved = c.MediaSaved;
  task.ResourceErrors = c.MediaErrors;
  task.TotalResources = c.TotalMedia;
  TdlgRunTask dialog(task);
  // The title is language string 764 followed by the task name and a closing parenthesis.
  EXPECT_EQ(dialog.windowTitle().toStdString(), LanguageString(764) + "Site)");
  EXPECT_EQ(Find<QLabel>(&dialog, "Label1")->text().toStdString(), LanguageString(c.Prompt));
  auto* summary = Find<QTreeWidget>(&dialog, "lvSummary");
  ASSERT_EQ(summary->topLevelItemCount(), 4);
  const char* captions[] = {"Downloaded", "Queued", "New/Modified", "Errors"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(summary->topLevelItem(r)->text(0), captions[r]);
  for (int col = 0; col < 3; ++col) EXPECT_EQ(summary->topLevelItem(1)->text(col + 1), c.Queued[col]) << col;
  EXPECT_EQ(summary->topLevelItem(2)->text(3), "");
  // In these cases Smart Recovery is enabled exactly when some page or media error was counted,
  // whatever the status.
  EXPECT_EQ(Find<QRadioButton>(&dialog, "rbSmartRecovery")->isEnabled(), c.SmartRecovery);
  for (const char* name : {"rbRestart", "rbResume", "rbSmartUpdate"})
    EXPECT_TRUE(Find<QRadioButton>(&dialog, name)->isEnabled()) << name;
  // Resume starts checked, and Method reports it as 1.
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "rbResume")->isChecked());
  EXPECT_EQ(dialog.Method(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    States, RunDialogStateTest,
    ::testing::Values(
        StateCase{"StoppedWithoutErrors", tsStopped, 10, 0, 20, 3, 0, 5, 767, false, {"10", "2", "12"}},
        StateCase{"StoppedWithErrors", tsStopped, 10, 2, 20, 0, 0, 0, 767, true, {"8", "0", "8"}},
        StateCase{"IncompleteWithMediaErrors", tsIncomplete, 4, 0, 4, 1, 1, 3, 767, true, {"0", "1", "1"}},
        StateCase{"CompleteWithoutErrors", tsTaskComplete, 5, 0, 5, 2, 0, 2, 765, false, {"0", "0", "0"}},
        StateCase{"ZippedWithErrors", tsZipped, 5, 1, 6, 2, 0, 2, 766, true, {"0", "0", "0"}}),
    [](const auto& info) { return std::string(info.param.Name); });

class RunDialogChoiceTest : public ::testing::Test {
 protected:
  // A stopped task with one page error, so every method, Smart Recovery included, can be chosen.
  void SetUp() override {
    task.Name = "Site";
    task.Status = tsStopped;
    task.PageErrors = 1;
    task.TotalPages = 3;
  }
  HarvixSandbox box;
  THXTask task;
};

TEST_F(RunDialogChoiceTest, EachMethodShowsItsDescriptionAndIsReturnedByRun) {
  const struct {
    const char* Radio;
    int Method, Description;
  } cases[] = {{"rbRestart", 0, 768}, {"rbResume", 1, 769}, {"rbSmartUpdate", 2, 770}, {"rbSmartRecovery", 3, 771}};
  for (const auto& c : cases) {
    std::string description;
    // The callback is set up before ChooseRunMethod opens the dialog; it acts on that dialog and
    // reads the description before Run closes it.
    WhenModal([&](QWidget* dialog) {
      QTest::mouseClick(Find<QRadioButton>(dialog, c.Radio), Qt::LeftButton);
      description = Find<QLabel>(dialog, "lblDesc")->text().toStdString();
      QTest::mouseClick(Find<QPushButton>(dialog, "btnRun"), Qt::LeftButton);
    });
    EXPECT_EQ(TdlgRunTask::ChooseRunMethod(task), c.Method) << c.Radio;
    EXPECT_EQ(description, LanguageString(c.Description)) << c.Radio;
  }
}

TEST_F(RunDialogChoiceTest, CancelAndEscapeChooseNothing) {
  WhenModal([](QWidget* dialog) { QTest::mouseClick(Find<QPushButton>(dialog, "btnCancel"), Qt::LeftButton); });
  EXPECT_EQ(TdlgRunTask::ChooseRunMethod(task), std::nullopt);
  WhenModal([](QWidget* dialog) {
    QTest::mouseClick(Find<QRadioButton>(dialog, "rbRestart"), Qt::LeftButton);
    // Esc discards even a method the user just picked.
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(TdlgRunTask::ChooseRunMethod(task), std::nullopt);
}

TEST_F(RunDialogChoiceTest, EnterRunsTheCheckedMethod) {
  // With no clicks, Return runs the method that is checked by default, Resume (1).
  WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
  EXPECT_EQ(TdlgRunTask::ChooseRunMethod(task), 1);
}

}  // namespace
