/*
 * Builds and drives the zip manager window: an archive tree and a page list on two tabs beside a
 * sortable entry table, each drawn by a model over the shared TZipManager. Connect routes the
 * manager's callbacks into those models and into this window's handlers, and the destructor clears
 * the callbacks that capture this window. Each user command runs through Command, which refuses
 * while the manager is not free for the user and installs a WaitHook that keeps events turning
 * under a progress window. A tree selection goes from the view to zip_.Select and comes back
 * through SelectionChanged and SyncTreeCurrent, while syncing_ and inCommand_ keep the two
 * directions from echoing each other.
 */
#include "archive/ui/tformzip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressDialog>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "app/frontend.h"
#include "app/language.h"
#include "app/trash.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/uitranslate.h"
#include "archive/ui/tformextract.h"
#include "archive/ui/twizfilezip.h"
#include "archive/ui/zipviewmodels.h"
#include "archive/taskarchive.h"
#include "archive/zipmanager.h"
#include "archive/zipwizard.h"

namespace fs = std::filesystem;

namespace {

// Keeps the window turning while the manager's worker runs; a progress
// window with Cancel comes up when the work lasts more than half a second.
void WaitWithProgress(const TZipManager::Work& work, QWidget* parent, int delay) {
  // Work that has already finished needs no dialog or event loop, so the function returns at once.
  if (work.Done()) return;
  QProgressDialog progress(QString::fromStdString(work.Title), "&Cancel", 0, 100, parent);
  progress.setObjectName("dlgZipProgress");
  progress.setWindowTitle("Zip Properties");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  // With autoClose and autoReset off, the dialog neither closes nor resets when its value reaches
  // 100, so the tick below alone decides when the wait ends.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.hide();
  // Cancel only asks the work to stop, and the loop keeps waiting until Done reports true.
  QObject::connect(&progress, &QProgressDialog::canceled, [&work] { work.Cancel(); });
  // The local loop processes repaints and the Cancel click, while the tick polls the work every 20
  // ms.
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(20);
  QElapsedTimer elapsed;
  elapsed.start();
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (work.Done()) {
      loop.quit();
      return;
    }
    const int percent = work.Percent();
    // A negative percent means the progress is unknown, and a range of 0 to 0 makes Qt draw a busy
    // bar in place of a value.
    progress.setMaximum(percent < 0 ? 0 : 100);
    if (percent >= 0) progress.setValue(percent);
    // The window appears only after delay ms and never after Cancel. With the default 500, a job
    // of 300 ms finishes without the window ever showing.
    if (!progress.isVisible() && elapsed.elapsed() >= delay && !progress.wasCanceled()) progress.show();
  });
  tick.start();
  loop.exec();
}

QString Lang(int n) { return QString::fromStdString(LanguageString(n)); }

}  // namespace

// zip_ refers to the manager that ZipManager() returns, and icons_ is owned here and freed in the
// destructor. The three models are children of this widget.
TFormZip::TFormZip(QWidget* parent)
    : QWidget(parent), zip_(ZipManager()), icons_(new ZipIcons) {
  setObjectName("FormZip");
  setWindowTitle("Zip Properties");
  treeModel_ = new ZipTreeModel(zip_, *icons_, this);
  entryModel_ = new ZipEntryModel(zip_, *icons_, this);
  pageModel_ = new ZipPageModel(zip_, *icons_, this);
  // relist_ is a single-shot timer of one second, started by NodeAddedByRun.
  relist_ = new QTimer(this);
  relist_->setSingleShot(true);
  relist_->setInterval(1000);
  // BuildLayout must run before Connect, because Connect uses the selection models of the views
  // that BuildLayout creates.
  BuildLayout();
  Connect();
  // When the manager already has a selection, its archive is recorded as the one listed and the
  // tree is matched to it. The listing is queued with a zero timer, so it runs through Command
  // only once the constructor has returned.
  if (zip_.Selected()) {
    listedArchive_ = TZipManager::ArchiveRoot(zip_.Selected())->Data;
    SyncTreeCurrent();
    QTimer::singleShot(0, this, [this] { Command([this] { zip_.ListPages(); zip_.ListFolder(); }); });
  }
  TranslateWindow(this, "TFormZip", false);
}

// The manager can outlive this window, so every callback that captures this is cleared before the
// window goes away.
TFormZip::~TFormZip() {
  zip_.OnNodeAdded = nullptr;
  zip_.OnNodeDeleting = nullptr;
  zip_.OnNodeDeleted = nullptr;
  zip_.OnNodeChanged = nullptr;
  zip_.OnSelectionChanged = nullptr;
  zip_.OnTreeBulk = nullptr;
  zip_.OnRowsChanged = nullptr;
  zip_.OnPagesChanged = nullptr;
  zip_.WaitHook = nullptr;
  delete icons_;
}

void TFormZip::BuildLayout() {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter1");
  // The tab order matters: tab 0 holds the tree and tab 1 holds the pages, and SelectionChanged,
  // BrowseSelection and the other handlers test those indices.
  pcZips_ = new QTabWidget(splitter);
  pcZips_->setObjectName("pcZips");
  pcZips_->setTabPosition(QTabWidget::South);
  pcZips_->setDocumentMode(true);

  tvZip_ = new QTreeView;
  tvZip_->setObjectName("tvZip");
  tvZip_->setModel(treeModel_);
  tvZip_->setHeaderHidden(true);
  // Only the edit key starts a rename, and treeModel_->OnRename receives the text that is
  // committed.
  tvZip_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tvZip_->setContextMenuPolicy(Qt::CustomContextMenu);
  tvZip_->setUniformRowHeights(true);
  auto* tsZips = new QWidget;
  tsZips->setObjectName("tsZips");
  auto* zl = new QHBoxLayout(tsZips);
  zl->setContentsMargins(0, 0, 0, 0);
  zl->addWidget(tvZip_);
  pcZips_->addTab(tsZips, "Zips");

  tvPages_ = new QListView;
  tvPages_->setObjectName("tvPages");
  tvPages_->setModel(pageModel_);
  tvPages_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvPages_->setUniformItemSizes(true);
  tvPages_->setIconSize(QSize(16, 16));
  auto* tsPages = new QWidget;
  tsPages->setObjectName("tsPages");
  auto* pl = new QHBoxLayout(tsPages);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(tvPages_);
  pcZips_->addTab(tsPages, "Pages");

  lvZip_ = new QTableView(splitter);
  lvZip_->setObjectName("lvZip");
  lvZip_->setModel(entryModel_);
  lvZip_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvZip_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvZip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvZip_->setShowGrid(false);
  lvZip_->setWordWrap(false);
  lvZip_->setSortingEnabled(true);
  // A sort indicator of -1 marks no column, so rows keep the manager's order until a header is
  // clicked.
  lvZip_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  lvZip_->horizontalHeader()->setSectionsMovable(true);
  lvZip_->horizontalHeader()->setHighlightSections(false);
  lvZip_->verticalHeader()->hide();
  lvZip_->verticalHeader()->setDefaultSectionSize(lvZip_->fontMetrics().height() + 6);
  // Only columns for which ZipEntryList gives a positive width are sized here, and the rest keep
  // Qt's default width.
  for (int c = 0; c < zcColumnCount; ++c)
    if (ZipEntryList::ColumnWidth(c) > 0) lvZip_->setColumnWidth(c, ZipEntryList::ColumnWidth(c));
  lvZip_->horizontalHeader()->setStretchLastSection(true);

  splitter->addWidget(pcZips_);
  splitter->addWidget(lvZip_);
  splitter->setStretchFactor(1, 1);
  // Stretch factor 1 gives the entry table any extra width, starting from 199 px for the tabs and
  // 600 px for the table.
  splitter->setSizes({199, 600});
  layout->addWidget(splitter);
  for (QWidget* w : {static_cast<QWidget*>(tvZip_), static_cast<QWidget*>(lvZip_), static_cast<QWidget*>(tvPages_)})
    w->installEventFilter(this);
  // Mouse clicks arrive at the table's viewport rather than at the table itself, so the viewport
  // is filtered as well, for the selection totals.
  lvZip_->viewport()->installEventFilter(this);
}

void TFormZip::Connect() {
  zip_.OnNodeAdded = [this](ZipTreeNode* node) {
    treeModel_->NodeAdded(node);
    NodeAddedByRun(node);
  };
  zip_.OnNodeDeleting = [this](ZipTreeNode* node) { treeModel_->NodeDeleting(node); };
  zip_.OnNodeDeleted = [this] { treeModel_->NodeDeleted(); };
  zip_.OnNodeChanged = [this](ZipTreeNode* node) { treeModel_->NodeChanged(node); };
  // OnTreeBulk brackets a batch of tree changes, and when the batch ends the view's current row is
  // set again from the manager.
  zip_.OnTreeBulk = [this](bool begin) {
    treeModel_->Bulk(begin);
    if (!begin) SyncTreeCurrent();
  };
  // Fresh rows arrive in the manager's order, so the sort indicator is cleared to match.
  zip_.OnRowsChanged = [this] {
    entryModel_->Reset();
    lvZip_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  };
  zip_.OnPagesChanged = [this] { pageModel_->Reset(); };
  zip_.OnSelectionChanged = [this](ZipTreeNode* node) { SelectionChanged(node); };
  // The manager deletes files by moving them to the trash, and this callback passes back the trash
  // call's error text and success flag.
  zip_.TrashFile = [](const std::string& path, std::string& error) {
    const TrashResult r = MoveToTrash(path);
    error = r.Error;
    return r.Ok;
  };

  connect(tvZip_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { tvZipChanging(current); });
  // A model reset leaves the view without its current row, so the row is restored from the
  // manager.
  connect(treeModel_, &ZipTreeModel::modelReset, this, [this] { SyncTreeCurrent(); });
  treeModel_->OnRename = [this](ZipTreeNode* node, const QString& text) {
    // An unchanged name starts no command, and a node the manager is running on is refused before
    // RenameArchive is called.
    if (text.toStdString() == node->Text) return;
    Command([this, node, text] {
      if (!zip_.RefuseWhileRunning(node, "renamed")) zip_.RenameArchive(node, text.toStdString());
    });
  };
  connect(pcZips_, &QTabWidget::currentChanged, this, &TFormZip::pcZipsChange);
  connect(tvPages_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { tvPagesChange(); });
  connect(lvZip_, &QTableView::doubleClicked, this, [this] { miBrowseClick(true); });
  connect(lvZip_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Rows picked (by the mouse or the keys) make the list what the
    // commands act on, also while a menu holds the focus.
    if (!lvZip_->selectionModel()->selectedRows().isEmpty()) active_ = Control::List;
    ShowSelectionTotals();
  });
  // A relist that falls while the manager is busy or the window is hidden is dropped, not tried
  // again.
  connect(relist_, &QTimer::timeout, this, [this] {
    if (zip_.Busy() || !isVisible()) return;
    zip_.ListFolder();
  });

  connect(tvZip_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right click first makes the clicked row current, which selects its node through
    // tvZipChanging before the popup opens.
    const QModelIndex index = tvZip_->indexAt(at);
    if (index.isValid()) tvZip_->setCurrentIndex(index);
    // The main window's popup: its items call back into this window.
    if (QMenu* popup = window()->findChild<QMenu*>("popZip")) popup->popup(tvZip_->viewport()->mapToGlobal(at));
  });
}

bool TFormZip::eventFilter(QObject* watched, QEvent* event) {
  // The keys of the Zip menu act on the list or tree that has them (the
  // menu's own shortcuts act only while the menu is open).
  if (event->type() == QEvent::KeyPress && (watched == tvZip_ || watched == lvZip_) && !Renaming()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination pressed = key->keyCombination();
    active_ = watched == tvZip_ ? Control::Tree : Control::List;
    if (pressed == QKeyCombination(Qt::Key_Delete)) {
      miZipDeleteClick();
      return true;
    }
    if (pressed == QKeyCombination(Qt::ControlModifier, Qt::Key_A)) {
      miZipAddClick();
      return true;
    }
    if (pressed == QKeyCombination(Qt::ControlModifier, Qt::Key_U)) {
      miZipUnzipClick();
      return true;
    }
  }
  if (event->type() == QEvent::FocusIn) {
    if (watched == tvZip_) active_ = Control::Tree;
    if (watched == lvZip_) active_ = Control::List;
    if (watched == tvPages_) active_ = Control::Pages;
  }
  // Totals are refreshed after a mouse release on the table's viewport or a key release on the
  // table. The event is then passed on to the base filter.
  if ((watched == lvZip_->viewport() && event->type() == QEvent::MouseButtonRelease) ||
      (watched == lvZip_ && event->type() == QEvent::KeyRelease))
    ShowSelectionTotals();
  return QWidget::eventFilter(watched, event);
}

bool TFormZip::Renaming() const {
  // A key the name's editor leaves alone comes to the tree: it is no command.
  const auto* editor = tvZip_->viewport()->findChild<QLineEdit*>();
  return editor && editor->isVisible();
}

void TFormZip::Command(const std::function<void()>& command) {
  // While the manager is not free, the command does not run and only a status message appears.
  if (!ZipManagerFreeForUser()) {
    UI().ShowStatus("The zip manager is busy; try again when it has finished.");
    return;
  }
  // The hook is installed only for the command's duration, so any wait inside the manager runs
  // WaitWithProgress with this window as the parent.
  zip_.WaitHook = [this](const TZipManager::Work& work) { WaitWithProgress(work, this, progressDelay_); };
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // inCommand_ tells tvZipChanging that moves of the current row during the command come from the
  // command itself.
  ++inCommand_;
  command();
  --inCommand_;
  QApplication::restoreOverrideCursor();
  zip_.WaitHook = nullptr;
  // Pages that SelectionChanged marked stale during the command are listed here, once the manager
  // is no longer busy.
  if (pagesStale_ && !zip_.Busy()) {
    pagesStale_ = false;
    zip_.ListPages();
  }
}

// --- Selection --------------------------------------------------------------

void TFormZip::tvZipChanging(const QModelIndex& current) {
  // syncing_ is set while SyncTreeCurrent moves the current row itself, so that change is not a
  // user's pick.
  if (syncing_) return;
  // Rows taken out by a command move the view's current row by themselves;
  // the manager's selection is what counts.
  if (inCommand_ > 0) {
    QTimer::singleShot(0, this, [this] { SyncTreeCurrent(); });
    return;
  }
  ZipTreeNode* node = ZipTreeModel::NodeOf(current);
  if (node == zip_.Selected()) return;
  bool accepted = false;
  // Select returns whether the manager accepted the node, and a manager that is not free leaves
  // accepted false.
  if (ZipManagerFreeForUser()) {
    zip_.WaitHook = [this](const TZipManager::Work& work) { WaitWithProgress(work, this, progressDelay_); };
    accepted = zip_.Select(node);
    zip_.WaitHook = nullptr;
  }
  // A refused change puts the tree back on the manager's node.
  if (!accepted) QTimer::singleShot(0, this, [this] { SyncTreeCurrent(); });
}

void TFormZip::SyncTreeCurrent() {
  // The flag stays set around setCurrentIndex, so the currentChanged that this raises is ignored
  // by tvZipChanging.
  syncing_ = true;
  const QModelIndex index = treeModel_->IndexOf(zip_.Selected());
  if (index.isValid()) {
    tvZip_->setCurrentIndex(index);
    tvZip_->scrollTo(index);
  } else {
    tvZip_->selectionModel()->clearCurrentIndex();
    tvZip_->clearSelection();
  }
  syncing_ = false;
}

void TFormZip::SelectionChanged(ZipTreeNode* node) {
  SyncTreeCurrent();
  const bool opening = zip_.ZipOperation == zoOpening;
  const bool listing = zip_.ListingMode == lmArchive || zip_.ListingMode == lmFolder;
  // Archives are compared by their root node's Data pointer, so pages are relisted only when the
  // archive changes and not when folders change within one archive.
  const void* archive = node ? TZipManager::ArchiveRoot(node)->Data : nullptr;
  if (archive != listedArchive_) {
    listedArchive_ = archive;
    // Listed now only when the Pages tab shows them; its activation lists
    // them otherwise (an archive of 100,000 entries opens without it).
    if (pcZips_->currentIndex() != 1) {
      zip_.Pages.clear();
      pageModel_->Reset();
      pagesStale_ = false;
    } else if (opening || listing || zip_.Busy()) {
      pagesStale_ = true;
    } else {
      zip_.ListPages();
    }
  }
  // On the tree tab, except while an archive is opening, the tree becomes the active control and
  // the selection is browsed when the manager is free.
  if (pcZips_->currentIndex() == 0 && !opening) {
    if (node && !syncing_) active_ = Control::Tree;
    if (!zip_.Busy()) BrowseSelection();
  }
  // The folder is listed only when the manager is idle; otherwise a null node empties the entry
  // list, and any other node keeps its rows.
  if (!opening && !listing && !zip_.Busy()) zip_.ListFolder();
  else if (!node) entryModel_->Reset();
}

void TFormZip::BrowseSelection() {
  if (zip_.Busy()) return;
  std::string page;
  // From the tree tab the manager picks the file itself. From the Pages tab the current row's page
  // is passed, after a bounds check against Pages, and an empty file browses nothing.
  const bool fromTree = pcZips_->currentIndex() == 0;
  if (!fromTree) {
    const QModelIndex current = tvPages_->currentIndex();
    if (current.isValid() && static_cast<std::size_t>(current.row()) < zip_.Pages.size())
      page = zip_.Pages[static_cast<std::size_t>(current.row())].Entry;
  }
  zip_.WaitHook = [this](const TZipManager::Work& work) { WaitWithProgress(work, this, progressDelay_); };
  const std::string file = zip_.SelectionFile(fromTree, page);
  zip_.WaitHook = nullptr;
  if (!file.empty()) UI().BrowseTo(file);
}

void TFormZip::pcZipsChange(int tab) {
  // Only a switch to the Pages tab while the window is visible lists the pages, and leaving the
  // tab does nothing.
  if (tab == 1 && isVisible()) Command([this] { zip_.ListPages(); });
}

void TFormZip::tvPagesChange() {
  // Current-row changes while the manager is listing pages, or while another tab is shown, are not
  // user picks and are ignored.
  if (zip_.ListingMode == lmPages || pcZips_->currentIndex() != 1) return;
  tvPages_->setFocus();
  active_ = Control::Pages;
  if (DesktopFrontend().Browse || DesktopFrontend().TestMode()) BrowseSelection();
}

void TFormZip::NodeAddedByRun(ZipTreeNode* node) {
  // A run's add into the archive on show: the list follows a moment later.
  if (zip_.ManualAdd || !zip_.Selected()) return;
  // A relist starts only when none is already pending, so several adds within one second give a
  // single listing one second after the first add.
  if (TZipManager::ArchiveRoot(node) == TZipManager::ArchiveRoot(zip_.Selected()) && !relist_->isActive())
    relist_->start();
}

// --- Totals -----------------------------------------------------------------

std::vector<std::string> TFormZip::SelectedEntries() const {
  std::vector<std::string> entries;
  for (const QModelIndex& row : lvZip_->selectionModel()->selectedRows()) {
    const auto r = static_cast<std::size_t>(row.row());
    // Selected rows at or beyond the row count are skipped.
    if (r < zip_.Rows.Count()) entries.push_back(zip_.Rows.Row(r).Name);
  }
  return entries;
}

// The selected row numbers go to SelectionTotalsText as they are, and its text is shown in the
// status bar.
void TFormZip::ShowSelectionTotals() {
  std::vector<std::size_t> rows;
  for (const QModelIndex& row : lvZip_->selectionModel()->selectedRows()) rows.push_back(static_cast<std::size_t>(row.row()));
  UI().ShowStatus(zip_.Rows.SelectionTotalsText(rows));
}

// --- Commands ---------------------------------------------------------------

void TFormZip::miNewFileZipClick(const QStringList& presetFiles) {
  Command([this, presetFiles] {
    ZipWizardModel model;
    // The wizard starts from the manager's current zip file name plus any preset files. On accept,
    // Finish writes its choices into zip_.Zip, and ArchiveFromWizard returns the node or null.
    model.Load(zip_.Zip.ZipFileName);
    for (const QString& f : presetFiles) model.AddFile(f.toStdString());
    TwizFileZip wizard(model, window());
    if (wizard.exec() != QDialog::Accepted) return;
    model.Finish(zip_.Zip);
    ZipTreeNode* node = zip_.ArchiveFromWizard(model.FileName, model.ExistingArchive, model.ReplaceOnFinish());
    if (!node) return;
    SyncTreeCurrent();
    // When the wizard names no files, the new archive's folder is simply listed.
    if (!model.FileList().empty()) zip_.AddFiles(model.FileList(), static_cast<ZipAddMode>(model.AddMode));
    else zip_.ListFolder();
  });
}

void TFormZip::miZipAddClick() {
  if (!zip_.Selected()) return;
  Command([this] {
    ZipWizardModel model;
    // This is the same flow as a new zip, but the wizard opens on the selected archive's file and
    // is marked as an existing archive. With no files chosen, nothing further is done.
    model.Load(TZipManager::ArchiveRoot(zip_.Selected())->Data->FileName);
    model.ExistingArchive = true;
    TwizFileZip wizard(model, window());
    if (wizard.exec() != QDialog::Accepted) return;
    model.Finish(zip_.Zip);
    ZipTreeNode* node = zip_.ArchiveFromWizard(model.FileName, model.ExistingArchive, model.ReplaceOnFinish());
    if (!node) return;
    SyncTreeCurrent();
    if (!model.FileList().empty()) zip_.AddFiles(model.FileList(), static_cast<ZipAddMode>(model.AddMode));
  });
}

void TFormZip::miOpenClick() {
  QFileDialog dialog(window(), Lang(696));
  dialog.setObjectName("OpenZipDg");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({"Zip file (*.ZIP *.zip)", "All files (*)"});
  dialog.setDefaultSuffix("ZIP");
  // A cancelled dialog or one with no selection opens nothing, and otherwise only the first chosen
  // file is opened.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  OpenArchive(dialog.selectedFiles().first());
}

void TFormZip::OpenArchive(const QString& path) {
  Command([this, path] { zip_.OpenArchive(path.toStdString()); });
  // After the open, the tree follows the manager's selection and the archive's root is expanded.
  SyncTreeCurrent();
  tvZip_->expand(treeModel_->IndexOf(TZipManager::ArchiveRoot(zip_.Selected())));
}

void TFormZip::miCloseClick() {
  Command([this] { zip_.CloseArchive(); });
}

void TFormZip::miZipDeleteClick() {
  Command([this] {
    // Delete follows active_: from the list it removes the selected entry names, if any, and from
    // the tree it removes the selected node. With Pages or no active control, it does nothing.
    if (active_ == Control::List) {
      const std::vector<std::string> entries = SelectedEntries();
      if (!entries.empty()) zip_.DeleteRows(entries);
    } else if (active_ == Control::Tree) {
      zip_.DeleteSelectedNode();
    }
  });
}

void TFormZip::miZipUnzipClick() {
  if (!zip_.Selected()) return;
  Command([this] {
    ZipExtractModel model;
    model.Load();
    // All files is preset when the selected node is an archive, and the selected files otherwise.
    // The dialog fills the model, and the manager extracts with it.
    model.AllFiles = zip_.Selected()->Kind == ZipNodeKind::Archive;
    TFormExtract dialog(model, window());
    if (dialog.exec() != QDialog::Accepted) return;
    zip_.Unzip(model.AllFiles, model.Folder, model.UsePaths, model.Overwrite);
  });
}

void TFormZip::miZipRenameClick() {
  // Only an archive's root is renamed, so the root is selected first, the Zips tab is shown, and
  // its editor is opened. A busy manager or no archive stops here.
  ZipTreeNode* root = TZipManager::ArchiveRoot(zip_.Selected());
  if (!root || zip_.Busy()) return;
  if (zip_.Selected() != root) zip_.Select(root);
  pcZips_->setCurrentIndex(0);
  tvZip_->setFocus();
  tvZip_->edit(treeModel_->IndexOf(root));
}

void TFormZip::miBrowseClick(bool fromList) {
  std::string entry;
  // A double click or the active list browses the current row. From the tree, an archive browses
  // its first page and an entry browses its NodeMask, while other kinds browse nothing.
  if (fromList || active_ == Control::List) {
    const QModelIndex current = lvZip_->currentIndex();
    if (!current.isValid() || static_cast<std::size_t>(current.row()) >= zip_.Rows.Count()) return;
    entry = zip_.Rows.Row(static_cast<std::size_t>(current.row())).Name;
    fromList = true;
  } else if (active_ == Control::Tree && zip_.Selected()) {
    const ZipTreeNode* node = zip_.Selected();
    if (node->Kind == ZipNodeKind::Archive) {
      // Pages are listed at most once here, and when they are still empty there is nothing to
      // browse.
      if (zip_.Pages.empty()) Command([this] { zip_.ListPages(); });
      if (zip_.Pages.empty()) return;
      entry = zip_.Pages.front().Entry;
    } else if (node->Kind == ZipNodeKind::Entry) {
      entry = TZipManager::NodeMask(node);
    } else {
      return;
    }
  } else {
    return;
  }
  std::string file;
  // Command runs its callable before it returns, so file is set by then. A refused command leaves
  // file empty, and nothing is shown.
  Command([&] { file = zip_.BrowseEntry(entry); });
  if (file.empty()) return;
  // A page is shown in the browser pane; anything else by its own program.
  if (TZipManager::IsPageEntry(entry)) UI().BrowseTo(file);
  else DesktopFrontend().OpenOutside(QString::fromStdString(file));
}
