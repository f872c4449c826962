#pragma once
// The status window: the current task's name, run and stop buttons, gauges,
// elapsed time, kilobytes, rate and transfer-rate chart, and below them the
// program's status line with its progress bar and free-memory gauge. It
// pulls everything from TStatusModel; the main window calls it from its
// Frontend overrides (ShowStatus, RefreshTaskCounters, CurrentTaskChanged,
// RunStateChanged). Main thread; lives until the program ends.
#include <QWidget>
#include <string>

#include "engine/statusmodel.h"

class QChartView;
class QLabel;
class QLayout;
class QLineSeries;
class QProgressBar;
class QToolButton;
class QValueAxis;
class QTimer;

class TFormStatus : public QWidget {
  Q_OBJECT
 public:
  explicit TFormStatus(QWidget* parent = nullptr);
  ~TFormStatus() override;

  // The status line; position == maximum hides the progress bar.
  void ShowStatus(const QString& message, int position = 0, int maximum = 0);
  // The core's form of it (Frontend::ShowStatus): a percentage, -1 for none.
  void ShowCoreStatus(const std::string& message, int percent);
  // Gauges, labels and chart from the current task; buttons follow its state.
  void RefreshCounters();
  // A task became current or a download starts: reset, name, counters, and
  // the task's progress events go to the status line.
  void BindTask();
  void ResetView();
  void UpdateFreeResources();
  // A run started or ended (Frontend::RunStateChanged).
  void SetRunning(bool running);
  // Button pictures "run.bmp" and "stop.bmp" of a skin folder ("/" at the end).
  void LoadSkin(const QString& skinFolder);
  // The status-line row (lblStatus, ProgressBar, GaugeResources), should the
  // main window rather show it in its own status bar.
  QWidget* StatusLine() const { return statusLine_; }
  const TStatusModel& Model() const { return model_; }

 protected:
  // Docked at the status panel's height the time axis drops its title, so
  // that the figures on both axes keep their room.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildLayout();
  QLayout* BuildFigures();
  QWidget* BuildGauges();
  QWidget* BuildStatusLine();
  void BuildChart();
  void ShowModel();
  void UpdateButtons();
  void btnRunClick();
  void btnStopClick();

  TStatusModel model_;
  QLabel* lblTaskName_;
  QToolButton *btnRun_, *btnStop_;
  QLabel *lblTime_, *lblKbytes_, *lblKbytessec_;
  QProgressBar *GaugePages_, *GaugeRes_, *GaugeErrors_;
  QLabel *lblPagesBar_, *lblResBar_, *lblErrorsBar_;
  QChartView* chartStats_;
  QLineSeries* seriesTransferRate_;
  QValueAxis *axisX_, *axisY_;
  QWidget* statusLine_;
  QLabel* lblStatus_;
  QProgressBar* ProgressBar_;
  QProgressBar* GaugeResources_ = nullptr;
  QTimer* resourcesTimer_;
  bool lowResourcesShown_ = false;
  qint64 lastRepaintMs_ = 0;
};
