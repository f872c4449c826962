/*
 * Builds the Tasks window: a tree of category folders and task files under the tasks folder, a
 * Pages list of the selected task's items, a vertical tool bar and a popup menu, all driven by
 * named QActions. UpdateCommands takes each command's state from the shared ::UpdateCommands,
 * based on the current selection and the running task, and applies it to every action of that
 * name. Once BindMenu has wired the main window's Task menu to these actions by object name,
 * UpdateCommands also mirrors the states into that menu. A selection change records the task and
 * category at once, and a short timer writes them to settings; page rows arrive from a worker
 * loader in batches.
 */
#include "schedule/ui/tformscheduler.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/mainwindowmodel.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/uitranslate.h"
#include "reports/taskreports.h"
#include "reports/ui/tdlgtaskreport.h"
#include "schedule/ui/tasktreemodel.h"
#include "schedule/ui/tdlgschedule.h"
#include "tasks/thxtask.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// Helpers for converting between Qt and std strings. Clean normalises separators and drops a
// trailing slash, so tasksFolder_ never ends in one.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
QString Clean(const std::string& path) { return QDir::cleanPath(Q(path)); }

// The commands that the main window's Task menu runs itself (the new-task
// command of its mode buttons and the stop of the current task).
bool MenuRunsItself(const QString& name) { return name == "actTasksNewTask" || name == "actTasksStop"; }

}  // namespace

// The Pages list: rows built from the model's rows, a title and its hidden
// local file.
class TaskPagesModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  std::vector<TaskPageRow> Rows;
  // Replaces every row at once; an empty vector empties the list.
  void Reset(std::vector<TaskPageRow> rows) {
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
  }
  // Rows found later in the file go below those already shown.
  void Append(std::vector<TaskPageRow>&& rows) {
    // An empty batch is skipped because beginInsertRows needs last >= first. With 5 rows shown and
    // 3 arriving, rows 5 to 7 are inserted.
    if (rows.empty()) return;
    const int first = static_cast<int>(Rows.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    Rows.insert(Rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
  }
  int rowCount(const QModelIndex& parent) const override {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    // Both columns give the local file as their tooltip; column 1 is hidden in the view, so the
    // tooltip is where the file shows.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const TaskPageRow& row = Rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::ToolTipRole) return Q(row.LocalFile);
    return Q(index.column() == 0 ? row.Caption : row.LocalFile);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return section == 0 ? "Items" : "LocalURL";
    return {};
  }
};

TFormScheduler::TFormScheduler(QWidget* parent) : QWidget(parent), pagesLoader_(std::make_unique<TaskPagesLoader>()) {
  setObjectName("FormScheduler");
  setWindowTitle("Tasks");
  // The desktop's own colours, not the main window's blue behind the docks.
  setPalette(QApplication::palette());
  setAutoFillBackground(true);
  // Without HXApp the folder falls back to Tasks under the program folder. Either way it is
  // cleaned, and later code appends "/" to build child paths.
  tasksFolder_ = HXApp ? S(Clean(HXApp->TasksFolder)) : S(Clean(ProgramFolder() + "Tasks"));
  ForceDirectories(IncludeTrailingSlash(tasksFolder_));
  // A single-shot 400 ms timer: each selection change restarts it, so SaveSelection runs only
  // after the selection has rested that long.
  saveSelection_ = new QTimer(this);
  saveSelection_->setSingleShot(true);
  saveSelection_->setInterval(400);
  connect(saveSelection_, &QTimer::timeout, this, &TFormScheduler::SaveSelection);
  // The order matters: the layout looks up actions by name for the tool bar, BuildTree needs
  // tvTasks_ from the layout, and translation needs every named widget in place.
  BuildActions();
  BuildLayout();
  BuildTree();
  TranslateWindow(this, "TFormScheduler", false);
  // Creation: the category last used is selected.
  const std::string category = HXApp ? HXApp->LastCategory : std::string();
  // LastCategory is relative to the tasks folder, so "News" selects the tasks folder + "/News"; an
  // empty one selects the root.
  SelectTaskFile(category.empty() ? tasksFolder_ : tasksFolder_ + "/" + category);
}

TFormScheduler::~TFormScheduler() {
  // Rows still on their way are dropped before the list they were for goes.
  pagesLoader_.reset();
  // Writes any selection still waiting on the timer, which would otherwise be lost with the
  // window.
  SaveSelection();
}

QAction* TFormScheduler::MakeAction(const char* name, const char* caption, const char* hint,
                                    void (TFormScheduler::*run)(), const QKeySequence& keys) {
  // Each action is owned by this widget and added to it, so its shortcut can fire here and Action
  // and findChildren can find it by object name.
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  a->setToolTip(hint);
  a->setStatusTip(hint);
  if (!keys.isEmpty()) {
    a->setShortcut(keys);
    // Run and Stop keys belong to the main window's menu, which routes them
    // here; Refresh acts wherever the focus is inside this window.
    a->setShortcutContext(keys == QKeySequence(Qt::Key_F5) ? Qt::WidgetWithChildrenShortcut : Qt::WidgetShortcut);
  }
  // The member function run is what the action, and every main-menu item bound to it, ends up
  // calling.
  connect(a, &QAction::triggered, this, run);
  addAction(a);
  return a;
}

void TFormScheduler::BuildActions() {
  using F = TFormScheduler;
  MakeAction("actTasksNewTask", "&Task...", "New Task", &F::actTasksNewTaskExecute);
  MakeAction("actTasksNewCategory", "&Category", "New Category", &F::actTasksNewCategoryExecute);
  MakeAction("actTasksDelete", "&Delete", "Delete Task", &F::actTasksDeleteExecute);
  MakeAction("actTasksRefresh", "Re&fresh", "Refresh Tasks Treeview", &F::actTasksRefreshExecute, Qt::Key_F5);
  MakeAction("actTasksProperties", "&Properties...", "Task Properties", &F::actTasksPropertiesExecute);
  MakeAction("actTasksRun", "&Run...", "Run Task", &F::actTasksRunExecute, QKeySequence(Qt::CTRL | Qt::Key_R));
  MakeAction("actTasksStop", "&Stop", "Stop Task", &F::actTasksStopExecute, QKeySequence(Qt::CTRL | Qt::Key_S));
  MakeAction("actTasksSchedule", kScheduleCaption, "Schedule Task", &F::actTasksScheduleExecute);
  MakeAction("actTasksDetails", "Task Details", "Show Task Details", &F::actTasksDetailsExecute);
  MakeAction("actTasksBrowseOffline", "Offline", "Browse Task Offline", &F::actTasksBrowseOfflineExecute);
  MakeAction("actTasksBrowseOnline", "Online", "Browse Task Online", &F::actTasksBrowseOnlineExecute);
  MakeAction("actTasksSummary", "Task Summary", "", &F::actTasksSummaryExecute);
  MakeAction("actTasksPageIndex", "Page Index", "", &F::actTasksPageIndexExecute);
  MakeAction("actTasksImageIndex", "Image Index", "", &F::actTasksImageIndexExecute);
  MakeAction("actTasksCreateReports", "Create Reports", "", &F::actTasksCreateReportsExecute);
  MakeAction("actTasksExplore", "&Explore", "Explore Task", &F::actTasksExploreExecute);
  MakeAction("actTasksPageThumbs", "Page Thumb Nails", "Page Thumbnails", &F::actTasksPageThumbsExecute);

  popTask_ = new QMenu(this);
  popTask_->setObjectName("popTask");
  // A submenu and its menu action get the same object name, so UpdateCommands can enable the whole
  // group by that name and MirrorInto can find the menu.
  auto group = [this](const char* name, const char* caption, std::initializer_list<const char*> items) {
    QMenu* m = popTask_->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    for (const char* item : items) m->addAction(Action(item));
    return m;
  };
  group("actTasksDownload", "&Download", {"actTasksRun", "actTasksStop", "actTasksSchedule"});
  group("actTasksNew", "&New", {"actTasksNewTask", "actTasksNewCategory"});
  popTask_->addAction(Action("actTasksDelete"));
  popTask_->addAction(Action("actTasksRefresh"));
  group("actTasksBrowse", "&Browse", {"actTasksBrowseOffline", "actTasksBrowseOnline"})->menuAction()->setToolTip("Browse");
  group("actTasksReports", "&Reports",
        {"actTasksSummary", "actTasksPageIndex", "actTasksImageIndex", "actTasksCreateReports", "actTasksPageThumbs"});
  popTask_->addAction(Action("actTasksExplore"));
  popTask_->addAction(Action("actTasksProperties"));
  // Command states are recomputed just before the popup opens.
  connect(popTask_, &QMenu::aboutToShow, this, &TFormScheduler::UpdateCommands);
}

void TFormScheduler::BuildLayout() {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  Splitter1_ = new QSplitter(Qt::Vertical, this);
  Splitter1_->setObjectName("Splitter1");
  Splitter1_->setChildrenCollapsible(false);
  // Headers fill their background so that the Window colour set by HeaderFocus shows as a band.
  auto header = [](const char* name, const char* caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setAutoFillBackground(true);
    l->setMargin(3);
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    return l;
  };
  auto* top = new QWidget(Splitter1_);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(0);
  Panel1_ = header("Panel1", "Tasks", top);
  tvTasks_ = new QTreeView(top);
  tvTasks_->setObjectName("tvTasks");
  topLayout->addWidget(Panel1_);
  topLayout->addWidget(tvTasks_, 1);
  auto* bottom = new QWidget(Splitter1_);
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  Panel2_ = header("Panel2", "Pages", bottom);
  lvTaskItems_ = new QTreeView(bottom);
  lvTaskItems_->setObjectName("lvTaskItems");
  bottomLayout->addWidget(Panel2_);
  bottomLayout->addWidget(lvTaskItems_, 1);
  Splitter1_->addWidget(top);
  Splitter1_->addWidget(bottom);
  // The tree takes three parts of the height and the Pages list two.
  Splitter1_->setStretchFactor(0, 3);
  Splitter1_->setStretchFactor(1, 2);
  outer->addWidget(Splitter1_, 1);

  ToolBar1_ = new QToolBar(this);
  ToolBar1_->setObjectName("ToolBar1");
  ToolBar1_->setOrientation(Qt::Vertical);
  ToolBar1_->setIconSize(QSize(22, 22));
  ToolBar1_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  const struct {
    const char* Action;
    const char* Glyph;
  } buttons[] = {{"actTasksNewTask", "tasknew.bmp"},       {"actTasksNewCategory", "categorynew.bmp"},
                 {"actTasksDelete", "taskdelete.bmp"},     {"actTasksRefresh", "taskrefresh.bmp"},
                 {"actTasksProperties", "taskproperties.bmp"}, {nullptr, nullptr},
                 {"actTasksRun", "taskrun.bmp"},           {"actTasksStop", "taskstop.bmp"},
                 {"actTasksSchedule", "taskschedule.bmp"}, {nullptr, nullptr},
                 {"actTasksDetails", "taskdetails.bmp"},   {"actTasksBrowseOffline", "browser.bmp"},
                 {"actTasksPageThumbs", "images.gif"}};
  for (const auto& b : buttons) {
    // A null entry in the table stands for a separator.
    if (!b.Action) {
      ToolBar1_->addSeparator();
      continue;
    }
    QAction* a = Action(b.Action);
    const std::string glyph = SkinFilePath(b.Glyph);
    // A skin without the glyph leaves the action without an icon.
    if (!glyph.empty()) a->setIcon(QIcon(LoadGlyph(Q(glyph))));
    // Browse Offline and Page Thumbnails have their buttons, hidden: a
    // button of its own whose place in the bar is hidden, so the command
    // stays visible in the menus.
    if (std::string_view(b.Action) == "actTasksBrowseOffline" || std::string_view(b.Action) == "actTasksPageThumbs") {
      auto* button = new QToolButton(ToolBar1_);
      button->setDefaultAction(a);
      button->setAutoRaise(true);
      ToolBar1_->addWidget(button)->setVisible(false);
    } else {
      ToolBar1_->addAction(a);
    }
  }
  outer->addWidget(ToolBar1_);

  // Renaming starts with the edit key or a click on the row already selected. Double-click is left
  // to tvTasksDblClick, so it does not expand the row either.
  tvTasks_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tvTasks_->setContextMenuPolicy(Qt::CustomContextMenu);
  tvTasks_->setExpandsOnDoubleClick(false);
  connect(tvTasks_, &QTreeView::doubleClicked, this, &TFormScheduler::tvTasksDblClick);
  // Pressing a row refreshes the states even when the row is already current and no currentChanged
  // follows.
  connect(tvTasks_, &QTreeView::pressed, this, [this] { UpdateCommands(); });
  connect(tvTasks_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right click on a row makes that row current first, so the menu's commands act on it; on
    // empty space the current row is kept.
    const QModelIndex i = tvTasks_->indexAt(at);
    if (i.isValid()) tvTasks_->setCurrentIndex(i);
    popTask_->popup(tvTasks_->viewport()->mapToGlobal(at));
  });

  pages_ = new TaskPagesModel(this);
  lvTaskItems_->setModel(pages_);
  lvTaskItems_->setHeaderHidden(true);
  lvTaskItems_->setRootIsDecorated(false);
  lvTaskItems_->setUniformRowHeights(true);
  lvTaskItems_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTaskItems_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTaskItems_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTaskItems_->setColumnWidth(0, 400);
  lvTaskItems_->setColumnHidden(1, true);
  // Double-click always opens the page, even the one last opened; moving the current row opens a
  // page only when it differs from lastOpened_.
  connect(lvTaskItems_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { OpenPage(i.row(), true); });
  connect(lvTaskItems_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& i) { OpenPage(i.row(), false); });

  // The filter turns a click on a header into focus for the list below it, and focus on either
  // list into header colours.
  for (QWidget* w : {static_cast<QWidget*>(Panel1_), static_cast<QWidget*>(Panel2_)}) w->installEventFilter(this);
  tvTasks_->installEventFilter(this);
  lvTaskItems_->installEventFilter(this);
  // The tree starts with the active header.
  HeaderFocus(true);
}

void TFormScheduler::BuildTree() {
  tree_ = new TaskTreeModel(tasksFolder_, this);
  tree_->setObjectName("TasksTree");
  tvTasks_->setModel(tree_);
  tvTasks_->setHeaderHidden(true);
  // A long name scrolls instead of being cut short. The rows in view are
  // measured, not a thousand more at every change of the tree (that took
  // most of the time with every category open); scrolling measures the
  // rows that come into view.
  tvTasks_->header()->setStretchLastSection(false);
  tvTasks_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tvTasks_->header()->setResizeContentsPrecision(0);
  auto* measure = new QTimer(this);
  measure->setSingleShot(true);
  measure->setInterval(30);
  connect(measure, &QTimer::timeout, this, [this] { tvTasks_->header()->resizeSections(QHeaderView::ResizeToContents); });
  connect(tvTasks_->verticalScrollBar(), &QScrollBar::valueChanged, measure, qOverload<>(&QTimer::start));
  // Every row is one line: the view need not measure each of thousands.
  tvTasks_->setUniformRowHeights(true);
  // The categories are there when the window first shows.
  tvTasks_->expand(tree_->IndexOf(tasksFolder_, true));
  connect(tvTasks_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFormScheduler::SelectionChanged);
  // Renamed in place: the row has moved to its sorted place; the selection
  // steps run once the editor has closed.
  connect(tree_, &TaskTreeModel::RenamedInPlace, this,
          [this] { QMetaObject::invokeMethod(this, &TFormScheduler::SelectionChanged, Qt::QueuedConnection); });
}

// Returns the first child action of that name, or null. The callers that dereference it rely on
// the name having been made in BuildActions.
QAction* TFormScheduler::Action(const char* name) const { return findChild<QAction*>(name); }

std::string TFormScheduler::SelectedPath() const { return tree_->PathOf(tvTasks_->currentIndex()); }

TaskSelection TFormScheduler::Selection() const { return TaskSelection::Of(SelectedPath(), tasksFolder_); }

int TFormScheduler::PageCount() const { return pages_->rowCount({}); }

bool TFormScheduler::PagesLoading() const { return pagesLoader_->Busy(); }

void TFormScheduler::Status(const std::string& text, int position) { UI().ShowStatus(text, position); }

void TFormScheduler::UpdateCommands() {
  // Without HXApp, no current task is passed in.
  const TaskCommands c = ::UpdateCommands(Selection(), HXApp ? HXApp->CurrentTask.get() : nullptr);
  const struct {
    const char* Name;
    bool On;
  } states[] = {{"actTasksRun", c.Run},           {"actTasksStop", c.Stop},
                {"actTasksSchedule", c.Schedule}, {"actTasksNewTask", c.NewTask},
                {"actTasksNewCategory", c.NewCategory}, {"actTasksDelete", c.Delete},
                {"actTasksBrowseOffline", c.Browse},    {"actTasksBrowseOnline", c.Browse},
                {"actTasksSummary", c.Reports},         {"actTasksPageIndex", c.Reports},
                {"actTasksImageIndex", c.Reports},      {"actTasksCreateReports", c.Reports},
                {"actTasksPageThumbs", c.PageThumbs},   {"actTasksExplore", c.Explore},
                {"actTasksProperties", c.Properties},   {"actTasksDetails", c.Details},
                {"actTasksDownload", c.Download},       {"actTasksNew", c.New},
                {"actTasksBrowse", c.Browse},           {"actTasksReports", c.Reports}};
  // findChildren reaches every action carrying the name, including a submenu's menu action named
  // in BuildActions, so groups take the same state as commands.
  for (const auto& s : states)
    for (QAction* a : findChildren<QAction*>(s.Name)) a->setEnabled(s.On);
  // Which of the two captions follows the task's state; its words come from
  // the language file like every other caption of the window.
  const bool unschedule = c.ScheduleCaption == kUnscheduleCaption;
  Action("actTasksSchedule")->setText(WindowString(
      "TFormScheduler", unschedule ? "msgUnschedule.Caption" : "actTasksSchedule.Caption", c.ScheduleCaption.c_str()));
  // The main window's menu receives these states only after BindMenu has set boundMenu_.
  if (boundMenu_) MirrorInto(boundMenu_);
}

void TFormScheduler::MirrorInto(QMenu* menu) {
  // Submenus are mirrored first, at any depth. Then each item is matched by object name, and a
  // submenu item by its menu's name.
  for (QAction* item : menu->actions()) {
    const QString name = item->menu() ? item->menu()->objectName() : item->objectName();
    if (item->menu()) MirrorInto(item->menu());
    if (name.isEmpty() || MenuRunsItself(name)) continue;
    QAction* own = nullptr;
    // The last action of that name that is not a submenu's menu action is taken as this window's
    // own.
    for (QAction* a : findChildren<QAction*>(name))
      if (!a->menu()) own = a;
    if (item->menu()) {
      // A submenu item takes the enabled state of the popTask_ group that has the same name.
      for (QMenu* group : popTask_->findChildren<QMenu*>(name)) item->setEnabled(group->menuAction()->isEnabled());
      continue;
    }
    if (!own) continue;
    // The enabled state, the caption (such as the Schedule or Unschedule text) and the tooltip are
    // copied; the triggering itself was wired by BindMenu.
    item->setEnabled(own->isEnabled());
    item->setText(own->text());
    item->setToolTip(own->toolTip());
  }
}

void TFormScheduler::BindMenu(QMenu* taskMenu) {
  // A null menu leaves any earlier binding in place.
  if (!taskMenu) return;
  boundMenu_ = taskMenu;
  // The lambda is captured by reference so it can call itself for nested submenus; it lives only
  // while BindMenu runs.
  std::function<void(QMenu*)> bind = [&](QMenu* menu) {
    for (QAction* item : menu->actions()) {
      if (item->menu()) {
        bind(item->menu());
        continue;
      }
      QAction* own = Action(S(item->objectName()).c_str());
      if (!own || item->objectName().isEmpty() || MenuRunsItself(item->objectName())) continue;
      // A main-menu item triggers the action of the same name here, which runs its command; items
      // with no such action are left alone.
      connect(item, &QAction::triggered, own, &QAction::trigger);
    }
  };
  bind(taskMenu);
  // Opening the main menu recomputes and mirrors the states before it is drawn.
  connect(taskMenu, &QMenu::aboutToShow, this, &TFormScheduler::UpdateCommands);
  UpdateCommands();
}

void TFormScheduler::SelectionChanged() {
  const std::string path = SelectedPath();
  // Without HXApp or a current row, only the command states change.
  if (HXApp && !path.empty()) {
    pendingTask_ = path;
    const TaskSelection s = Selection();
    // For a folder, the category folder is the selection itself, whose path ends in a slash; for a
    // task file, it is the file's parent. For example, with tasks folder /t and file /t/News/a,
    // folder is /t/News and LastCategory becomes News. Selecting /t itself leaves LastCategory
    // unchanged, because /t is no longer than root.
    const std::string folder = s.What == TaskSelection::Folder ? ExcludeTrailingSlash(s.Path)
                                                                : fs::path(path).parent_path().string();
    const std::string root = tasksFolder_ + "/";
    // The category is what a new task uses: it is known at once; the file
    // follows it to disk with the task below.
    if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0)
      HXApp->LastCategory = folder.substr(root.size());
    // Each write of a setting is a durable file write: arrowing through the
    // tree writes the selection once it rests.
    saveSelection_->start();
  }
  UpdateCommands();
}

void TFormScheduler::SaveSelection() {
  // The timer is stopped so that a direct call, as from the destructor, is not followed by a
  // second run.
  saveSelection_->stop();
  if (!HXApp || pendingTask_.empty()) return;
  // Only values that differ from what is stored are written, which saves a file write when the
  // selection returns to where it was.
  if (ReadSetting(kSettingsKey, "Last Task", std::string()) != pendingTask_) HXApp->SetLastTask(pendingTask_);
  if (ReadSetting(kSettingsKey, "Last Category", std::string()) != HXApp->LastCategory)
    HXApp->SetLastCategory(HXApp->LastCategory);
  // Clearing pendingTask_ makes a second call do nothing until the selection changes again.
  pendingTask_.clear();
}

void TFormScheduler::SelectTaskFile(const std::string& path) {
  // What was made, moved or deleted on the way to path is in the tree now.
  const QModelIndex i = tree_->IndexOf(path.empty() ? tasksFolder_ : path, true);
  if (!i.isValid()) {
    // For a path the tree does not know, the selection stays as it is, but the command states are
    // still refreshed.
    UpdateCommands();
    return;
  }
  for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) tvTasks_->expand(p);
  tvTasks_->setCurrentIndex(i);
  tvTasks_->scrollTo(i);
  // SelectionChanged is called directly as well, so its steps run even when i was already current
  // and currentChanged is not emitted.
  SelectionChanged();
}

void TFormScheduler::Refresh() {
  // Every folder shown is read again off this thread; rows that came or
  // went follow when it is back, and open folders stay open.
  tree_->Refresh();
  const std::string selected = SelectedPath();
  std::error_code ec;
  // A selection whose file or folder has gone, or no selection at all, falls back to the root.
  if (selected.empty() || !fs::exists(selected, ec)) SelectTaskFile(tasksFolder_);
}

void TFormScheduler::TasksChanged() { UpdateCommands(); }

bool TFormScheduler::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && (watched == Panel1_ || watched == Panel2_)) {
    (watched == Panel1_ ? static_cast<QWidget*>(tvTasks_) : lvTaskItems_)->setFocus(Qt::MouseFocusReason);
  } else if (event->type() == QEvent::FocusIn && (watched == tvTasks_ || watched == lvTaskItems_)) {
    HeaderFocus(watched == tvTasks_);
  }
  // The event is never consumed; the headers and lists still handle it.
  return QWidget::eventFilter(watched, event);
}

void TFormScheduler::HeaderFocus(bool treeFocused) {
  const QPalette app = QApplication::palette();
  auto paint = [&app](QLabel* label, bool active) {
    QPalette p = label->palette();
    // An active header gets the active highlight and highlighted-text colours.
    p.setColor(QPalette::Window, app.color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    p.setColor(QPalette::WindowText,
               active ? app.color(QPalette::Active, QPalette::HighlightedText) : app.color(QPalette::Mid));
    // For an inactive header, these two lines replace the colours set above, leaving the button
    // colours.
    if (!active) p.setColor(QPalette::Window, app.color(QPalette::Button));
    if (!active) p.setColor(QPalette::WindowText, app.color(QPalette::ButtonText));
    label->setPalette(p);
  };
  paint(Panel1_, treeFocused);
  paint(Panel2_, !treeFocused);
}

// ---- Commands --------------------------------------------------------------

void TFormScheduler::actTasksNewTaskExecute() {
  // A hook set by the owner takes over; otherwise NewTask runs with its last argument true when
  // HXApp's SaveMode is nonzero.
  if (OnNewTask) OnNewTask();
  else NewTask("", "", false, HXApp && HXApp->SaveMode() != 0);
}

void TFormScheduler::actTasksNewCategoryExecute() {
  const TaskSelection s = Selection();
  // Only a folder can hold a new category.
  if (s.What != TaskSelection::Folder) return;
  std::string folder = s.Path + "New Category";
  std::error_code ec;
  // The first free name is used: New Category, then New Category (2), (3) and so on. s.Path is
  // appended to directly, so it carries its trailing slash.
  for (int n = 2; fs::exists(folder, ec); ++n) folder = s.Path + "New Category (" + std::to_string(n) + ")";
  // On failure, the error number from ec is reported and nothing is selected.
  if (!fs::create_directory(folder, ec)) {
    UI().ShowError(WriteErrorText(folder, ec.value()));
    return;
  }
  SelectTaskFile(folder);
  // The new folder opens straight away in the rename editor.
  tvTasks_->edit(tvTasks_->currentIndex());
}

void TFormScheduler::actTasksDeleteExecute() {
  const TaskSelection s = Selection();
  if (s.What == TaskSelection::None) return;
  const DeleteOutcome out = DeleteSelection(s);
  if (!out.Deleted) return;
  // The Pages list is emptied when the file it shows no longer exists.
  if (!pagesOf_.empty() && !fs::exists(pagesOf_)) ClearPages();
  // The parent of the deleted item becomes current, so /t/News/ leads to /t. The trailing slash is
  // removed first; otherwise parent_path would return the folder itself.
  SelectTaskFile(fs::path(ExcludeTrailingSlash(s.Path)).parent_path().string());
}

void TFormScheduler::actTasksRefreshExecute() { Refresh(); }

void TFormScheduler::actTasksPropertiesExecute() {
  const TaskSelection s = Selection();
  // Besides needing a task file, the action must be enabled, matching the state UpdateCommands
  // last set.
  if (s.What != TaskSelection::TaskFile || !Action("actTasksProperties")->isEnabled()) return;
  HarvixFrontend& front = DesktopFrontend();
  if (!front.EditTask) {
    Status("The task editor is not available in this build; the task file is " + s.Path);
    return;
  }
  auto task = THXTask::LoadTask(s.Path);
  HarvixFrontend::EditTaskRequest request{"Edit Task"};
  // A cancelled edit changes nothing.
  if (!front.EditTask(window(), *task, request)) return;
  // Moved or renamed by the editor, the current task and the active-task
  // list follow the file to its new place.
  if (task->FileName != s.Path) {
    TaskPathRenamed(s.Path, task->FileName);
    Refresh();
  } else {
    ReloadIfCurrent(task->FileName);
  }
  // The file is selected under its name after the edit, and the states are refreshed for it.
  SelectTaskFile(task->FileName);
  UpdateCommands();
}

// Opens the editor on a task file already on disk. Without an editor, the file is still selected
// so the user can find it.
void TFormScheduler::AddTaskDialog(const std::string& path) {
  HarvixFrontend& front = DesktopFrontend();
  if (!front.EditTask) {
    SelectTaskFile(path);
    Status("The task editor is not available in this build; the task file is " + path);
    return;
  }
  auto task = THXTask::LoadTask(path);
  HarvixFrontend::EditTaskRequest request{"Add a Task"};
  // On OK, the saved file is selected under whatever name the editor gave it.
  if (front.EditTask(window(), *task, request)) SelectTaskFile(task->FileName);
}

void TFormScheduler::actTasksRunExecute() {
  const TaskSelection s = Selection();
  // The task runs only if the selection is a task file and Run is enabled; the states are
  // refreshed either way.
  if (s.What == TaskSelection::TaskFile && Action("actTasksRun")->isEnabled()) RunTaskFile(s.Path);
  UpdateCommands();
}

void TFormScheduler::actTasksStopExecute() {
  StopCurrentTask();
  UpdateCommands();
}

void TFormScheduler::actTasksScheduleExecute() {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile || !Action("actTasksSchedule")->isEnabled()) return;
  // The dialog is passed in as a callback rather than shown here: the frontend's own schedule
  // dialog when it has one, otherwise TdlgSchedule.
  ScheduleCommand(s.Path, [this]() -> std::optional<ScheduleSetting> {
    if (DesktopFrontend().ScheduleDialog) return DesktopFrontend().ScheduleDialog(window());
    return TdlgSchedule::Ask(window());
  });
  UpdateCommands();
}

void TFormScheduler::actTasksDetailsExecute() { ShowDetails(); }

void TFormScheduler::ShowDetails() {
  if (!HXApp) return;
  const TaskSelection s = Selection();
  const std::string skin = HXApp->SkinFolder(), defaults = HXApp->DefaultSkinFolder;
  if (s.What == TaskSelection::TaskFile) {
    // The details page opens only when its data was written.
    if (!BuildTaskDetailData(HXApp->ProgramFolder, s.Path).empty())
      UI().BrowseTo(SkinPage(skin, defaults, "task_details.htm"));
  } else if (s.What == TaskSelection::Folder && !s.IsRoot) {
    int count = 0;
    const std::string written = BuildTaskListData(HXApp->ProgramFolder, s.Path, &count, [this](int i, int n) {
      // Progress is a percentage: task 50 of 200 gives 25, and with no tasks -1 is passed.
      Status("Loading " + std::to_string(n) + " Tasks...", n > 0 ? i * 100 / n : -1);
    });
    if (!written.empty()) UI().BrowseTo(SkinPage(skin, defaults, "tasks.htm"));
    // The final count replaces the loading message.
    Status(std::to_string(count) + " Tasks");
  }
}

void TFormScheduler::tvTasksDblClick() {
  ShowDetails();
  // A task file also gets its Pages list; a folder gets only its details.
  if (Selection().What == TaskSelection::TaskFile) ShowTaskPages();
}

void TFormScheduler::ClearPages() {
  // The loader is cancelled before the rows are dropped. lastOpened_ is then reset, so the first
  // row chosen in a new list opens.
  pagesLoader_->Cancel();
  pages_->Reset({});
  lastOpened_ = -1;
  pagesOf_.clear();
  lvTaskItems_->viewport()->unsetCursor();
}

void TFormScheduler::ShowTaskPages() {
  // The list is cleared even when the selection is not a task file, so it never shows another
  // task's pages.
  ClearPages();
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile || !HXApp) return;
  auto task = THXTask::LoadTask(s.Path);
  // MaxItemsToDisplay is passed both to the loader and to the status text.
  const int most = HXApp->MaxItemsToDisplay;
  pagesOf_ = s.Path;
  // The file is read on a worker: a list that must read a million items
  // keeps the window answering, and shows its busy cursor over the list
  // alone. Every writer replaces the file by a rename, so the open file is
  // one whole version of it, never a save half done.
  lvTaskItems_->viewport()->setCursor(Qt::BusyCursor);
  pagesLoader_->Start(
      TaskPagesSource::Of(*task), most,
      [this, most](std::vector<TaskPageRow>&& rows) {
        pages_->Append(std::move(rows));
        Status(PagesStatusText(pages_->Rows.size(), most));
      },
      [this](std::size_t) { lvTaskItems_->viewport()->unsetCursor(); });
}

void TFormScheduler::OpenPage(int row, bool always) {
  // Out-of-range rows, such as -1 from an invalid index, are ignored; without always, the row last
  // opened is not opened again.
  if (row < 0 || row >= PageCount() || (!always && row == lastOpened_)) return;
  lastOpened_ = row;
  UI().BrowseTo(pages_->Rows[static_cast<std::size_t>(row)].LocalFile);
}

void TFormScheduler::actTasksBrowseOfflineExecute() {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile) return;
  auto task = THXTask::LoadTask(s.Path);
  const std::string page = OfflineStartPage(*task);
  // Without an offline start page, nothing opens.
  if (!page.empty()) UI().BrowseTo(page);
}

void TFormScheduler::actTasksBrowseOnlineExecute() {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile) return;
  const auto task = THXTask::LoadTask(s.Path);
  // The task's address opens outside the program, and only when the task has one.
  if (!task->Url.empty()) DesktopFrontend().OpenOutside(Q(task->Url));
}

void TFormScheduler::OpenTaskReport(const std::string& suffix) {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile) return;
  auto task = THXTask::LoadTask(s.Path);
  const ReportPlan plan = PlanTaskReport(*task, suffix);
  // The plan either opens an existing report file or creates reports through the dialog; any other
  // step does nothing.
  if (plan.Step == ReportStep::Browse) UI().BrowseTo(plan.File);
  else if (plan.Step == ReportStep::Create) CreateReportsFor(*task);
}

void TFormScheduler::actTasksCreateReportsExecute() { OpenTaskReport(""); }

void TFormScheduler::CreateReportsFor(THXTask& task) {
  // The task's downloads are loaded before the report dialog is built on it.
  task.LoadDownloads();
  TdlgTaskReport dialog(task, HXApp ? HXApp->SkinFolder() : std::string(), window());
  dialog.OnShowSummary = [](const std::string& summary) { UI().BrowseTo(summary); };
  dialog.exec();
  // Each write error kept by the report writer is posted to the status line after the dialog
  // closes.
  for (const std::string& error : dialog.Writer().WriteErrors()) Status(error);
}

void TFormScheduler::ShowTaskReports(THXTask& task, QWidget* parent) {
  // Unlike CreateReportsFor, this makes the task files available first and opens the dialog over
  // the given parent; write errors are not posted.
  if (!MakeTaskFilesAvailable(task, true)) return;
  task.LoadDownloads();
  TdlgTaskReport dialog(task, HXApp ? HXApp->SkinFolder() : std::string(), parent);
  dialog.OnShowSummary = [](const std::string& summary) { UI().BrowseTo(summary); };
  dialog.exec();
}

void TFormScheduler::actTasksExploreExecute() {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile || !Action("actTasksExplore")->isEnabled()) return;
  // ExploreTask acts on the file first. The frontend's Explore hook then opens the path; without
  // the hook, the status line says the task is current.
  ExploreTask(s.Path);
  if (DesktopFrontend().Explore) DesktopFrontend().Explore(Q(s.Path));
  else Status("The task is current now: " + s.Path);
  UpdateCommands();
}

void TFormScheduler::actTasksPageThumbsExecute() {
  const TaskSelection s = Selection();
  if (s.What != TaskSelection::TaskFile || !HXApp) return;
  auto task = THXTask::LoadTask(s.Path);
  // Nothing opens unless the task's files can be made available and the thumbnail data is written.
  if (!MakeTaskFilesAvailable(*task, true)) return;
  if (!BuildPageThumbsData(HXApp->ProgramFolder, *task).empty())
    UI().BrowseTo(SkinPage(HXApp->SkinFolder(), HXApp->DefaultSkinFolder, "task_page_thumbs.htm"));
}
