/*
 * Builds the status window and keeps it in step with the current task. The constructor lays out
 * the figures, gauges, rate chart and status line, loads the button pictures and starts a
 * one-second free-memory poll. RefreshCounters has the current task fill model_, and ShowModel
 * copies model_ into the labels, gauges and chart. BindTask also hooks the task's OnProgress,
 * whose lambda captures this, so the destructor unhooks it.
 */
#include "engine/ui/tformstatus.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/language.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "app/ui/uitranslate.h"
#include "engine/ui/skinglyph.h"
#include "tasks/thxtask.h"

namespace {

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// Each gauge starts empty and without text; SetGauge sets its range later, and the figure beside
// it is a separate label.
QProgressBar* NamedGauge(const char* name, QWidget* parent) {
  auto* gauge = new QProgressBar(parent);
  gauge->setObjectName(name);
  gauge->setTextVisible(false);
  gauge->setFixedHeight(12);
  // 0..0 would draw Qt's busy bar: an empty gauge is 0 of 1.
  gauge->setRange(0, 1);
  gauge->setValue(0);
  return gauge;
}

// A position is drawn only when Maximum is above 0. Maximum 0 with Position 5 gives range 0..1 and
// value 0, an empty bar, while Maximum 40 with Position 10 fills a quarter.
void SetGauge(QProgressBar* gauge, QLabel* label, const StatusGauge& g) {
  // A range of 0..0 would make Qt draw a busy bar; an empty gauge is 0 of 1.
  gauge->setRange(0, std::max(1, g.Maximum));
  gauge->setValue(g.Maximum == 0 ? 0 : g.Position);
  label->setText(QString::fromStdString(g.Text));
}

}  // namespace

// BuildLayout comes first because every later step uses the widgets it creates. Without HXApp, an
// empty skin folder reaches LoadSkin. The memory timer runs only when BuildStatusLine made
// GaugeResources_, and one reading is taken at once so the gauge is not blank for the first
// second.
TFormStatus::TFormStatus(QWidget* parent) : QWidget(parent) {
  setObjectName("FormStatus");
  setWindowTitle("Status");
  BuildLayout();
  lblTaskName_->setText(QStringLiteral("Harvix ") + kProductVersion);
  LoadSkin(HXApp ? QString::fromStdString(HXApp->SkinFolder()) : QString());
  resourcesTimer_ = new QTimer(this);
  resourcesTimer_->setInterval(1000);
  connect(resourcesTimer_, &QTimer::timeout, this, &TFormStatus::UpdateFreeResources);
  if (GaugeResources_) {
    UpdateFreeResources();
    resourcesTimer_->start();
  }
  UpdateButtons();
  TranslateWindow(this, "TFormStatus", isWindow());
}

TFormStatus::~TFormStatus() {
  // The task may outlive the window; its progress events must not reach it.
  if (THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr) task->OnProgress = nullptr;
}

// The figures take their natural width, and the gauge box and chart share the rest 1 to 3.
// BuildChart must run before chartStats_ is added, because it creates that view.
void TFormStatus::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 2);
  root->setSpacing(2);
  auto* body = new QHBoxLayout;
  body->setSpacing(10);
  root->addLayout(body, 1);
  body->addLayout(BuildFigures());
  body->addWidget(BuildGauges(), 1);
  BuildChart();
  body->addWidget(chartStats_, 3);
  root->addWidget(BuildStatusLine());
}

QLayout* TFormStatus::BuildFigures() {
  // Buttons, task name and the three figures.
  auto* left = new QGridLayout;
  left->setVerticalSpacing(2);
  btnRun_ = new QToolButton(this);
  btnRun_->setObjectName("btnRun");
  btnRun_->setToolTip("Run Task");
  btnStop_ = new QToolButton(this);
  btnStop_->setObjectName("btnStop");
  btnStop_->setToolTip("Stop Task");
  for (QToolButton* b : {btnRun_, btnStop_}) {
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
  }
  connect(btnRun_, &QToolButton::clicked, this, &TFormStatus::btnRunClick);
  connect(btnStop_, &QToolButton::clicked, this, &TFormStatus::btnStopClick);
  lblTaskName_ = NamedLabel("lblTaskName", "", this);
  QFont bold = lblTaskName_->font();
  bold.setBold(true);
  lblTaskName_->setFont(bold);
  lblTaskName_->setMinimumWidth(150);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  buttons->addWidget(btnRun_);
  buttons->addWidget(btnStop_);
  buttons->addWidget(lblTaskName_, 1);
  left->addLayout(buttons, 0, 0, 1, 3);
  lblTime_ = NamedLabel("lblTime", "00: 00: 00", this);
  lblKbytes_ = NamedLabel("lblKbytes", "0.0", this);
  lblKbytessec_ = NamedLabel("lblKbytessec", "0.0", this);
  // Each entry fills one grid row: the caption in column 0, the bold right-aligned value in column
  // 1 and the unit in column 2. These are rows 1 to 3, under the button row that spans all three
  // columns.
  const struct {
    const char *CaptionName, *Caption;
    QLabel* Value;
    const char *UnitName, *Unit;
  } figures[] = {{"lblTimeCaption", "Time:", lblTime_, "lblTimeUnit", ""},
                 {"lblKbytesCaption", "Received:", lblKbytes_, "lblKbytesUnit", "KB"},
                 {"lblRateCaption", "Rate:", lblKbytessec_, "lblRateUnit", "KB/sec"}};
  int row = 1;
  for (const auto& f : figures) {
    left->addWidget(NamedLabel(f.CaptionName, f.Caption, this), row, 0);
    f.Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f.Value->setFont(bold);
    f.Value->setMinimumWidth(fontMetrics().horizontalAdvance("00000.0"));
    left->addWidget(f.Value, row, 1);
    left->addWidget(NamedLabel(f.UnitName, f.Unit, this), row++, 2);
  }
  left->setRowStretch(row, 1);
  return left;
}

QWidget* TFormStatus::BuildGauges() {
  auto* gauges = new QGridLayout;
  gauges->setVerticalSpacing(1);
  GaugePages_ = NamedGauge("GaugePages", this);
  GaugeRes_ = NamedGauge("GaugeRes", this);
  GaugeErrors_ = NamedGauge("GaugeErrors", this);
  lblPagesBar_ = NamedLabel("lblPagesBar", "0/0 -> 0%", this);
  lblResBar_ = NamedLabel("lblResBar", "0/0 -> 0%", this);
  lblErrorsBar_ = NamedLabel("lblErrorsBar", "0/0 -> 0%", this);
  const struct {
    const char *CaptionName, *Caption;
    QProgressBar* Gauge;
    QLabel* Figure;
  } rows[] = {{"lblPagesCaption", "Pages:", GaugePages_, lblPagesBar_},
              {"lblResCaption", "Media Files:", GaugeRes_, lblResBar_},
              {"lblErrorsCaption", "Errors:", GaugeErrors_, lblErrorsBar_}};
  // Each entry takes two rows: caption and figure above, and the gauge across both columns below.
  // The three entries fill rows 0 to 5, so the stretch lands on row 6.
  int row = 0;
  for (const auto& r : rows) {
    gauges->addWidget(NamedLabel(r.CaptionName, r.Caption, this), row, 0);
    gauges->addWidget(r.Figure, row++, 1, Qt::AlignRight);
    gauges->addWidget(r.Gauge, row++, 0, 1, 2);
  }
  gauges->setRowStretch(row, 1);
  auto* gaugeBox = new QWidget(this);
  gaugeBox->setLayout(gauges);
  gaugeBox->setMinimumWidth(190);
  gaugeBox->setMaximumWidth(260);
  gauges->setContentsMargins(0, 0, 0, 0);
  return gaugeBox;
}

QWidget* TFormStatus::BuildStatusLine() {
  statusLine_ = new QWidget(this);
  statusLine_->setObjectName("pnlStatusLine");
  auto* line = new QHBoxLayout(statusLine_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  lblStatus_ = NamedLabel("lblStatus", "Ready", statusLine_);
  // With the Maximum policy the label grows no wider than its text, so the progress bar's stretch
  // of 1 takes the rest. Plain text keeps a "<" in a message from being read as rich text.
  lblStatus_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  lblStatus_->setTextFormat(Qt::PlainText);
  ProgressBar_ = new QProgressBar(statusLine_);
  ProgressBar_->setObjectName("ProgressBar");
  ProgressBar_->setFixedHeight(14);
  ProgressBar_->setTextVisible(false);
  ProgressBar_->hide();
  line->addWidget(lblStatus_);
  line->addSpacing(20);
  line->addWidget(ProgressBar_, 1);
  line->addStretch(0);
  line->addSpacing(30);
  // The free-memory gauge exists only if /proc/meminfo yields a percentage now. Otherwise
  // GaugeResources_ stays null, no timer starts and UpdateFreeResources returns at once.
  if (FreeMemoryPercent(ReadWholeFile("/proc/meminfo").value_or(""))) {
    GaugeResources_ = new QProgressBar(statusLine_);
    GaugeResources_->setObjectName("GaugeResources");
    GaugeResources_->setRange(0, 100);
    GaugeResources_->setFixedSize(60, 12);
    GaugeResources_->setTextVisible(false);
    line->addWidget(GaugeResources_);
  }
  return statusLine_;
}

void TFormStatus::BuildChart() {
  seriesTransferRate_ = new QLineSeries;
  seriesTransferRate_->setObjectName("seriesTransferRate");
  seriesTransferRate_->setPen(QPen(QColor(0, 102, 204), 1.5));
  auto* chart = new QChart;
  chart->setTitle("Transfer Rate");
  QFont small = font();
  // Chart text is two points below the window font but never under 6: 9 points gives 7, and 7
  // gives 6.
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
  chart->setTitleFont(small);
  chart->legend()->hide();
  // The chart has little more than 90 pixels docked: without the layout's
  // own margins its axis labels keep their room instead of turning to "...".
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setMargins(QMargins(2, 0, 4, 0));
  chart->setBackgroundRoundness(0);
  chart->addSeries(seriesTransferRate_);
  axisX_ = new QValueAxis;
  axisX_->setTitleText("Time (secs)");
  axisX_->setLabelFormat("%d");
  // This is the first page of the time axis, which ShowModel widens as points arrive. The 0..10
  // rate range matches what ShowModel picks when no rate is above 0.
  axisX_->setRange(0, RateHistory::kPage);
  axisY_ = new QValueAxis;
  axisY_->setTitleText("( KB/sec )");
  axisY_->setLabelFormat("%.0f");
  axisY_->setRange(0, 10);
  for (QValueAxis* axis : {axisX_, axisY_}) {
    axis->setTitleFont(small);
    axis->setLabelsFont(small);
  }
  axisX_->setTickCount(5);
  axisY_->setTickCount(3);
  chart->addAxis(axisX_, Qt::AlignBottom);
  chart->addAxis(axisY_, Qt::AlignLeft);
  seriesTransferRate_->attachAxis(axisX_);
  seriesTransferRate_->attachAxis(axisY_);
  chartStats_ = new QChartView(chart, this);
  chartStats_->setObjectName("chartStats");
  chartStats_->setRenderHint(QPainter::Antialiasing);
  // Docked, the whole window fits the status panel's 120 pixels.
  chartStats_->setMinimumSize(260, 90);
}

void TFormStatus::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  axisX_->setTitleVisible(chartStats_->height() >= 120);
}

void TFormStatus::LoadSkin(const QString& skinFolder) {
  // The style's standard play and stop icons go to SkinGlyph along with each file name.
  btnRun_->setIcon(SkinGlyph(skinFolder, "run.bmp", style()->standardIcon(QStyle::SP_MediaPlay)));
  btnStop_->setIcon(SkinGlyph(skinFolder, "stop.bmp", style()->standardIcon(QStyle::SP_MediaStop)));
}

// Position equal to maximum hides the bar, and that includes the default 0 and 0. Otherwise the
// value is clamped into a range of at least 0..1: 150 of 100 shows a full bar, -3 an empty one,
// and 2 of 0 a full bar.
void TFormStatus::ShowStatus(const QString& message, int position, int maximum) {
  lblStatus_->setText(message);
  if (position == maximum) {
    ProgressBar_->hide();
  } else {
    ProgressBar_->setRange(0, std::max(1, maximum));
    ProgressBar_->setValue(std::clamp(position, 0, std::max(1, maximum)));
    ProgressBar_->show();
  }
  // The line is repainted at once, since its callers often keep the main
  // thread busy; at most every 40 ms, so that a flood of notices during a
  // fast run cannot make repainting the main thread's work.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // lastRepaintMs_ starts at 0, so the first call repaints. A hidden line, or a call within 40 ms
  // of the last repaint, only schedules a paint.
  if (now - lastRepaintMs_ >= 40 && statusLine_->isVisible()) {
    lastRepaintMs_ = now;
    statusLine_->repaint();
  } else {
    statusLine_->update();
  }
}

void TFormStatus::ShowCoreStatus(const std::string& message, int percent) {
  // A negative percent passes 0 and 0, which hides the bar. Above 100 it is cut to 100, which also
  // hides it: 42 shows 42 of 100, but 130 shows no bar.
  if (percent < 0) ShowStatus(QString::fromStdString(message), 0, 0);
  else ShowStatus(QString::fromStdString(message), std::min(percent, 100), 100);
}

void TFormStatus::ResetView() {
  model_.Reset();
  lblTaskName_->clear();
  seriesTransferRate_->clear();
  ShowModel();
  UpdateButtons();
}

void TFormStatus::BindTask() {
  // Resetting first means that, with no current task, nothing of the previous one stays on screen.
  ResetView();
  THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr;
  if (!task) return;
  lblTaskName_->setText(QString::fromStdString(task->Name));
  RefreshCounters();
  // An empty message refreshes the counters, and a message whose position equals its maximum
  // clears the status line. Any other message is shown with its progress.
  task->OnProgress = [this](THXTask&, const std::string& message, int position, int maximum) {
    if (message.empty()) RefreshCounters();
    else if (position == maximum) ShowStatus("", 0, 0);
    else ShowStatus(QString::fromStdString(message), position, maximum);
  };
}

void TFormStatus::RefreshCounters() {
  // The buttons are updated before the task check, so they follow even when there is no task.
  // Without a task, model_ and the widgets keep what they showed.
  UpdateButtons();
  THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr;
  if (!task) return;
  model_.Refresh(*task);
  ShowModel();
}

void TFormStatus::ShowModel() {
  SetGauge(GaugePages_, lblPagesBar_, model_.Pages);
  SetGauge(GaugeRes_, lblResBar_, model_.Media);
  SetGauge(GaugeErrors_, lblErrorsBar_, model_.Errors);
  lblTime_->setText(QString::fromStdString(model_.Time));
  lblKbytes_->setText(QString::fromStdString(model_.Kbytes));
  lblKbytessec_->setText(QString::fromStdString(model_.KbytesPerSec));
  const auto& points = model_.Chart.Points();
  QList<QPointF> line;
  line.reserve(static_cast<qsizetype>(points.size()));
  double top = 0;
  for (const auto& [s, r] : points) {
    line.append(QPointF(s, r));
    top = std::max(top, r);
  }
  seriesTransferRate_->replace(line);
  const int first = points.empty() ? 0 : points.front().first;
  const int last = points.empty() ? 0 : points.back().first;
  // The X axis shows at least kPage seconds from the first point, and it stretches to the last
  // point once the points span more than that.
  axisX_->setRange(first, std::max(first + RateHistory::kPage, last));
  // The axis gets a tenth of headroom above the highest rate, so 47 gives 51.7 before
  // applyNiceNumbers rounds the bounds. With no rate above 0, the axis shows 0..10.
  axisY_->setRange(0, top <= 0 ? 10 : top * 1.1);
  axisY_->applyNiceNumbers();
}

void TFormStatus::SetRunning(bool running) {
  // The end of a run shows its last figures.
  if (!running) RefreshCounters();
  UpdateButtons();
}

void TFormStatus::UpdateButtons() {
  const RunButtonsState state = RunButtonsFor(HXApp ? HXApp->CurrentTask.get() : nullptr);
  btnRun_->setEnabled(state.Run);
  btnStop_->setEnabled(state.Stop);
}

void TFormStatus::btnRunClick() {
  THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr;
  // A click with no task, or while the task is active, does nothing; after a request the buttons
  // update at once.
  if (!task || task->IsActive()) return;
  task->RequestRun();
  UpdateButtons();
}

void TFormStatus::btnStopClick() {
  StopCurrentTask();
  UpdateButtons();
}

void TFormStatus::UpdateFreeResources() {
  if (!GaugeResources_) return;
  const auto percent = FreeMemoryPercent(ReadWholeFile("/proc/meminfo").value_or(""));
  if (!percent) return;
  GaugeResources_->setValue(*percent);
  const ResourceLevel level = ResourceLevelOf(*percent);
  // Low is red, High is green and anything else is yellow. The colour is set on the Highlight
  // role, which styles that follow the palette use to fill the bar.
  const QColor colour = level == ResourceLevel::Low    ? QColor(Qt::red)
                        : level == ResourceLevel::High ? QColor(Qt::green)
                                                       : QColor(Qt::yellow);
  QPalette pal = GaugeResources_->palette();
  pal.setColor(QPalette::Highlight, colour);
  GaugeResources_->setPalette(pal);
  GaugeResources_->setToolTip(QString("System: %1%").arg(*percent));
  // The warning appears once per window, because lowResourcesShown_ is never cleared. Later drops
  // below kLowResourcesWarning only recolour the gauge.
  if (*percent < kLowResourcesWarning && !lowResourcesShown_) {
    lowResourcesShown_ = true;
    UI().ShowWarning(LanguageString(776) + "\n" + LanguageString(777));
  }
}
