#pragma once
// The run dialog for a task that downloaded before: its summary, the prompt
// for its state and the choice of run method, all from RunDialogModel. The
// main window's Frontend::ChooseRunMethod calls TdlgRunTask::ChooseRunMethod.
#include <QDialog>
#include <array>
#include <optional>

#include "schedule/rundialog.h"

class QLabel;
class QRadioButton;
class QTreeWidget;
class THXTask;

class TdlgRunTask : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgRunTask(const THXTask& task, QWidget* parent = nullptr);
  // 0 Restart, 1 Resume, 2 SmartUpdate, 3 SmartRecovery.
  int Method() const { return model_.Method; }

  // Shows the dialog modally: the chosen method, or nothing for Cancel.
  static std::optional<int> ChooseRunMethod(const THXTask& task, QWidget* parent = nullptr);

 private:
  void MethodClick(int method);

  RunDialogModel model_;
  QLabel* lblDesc_;
  std::array<QRadioButton*, 4> methods_{};
};
