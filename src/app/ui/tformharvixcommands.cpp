// The main window's task commands: every way a URL becomes a task, the mode
// buttons, drops, and the command-line and forwarded arguments.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/language.h"
#include "app/mainwindowmodel.h"
#include "app/runcontrol.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "app/ui/uitranslate.h"
#include "archive/ui/tformzip.h"
#include "archive/zipmanager.h"
#include "schedule/tthreadschedule.h"
#include "schedule/ui/tformscheduler.h"
#include "tasks/thxtask.h"
#include "url/tbwurl.h"

namespace fs = std::filesystem;

namespace {
// Fetches this window's caption for key through WindowString, handing over fallback as the
// default, so each message below carries its English wording next to its key.
QString Text(const char* key, const char* fallback) { return WindowString("TFormHarvix", key, fallback); }
}  // namespace

// The checked Intranet mode button gives the intranet flag to each task made from the URL box, the
// clipboard or a drop, and to arguments unless the caller forces intranet.
bool TFormHarvix::IntranetPressed() const { return btnIntranetMode_->isChecked(); }

// Shared end of the task commands: the URL is trimmed and NewTask builds the task file. An empty
// path means no task was made, so the history, status line and Tasks window stay untouched.
void TFormHarvix::NewTaskFromWindow(const QString& url, const QString& profile, bool map, bool intranet) {
  if (!HXApp) return;
  const std::string path = NewTask(url.trimmed().toStdString(), profile.toStdString(), map, intranet);
  if (path.empty()) return;
  // The history keeps the address as the task has it (normalised).
  if (auto task = THXTask::LoadTask(path)) AddRecentUrl(task->Url);
  // Rebuilding the list shows the new history entry at once, while FillUrlBox keeps the text now
  // in the box.
  FillUrlBox();
  ShowStatus(Text("msgTaskCreated.Caption", "New task:") + " " + QString::fromStdString(path), -1);
  // ShowToolWindow makes the Tasks window on first use; with no Tasks factory it returns null and
  // the selection is skipped.
  if (auto* tasks = qobject_cast<TFormScheduler*>(ShowToolWindow(ToolWindow::Tasks))) tasks->SelectTaskFile(path);
  // At pace 0 the schedule thread looks at once instead of at its next second.
  if (ThreadSchedule) ThreadSchedule->Wake();
}

void TFormHarvix::btnGoClick() {
  NewTaskFromWindow(cmbURL_->currentText(), cmbProfile_->currentText(), false, IntranetPressed());
}

void TFormHarvix::pmiNewTaskClick() { NewTaskFromWindow(cmbURL_->currentText(), "", false, IntranetPressed()); }

void TFormHarvix::pmiMapClick() {
  NewTaskFromWindow(cmbURL_->currentText(), cmbProfile_->currentText(), true, IntranetPressed());
}

void TFormHarvix::miNewHarvixClick() { NewTaskFromWindow("", "", false, IntranetPressed()); }

// Always an intranet task, whatever the mode buttons show.
void TFormHarvix::NewPersonalIntranetWebsiteClick() { NewTaskFromWindow("", "", false, true); }

void TFormHarvix::miPasteAndZipClick() {
  std::string text = QApplication::clipboard()->text().trimmed().toStdString();
  // Text that is not a URL is left alone without a word.
  if (text.empty() || !NormalizeURL(text)) return;
  cmbURL_->setEditText(QString::fromStdString(text));
  NewTaskFromWindow(cmbURL_->currentText(), "", false, IntranetPressed());
}

void TFormHarvix::DropURLTarget1Drop(const QString& link) {
  cmbURL_->setEditText(link);
  NewTaskFromWindow(link, "", false, IntranetPressed());
}

void TFormHarvix::DropFileTarget1Drop(const QStringList& files) {
  if (files.size() == 1) {
    // The suffix is lower-cased first, so a single "Site.HXT" gives "hxt" and opens as a task
    // file.
    const QString ext = QFileInfo(files.first()).suffix().toLower();
    if (ext == "zip") return OpenArchive(files.first());
    if (ext == "hxt") return OpenTaskFile(files.first());
  }
  // Several files (or one folder or file of another kind): the zip wizard
  // for the current archive with those files.
  ZipCommand([files](TFormZip* z) { z->miNewFileZipClick(files); });
}

void TFormHarvix::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags that carry URLs or text are accepted; anything else is refused here, so no drop
  // event follows.
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void TFormHarvix::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  QStringList files;
  QString link;
  // Local files are gathered, and of the other URLs only the first is kept. Files win over a link:
  // dropping a file and a web address together hands on only the file.
  for (const QUrl& u : data->urls()) {
    if (u.isLocalFile()) {
      files << u.toLocalFile();
    } else if (link.isEmpty()) {
      link = u.toString();
    }
  }
  // Plain dropped text counts as a link only when no URL of either kind came with it.
  if (link.isEmpty() && files.isEmpty() && data->hasText()) link = data->text().trimmed();
  if (!files.isEmpty()) {
    DropFileTarget1Drop(files);
  } else if (!link.isEmpty()) {
    DropURLTarget1Drop(link);
  }
  event->acceptProposedAction();
}

// clear() also empties the edit text, so the typed address is saved first and put back after the
// history is reloaded.
void TFormHarvix::FillUrlBox() {
  const QString text = cmbURL_->currentText();
  cmbURL_->clear();
  for (const std::string& url : RecentUrls()) cmbURL_->addItem(QString::fromStdString(url));
  cmbURL_->setEditText(text);
}

void TFormHarvix::cmbURLDropDown() { FillUrlBox(); }

bool TFormHarvix::eventFilter(QObject* watched, QEvent* event) {
  // The keyboard's keys reach the focused combo box, which hands them to its
  // line edit without passing filters; a key sent to the line edit itself
  // comes here directly.
  if ((watched == cmbURL_ || watched == cmbURL_->lineEdit()) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return or Enter browses to the typed address instead of starting a task; returning true
    // keeps the combo box from handling the key as well.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cmbURLKeyDown();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormHarvix::cmbURLKeyDown() { btnBrowserClick(); }

// Rereads the profile files each time the box drops down; the first, empty entry stands for no
// profile.
void TFormHarvix::cmbProfileDropDown() {
  const QString chosen = cmbProfile_->currentText();
  QStringList names;
  std::error_code ec;
  if (HXApp) {
    // With ec, a missing or unreadable folder leaves the loop empty instead of throwing.
    for (const auto& entry : fs::directory_iterator(HXApp->ProfilesFolder, ec)) {
      const fs::path p = entry.path();
      // The extension test ignores case, so "Fast.HXP" is listed as "Fast".
      if (entry.is_regular_file(ec) && QString::fromStdString(p.extension().string()).toLower() == ".hxp")
        names << QString::fromStdString(p.stem().string());
    }
  }
  names.sort(Qt::CaseInsensitive);
  cmbProfile_->clear();
  cmbProfile_->addItem("");
  cmbProfile_->addItems(names);
  // The earlier choice is selected again; if its file has gone, findText gives -1, which max turns
  // into 0, the empty entry.
  cmbProfile_->setCurrentIndex(std::max(0, cmbProfile_->findText(chosen)));
}

// No button group pairs the mode buttons: each click checks its own button, clears the other and
// sets save mode 0 here, 1 for intranet.
void TFormHarvix::btnHarvixModeClick() {
  btnHarvixMode_->setChecked(true);
  btnIntranetMode_->setChecked(false);
  if (HXApp) HXApp->SetSaveMode(0);
}

void TFormHarvix::btnIntranetModeClick() {
  btnIntranetMode_->setChecked(true);
  btnHarvixMode_->setChecked(false);
  if (HXApp) HXApp->SetSaveMode(1);
}

// An empty url keeps whatever the box holds; focus moves to the profile box for the next step.
void TFormHarvix::OfferUrlForEditing(const QString& url) {
  if (!url.isEmpty()) cmbURL_->setEditText(url);
  ShowStatus(Text("msgChooseProfile.Caption", "Choose a profile for the new task and press GO."), -1);
  cmbProfile_->setFocus();
}

void TFormHarvix::OpenTaskFile(const QString& path) {
  const std::string file = path.toStdString();
  std::error_code ec;
  // The path must name an existing regular file; otherwise an error is shown and nothing else
  // happens.
  if (!fs::is_regular_file(file, ec)) {
    UI().ShowError(Text("msgNoTaskFile.Caption", "There is no task file").toStdString() + " " + file);
    return;
  }
  // With a Tasks window the file goes to its add-task dialog and the current task is left alone.
  if (auto* tasks = qobject_cast<TFormScheduler*>(ShowToolWindow(ToolWindow::Tasks))) {
    tasks->AddTaskDialog(file);
    return;
  }
  // Without a Tasks window the task becomes current, ready for the status
  // window's run button; never while another task runs.
  THXTask* current = HXApp ? HXApp->CurrentTask.get() : nullptr;
  if (current && current->IsActive()) {
    ShowStatus(Text("msgTaskBusy.Caption", "A download is running; open the task when it has finished:") + " " +
                   path, -1);
    return;
  }
  // A registered Explore callback gets the path; without one, ExploreTask opens the file.
  if (DesktopFrontend().Explore) DesktopFrontend().Explore(path);
  else ExploreTask(file);
  ShowStatus(Text("msgTaskOpened.Caption", "Task opened:") + " " + path, -1);
}

void TFormHarvix::ActOnArgument(const QString& argument, bool forceIntranet) {
  // URLs become tasks, with the intranet flag forced or taken from the button; task files and
  // archives open, and anything else is only reported in the status line.
  switch (ClassifyArgument(argument.toStdString())) {
    case ArgumentKind::Url:
      cmbURL_->setEditText(argument);
      NewTaskFromWindow(argument, "", false, forceIntranet || IntranetPressed());
      break;
    case ArgumentKind::TaskFile:
      OpenTaskFile(argument);
      break;
    case ArgumentKind::ZipFile:
      OpenArchive(argument);
      break;
    case ArgumentKind::None:
      ShowStatus(Text("msgArgumentIgnored.Caption", "Not a web address, task file or zip archive:") + " " + argument,
                 -1);
      break;
  }
}
