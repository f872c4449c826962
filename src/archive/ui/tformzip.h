#pragma once
// The zip manager window "Zip Properties": the archive tree and the page
// list on two tabs, the entry list of the selected node, and the commands
// the main window's Zip menu and the tree's popup forward to it. It draws
// the zip manager's model (TZipManager) and calls its commands; long
// operations run on a worker while a progress window offers Cancel. Main
// thread; made once by the main window and docked in its bottom area.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QTabWidget;
class QTableView;
class QTimer;
class QTreeView;
class QListView;
class TZipManager;
struct ZipTreeNode;
class ZipIcons;
class ZipTreeModel;
class ZipEntryModel;
class ZipPageModel;

class TFormZip : public QWidget {
  Q_OBJECT
 public:
  explicit TFormZip(QWidget* parent = nullptr);
  ~TFormZip() override;

  // The commands (main window menus, the tree's popup, keys).
  void miNewFileZipClick(const QStringList& presetFiles = {});
  void miOpenClick();
  void OpenArchive(const QString& path);
  void miCloseClick();
  void miZipAddClick();
  void miZipDeleteClick();
  void miZipUnzipClick();
  void miZipRenameClick();
  // Browse from the list (double click) or from the tree and the popup.
  void miBrowseClick(bool fromList = false);
  // Shows what is selected in the browser pane (entry or page).
  void BrowseSelection();

  // Which control the commands act on: the last one of the three that had
  // the keyboard focus (a menu takes the focus while it is open).
  enum class Control { None, Tree, List, Pages };
  Control ActiveControl() const { return active_; }

  // How long an operation runs before its progress window shows (ms).
  void SetProgressDelay(int ms) { progressDelay_ = ms; }

  QTreeView* Tree() const { return tvZip_; }
  QTableView* List() const { return lvZip_; }
  QListView* PageList() const { return tvPages_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void Connect();
  // Runs a command unless the manager is busy; its library operation runs
  // on a worker under a progress window.
  void Command(const std::function<void()>& command);
  bool Renaming() const;
  void tvZipChanging(const QModelIndex& current);
  void SelectionChanged(ZipTreeNode* node);
  void SyncTreeCurrent();
  void pcZipsChange(int tab);
  void tvPagesChange();
  void ShowSelectionTotals();
  std::vector<std::string> SelectedEntries() const;
  void NodeAddedByRun(ZipTreeNode* node);

  TZipManager& zip_;
  ZipIcons* icons_;
  ZipTreeModel* treeModel_;
  ZipEntryModel* entryModel_;
  ZipPageModel* pageModel_;
  QTabWidget* pcZips_;
  QTreeView* tvZip_;
  QListView* tvPages_;
  QTableView* lvZip_;
  QTimer* relist_;
  Control active_ = Control::None;
  bool syncing_ = false;
  int inCommand_ = 0;
  int progressDelay_ = 500;
  bool pagesStale_ = false;
  const void* listedArchive_ = nullptr;
};
