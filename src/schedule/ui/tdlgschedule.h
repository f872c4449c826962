#pragma once
// The schedule dialog ("Schedule Task"): once at a moment, every so many
// hours and minutes, daily or weekly at a time. A thin view over
// ScheduleDialogModel: each control's change goes to the model, and the
// labels, corrected edits and radio buttons are pulled back from it.
#include <QDialog>
#include <array>
#include <optional>

#include "schedule/schedule.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

class TdlgSchedule : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgSchedule(QWidget* parent = nullptr, ScheduleClock clock = Now);
  const ScheduleDialogModel& Model() const { return model_; }

  // Shows the dialog modally: the chosen schedule, or nothing on Cancel.
  static std::optional<ScheduleSetting> Ask(QWidget* parent);

  void btnOKClick();

 private:
  void FormShow();
  // A control's change: the model's error (a warning box) or the new state.
  void Changed(const std::string& error);
  void Pull();

  ScheduleDialogModel model_;
  bool pulling_ = false;
  QRadioButton *rbAt_, *rbEvery_, *rbDaily_, *rbWeekly_;
  QDateEdit* dtAtDate_;
  QTimeEdit *dtAtTime_, *dtDailyAt_, *dtWeeklyAt_;
  QSpinBox *edHours_, *edMins_;
  std::array<QCheckBox*, 7> days_{};  // by weekday, Sunday first
  QLabel *lblSchedule_, *lblNextRun_;
};
