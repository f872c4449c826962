/*
 * Builds a small tool window with a label and a progress bar, centred on the primary screen, and
 * runs the report writer once, after the window has first painted. The writer's progress callback
 * updates the label and the bar and pumps events, so the window redraws during the synchronous
 * write. CreateReports then hands the summary's path to OnShowSummary and closes the dialog with
 * accept.
 */
#include "reports/ui/tdlgtaskreport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "app/language.h"
#include "reports/taskreports.h"

TdlgTaskReport::TdlgTaskReport(THXTask& task, const std::string& skinFolder, QWidget* parent)
    : QDialog(parent, Qt::Tool), writer_(std::make_unique<TaskReportWriter>(task, skinFolder)) {
  setObjectName("dlgTaskReport");
  setWindowTitle("Task Reports");
  Label1 = new QLabel("Creating Task Summary", this);
  Label1->setObjectName("Label1");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ProgressBar1);
  resize(360, 80);
  setFixedHeight(80);
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  const std::string summaryText = LanguageString(790);
  // An empty language string keeps whatever SummaryLabel the writer already had.
  if (!summaryText.empty()) writer_->SummaryLabel = summaryText;
  writer_->OnProgress = [this](const std::string& label, int percent) {
    Label1->setText(QString::fromStdString(label));
    // A negative percent changes only the label and leaves the bar where it was.
    if (percent >= 0) ProgressBar1->setValue(percent);
    QApplication::processEvents();
  };
}

TdlgTaskReport::~TdlgTaskReport() = default;

void TdlgTaskReport::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // processEvents during the write causes further repaints; this flag keeps them from starting the
  // reports a second time.
  if (started_) return;
  started_ = true;
  // Not inside the paint itself: the work processes events as it goes.
  QMetaObject::invokeMethod(this, &TdlgTaskReport::CreateReports, Qt::QueuedConnection);
}

void TdlgTaskReport::CreateReports() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  writer_->WriteAll();
  QApplication::processEvents();
  if (OnShowSummary) OnShowSummary(writer_->SummaryFile());
  QApplication::restoreOverrideCursor();
  accept();
}
