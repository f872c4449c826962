// The main window's menus and popups, the language menu, the downloads menu
// and the smaller commands behind them.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "app/folders.h"
#include "app/language.h"
#include "app/mainwindowmodel.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "app/ui/uitranslate.h"
#include "archive/ui/tformzip.h"
#include "archive/zipmanager.h"

namespace {
// Shown in the menu, acting only while the menu itself has the focus: the
// focused control (or the window that owns the command) handles the key.
void ShowShortcut(QAction* action, const QKeySequence& keys) {
  action->setShortcut(keys);
  // With Qt::WidgetShortcut the key shows in the menu but fires only while the menu itself has the
  // focus. An application-wide context here would make the menu take Ctrl+C, Del and the like away
  // from the edit boxes and the zip window.
  action->setShortcutContext(Qt::WidgetShortcut);
}

// Finds the line edit a clipboard command acts on: the focus widget itself, an editable combo
// box's edit, or the edit of a combo whose inner child has the focus. A null focus, or a combo
// without an edit, gives null, so callers must test the result.
QLineEdit* EditOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->lineEdit();
  if (w && w->parentWidget()) {
    if (auto* c = qobject_cast<QComboBox*>(w->parentWidget())) return c->lineEdit();
  }
  return nullptr;
}

void OpenOutside(const std::string& address) { DesktopFrontend().OpenOutside(QString::fromStdString(address)); }
}  // namespace

// Every action gets an objectName. findChild uses it throughout this file, and TranslateWindow
// uses it for its ".Caption" and ".Hint" keys, so renaming one breaks both. An empty shortcut is
// not set. Commands created with enabled=false are only turned on by the aboutToShow handlers, if
// at all.
QAction* TFormHarvix::Item(QMenu* menu, const char* name, const char* caption, const QKeySequence& shortcut,
                           bool enabled) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  a->setEnabled(enabled);
  return a;
}

// Builds the menu bar once. Menus don't track state as it changes: each refreshes its enabled and
// checked items in an aboutToShow handler. Those states are therefore current only while a menu is
// open, or after RouteCtrlR calls MenuEnableClick.
void TFormHarvix::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("mnuFile");
  QMenu* fileNew = file->addMenu("&New");
  fileNew->setObjectName("miNew");
  // Zip commands go through ZipCommand with a lambda naming the TFormZip handler. The same handler
  // is therefore reached from the File menu, the Zip menu and the popups.
  connect(Item(fileNew, "miNewFileZip", "&File Zip...", Qt::Key_F6), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miNewFileZipClick(); }); });
  connect(Item(fileNew, "miNewHarvix", "&Download Task...", Qt::Key_F7), &QAction::triggered, this,
          &TFormHarvix::miNewHarvixClick);
  QMenu* special = fileNew->addMenu("&Special");
  special->setObjectName("miSpecial");
  connect(Item(special, "miHarvixsFor", "New Harvix's for"), &QAction::triggered, this,
          &TFormHarvix::miHarvixsForClick);
  connect(Item(file, "miOpen", "&Open..."), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miOpenClick(); }); });
  // Kept as a member because BuildReopenMenu clears and refills it from the recent-files list each
  // time it opens.
  mnuReopen_ = file->addMenu("&Reopen");
  mnuReopen_->setObjectName("miReopen");
  connect(mnuReopen_, &QMenu::aboutToShow, this, &TFormHarvix::BuildReopenMenu);
  // Starts disabled; MenuEnableClick enables it together with the Zip menu's Close.
  connect(Item(file, "miClose", "&Close", {}, false), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miCloseClick(); }); });
  file->addSeparator();
  connect(Item(file, "miExit", "E&xit", QKeySequence(Qt::ALT | Qt::Key_F4)), &QAction::triggered, this,
          &QWidget::close);
  connect(file, &QMenu::aboutToShow, this, &TFormHarvix::MenuEnableClick);

  mnuEdit_ = bar->addMenu("&Edit");
  mnuEdit_->setObjectName("mnuEdit");
  // The four clipboard commands share one shape. Each entry's Act is captured by value into its
  // triggered lambda, because this array is local and is gone once BuildMenus returns.
  struct EditItem {
    const char* Name;
    const char* Caption;
    QKeySequence Keys;
    std::function<void(QLineEdit*)> Act;
  };
  const EditItem edits[] = {{"miUndo", "&Undo", QKeySequence::Undo, [](QLineEdit* e) { e->undo(); }},
                            {"miCut", "Cu&t", QKeySequence::Cut, [](QLineEdit* e) { e->cut(); }},
                            {"miCopy", "&Copy", QKeySequence::Copy, [](QLineEdit* e) { e->copy(); }},
                            {"miPaste", "&Paste", QKeySequence::Paste, [](QLineEdit* e) { e->paste(); }}};
  for (const EditItem& e : edits) {
    QAction* a = Item(mnuEdit_, e.Name, e.Caption);
    ShowShortcut(a, e.Keys);
    // The target is looked up when the command fires, not when the menu is built, so it follows
    // whichever edit has the focus then. With no edit focused the command does nothing.
    connect(a, &QAction::triggered, this, [this, act = e.Act] {
      if (QLineEdit* edit = EditOf(focusWidget())) act(edit);
    });
  }
  mnuEdit_->addSeparator();
  connect(Item(mnuEdit_, "miPasteAndZip", "Paste &URL...", QKeySequence(Qt::CTRL | Qt::Key_B)),
          &QAction::triggered, this, &TFormHarvix::miPasteAndZipClick);
  // mnuEditClick recomputes the four clipboard items from the focused edit each time the menu
  // opens.
  connect(mnuEdit_, &QMenu::aboutToShow, this, &TFormHarvix::mnuEditClick);

  QMenu* view = bar->addMenu("&View");
  view->setObjectName("mnuView");
  // Kept as a member because MenuEnableClick re-syncs its check mark with the status panel
  // whenever a menu opens.
  miViewStatusBar_ = Item(view, "miViewStatusBar", "&Status Bar");
  miViewStatusBar_->setCheckable(true);
  connect(miViewStatusBar_, &QAction::triggered, this, &TFormHarvix::miViewStatusBarClick);
  // Enabled only when ToolWindows() supplies a Connections entry; the bool cast tests that the
  // entry is set.
  QAction* connections =
      Item(view, "miViewConnections", "&Connections", {}, static_cast<bool>(ToolWindows().Connections));
  connections->setCheckable(true);
  connect(connections, &QAction::triggered, this, [this] { ToolWindowExecute(ToolWindow::Connections); });
  mnuDownloadsFolder_ = view->addMenu("&Downloads Folder");
  mnuDownloadsFolder_->setObjectName("miDownloadsFolder");
  QMenu* options = view->addMenu("&Options");
  options->setObjectName("miOptions");
  connect(Item(options, "miPreferences", "&Preferences...", {}, static_cast<bool>(ToolWindows().Options)),
          &QAction::triggered, this, &TFormHarvix::miPreferencesClick);
  connect(Item(options, "miSelectSkin", "Select &Skin...", QKeySequence(Qt::CTRL | Qt::Key_K)), &QAction::triggered,
          this, &TFormHarvix::miSelectSkinClick);
  mnuLanguage_ = view->addMenu("&Language");
  mnuLanguage_->setObjectName("miLanguage");
  // Besides refreshing the check marks, the View menu rebuilds its Downloads Folder submenu. Its
  // entries therefore show the folder as it is when the menu opens.
  connect(view, &QMenu::aboutToShow, this, [this] {
    MenuEnableClick();
    BuildDownloadsMenu(mnuDownloadsFolder_);
  });

  QMenu* zip = bar->addMenu("&Zip");
  zip->setObjectName("mnuZip");
  QMenu* zipNew = zip->addMenu("&New");
  zipNew->setObjectName("miZipNew");
  connect(Item(zipNew, "miZipNewFileZip", "&File Zip...", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered,
          this, [this] { ZipCommand([](TFormZip* z) { z->miNewFileZipClick(); }); });
  connect(Item(zipNew, "miZipNewWebZip", "&Web Zip...", QKeySequence(Qt::CTRL | Qt::Key_N)), &QAction::triggered,
          this, &TFormHarvix::miNewHarvixClick);
  connect(Item(zip, "miZipOpen", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miOpenClick(); }); });
  connect(Item(zip, "miZipClose", "&Close", {}, false), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miCloseClick(); }); });
  zip->addSeparator();
  // Ctrl+A, Del and Ctrl+U belong to the focused edit box unless the zip
  // window has the focus; the zip window takes them over for its own list
  // and tree.
  QAction* add = Item(zip, "miZipAdd", "&Add...", {}, false);
  ShowShortcut(add, QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(add, &QAction::triggered, this, [this] { ZipCommand([](TFormZip* z) { z->miZipAddClick(); }); });
  QAction* del = Item(zip, "miZipDelete", "&Delete", {}, false);
  ShowShortcut(del, QKeySequence(Qt::Key_Delete));
  connect(del, &QAction::triggered, this, [this] { ZipCommand([](TFormZip* z) { z->miZipDeleteClick(); }); });
  QAction* unzip = Item(zip, "miZipUnzip", "&Unzip...", {}, false);
  ShowShortcut(unzip, QKeySequence(Qt::CTRL | Qt::Key_U));
  connect(unzip, &QAction::triggered, this, [this] { ZipCommand([](TFormZip* z) { z->miZipUnzipClick(); }); });
  QAction* rename = Item(zip, "miZipRename", "&Rename", {}, false);
  ShowShortcut(rename, QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(rename, &QAction::triggered, this, [this] { ZipCommand([](TFormZip* z) { z->miZipRenameClick(); }); });
  connect(zip, &QMenu::aboutToShow, this, &TFormHarvix::MenuEnableClick);

  QMenu* task = bar->addMenu("&Task");
  task->setObjectName("miTask");
  QMenu* download = task->addMenu("&Download");
  download->setObjectName("actTasksDownload");
  // Run is created here only to show its key. The window-wide Ctrl+R shortcut reaches it through
  // RouteCtrlR.
  ShowShortcut(Item(download, "actTasksRun", "&Run...", {}, false), QKeySequence(Qt::CTRL | Qt::Key_R));
  // Stop keeps a normal window-wide Ctrl+S. The Task menu's aboutToShow sets whether it is
  // enabled.
  connect(Item(download, "actTasksStop", "&Stop", QKeySequence(Qt::CTRL | Qt::Key_S), false), &QAction::triggered,
          this, [] { StopCurrentTask(); });
  Item(download, "actTasksSchedule", "Schedu&le...", {}, false);
  QMenu* taskNew = task->addMenu("&New");
  taskNew->setObjectName("actTasksNew");
  connect(Item(taskNew, "actTasksNewTask", "&Task..."), &QAction::triggered, this, &TFormHarvix::miNewHarvixClick);
  Item(taskNew, "actTasksNewCategory", "&Category", {}, false);
  Item(task, "actTasksDelete", "&Delete", {}, false);
  QMenu* browse = task->addMenu("&Browse");
  browse->setObjectName("actTasksBrowse");
  Item(browse, "actTasksBrowseOffline", "Offline", {}, false);
  Item(browse, "actTasksBrowseOnline", "Online", {}, false);
  QMenu* reports = task->addMenu("&Reports");
  reports->setObjectName("actTasksReports");
  // The four report entries are created disabled, each under its own objectName.
  for (auto [n, c] : {std::pair{"actTasksSummary", "Task Summary"}, {"actTasksPageIndex", "Page Index"},
                      {"actTasksImageIndex", "Image Index"}, {"actTasksCreateReports", "Create Reports"}})
    Item(reports, n, c, {}, false);
  Item(task, "actTasksExplore", "&Explore", {}, false);
  Item(task, "actTasksProperties", "&Properties...", {}, false);
  connect(task, &QMenu::aboutToShow, this, [this] {
    // Stop is enabled only when the application exists, has a current task, and that task reports
    // itself active. A null HXApp or no task leaves it disabled.
    THXTask* current = HXApp ? HXApp->CurrentTask.get() : nullptr;
    findChild<QAction*>("actTasksStop")->setEnabled(current && current->IsActive());
  });

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("mnuHelp");
  // Hidden and disabled, so its F1 key does not trigger it.
  Item(help, "miContents", "&Contents...", Qt::Key_F1, false)->setVisible(false);
  connect(Item(help, "miOnlineHelp", "Online &Help"), &QAction::triggered, this, &TFormHarvix::miOnlineHelpClick);
  help->addSeparator();
  // The suffixes are appended directly, so the news and tour addresses lie below kProductHomePage
  // only when it ends with a slash.
  const std::string home = kProductHomePage;
  connect(Item(help, "miHarvixNews", "Harvix &News..."), &QAction::triggered, this,
          [home] { OpenOutside(home + "news/"); });
  connect(Item(help, "miHarvixTour", "Harvix &Tour..."), &QAction::triggered, this,
          [home] { OpenOutside(home + "tour/"); });
  connect(Item(help, "miBrindlewoodHomepage", "&Brindlewood Home Page..."), &QAction::triggered, this,
          [] { OpenOutside("https://brindlewood.org/"); });
  help->addSeparator();
  connect(Item(help, "miAbout", "&About..."), &QAction::triggered, this, &TFormHarvix::miAboutClick);
  connect(help, &QMenu::aboutToShow, this, &TFormHarvix::MenuEnableClick);

  // Ctrl+R is both Zip > Rename and Task > Run: the focus decides.
  auto* ctrlR = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  // The QShortcut belongs to the window with the default window context, so it fires wherever the
  // focus is inside the window. The two actions' own Ctrl+R keys are scoped to their menus and do
  // not compete with it.
  ctrlR->setObjectName("scCtrlR");
  connect(ctrlR, &QShortcut::activated, this, &TFormHarvix::RouteCtrlR);
}

// Ctrl+R is decided by the focus. MenuEnableClick runs first, because the enabled states otherwise
// date from the last time a menu opened. Rename wins only when the zip window holds the focus and
// Rename is enabled; otherwise Run fires if it is enabled. For example, with the focus in the URL
// box, inWindow is false, so Run is chosen.
void TFormHarvix::RouteCtrlR() {
  QWidget* focus = focusWidget();
  // Walks from the focus widget up through its parents, comparing objectNames. A null focus never
  // enters the loop and gives false.
  auto inWindow = [focus](const char* name) {
    for (QWidget* w = focus; w; w = w->parentWidget())
      if (w->objectName() == name) return true;
    return false;
  };
  QAction* rename = findChild<QAction*>("miZipRename");
  QAction* run = findChild<QAction*>("actTasksRun");
  MenuEnableClick();
  if (inWindow("FormZip") && rename->isEnabled()) {
    rename->trigger();
  } else if (run->isEnabled()) {
    run->trigger();
  }
}

// Builds the toolbar drop-downs, the tray menu and the zip window's popup. It looks up btnNewZip,
// btnDownloads and the Zip menu's actions by name, so the toolbar and BuildMenus must already
// exist when it runs.
void TFormHarvix::BuildPopups() {
  popNew_ = new QMenu(this);
  popNew_->setObjectName("popNew");
  connect(Item(popNew_, "pmiNewFileZip", "New File Zip..."), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miNewFileZipClick(); }); });
  connect(Item(popNew_, "pmiNewDownloadTask", "New Download Task..."), &QAction::triggered, this,
          &TFormHarvix::miNewHarvixClick);
  connect(Item(popNew_, "pmiNewPersonalIntranetWebsite", "New Personal Intranet Website"), &QAction::triggered, this,
          &TFormHarvix::NewPersonalIntranetWebsiteClick);
  QMenu* special = popNew_->addMenu("Special");
  special->setObjectName("pmiSpecial");
  // Kept as a member because popNewPopup rewrites its caption from the current date each time the
  // menu opens.
  miHarvixsForPopup_ = Item(special, "pmiHarvixsFor", "New Harvix's for");
  connect(miHarvixsForPopup_, &QAction::triggered, this, &TFormHarvix::miHarvixsForClick);
  connect(popNew_, &QMenu::aboutToShow, this, &TFormHarvix::popNewPopup);
  findChild<QToolButton*>("btnNewZip")->setMenu(popNew_);

  popGO_ = new QMenu(this);
  popGO_->setObjectName("popGO");
  connect(Item(popGO_, "pmiGO", "GO"), &QAction::triggered, this, &TFormHarvix::btnGoClick);
  connect(Item(popGO_, "pmiNewTask", "New Download Task..."), &QAction::triggered, this,
          &TFormHarvix::pmiNewTaskClick);
  connect(Item(popGO_, "pmiMap", "Map"), &QAction::triggered, this, &TFormHarvix::pmiMapClick);
  btnGO_->setMenu(popGO_);

  popDownloads_ = new QMenu(this);
  popDownloads_->setObjectName("popDownloads");
  // Uses the same builder as the View menu's Downloads Folder submenu, rebuilt on every opening.
  connect(popDownloads_, &QMenu::aboutToShow, this, [this] { BuildDownloadsMenu(popDownloads_); });
  findChild<QToolButton*>("btnDownloads")->setMenu(popDownloads_);

  popMain_ = new QMenu(this);
  popMain_->setObjectName("popMain");
  // Mirrors btnAddToSelectedZip_. popMainPopup copies the button's enabled and checked state into
  // it, and pmiAddToCurrentZipClick copies the check back to the button.
  pmiAddToCurrentZip_ = Item(popMain_, "pmiAddToCurrentZip", "Add To Current Zip");
  pmiAddToCurrentZip_->setCheckable(true);
  connect(pmiAddToCurrentZip_, &QAction::triggered, this, &TFormHarvix::pmiAddToCurrentZipClick);
  QAction* paste = Item(popMain_, "pmiPasteAndZip", "Paste URL and download...");
  // Scoped to the popup, while the Edit menu's Paste URL keeps the window-wide Ctrl+B. The two
  // actions therefore never claim the same key at once.
  ShowShortcut(paste, QKeySequence(Qt::CTRL | Qt::Key_B));
  connect(paste, &QAction::triggered, this, &TFormHarvix::miPasteAndZipClick);
  connect(Item(popMain_, "pmiOptions", "Options...", {}, static_cast<bool>(ToolWindows().Options)),
          &QAction::triggered, this, &TFormHarvix::miPreferencesClick);
  popMain_->addSeparator();
  // Restore runs the same handler as double-clicking the tray icon.
  connect(Item(popMain_, "pmiRestore", "Restore"), &QAction::triggered, this, &TFormHarvix::TrayIconDblClick);
  connect(Item(popMain_, "pmiExit", "Exit"), &QAction::triggered, this, &QWidget::close);
  connect(popMain_, &QMenu::aboutToShow, this, &TFormHarvix::popMainPopup);

  // The zip window's own popup: the Zip menu's commands and Browse.
  auto* popZip = new QMenu(this);
  popZip->setObjectName("popZip");
  // Adds the Zip menu's existing actions rather than new ones. The enabled states MenuEnableClick
  // sets therefore apply in this popup too.
  for (const char* n : {"miZipNewFileZip", "miZipNewWebZip", "miZipOpen", "miZipClose", "miZipAdd", "miZipDelete",
                        "miZipUnzip", "miZipRename"})
    popZip->addAction(findChild<QAction*>(n));
  connect(Item(popZip, "miBrowse", "Browse"), &QAction::triggered, this,
          [this] { ZipCommand([](TFormZip* z) { z->miBrowseClick(); }); });

  // The tray reuses popMain_ as its context menu. Only a double-click restores the window; other
  // activation reasons are ignored here.
  tray_ = new QSystemTrayIcon(ApplicationIcon(), this);
  tray_->setObjectName("TrayIcon");
  tray_->setToolTip(QStringLiteral("Harvix ") + kProductVersion);
  tray_->setContextMenu(popMain_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) TrayIconDblClick();
  });
}

// Rebuilds the language list from LanguageNames(). The exclusive group, parented to the menu,
// keeps a single check. "Native" is shown as English. With no application, or no language set,
// "Native" counts as current, so English is checked. Each action's data holds the raw name that
// SelectLanguage compares against.
void TFormHarvix::BuildLanguageMenu() {
  mnuLanguage_->clear();
  auto* group = new QActionGroup(mnuLanguage_);
  group->setExclusive(true);
  const std::string current = HXApp && !HXApp->Language.empty() ? HXApp->Language : "Native";
  for (const std::string& name : LanguageNames()) {
    const QString qname = QString::fromStdString(name);
    QAction* a = mnuLanguage_->addAction(name == "Native" ? "English" : qname);
    a->setObjectName("miLanguage" + qname);
    a->setCheckable(true);
    a->setChecked(name == current);
    a->setData(qname);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, qname] { SelectLanguage(qname); });
  }
}

// The order is needed: the choice is stored, the language is reloaded, and only then are the
// windows retranslated. The check marks are then reset from each action's data, so a call that
// does not come from a click also leaves the right item checked.
void TFormHarvix::SelectLanguage(const QString& name) {
  if (HXApp) HXApp->SetLanguage(name.toStdString());
  ReloadLanguage();
  Retranslate();
  for (QAction* a : mnuLanguage_->actions()) a->setChecked(a->data().toString() == name);
}

// The main window is translated without its title. Then every window whose class name starts with
// TForm or Tdlg is translated, whether found as a child (docked) or as a top-level window. A
// window in both lists only has the same texts set again. Only windows that are top-level get
// their own title translated.
void TFormHarvix::Retranslate() {
  TranslateWindow(this, "TFormHarvix", false);
  // Every other window of ours, docked or on its own, has its section under
  // its class name.
  QList<QWidget*> windows = findChildren<QWidget*>();
  windows += QApplication::topLevelWidgets();
  for (QWidget* w : windows) {
    const QString cls = w->metaObject()->className();
    if (w != this && (cls.startsWith("TForm") || cls.startsWith("Tdlg")))
      TranslateWindow(w, cls.toStdString(), w->isWindow());
  }
  // The mode hints and the profile box's tooltip are left alone until the window has been
  // activated. The tooltip joins two language strings on separate lines.
  if (activated_) {
    UpdateModeHints();
    cmbProfile_->setToolTip(QString::fromStdString(LanguageString(730) + "\n" + LanguageString(731)));
  }
  // The Schedule command's caption follows the selected task, not the file.
  TasksChanged();
}

void TFormHarvix::BuildDownloadsMenu(QMenu* menu) {
  menu->clear();
  const std::string folder = HXApp ? HXApp->DownloadsFolder() : std::string();
  for (const std::string& name : DownloadsMenuEntries(folder)) {
    const QString path = QString::fromStdString(folder + name);
    connect(menu->addAction(QString::fromStdString(name)), &QAction::triggered, this,
            [this, path] { OpenArchive(path); });
  }
  menu->addSeparator();
  QAction* more = menu->addAction(WindowString("TFormHarvix", "miDownloadsMore.Caption", "More..."));
  more->setObjectName("miDownloadsMore");
  connect(more, &QAction::triggered, this, [folder] { OpenOutside("file://" + folder); });
}

void TFormHarvix::OpenArchive(const QString& path) {
  ZipCommand([path](TFormZip* z) { z->OpenArchive(path); });
}

// Entries are numbered from 1 as "&N path", so the first entry gets the accelerator 1 and the
// objectName miReopen1. The menu is enabled even when the list is empty.
void TFormHarvix::BuildReopenMenu() {
  mnuReopen_->clear();
  int n = 0;
  for (const std::string& file : RecentZipFiles()) {
    const QString path = QString::fromStdString(file);
    QAction* a = mnuReopen_->addAction(QString("&%1 %2").arg(++n).arg(path));
    a->setObjectName(QString("miReopen%1").arg(n));
    connect(a, &QAction::triggered, this, [this, path] { mruFilesMRUItemClick(path); });
  }
  mnuReopen_->setEnabled(true);
}

// The error_code overload makes a missing or unreadable path give false instead of throwing. Such
// a file is reported with its path and removed from the recent list, so the next Reopen no longer
// offers it.
void TFormHarvix::mruFilesMRUItemClick(const QString& path) {
  const std::string file = path.toStdString();
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    OpenArchive(path);
    return;
  }
  UI().ShowError(LanguageString(732) + "\n" + file + "\n" + LanguageString(733));
  RemoveRecentZipFile(file);
}

// The caption is rebuilt from the current time on every opening, so it names the dated archive
// miHarvixsForClick would use.
void TFormHarvix::popNewPopup() { miHarvixsForPopup_->setText(QString::fromStdString(DatedZipCaption(Now()))); }

// Opens or creates the dated archive in the downloads folder. It first uses an existing node.
// Otherwise it opens the file when ReadWholeFile succeeds on it, or else adds a node for an
// archive not yet written. The node is selected unless it already is, and btnAddToSelectedZip_ is
// checked. The zip window is shown before the manager is used.
void TFormHarvix::miHarvixsForClick() {
  if (!HXApp) return;
  const std::string path = HXApp->DownloadsFolder() + DatedZipName(Now());
  ShowZipWindow();
  TZipManager& zip = ZipManager();
  ZipTreeNode* node = zip.FindArchiveNode(path);
  if (!node) node = ReadWholeFile(path) ? zip.OpenArchive(path) : zip.AddArchiveNode(path);
  if (node && zip.Selected() != node) zip.Select(node);
  btnAddToSelectedZip_->setChecked(true);
  ShowStatus(QString::fromStdString(path), -1);
}

// All four items start disabled and stay so when no edit has the focus. Otherwise Cut and Copy
// need a selection, Undo needs the edit's undo history, and Paste needs clipboard text. For
// example, an empty URL box with text on the clipboard leaves only Paste enabled.
void TFormHarvix::mnuEditClick() {
  const QString names[] = {"miUndo", "miCut", "miCopy", "miPaste"};
  for (const QString& n : names) findChild<QAction*>(n)->setEnabled(false);
  QLineEdit* edit = EditOf(focusWidget());
  if (!edit) return;
  findChild<QAction*>("miCut")->setEnabled(edit->hasSelectedText());
  findChild<QAction*>("miCopy")->setEnabled(edit->hasSelectedText());
  findChild<QAction*>("miUndo")->setEnabled(edit->isUndoAvailable());
  findChild<QAction*>("miPaste")->setEnabled(!QApplication::clipboard()->text().isEmpty());
}

void TFormHarvix::MenuEnableClick() {
  miViewStatusBar_->setChecked(!pnlStatus_->isHidden());
  // Checked only when the Connections tool window exists and the bottom dock is shown.
  findChild<QAction*>("miViewConnections")->setChecked(ToolWindowOf(ToolWindow::Connections) && !pnlBottomDock_->isHidden());
  // The zip commands act on the zip window's selection, from its list or tree.
  const QWidget* zipWindow = findChild<QWidget*>("FormZip");
  TZipManager* zip = ExistingZipManager();
  // All three conditions are needed: FormZip is found, the focus is inside it, and an existing zip
  // manager has a selection. A null focus fails isAncestorOf, so all six commands are disabled.
  const bool zipFocus = zipWindow && zipWindow->isAncestorOf(focusWidget()) && zip && zip->Selected();
  for (const char* n : {"miClose", "miZipClose", "miZipAdd", "miZipDelete", "miZipUnzip", "miZipRename"})
    findChild<QAction*>(n)->setEnabled(zipFocus);
}

void TFormHarvix::miViewStatusBarClick(bool checked) { ShowStatusWindow(checked); }

// Stops when there is no Options window or its call returns false. Otherwise the recent URLs are
// saved, the URL box is refilled and the hints are refreshed.
void TFormHarvix::miPreferencesClick() {
  if (!ToolWindows().Options || !ToolWindows().Options(this)) return;
  SaveRecentUrls(RecentUrls());
  FillUrlBox();
  UpdateModeHints();
}

// The setting is written as soon as the box is toggled; there is no separate save step.
void TFormHarvix::cbWorkOfflineClick(bool checked) { WriteSetting(kSettingsKey, "Work Offline", checked); }

void TFormHarvix::popMainPopup() {
  pmiAddToCurrentZip_->setEnabled(btnAddToSelectedZip_->isEnabled());
  pmiAddToCurrentZip_->setChecked(btnAddToSelectedZip_->isChecked());
}

// The item's own check has already toggled; copying it onto the button keeps the two the same.
void TFormHarvix::pmiAddToCurrentZipClick() {
  btnAddToSelectedZip_->setChecked(pmiAddToCurrentZip_->isChecked());
}
