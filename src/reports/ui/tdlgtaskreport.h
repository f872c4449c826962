#pragma once
// The "Task Reports" dialog: shown modally for one task, it writes the
// summary, the page index and the image index on its first paint, showing
// the step and the progress, hands the summary to the browser and closes
// with OK. The caller makes a zip-mode task's files available first.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class THXTask;
class TaskReportWriter;

class TdlgTaskReport : public QDialog {
  Q_OBJECT

 public:
  // skinFolder: where the report images are copied from.
  TdlgTaskReport(THXTask& task, const std::string& skinFolder, QWidget* parent = nullptr);
  ~TdlgTaskReport() override;

  // The browser window's navigation; called with the summary's path.
  std::function<void(const std::string&)> OnShowSummary;
  const TaskReportWriter& Writer() const { return *writer_; }

  QLabel* Label1;
  QProgressBar* ProgressBar1;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateReports();
  std::unique_ptr<TaskReportWriter> writer_;
  bool started_ = false;
};
