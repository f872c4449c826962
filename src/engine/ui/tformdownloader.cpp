/*
 * Builds the connections window: a list that mirrors the engine's slots on the left and, beside
 * it, sliders for the connection count (1 to 16) and download priority (0 to 10) and a spin box
 * for engine pace. Controls are seeded from HXApp, or from fixed defaults when it is null, and
 * each later change is written back through HXApp's setters. Showing the window resyncs the
 * connection slider and refreshes the list; hiding it emits Hidden. RefreshSlots copies the rows
 * produced from SocketList into tree items, reusing existing items and dropping surplus ones.
 */
#include "engine/ui/tformdownloader.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/thxapp.h"
#include "app/ui/uitranslate.h"
#include "engine/slotrows.h"
#include "engine/socketlist.h"

namespace {

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// Step and page step of 1 with a tick per value make every position a whole, visible setting.
QSlider* TrackBar(const char* name, int low, int high, QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(name);
  bar->setRange(low, high);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setTickPosition(QSlider::TicksBelow);
  bar->setTickInterval(1);
  bar->setMinimumWidth(150);
  return bar;
}

}  // namespace

// BuildList and BuildSettings create every member widget, so they must run before the seeding
// below touches them.
TFormDownloader::TFormDownloader(QWidget* parent) : QWidget(parent) {
  setObjectName("FormDownloader");
  setWindowTitle("Connections");
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 4);
  root->addWidget(BuildList(), 1);
  root->addLayout(BuildSettings());

  // Out-of-range settings are pulled into the slider ranges, for example a Connections of 20 shows
  // as 16 and 0 shows as 1.
  const int sockets = HXApp ? std::clamp(HXApp->Connections, 1, 16) : 5;
  tbPriority_->setValue(HXApp ? std::clamp(HXApp->Priority, 0, 10) : 5);
  lblSockets_->setText(QString::number(sockets));
  tbSockets_->setValue(sockets);
  edEnginePace_->setValue(HXApp ? HXApp->EnginePace : 1000);
  // The signals are connected only after seeding, so filling the controls does not call back into
  // HXApp's setters.
  connect(tbSockets_, &QSlider::valueChanged, this, &TFormDownloader::tbSocketsChange);
  connect(tbPriority_, &QSlider::valueChanged, this, &TFormDownloader::tbPriorityChange);
  connect(edEnginePace_, &QSpinBox::valueChanged, this, &TFormDownloader::edEnginePaceChange);
  TranslateWindow(this, "TFormDownloader", isWindow());
}

QWidget* TFormDownloader::BuildList() {
  lvSockets_ = new QTreeWidget(this);
  lvSockets_->setObjectName("lvSockets");
  lvSockets_->setRootIsDecorated(false);
  lvSockets_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvSockets_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvSockets_->setSortingEnabled(false);
  lvSockets_->header()->setSectionsClickable(false);
  lvSockets_->setHeaderLabels({"Retrieving", "Progress", "Bytes", "Size", "Status"});
  const int widths[] = {200, 100, 70, 70, 150};
  for (int c = 0; c < 5; ++c) lvSockets_->setColumnWidth(c, widths[c]);
  lvSockets_->setFrameShape(QFrame::NoFrame);
  QPalette pal = lvSockets_->palette();
  // The design's colour value 10053171 is BGR: red 51, green 102, blue 153.
  pal.setColor(QPalette::Base, QColor(51, 102, 153));
  pal.setColor(QPalette::Text, Qt::white);
  lvSockets_->setPalette(pal);
  return lvSockets_;
}

QLayout* TFormDownloader::BuildSettings() {
  auto* side = new QGridLayout;
  side->setVerticalSpacing(4);
  auto* connections = new QHBoxLayout;
  connections->setSpacing(6);
  connections->addWidget(NamedLabel("Label1", "Connections:", this));
  lblSockets_ = NamedLabel("lblSockets", "", this);
  QFont bold = lblSockets_->font();
  bold.setBold(true);
  lblSockets_->setFont(bold);
  connections->addWidget(lblSockets_);
  connections->addStretch(1);
  side->addLayout(connections, 0, 0, 1, 2);
  tbSockets_ = TrackBar("tbSockets", 1, 16, this);
  side->addWidget(tbSockets_, 1, 0, 1, 2);
  side->addWidget(NamedLabel("Label2", "Download Priority:", this), 2, 0, 1, 2);
  tbPriority_ = TrackBar("tbPriority", 0, 10, this);
  side->addWidget(tbPriority_, 3, 0, 1, 2);
  side->addWidget(NamedLabel("Label3", "Pages", this), 4, 0, Qt::AlignLeft);
  side->addWidget(NamedLabel("Label4", "Media files", this), 4, 1, Qt::AlignRight);
  auto* pace = new QHBoxLayout;
  pace->addWidget(NamedLabel("lblEnginePace", "Engine Pace:", this));
  edEnginePace_ = new QSpinBox(this);
  edEnginePace_->setObjectName("edEnginePace");
  edEnginePace_->setRange(0, 60000);
  edEnginePace_->setSingleStep(100);
  edEnginePace_->setSuffix(" ms");
  edEnginePace_->setToolTip("The engine's wait between steps; 0 runs as fast as it can");
  pace->addWidget(edEnginePace_, 1);
  side->addLayout(pace, 5, 0, 1, 2);
  side->setRowStretch(6, 1);
  return side;
}

void TFormDownloader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Connections may have changed while the window was hidden; setValue reaches tbSocketsChange
  // only when the slider value actually moves.
  if (HXApp) tbSockets_->setValue(std::clamp(HXApp->Connections, 1, 16));
  RefreshSlots();
}

void TFormDownloader::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit Hidden();
}

void TFormDownloader::RefreshSlots() {
  // A hidden list is not updated; showEvent refreshes it when the window appears.
  if (!lvSockets_->isVisible()) return;
  const std::vector<SlotRow> rows = RefreshSlotRows(SocketList());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SlotRow& r = rows[i];
    QTreeWidgetItem* item = lvSockets_->topLevelItem(static_cast<int>(i));
    if (!item) {
      item = new QTreeWidgetItem(lvSockets_);
      // Some styles draw item text in their own colour whatever the list's
      // palette says; on the blue list only white reads.
      for (int c = 0; c < 5; ++c) item->setForeground(c, Qt::white);
    }
    const std::string* cells[] = {&r.Caption, &r.Progress, &r.Bytes, &r.Size, &r.Status};
    for (int c = 0; c < 5; ++c) {
      const QString text = QString::fromStdString(*cells[c]);
      // Only cells whose text differs are rewritten.
      if (item->text(c) != text) item->setText(c, text);
    }
  }
  // Surplus rows are removed from the end, for example five items and three rows deletes items 4
  // and 3.
  while (lvSockets_->topLevelItemCount() > static_cast<int>(rows.size()))
    delete lvSockets_->takeTopLevelItem(lvSockets_->topLevelItemCount() - 1);
}

void TFormDownloader::tbSocketsChange(int value) {
  lblSockets_->setText(QString::number(value));
  // The label always follows the slider, but HXApp is told only of a real change, so a resync to
  // the same value stops here.
  if (!HXApp || value == HXApp->Connections) return;
  HXApp->SetConnections(value);
  // During a run the schedule thread's next refresh resizes the list, so
  // that a busy slot finishes its transfer first.
  THXTask* task = HXApp->CurrentTask.get();
  if (!task || !task->IsActive()) RefreshSlots();
}

void TFormDownloader::tbPriorityChange(int value) {
  if (HXApp) HXApp->SetPriority(value);
}

void TFormDownloader::edEnginePaceChange(int value) {
  if (HXApp) HXApp->SetEnginePace(value);
}
