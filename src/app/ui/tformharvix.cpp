#include "app/ui/tformharvix.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "app/folders.h"
#include "app/language.h"
#include "app/mainwindowmodel.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/programproxy.h"
#include "app/ui/tdlgoptions.h"
#include "app/ui/uitranslate.h"
#include "app/workerthreads.h"
#include "tasks/thxtask.h"
#include "engine/socketlist.h"
#include "engine/ui/tformdownloader.h"
#include "editor/ui/tdlgedittask.h"
#include "engine/ui/tformstatus.h"
#include "viewer/ui/tformexplore.h"
#include "schedule/ui/tdlgschedule.h"
#include "schedule/ui/tformscheduler.h"
#include "viewer/ui/tformbrowser.h"
#include "viewer/ui/tformpersonalintranet.h"
#include "archive/ui/tformzip.h"

ToolWindowFactories DesktopToolWindows() {
  ToolWindowFactories windows;
  windows.Status = [](QWidget* parent) -> QWidget* { return new TFormStatus(parent); };
  windows.Connections = [](QWidget* parent) -> QWidget* { return new TFormDownloader(parent); };
  // The task editor answers every new task without a profile and the Tasks
  // window's add and properties commands.
  InstallTaskEditor();
  windows.Tasks = [](QWidget* parent) -> QWidget* {
    auto* tasks = new TFormScheduler(parent);
    if (auto* form = qobject_cast<TFormHarvix*>(parent ? parent->window() : nullptr)) {
      tasks->OnNewTask = [form] { form->miNewHarvixClick(); };
      tasks->BindMenu(form->findChild<QMenu*>("miTask"));
    }
    return tasks;
  };
  // The pane takes over DesktopFrontend().Browse while it exists.
  windows.Browser = [](QWidget* parent) -> QWidget* { return new TBrowserPane(parent); };
  windows.Intranet = [](QWidget* parent) -> QWidget* { return new TFormPersonalIntranet(parent); };
  windows.Zip = [](QWidget* parent) -> QWidget* { return new TFormZip(parent); };
  windows.Options = [](QWidget* parent) {
    TdlgOptions dialog(parent);
    if (auto* form = qobject_cast<TFormHarvix*>(parent))
      dialog.OnClearUrlHistory = [form] { form->ClearUrlHistory(); };
    // The file history belongs to the zip window's open command, which is
    // not part of the program yet: the saved list is emptied by the dialog.
    if (dialog.exec() != QDialog::Accepted) return false;
    ApplyProgramProxy();
    return true;
  };
  windows.Explore = [](QWidget* parent) -> QWidget* { return new TFormExplore(parent); };
  // A task to explore becomes current (never in place of a running one) and
  // the view shows it.
  DesktopFrontend().Explore = [](const QString& taskFile) {
    if (!taskFile.isEmpty() && !ExploreTask(taskFile.toStdString())) return;
    TFormHarvix* form = DesktopFrontend().Form();
    if (auto* view = form ? qobject_cast<TFormExplore*>(form->ShowToolWindow(ToolWindow::Explore)) : nullptr)
      view->RefreshExplore();
  };
  return windows;
}

ToolWindowFactories& ToolWindows() {
  static ToolWindowFactories factories = DesktopToolWindows();
  return factories;
}

TFormHarvix::TFormHarvix(QWidget* parent, const QStringList& arguments)
    : QMainWindow(parent), arguments_(arguments) {
  setObjectName("FormHarvix");
  FormCreate();
}

TFormHarvix::~TFormHarvix() { FormDestroy(); }

void TFormHarvix::FormCreate() {
  QApplication::setApplicationName("Harvix");
  setWindowTitle(QStringLiteral("Harvix ") + kProductVersion);
  setWindowIcon(ApplicationIcon());
  setMinimumSize(600, 400);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(51, 102, 153));
  setPalette(pal);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  FirstRunSetup();
  // The browser pane's proxy follows the program's own setting from the start.
  ApplyProgramProxy();
  // The stored bounds are the frame's position and the inner size, as
  // closing saves them. They are applied before the window is mapped, so the
  // window manager places the frame there: a move of a mapped window whose
  // frame is not known yet lands the frame a title bar higher or lower, and
  // the window crept on every start.
  const WindowBounds b = ReadWindowBounds();
  resize(b.Width, b.Height);
  move(b.Left, b.Top);
  BuildPanel3();
  BuildDocks();
  BuildMenus();
  BuildPopups();
  BuildLanguageMenu();
  // Made now, docked at the first paint: a status shown before it is kept.
  ShowStatusWindow(false);
  Retranslate();
  DesktopFrontend().SetForm(this);
  // A test may have put its own dialog in place.
  if (!DesktopFrontend().ScheduleDialog)
    DesktopFrontend().ScheduleDialog = [](QWidget* parent) { return TdlgSchedule::Ask(parent); };
  // A zip-mode run shows its archive filling in the zip window.
  DesktopFrontend().ZipWindow = [this] { ShowZipWindow(); };
}

void TFormHarvix::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) FormShow();
  // Without a window manager (Xvfb, offscreen) no activation arrives, so the
  // first show stands in for the first activation.
  if (!activated_) FormActivate();
}

void TFormHarvix::FormShow() {
  shown_ = true;
  LoadSkin();
  // The argument is acted on once the window is complete: the new task's
  // messages and the URL box need the activated window.
  // A damaged settings file was read as far as it went; the user hears of it
  // in the window, not only on a terminal they may not have.
  if (const std::string warning = Registry().Warning(); !warning.empty())
    QTimer::singleShot(0, this, [warning] { UI().ShowWarning(warning); });
  if (!arguments_.isEmpty()) {
    const QString first = arguments_.first();
    QTimer::singleShot(0, this, [this, first] { ActOnArgument(first, true); });
  }
}

void TFormHarvix::FormActivate() {
  activated_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (HXApp) {
    ConfigureSlotsFromSettings();
    SocketList().SetSlotCount(static_cast<std::size_t>(std::clamp(HXApp->Connections, 1, 16)));
  }
  cmbProfile_->setToolTip(QString::fromStdString(LanguageString(730) + "\n" + LanguageString(731)));
  const bool intranet = !HXApp || HXApp->SaveMode() != 0;
  btnIntranetMode_->setChecked(intranet);
  btnHarvixMode_->setChecked(!intranet);
  UpdateModeHints();
  FillUrlBox();
  cmbProfileDropDown();
  cbWorkOffline_->setChecked(WorkOffline());
  // A user starts by typing an address.
  cmbURL_->setFocus();
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
  QApplication::restoreOverrideCursor();
}

void TFormHarvix::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (!painted_) FormPaint();
}

void TFormHarvix::FormPaint() {
  painted_ = true;
  ShowStatusWindow(true);
  ShowToolWindow(ToolWindow::Tasks);
  // After the paint: the home page lets pending events run while it loads.
  QTimer::singleShot(0, this, &TFormHarvix::ShowHomePage);
  // The Work Offline box follows the flag, whoever set it (harvix-cli, the
  // start-up detection), about once a second.
  auto* offline = new QTimer(this);
  offline->setObjectName("tmrWorkOffline");
  connect(offline, &QTimer::timeout, this, [this] { cbWorkOffline_->setChecked(WorkOffline()); });
  offline->start(1000);
  // The dispatcher waits stopped until a run starts it; the schedule thread
  // starts every run, so only the holder of the task-run lock gets one.
  threads_ = std::make_unique<WorkerThreads>();
  threads_->Create(HXApp && HoldsTaskRunLock());
}

void TFormHarvix::FormDestroy() {
  DesktopFrontend().SetForm(nullptr);
  DesktopFrontend().ZipWindow = nullptr;
  threads_.reset();
  // Slots made at activation go even when no paint ever created the threads.
  SocketList().StopAllSlots();
  SocketList().SetSlotCount(0);
}

void TFormHarvix::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  if (tray_) tray_->hide();
  event->accept();
}

bool TFormHarvix::FormCloseQuery() {
  THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr;
  if (!task || !task->IsActive()) return true;
  const MsgAnswer answer =
      UI().AskUser(LanguageString(726) + "\n" + LanguageString(727), MsgButtons::YesNo, MsgAnswer::No);
  if (answer != MsgAnswer::Yes) return false;
  StopCurrentTask();
  return true;
}

void TFormHarvix::FormClose() {
  if (threads_) threads_->EndSchedule();
  // A temp folder that a running harvix-cli also uses stays.
  if (HXApp) RemoveTempFolderIfUnused(HXApp->TempFolder());
  if (!isMinimized() && !isMaximized() && !isFullScreen())
    WriteWindowBounds({x(), y(), width(), height()});
}

void TFormHarvix::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimised with a tray icon, the window leaves the task bar; the tray's
  // double click and "Restore" bring it back.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_ && tray_->isVisible())
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TFormHarvix::TrayIconDblClick() {
  showNormal();
  raise();
  activateWindow();
}

void TFormHarvix::Applicata1Param(const QString& param) {
  if (isMinimized() || isHidden()) showNormal();
  raise();
  activateWindow();
  ActOnArgument(param, false);
}

TFormStatus* TFormHarvix::StatusWindow() const { return qobject_cast<TFormStatus*>(pnlStatus_->widget()); }

TFormZip* TFormHarvix::ShowZipWindow() {
  auto* zip = qobject_cast<TFormZip*>(ShowToolWindow(ToolWindow::Zip));
  if (zip) zip->BrowseSelection();
  return zip;
}

void TFormHarvix::ZipCommand(const std::function<void(TFormZip*)>& command) {
  if (TFormZip* zip = ShowZipWindow()) command(zip);
}

TFormDownloader* TFormHarvix::ConnectionsWindow() const {
  return qobject_cast<TFormDownloader*>(ToolWindowOf(ToolWindow::Connections));
}

void TFormHarvix::ShowStatus(const QString& text, int position) {
  if (TFormStatus* status = StatusWindow()) {
    status->ShowCoreStatus(text.toStdString(), position);
    return;
  }
  if (!statusText_) return;
  statusText_->setText(text);
  statusProgress_->setVisible(position >= 0);
  if (position >= 0) statusProgress_->setValue(std::clamp(position, 0, 100));
}

void TFormHarvix::RunStateChanged(bool running) {
  if (TFormStatus* status = StatusWindow()) status->SetRunning(running);
  if (anim_) {
    if (running) {
      anim_->start();
    } else {
      anim_->stop();
      anim_->jumpToFrame(0);
    }
  }
  // A run's end leaves no busy slot: the list shows them idle.
  if (TFormDownloader* connections = ConnectionsWindow()) connections->RefreshSlots();
  ShowTaskLine(HXApp ? HXApp->CurrentTask.get() : nullptr);
}

void TFormHarvix::CurrentTaskChanged(THXTask* task) {
  if (TFormStatus* status = StatusWindow()) status->BindTask();
  ShowTaskLine(task);
}

void TFormHarvix::RefreshTaskCounters(const THXTask& task) {
  if (TFormStatus* status = StatusWindow()) status->RefreshCounters();
  if (TFormDownloader* connections = ConnectionsWindow()) connections->RefreshSlots();
  ShowTaskLine(&task);
}

void TFormHarvix::ClearUrlHistory() {
  // The typed address stays; only the list below it goes.
  const QString typed = cmbURL_->currentText();
  cmbURL_->clear();
  cmbURL_->setEditText(typed);
}

void TFormHarvix::TasksChanged() {
  if (auto* tasks = qobject_cast<TFormScheduler*>(ToolWindowOf(ToolWindow::Tasks))) tasks->TasksChanged();
}

void TFormHarvix::ShowTaskLine(const THXTask* task) {
  if (!taskLine_) return;
  if (!task) {
    taskLine_->clear();
    return;
  }
  taskLine_->setText(QString("%1 \u2014 %2 \u2014 %3 / %4 %5, %6 / %7 %8, %9 KB")
                         .arg(QString::fromStdString(task->Name), QString::fromStdString(TaskStatusName(task->Status)))
                         .arg(task->PagesSaved)
                         .arg(task->TotalPages)
                         .arg(WindowString("TFormHarvix", "msgPages.Caption", "pages"))
                         .arg(task->ResourcesSaved)
                         .arg(task->TotalResources)
                         .arg(WindowString("TFormHarvix", "msgFiles.Caption", "files"))
                         .arg(task->TotalBytes / 1024));
}
