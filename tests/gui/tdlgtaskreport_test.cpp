// The reports dialog through its real widgets: shown modally, it writes the
// reports on its first paint, shows each step, hands the summary to the
// browser and closes with OK.
#include "reports/ui/tdlgtaskreport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>

#include "reports/taskreports.h"
#include "support/tempdir.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"

namespace fs = std::filesystem;

namespace {

TEST(TdlgTaskReportTest, WritesTheReportsShowsTheSummaryAndCloses) {
  TempDir dir;
  THXTask task;
  task.Name = "Site";
  task.Url = "http://example.test/";
  task.IntranetMode = true;
  task.Destination = dir.Path() + "dl/";
  THXQItem item(&task);
  for (int i = 1; i <= 45; ++i) {
    item.Url = "http://example.test/p" + std::to_string(i) + ".html";
    item.Type = "HTML";
    item.State = isSaved;
    task.Downloads.Append(item.Url, item.DataLine(task.Downloads.Separator));
  }
  TdlgTaskReport dialog(task, dir.Path() + "skin/");
  EXPECT_EQ(dialog.windowTitle(), "Task Reports");
  EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text(), "Creating Task Summary");
  EXPECT_EQ(dialog.height(), 80);

  std::vector<QString> steps;
  std::vector<int> values;
  QObject::connect(dialog.ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    values.push_back(v);
    if (steps.empty() || steps.back() != dialog.Label1->text()) steps.push_back(dialog.Label1->text());
  });
  std::string shown;
  dialog.OnShowSummary = [&](const std::string& path) { shown = path; };
  // A dialog that never starts must not hang the test.
  QTimer::singleShot(20000, &dialog, &QDialog::reject);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);

  const std::string root = dir.Path() + "dl/example.test/";
  EXPECT_EQ(shown, root + "!Site_summary.htm");
  for (const char* f : {"!Site_summary.htm", "!Site_pages_1.htm", "!Site_pages_2.htm", "!Site_pages_3.htm"})
    EXPECT_TRUE(fs::is_regular_file(root + f)) << f;
  EXPECT_FALSE(fs::exists(root + "!Site_images_1.htm"));
  // Three page index files: a third of the way, two thirds, all.
  EXPECT_EQ(values, (std::vector<int>{33, 67, 100}));
  EXPECT_EQ(steps, (std::vector<QString>{"Creating Page Index"}));
  EXPECT_EQ(dialog.Label1->text(), "Creating Image Index");
  EXPECT_FALSE(QApplication::overrideCursor());
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs this program at build time, where no display may exist.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
