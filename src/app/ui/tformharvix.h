#pragma once
// The main window. Its stages follow the program's start: created (layout,
// menus, language, first-run setup), shown (skin, the first command-line
// argument), first activation (stored bounds, slots, mode buttons, boxes,
// tray icon), first paint (docked status window, worker threads), and on
// closing the confirmation, the temp-folder removal and the stored bounds.
// The windows of other subsystems dock into it through ToolWindowFactories;
// until one is registered its label and menu items stay present but disabled.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class THXTask;
class TFormDownloader;
class TFormStatus;
class TFormZip;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QSystemTrayIcon;
class QToolButton;
class WorkerThreads;

// How the windows built in other subsystems are made; the main window owns
// what they return and docks it.
struct ToolWindowFactories {
  std::function<QWidget*(QWidget* parent)> Status;       // bottom panel, replaces the plain status line
  std::function<QWidget*(QWidget* parent)> Connections;  // inner bottom dock
  std::function<bool(QWidget* parent)> Options;          // modal; true on OK
  // Docked tool windows, made on first use: Tasks on the left, the personal
  // intranet on the right, explore and zip in the inner bottom area beside
  // the connections.
  std::function<QWidget*(QWidget* parent)> Tasks;
  std::function<QWidget*(QWidget* parent)> Intranet;
  std::function<QWidget*(QWidget* parent)> Explore;
  std::function<QWidget*(QWidget* parent)> Zip;
  // The browser pane: the inner window's centre, made with the main window.
  std::function<QWidget*(QWidget* parent)> Browser;
};

// The docked tool windows, each with its label in the top panel.
enum class ToolWindow { Tasks, Intranet, Explore, Zip, Connections };
// The program's own windows; ToolWindows() starts with them.
ToolWindowFactories DesktopToolWindows();
ToolWindowFactories& ToolWindows();

class TFormHarvix : public QMainWindow {
  Q_OBJECT
 public:
  // arguments: the command line after the program name; only the first is
  // looked at, once the window is up.
  explicit TFormHarvix(QWidget* parent = nullptr, const QStringList& arguments = {});
  ~TFormHarvix() override;

  // One argument forwarded by a second copy of the program.
  void Applicata1Param(const QString& param);

  // What the core shows through the front end.
  void ShowStatus(const QString& text, int position);
  void RunStateChanged(bool running);
  void CurrentTaskChanged(THXTask* task);
  void RefreshTaskCounters(const THXTask& task);
  void TasksChanged();
  // The current task's name, state and counters on the plain status line
  // (until a status window is registered); null clears it.
  void ShowTaskLine(const THXTask* task);
  // The URL of a task that wants the (not yet present) task editor.
  void OfferUrlForEditing(const QString& url);

  // Operations of the window.
  void LoadSkin();
  void BuildLanguageMenu();
  void BuildDownloadsMenu(QMenu* menu);
  void UpdateModeHints();
  void SelectLanguage(const QString& name);
  void Retranslate();
  QDockWidget* StatusDock() const { return pnlStatus_; }
  // Makes a docked tool window on first use and shows it; null when no
  // window of that kind is registered.
  QWidget* ShowToolWindow(ToolWindow which);
  void HideToolWindow(ToolWindow which);
  // The tool window once made, shown or not.
  QWidget* ToolWindowOf(ToolWindow which) const;
  // The registered browser pane, or the placeholder that stands in for it.
  QWidget* BrowserPane() const;
  // The registered status and connections windows, when they are made.
  TFormStatus* StatusWindow() const;
  TFormDownloader* ConnectionsWindow() const;
  // Shows the zip window (made on first use) and what its selection shows.
  TFormZip* ShowZipWindow();
  // The options dialog's "Clear" of the URL history empties the URL box's list.
  void ClearUrlHistory();
  // The skin file that failed to load last (empty when all loaded).
  QString LastSkinFailure() const { return skinFailure_; }

  // Task commands.
  void btnGoClick();
  void pmiNewTaskClick();
  void pmiMapClick();
  void miNewHarvixClick();
  void NewPersonalIntranetWebsiteClick();
  void miPasteAndZipClick();
  void DropURLTarget1Drop(const QString& link);
  void DropFileTarget1Drop(const QStringList& files);
  void cmbURLDropDown();
  void cmbURLKeyDown();
  void cmbProfileDropDown();
  void btnHarvixModeClick();
  void btnIntranetModeClick();
  void pmiAddToCurrentZipClick();
  void popMainPopup();
  void miHarvixsForClick();
  void popNewPopup();

  // Menu commands.
  void mnuEditClick();
  void MenuEnableClick();
  void miViewStatusBarClick(bool checked);
  void miPreferencesClick();
  void cbWorkOfflineClick(bool checked);
  void miAboutClick();
  void TrayIconDblClick();

  // Browsing and the skin dialog (tformharvixbrowse.cpp).
  void btnBrowserClick();
  void BrowseExecute();
  void ShowHomePage();
  void btnBrowseHomeClick();
  void btnBrowseDailyNewsClick();
  void btnBrowseWebLinksClick();
  void btnBrandingClick();
  void miOnlineHelpClick();
  void miSelectSkinClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Enter in the URL box (taken before the combo box adds its own handling).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormPaint();
  void FormDestroy();
  bool FormCloseQuery();
  void FormClose();

  // Layout (tformharvixlayout.cpp).
  void BuildPanel3();
  void BuildDocks();
  QToolButton* GlyphButton(const char* name, const char* hint);
  QLabel* ToolLabel(const char* name, const char* caption, bool available);
  void ShowDockPanel(QDockWidget* dock, QWidget* window);
  void HideDockPanel(QDockWidget* dock);
  void ShowStatusWindow(bool visible);
  // A tool window's label or menu item: shows it, or hides it when shown.
  void ToolWindowExecute(ToolWindow which);
  void SetLabelOpen(QLabel* label, bool open);
  // Releases the other browse-row buttons and presses this one.
  void PressBrowseRowButton(const char* name);

  // Menus (tformharvixmenus.cpp).
  void BuildMenus();
  void BuildPopups();
  QAction* Item(QMenu* menu, const char* name, const char* caption, const QKeySequence& shortcut = {},
                bool enabled = true);
  void RouteCtrlR();
  void OpenArchive(const QString& path);
  void BuildReopenMenu();
  void mruFilesMRUItemClick(const QString& path);
  // A zip command: the zip window is shown and the command runs on it.
  void ZipCommand(const std::function<void(TFormZip*)>& command);

  // Task commands (tformharvixcommands.cpp).
  void NewTaskFromWindow(const QString& url, const QString& profile, bool map, bool intranet);
  bool IntranetPressed() const;
  void ActOnArgument(const QString& argument, bool forceIntranet);
  void FillUrlBox();
  void OpenTaskFile(const QString& path);

  bool activated_ = false;
  bool painted_ = false;
  bool shown_ = false;
  QStringList arguments_;
  std::unique_ptr<WorkerThreads> threads_;
  QString skinFailure_;

  // Top panel.
  QWidget* Panel3_ = nullptr;
  QComboBox* cmbURL_ = nullptr;
  QComboBox* cmbProfile_ = nullptr;
  QToolButton* btnGO_ = nullptr;
  QToolButton* btnHarvixMode_ = nullptr;
  QToolButton* btnIntranetMode_ = nullptr;
  QToolButton* btnAddToSelectedZip_ = nullptr;
  QToolButton* btnBranding_ = nullptr;
  QLabel* GIFImage_ = nullptr;
  QLabel* GIFScreensBar_ = nullptr;
  QMovie* anim_ = nullptr;
  QCheckBox* cbWorkOffline_ = nullptr;

  // Docks: left (Tasks), right (intranet) and bottom (status) of the main
  // window; the inner window's bottom docks for connections, explore and
  // zip share one area as tabs.
  QMainWindow* pnlBrowser_ = nullptr;
  QDockWidget* pnlLeftDock_ = nullptr;
  QDockWidget* pnlRightDock_ = nullptr;
  QDockWidget* pnlStatus_ = nullptr;
  QDockWidget* pnlBottomDock_ = nullptr;
  QDockWidget* pnlExploreDock_ = nullptr;
  QDockWidget* pnlZipDock_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* taskLine_ = nullptr;
  QProgressBar* statusProgress_ = nullptr;
  struct ToolPanel {
    QLabel* Label = nullptr;
    QDockWidget* Dock = nullptr;
    QPointer<QWidget> Window;
  };
  ToolPanel& Panel(ToolWindow which) { return panels_[static_cast<int>(which)]; }
  const ToolPanel& Panel(ToolWindow which) const { return panels_[static_cast<int>(which)]; }
  ToolPanel panels_[5];

  // Menus and popups.
  QMenu* mnuLanguage_ = nullptr;
  QMenu* mnuDownloadsFolder_ = nullptr;
  QMenu* mnuReopen_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QMenu* popNew_ = nullptr;
  QMenu* popGO_ = nullptr;
  QMenu* popMain_ = nullptr;
  QMenu* popDownloads_ = nullptr;
  QAction* miViewStatusBar_ = nullptr;
  QAction* miHarvixsForPopup_ = nullptr;
  QAction* pmiAddToCurrentZip_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
};
