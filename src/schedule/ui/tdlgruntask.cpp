/*
 * Builds a modal dialog that shows a task's download summary and lets the user pick one of four
 * run methods. The caption, prompt and rows of page, media and total figures come from model_,
 * which is built from the task. Each radio button stores its index in model_.Method and shows that
 * method's description. ChooseRunMethod runs the dialog and returns the chosen index, or nothing
 * when it was cancelled.
 */
#include "schedule/ui/tdlgruntask.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/uitranslate.h"
#include "tasks/thxtask.h"

TdlgRunTask::TdlgRunTask(const THXTask& task, QWidget* parent) : QDialog(parent), model_(task) {
  setObjectName("dlgRunTask");
  setWindowTitle(QString::fromStdString(model_.Caption));
  auto* root = new QVBoxLayout(this);

  auto* summary = new QGroupBox("Download Summary  ", this);
  summary->setObjectName("grpSummary");
  auto* summaryLayout = new QVBoxLayout(summary);
  auto* prompt = new QLabel(QString::fromStdString(model_.Prompt), summary);
  prompt->setObjectName("Label1");
  prompt->setWordWrap(true);
  summaryLayout->addWidget(prompt);
  auto* lvSummary = new QTreeWidget(summary);
  lvSummary->setObjectName("lvSummary");
  lvSummary->setRootIsDecorated(false);
  lvSummary->setSelectionMode(QAbstractItemView::NoSelection);
  lvSummary->setFocusPolicy(Qt::NoFocus);
  // The first column holds each row's caption, the other three its cells.
  lvSummary->setHeaderLabels({"", "Pages", "Media", "Total"});
  lvSummary->header()->setSectionsClickable(false);
  lvSummary->header()->setSectionResizeMode(QHeaderView::Stretch);
  for (const RunDialogRow& row : model_.Rows) {
    auto* item = new QTreeWidgetItem(lvSummary);
    item->setText(0, QString::fromStdString(row.Caption));
    for (int c = 0; c < 3; ++c) {
      item->setText(c + 1, QString::fromStdString(row.Cells[static_cast<std::size_t>(c)]));
      item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  // Four rows and the header, without a scroll bar.
  lvSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvSummary->setUniformRowHeights(true);
  // Polishing first makes the style's metrics apply before the sizes are measured.
  lvSummary->ensurePolished();
  // sizeHintForRow can be smaller than a text line, or below zero when there are no rows, so the
  // font height plus 4 sets a floor.
  const int rowHeight = std::max(lvSummary->sizeHintForRow(0), fontMetrics().height() + 4);
  // Header, four rows, both frame edges and 4 pixels of slack: a 20-pixel header, 18-pixel rows
  // and a 1-pixel frame give 20 + 72 + 2 + 4 = 98.
  lvSummary->setFixedHeight(lvSummary->header()->sizeHint().height() + 4 * rowHeight + 2 * lvSummary->frameWidth() + 4);
  for (int c = 1; c < 4; ++c) lvSummary->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  summaryLayout->addWidget(lvSummary);
  root->addWidget(summary);

  auto* action = new QGroupBox("Download action:  ", this);
  action->setObjectName("grpAction");
  auto* actionLayout = new QVBoxLayout(action);
  auto* choices = new QHBoxLayout;
  const char* names[] = {"rbRestart", "rbResume", "rbSmartUpdate", "rbSmartRecovery"};
  const char* captions[] = {"Restart", "Resume", "SmartUpdate", "SmartRecovery"};
  for (int m = 0; m < 4; ++m) {
    auto* rb = new QRadioButton(captions[m], action);
    rb->setObjectName(names[m]);
    // toggled also fires for the button being switched off; only the one turned on sets the
    // method.
    connect(rb, &QRadioButton::toggled, this, [this, m](bool on) {
      if (on) MethodClick(m);
    });
    // The index m is the method number stored in the model, in the same order as names and
    // captions.
    methods_[static_cast<std::size_t>(m)] = rb;
    choices->addWidget(rb);
  }
  choices->addStretch(1);
  actionLayout->addLayout(choices);
  lblDesc_ = new QLabel(action);
  lblDesc_->setObjectName("lblDesc");
  lblDesc_->setWordWrap(true);
  lblDesc_->setMinimumHeight(2 * fontMetrics().height());
  actionLayout->addWidget(lblDesc_);
  root->addWidget(action);
  // SmartRecovery can be chosen only when the model allows it.
  methods_[3]->setEnabled(model_.SmartRecoveryEnabled);
  // Resume is the preselected choice.
  methods_[1]->setChecked(true);
  MethodClick(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* run = new QPushButton("&Run", this);
  run->setObjectName("btnRun");
  run->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  connect(run, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(run);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  setMinimumWidth(440);
  // The caption, prompt and description come from the model, which reads
  // them from the numbered messages of the language.
  TranslateWindow(this, "TdlgRunTask", false);
}

void TdlgRunTask::MethodClick(int method) {
  model_.Method = method;
  lblDesc_->setText(QString::fromStdString(RunDialogModel::Description(method)));
}

std::optional<int> TdlgRunTask::ChooseRunMethod(const THXTask& task, QWidget* parent) {
  TdlgRunTask dialog(task, parent);
  // Cancel or closing the window gives no method.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Method();
}
