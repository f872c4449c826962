#pragma once
// The desktop front end: what the core asks of a window, answered by the main
// window and its message boxes. In test mode no box opens: messages and
// questions are recorded and questions get the answer the test scripted (the
// safe default when it scripted none), so GUI tests never block.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "app/frontend.h"
#include "schedule/schedule.h"

class QWidget;
class TFormHarvix;

class HarvixFrontend : public Frontend {
 public:
  void SetForm(TFormHarvix* form) { form_ = form; }
  TFormHarvix* Form() const { return form_; }

  void ShowStatus(const std::string& text, int position) override;
  void ShowWarning(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  MsgAnswer AskUser(const std::string& text, MsgButtons buttons, MsgAnswer safeDefault) override;
  std::optional<int> ChooseRunMethod(const THXTask& task) override;
  void CurrentTaskChanged(THXTask* task) override;
  void RefreshTaskCounters(const THXTask& task) override;
  void Beep() override;
  bool EditNewTask(THXTask& task) override;
  void TasksChanged() override;
  void RunStateChanged(bool running) override;
  void ShowZipWindow() override;
  void BrowseTo(const std::string& location) override;
  // After the step that ended the run: the reports dialog is modal.
  void ShowTaskReports(const THXTask& task) override;

  // Where the windows of other subsystems plug in. Unset, a run request
  // opens TdlgRunTask (in test mode it is recorded and resumes) and the task
  // editor answers "cancelled".
  std::function<std::optional<int>(const THXTask&)> RunDialog;
  std::function<bool(THXTask&)> TaskEditor;
  // The task editor with its caption ("Create New Task", "Add a Task" or
  // "Edit Task"); what it tells its caller comes back in the request. When
  // set, a new task from the main window opens it with "Create New Task".
  struct EditTaskRequest {
    QString Caption;
    bool OverwriteConfirmed = false;
    bool CategoryChanged = false;
  };
  std::function<bool(QWidget* parent, THXTask& task, EditTaskRequest& request)> EditTask;
  // The schedule dialog ("Schedule Task"): the chosen schedule, or nothing on Cancel.
  std::function<std::optional<ScheduleSetting>(QWidget* parent)> ScheduleDialog;
  // The browser pane's BrowseTo; the explore window's ExploreTask on a task
  // file; the zip window shown.
  std::function<void(const QString& location)> Browse;
  std::function<void(const QString& taskFile)> Explore;
  std::function<void()> ZipWindow;

  // Opens an address with the system's default program (recorded in test mode).
  void OpenOutside(const QString& address);

  // Test mode: every box is recorded instead of shown.
  void SetTestMode(bool on) { testMode_ = on; }
  bool TestMode() const { return testMode_; }
  const QStringList& Recorded() const { return recorded_; }
  void ClearRecorded() {
    recorded_.clear();
    editorRequests_.clear();
    answers_.clear();
  }
  // Answers for the next questions, first in first out.
  void ScriptAnswer(MsgAnswer answer) { answers_.push_back(answer); }
  // Every request for the task editor: its task's URL and " (intranet)" or " (zip)".
  const QStringList& EditorRequests() const { return editorRequests_; }

 private:
  void Box(const char* kind, const std::string& text);
  TFormHarvix* form_ = nullptr;
  bool testMode_ = false;
  QStringList recorded_;
  QStringList editorRequests_;
  std::deque<MsgAnswer> answers_;
};

// The front end of the desktop program (one per process).
HarvixFrontend& DesktopFrontend();
