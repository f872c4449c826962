/*
 * Answers the core's front-end requests for the desktop program. Each request goes to the main
 * window when one is set, to a plugged-in callback, or to a Qt dialog. Without a window,
 * window-only requests are silently dropped. In test mode boxes, beeps, openings and reports are
 * appended to recorded_ as "kind: text" lines, and questions take their answers from the scripted
 * queue.
 */
#include "app/ui/harvixfrontend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "app/ui/tformharvix.h"
#include "schedule/ui/tdlgruntask.h"
#include "schedule/ui/tformscheduler.h"
#include "app/thxapp.h"
#include "tasks/thxtask.h"

HarvixFrontend& DesktopFrontend() {
  // Built on the first call and kept until the process exits.
  static HarvixFrontend frontend;
  return frontend;
}

void HarvixFrontend::Box(const char* kind, const std::string& text) {
  const QString message = QString::fromStdString(text);
  // Recorded as, for example, "warning: text"; no box is shown.
  if (testMode_) {
    recorded_ << QString(kind) + ": " + message;
    return;
  }
  QWidget* parent = form_;
  const QString title = "Harvix";
  if (std::string_view(kind) == "error") {
    QMessageBox::critical(parent, title, message);
  } else if (std::string_view(kind) == "warning") {
    // Not modal: warnings come from inside steps of a run (a file that could
    // not be written, a damaged file loaded), and a modal box would run other
    // steps of the run inside that one.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  } else {
    // Any kind other than "error" or "warning" gives an information box.
    QMessageBox::information(parent, title, message);
  }
}

void HarvixFrontend::ShowStatus(const std::string& text, int position) {
  if (form_) form_->ShowStatus(QString::fromStdString(text), position);
}

void HarvixFrontend::ShowWarning(const std::string& text) { Box("warning", text); }
void HarvixFrontend::ShowMessage(const std::string& text) { Box("message", text); }
void HarvixFrontend::ShowError(const std::string& text) { Box("error", text); }

MsgAnswer HarvixFrontend::AskUser(const std::string& text, MsgButtons buttons, MsgAnswer safeDefault) {
  if (testMode_) {
    recorded_ << "ask: " + QString::fromStdString(text);
    // With no scripted answer the safe default comes back, so an unscripted question never blocks
    // a test.
    if (answers_.empty()) return safeDefault;
    const MsgAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  using B = QMessageBox::StandardButton;
  QMessageBox::StandardButtons shown = B::Ok;
  if (buttons == MsgButtons::YesNo) shown = B::Yes | B::No;
  if (buttons == MsgButtons::YesNoCancel) shown = B::Yes | B::No | B::Cancel;
  // YesToAll is offered only with YesNoCancelAll, and it maps back to MsgAnswer::All below.
  if (buttons == MsgButtons::YesNoCancelAll) shown = B::Yes | B::No | B::Cancel | B::YesToAll;
  // The safe answer becomes the box's default button; All or Ok as safe default both map to Ok.
  const B safe = safeDefault == MsgAnswer::Yes      ? B::Yes
                 : safeDefault == MsgAnswer::No     ? B::No
                 : safeDefault == MsgAnswer::Cancel ? B::Cancel
                                                    : B::Ok;
  const QString message = QString::fromStdString(text);
  // An Ok-only box is shown as a warning, a box with choices as a question.
  const B answer = buttons == MsgButtons::Ok ? QMessageBox::warning(form_, "Harvix", message, shown, safe)
                                             : QMessageBox::question(form_, "Harvix", message, shown, safe);
  switch (answer) {
    case B::Yes: return MsgAnswer::Yes;
    case B::No: return MsgAnswer::No;
    case B::Cancel: return MsgAnswer::Cancel;
    case B::YesToAll: return MsgAnswer::All;
    case B::Ok: return MsgAnswer::Ok;
    // Any button outside the five mapped ones falls back to the safe default.
    default: return safeDefault;
  }
}

std::optional<int> HarvixFrontend::ChooseRunMethod(const THXTask& task) {
  // A set RunDialog wins even in test mode, so such a test gets the callback's answer and nothing
  // is recorded.
  if (RunDialog) return RunDialog(task);
  if (testMode_) {
    // The dialog is modal; a test records the request and resumes.
    recorded_ << "run: " + QString::fromStdString(task.Name);
    return Frontend::ChooseRunMethod(task);
  }
  return TdlgRunTask::ChooseRunMethod(task, form_);
}

void HarvixFrontend::CurrentTaskChanged(THXTask* task) {
  if (form_) form_->CurrentTaskChanged(task);
}

void HarvixFrontend::RefreshTaskCounters(const THXTask& task) {
  if (form_) form_->RefreshTaskCounters(task);
}

void HarvixFrontend::Beep() {
  if (testMode_) {
    recorded_ << "beep";
    return;
  }
  QApplication::beep();
}

bool HarvixFrontend::EditNewTask(THXTask& task) {
  // Every request is recorded, even one a callback answers, so tests can see each request for the
  // editor.
  editorRequests_ << QString::fromStdString(task.Url) + (task.IntranetMode ? " (intranet)" : " (zip)");
  // TaskEditor is tried first, then EditTask; with neither set the request answers false.
  if (TaskEditor) return TaskEditor(task);
  if (EditTask) {
    EditTaskRequest request{"Create New Task"};
    return EditTask(form_, task, request);
  }
  // Without the editor the URL waits in the URL box for a profile and GO.
  if (form_) form_->OfferUrlForEditing(QString::fromStdString(task.Url));
  return false;
}

void HarvixFrontend::TasksChanged() {
  if (form_) form_->TasksChanged();
}

void HarvixFrontend::RunStateChanged(bool running) {
  if (form_) form_->RunStateChanged(running);
}

void HarvixFrontend::ShowZipWindow() {
  if (ZipWindow) ZipWindow();
}

void HarvixFrontend::BrowseTo(const std::string& location) {
  // Test mode records the location but still calls Browse when it is set.
  if (testMode_) recorded_ << "browse: " + QString::fromStdString(location);
  if (Browse) Browse(QString::fromStdString(location));
}

void HarvixFrontend::OpenOutside(const QString& address) {
  if (testMode_) {
    recorded_ << "open: " + address;
    return;
  }
  QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void HarvixFrontend::ShowTaskReports(const THXTask& task) {
  if (testMode_) {
    recorded_ << "reports: " + QString::fromStdString(task.Name);
    return;
  }
  if (!form_) return;
  // Not inside the step that ended the run (it may be a worker's
  // synchronised call): the dialog comes up once that step returned.
  const std::string file = task.FileName;
  QWidget* parent = form_;
  QTimer::singleShot(0, form_, [file, parent] {
    auto copy = THXTask::LoadTask(file);
    TFormScheduler::ShowTaskReports(*copy, parent);
  });
}
