/*
 * Builds the Schedule Task dialog as a view of ScheduleDialogModel. Each widget change is sent to
 * one model setter, which returns either a warning to show or an empty string; on an empty string,
 * Pull copies the model's whole state back into the widgets. The pulling_ flag keeps the signals
 * that Pull itself raises from going back to the model. OK asks the model whether the dialog may
 * close, and Ask runs the dialog modally and returns the model's result.
 */
#include "schedule/ui/tdlgschedule.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/frontend.h"
#include "app/ui/uitranslate.h"

namespace {

// A date the model cannot encode becomes 0 rather than an error.
TDateTime FromDate(const QDate& d) { return EncodeDateTime({d.year(), d.month(), d.day()}).value_or(0); }
// The time is encoded on the fixed date 1899-12-30, so values differ only in hours, minutes and
// seconds; a failed encode gives 0.
TDateTime FromTime(const QTime& t) {
  return EncodeDateTime({1899, 12, 30, t.hour(), t.minute(), t.second()}).value_or(0);
}
// Only the date fields of the model's value are used here; ToTime below uses only the time fields.
QDate ToDate(TDateTime v) {
  const DateTimeParts p = DecodeDateTime(v);
  return QDate(p.Year, p.Month, p.Day);
}
QTime ToTime(TDateTime v) {
  const DateTimeParts p = DecodeDateTime(v);
  return QTime(p.Hour, p.Minute, p.Second);
}

// The three time edits share this setup: a named widget showing 24-hour hours, minutes and
// seconds.
QTimeEdit* TimeEdit(const char* name, QWidget* parent) {
  auto* e = new QTimeEdit(parent);
  e->setObjectName(name);
  e->setDisplayFormat("hh:mm:ss");
  return e;
}

}  // namespace

TdlgSchedule::TdlgSchedule(QWidget* parent, ScheduleClock clock) : QDialog(parent), model_(std::move(clock)) {
  setObjectName("dlgSchedule");
  setWindowTitle("Schedule Task");
  auto* root = new QVBoxLayout(this);

  auto* once = new QGroupBox("Schedule (Once-off): ", this);
  once->setObjectName("grpOnceOff");
  auto* onceRow = new QHBoxLayout(once);
  rbAt_ = new QRadioButton("At", once);
  rbAt_->setObjectName("rbAt");
  dtAtDate_ = new QDateEdit(once);
  dtAtDate_->setObjectName("dtAtDate");
  // The year shows in two digits; the calendar popup lets the date be picked instead of typed.
  dtAtDate_->setDisplayFormat("MM/dd/yy");
  dtAtDate_->setCalendarPopup(true);
  dtAtTime_ = TimeEdit("dtAtTime", once);
  onceRow->addWidget(rbAt_);
  onceRow->addWidget(dtAtDate_);
  onceRow->addWidget(dtAtTime_);
  onceRow->addStretch(1);
  root->addWidget(once);

  auto* recurring = new QGroupBox("Schedule (recurring): ", this);
  recurring->setObjectName("grpRecurring");
  auto* grid = new QGridLayout(recurring);
  rbEvery_ = new QRadioButton("Every", recurring);
  rbEvery_->setObjectName("rbEvery");
  auto spin = [recurring](const char* name, int max) {
    auto* s = new QSpinBox(recurring);
    s->setObjectName(name);
    // The model corrects what is typed (above 23 hours reads 23); the box
    // only keeps out what is no number at all.
    s->setRange(0, max);
    return s;
  };
  edHours_ = spin("edHours", 99);
  edMins_ = spin("edMins", 999);
  auto* everyRow = new QHBoxLayout;
  everyRow->addWidget(edHours_);
  auto* hoursLabel = new QLabel("Hours", recurring);
  hoursLabel->setObjectName("lblHours");
  everyRow->addWidget(hoursLabel);
  everyRow->addWidget(edMins_);
  auto* minsLabel = new QLabel("Minutes", recurring);
  minsLabel->setObjectName("lblMinutes");
  everyRow->addWidget(minsLabel);
  everyRow->addStretch(1);
  grid->addWidget(rbEvery_, 0, 0);
  grid->addLayout(everyRow, 0, 1);

  rbDaily_ = new QRadioButton("Daily at", recurring);
  rbDaily_->setObjectName("rbDaily");
  dtDailyAt_ = TimeEdit("dtDailyAt", recurring);
  auto* dailyRow = new QHBoxLayout;
  dailyRow->addWidget(dtDailyAt_);
  dailyRow->addStretch(1);
  grid->addWidget(rbDaily_, 1, 0);
  grid->addLayout(dailyRow, 1, 1);

  rbWeekly_ = new QRadioButton("Weekly at", recurring);
  rbWeekly_->setObjectName("rbWeekly");
  dtWeeklyAt_ = TimeEdit("dtWeeklyAt", recurring);
  auto* weeklyRow = new QHBoxLayout;
  weeklyRow->addWidget(dtWeeklyAt_);
  auto* on = new QLabel("on", recurring);
  on->setObjectName("lblOn");
  weeklyRow->addWidget(on);
  weeklyRow->addStretch(1);
  grid->addWidget(rbWeekly_, 2, 0);
  grid->addLayout(weeklyRow, 2, 1);
  auto* daysRow = new QHBoxLayout;
  // Shown Monday first, as the description lists them.
  const int order[] = {1, 2, 3, 4, 5, 6, 0};
  const char* names[] = {"cbSun", "cbMon", "cbTue", "cbWed", "cbThu", "cbFri", "cbSat"};
  const char* captions[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // order sets only the on-screen sequence, while d stays the weekday number with Sunday as 0. So
  // names, captions and days_ are all indexed by d: the first box built is d = 1, captioned Mon
  // and stored in days_[1].
  for (int d : order) {
    auto* box = new QCheckBox(captions[d], recurring);
    box->setObjectName(names[d]);
    days_[static_cast<std::size_t>(d)] = box;
    daysRow->addWidget(box);
    // Toggles raised by Pull's setChecked are dropped through pulling_, so only a user's toggle
    // reaches the model.
    connect(box, &QCheckBox::toggled, this, [this, d](bool on) {
      if (!pulling_) Changed(model_.SetWeekday(d, on));
    });
  }
  daysRow->addStretch(1);
  grid->addLayout(daysRow, 3, 1);
  grid->setColumnStretch(1, 1);
  root->addWidget(recurring);

  lblSchedule_ = new QLabel("Schedule:", this);
  lblSchedule_->setObjectName("lblSchedule");
  lblNextRun_ = new QLabel("Next Run:", this);
  lblNextRun_->setObjectName("lblNextRun");
  for (QLabel* l : {lblSchedule_, lblNextRun_}) {
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumHeight(fontMetrics().height() + 8);
    root->addWidget(l);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TdlgSchedule::btnOKClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Radio buttons use clicked, which setChecked in Pull does not emit, so they need no pulling_
  // check; the model settles which kind is checked and Pull shows it.
  auto radio = [this](QRadioButton* rb, ScheduleKind kind) {
    connect(rb, &QRadioButton::clicked, this, [this, kind] { Changed(model_.Check(kind)); });
  };
  radio(rbAt_, ScheduleKind::Once);
  radio(rbEvery_, ScheduleKind::Every);
  radio(rbDaily_, ScheduleKind::Daily);
  radio(rbWeekly_, ScheduleKind::Weekly);
  connect(dtAtDate_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    if (!pulling_) Changed(model_.SetAtDate(FromDate(d)));
  });
  connect(dtAtTime_, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    if (!pulling_) Changed(model_.SetAtTime(FromTime(t)));
  });
  // The spin box's text, not its int value, goes to the model, which parses and corrects it; Pull
  // then writes the corrected number back through setValue.
  connect(edHours_, &QSpinBox::valueChanged, this, [this] {
    if (!pulling_) Changed(model_.SetHours(edHours_->text().toStdString()));
  });
  connect(edMins_, &QSpinBox::valueChanged, this, [this] {
    if (!pulling_) Changed(model_.SetMins(edMins_->text().toStdString()));
  });
  connect(dtDailyAt_, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    if (!pulling_) Changed(model_.SetDailyAt(FromTime(t)));
  });
  connect(dtWeeklyAt_, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    if (!pulling_) Changed(model_.SetWeeklyAt(FromTime(t)));
  });
  // FormShow runs after translation, so the model's texts replace the two labels' translated
  // placeholder captions.
  TranslateWindow(this, "TdlgSchedule", true);
  FormShow();
}

// The model sets up its starting state, and then all of it is shown at once.
void TdlgSchedule::FormShow() {
  model_.FormShow();
  Pull();
}

// On an error nothing is pulled back, so the widgets keep what the user entered.
void TdlgSchedule::Changed(const std::string& error) {
  if (!error.empty()) {
    UI().ShowWarning(error);
    return;
  }
  Pull();
}

// Copies every control's value from the model in one pass. pulling_ stays true throughout, so the
// dateChanged, timeChanged, valueChanged and toggled signals this raises are not fed back as user
// changes.
void TdlgSchedule::Pull() {
  pulling_ = true;
  rbAt_->setChecked(model_.rbAt());
  rbEvery_->setChecked(model_.rbEvery());
  rbDaily_->setChecked(model_.rbDaily());
  rbWeekly_->setChecked(model_.rbWeekly());
  dtAtDate_->setDate(ToDate(model_.dtAtDate()));
  dtAtTime_->setTime(ToTime(model_.dtAtTime()));
  // The model keeps the hour and minute counts as text; text that is not a number reads as 0 here.
  edHours_->setValue(QString::fromStdString(model_.edHours()).toInt());
  edMins_->setValue(QString::fromStdString(model_.edMins()).toInt());
  dtDailyAt_->setTime(ToTime(model_.dtDailyAt()));
  dtWeeklyAt_->setTime(ToTime(model_.dtWeeklyAt()));
  // days_ and the model's weekday flags share the same Sunday-first index.
  for (int d = 0; d < 7; ++d) days_[static_cast<std::size_t>(d)]->setChecked(model_.Weekdays()[static_cast<std::size_t>(d)]);
  lblSchedule_->setText(QString::fromStdString(model_.lblSchedule()));
  lblNextRun_->setText(QString::fromStdString(model_.lblNextRun()));
  pulling_ = false;
}

// The model decides whether OK closes the dialog; when it does not, its warning is shown and the
// dialog stays open for correction.
void TdlgSchedule::btnOKClick() {
  const ScheduleOkResult result = model_.btnOKClick();
  if (!result.Closes) {
    UI().ShowWarning(result.Warning);
    return;
  }
  accept();
}

// The dialog runs modally with the default clock; any result but Accepted, including closing the
// window, yields no schedule.
std::optional<ScheduleSetting> TdlgSchedule::Ask(QWidget* parent) {
  TdlgSchedule dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Model().Result();
}
