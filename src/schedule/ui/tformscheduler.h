#pragma once
// The Tasks window: the tree of categories and task files below the tasks
// folder, the "Pages" list of the selected task's saved pages, the vertical
// toolbar and the popup of task commands. What a command does to tasks and
// files is decided in schedule/tasksmodel.h; this window only asks it, and
// pulls the enabled states after every change.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "schedule/tasksmodel.h"

class QAction;
class QLabel;
class QMenu;
class QModelIndex;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;
class THXTask;
class TaskTreeModel;
class TaskPagesModel;
class TaskPagesLoader;

class TFormScheduler : public QWidget {
  Q_OBJECT
 public:
  explicit TFormScheduler(QWidget* parent = nullptr);
  ~TFormScheduler() override;

  // The main window's new-task command, in the mode of its mode buttons.
  std::function<void()> OnNewTask;

  // Recomputes the enabled commands and the Schedule caption.
  void UpdateCommands();
  // The tree read again from disk; the selection stays where it can.
  void Refresh();
  // Re-reads the tree and selects path (a task file or a folder).
  void SelectTaskFile(const std::string& path);
  // The task editor captioned "Add a Task" on the task file at path.
  void AddTaskDialog(const std::string& path);
  // The tasks changed on disk or in a run: commands and captions follow.
  void TasksChanged();
  // The task reports dialog on a task, after a zip-mode task's archive was
  // made available (or the question to run it was asked).
  static void ShowTaskReports(THXTask& task, QWidget* parent);
  // The main window's Task menu: its items trigger this window's commands
  // and show their state, names matching.
  void BindMenu(QMenu* taskMenu);

  // The selection as the commands see it.
  TaskSelection Selection() const;
  std::string SelectedPath() const;
  QAction* Action(const char* name) const;
  // The Pages list's rows (caption, local file).
  int PageCount() const;
  // The Pages list is still being read (its rows arrive as they are found).
  bool PagesLoading() const;

  // The commands (actions of alTasks).
  void actTasksNewTaskExecute();
  void actTasksNewCategoryExecute();
  void actTasksDeleteExecute();
  void actTasksRefreshExecute();
  void actTasksPropertiesExecute();
  void actTasksRunExecute();
  void actTasksStopExecute();
  void actTasksScheduleExecute();
  void actTasksDetailsExecute();
  void actTasksBrowseOfflineExecute();
  void actTasksBrowseOnlineExecute();
  void actTasksSummaryExecute() { OpenTaskReport("_summary.htm"); }
  void actTasksPageIndexExecute() { OpenTaskReport("_pages_1.htm"); }
  void actTasksImageIndexExecute() { OpenTaskReport("_images_1.htm"); }
  void actTasksCreateReportsExecute();
  void actTasksExploreExecute();
  void actTasksPageThumbsExecute();
  // Double-click on the tree: the details, and a task's pages.
  void tvTasksDblClick();
  void ShowDetails();
  void ShowTaskPages();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildActions();
  void BuildLayout();
  void BuildTree();
  QAction* MakeAction(const char* name, const char* caption, const char* hint, void (TFormScheduler::*run)(),
                      const QKeySequence& keys = {});
  void SelectionChanged();
  // LastTask and LastCategory to the settings, once the selection rests.
  void SaveSelection();
  void OpenTaskReport(const std::string& suffix);
  void CreateReportsFor(THXTask& task);
  void OpenPage(int row, bool always);
  void HeaderFocus(bool treeFocused);
  void MirrorInto(QMenu* menu);
  void Status(const std::string& text, int position = -1);
  // The Pages list emptied and any read of it dropped.
  void ClearPages();

  std::string tasksFolder_;
  TaskTreeModel* tree_ = nullptr;
  TaskPagesModel* pages_ = nullptr;
  QLabel* Panel1_ = nullptr;
  QLabel* Panel2_ = nullptr;
  QTreeView* tvTasks_ = nullptr;
  QTreeView* lvTaskItems_ = nullptr;
  QSplitter* Splitter1_ = nullptr;
  QToolBar* ToolBar1_ = nullptr;
  QMenu* popTask_ = nullptr;
  QPointer<QMenu> boundMenu_;
  QTimer* saveSelection_ = nullptr;
  std::string pendingTask_;
  int lastOpened_ = -1;
  std::string pagesOf_;  // the task whose pages the list shows
  std::unique_ptr<TaskPagesLoader> pagesLoader_;
};
