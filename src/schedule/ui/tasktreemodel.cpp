/*
 * Presents a TaskTree as a Qt item model with one column and one top row, the tasks folder.
 * Folders are listed lazily: fetchMore and the file watcher call Ask, which records the folder's
 * change count in asked_ and hands the path to the TaskFolderReader. The reader's callback queues
 * TakeReads onto the model's thread, which applies fresh listings, asks again for stale ones and
 * then watches every listed folder. The tree reports each row change through the Observer methods,
 * which become Qt's begin and end row calls.
 */
#include "schedule/ui/tasktreemodel.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "app/thxapp.h"
#include "schedule/tasksmodel.h"

using Node = TaskTree::Node;

TaskTreeModel::TaskTreeModel(const std::string& tasksFolder, QObject* parent)
    : QAbstractItemModel(parent), tree_(tasksFolder) {
  // Set before any folder is read, so every row change reaches the view.
  tree_.SetObserver(this);
  // Two pictures for the whole tree, looked up once.
  const QStyle* style = QApplication::style();
  folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
  taskIcon_ = style->standardIcon(QStyle::SP_FileIcon);
  watcher_ = new QFileSystemWatcher(this);
  // A run or a save touches a folder several times in a row: its folders
  // are read once things have settled.
  changed_ = new QTimer(this);
  changed_->setSingleShot(true);
  // Each change restarts the single-shot timer: three changes 50 ms apart give one read 150 ms
  // after the last.
  changed_->setInterval(150);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
    changedFolders_.push_back(folder.toStdString());
    // A folder removed or renamed is no longer watched: one made again
    // under its name is watched again once it is listed.
    if (!QFileInfo(folder).isDir()) {
      watcher_->removePath(folder);
      watched_.erase(folder.toStdString());
    }
    changed_->start();
  });
  // Find with None never reads from disk, and only folders already listed are asked for again. A
  // folder named twice is queued once while it waits.
  connect(changed_, &QTimer::timeout, this, [this] {
    for (const std::string& folder : std::exchange(changedFolders_, {}))
      if (Node* node = tree_.Find(folder, TaskTree::Listing::None); node && node->Listed) Ask(node);
  });
  // The callback runs on the reading thread, so it only queues TakeReads onto the model's thread,
  // where the tree is changed.
  reader_ = std::make_unique<TaskFolderReader>(
      [this] { QMetaObject::invokeMethod(this, &TaskTreeModel::TakeReads, Qt::QueuedConnection); });
}

// The reading thread ends before the tree it reads for.
TaskTreeModel::~TaskTreeModel() { reader_.reset(); }

Node* TaskTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex TaskTreeModel::IndexOfNode(Node* node) const {
  if (!node) return {};
  // The tasks folder is the one top row, so its row is 0.
  return createIndex(node == tree_.Root() ? 0 : node->Row, 0, node);
}

QModelIndex TaskTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, tree_.Root()) : QModelIndex();
  const Node* folder = NodeOf(parent);
  if (row >= static_cast<int>(folder->Children.size())) return {};
  return createIndex(row, 0, folder->Children[static_cast<std::size_t>(row)].get());
}

QModelIndex TaskTreeModel::parent(const QModelIndex& child) const {
  const Node* node = NodeOf(child);
  // The root's Parent is null, which gives the invalid index Qt expects as the parent of a top
  // row.
  return node ? IndexOfNode(node->Parent) : QModelIndex();
}

int TaskTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  if (parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->Children.size());
}

int TaskTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TaskTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  const Node* node = NodeOf(parent);
  // An unread folder claims children, so the view shows an expander and calls fetchMore; a folder
  // read as empty shows none.
  return node->Entry.Folder && (!node->Listed || !node->Children.empty());
}

bool TaskTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  // False while a read of the folder is outstanding, so repeated calls do not queue it again.
  return node && node->Entry.Folder && !node->Listed && !asked_.count(tree_.PathOf(node));
}

void TaskTreeModel::fetchMore(const QModelIndex& parent) {
  // Returns at once; the rows arrive later through TakeReads.
  if (canFetchMore(parent)) Ask(NodeOf(parent));
}

QVariant TaskTreeModel::data(const QModelIndex& index, int role) const {
  const Node* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(TaskTreeCaption(node->Entry));
  if (role == Qt::DecorationRole) return node->Entry.Folder ? folderIcon_ : taskIcon_;
  return {};
}

Qt::ItemFlags TaskTreeModel::flags(const QModelIndex& index) const {
  Node* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!node->Entry.Folder) f |= Qt::ItemNeverHasChildren;
  // Neither the tasks folder nor the running task (or its category) is
  // renamed under a download.
  if (node != tree_.Root() && !HoldsActiveTask(tree_.PathOf(node), HXApp ? HXApp->CurrentTask.get() : nullptr))
    f |= Qt::ItemIsEditable;
  return f;
}

bool TaskTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Node* node = NodeOf(index);
  if (!node || role != Qt::EditRole) return false;
  // The tree has already told the view of the new name and of the move through the Observer
  // methods.
  if (tree_.Rename(node, value.toString().toStdString()).empty()) return false;
  emit RenamedInPlace();
  return true;
}

QModelIndex TaskTreeModel::IndexOf(const std::string& path, bool reread) {
  Node* node = tree_.Find(path, reread ? TaskTree::Listing::All : TaskTree::Listing::Unlisted);
  // A reread may have listed folders for the first time; they are watched from now on.
  if (reread) WatchListedFolders();
  return IndexOfNode(node);
}

std::string TaskTreeModel::PathOf(const QModelIndex& index) const {
  const Node* node = NodeOf(index);
  return node ? tree_.PathOf(node) : std::string();
}

void TaskTreeModel::Refresh() {
  for (Node* folder : tree_.ListedFolders()) Ask(folder);
}

int TaskTreeModel::PendingReads() const { return static_cast<int>(asked_.size()); }

void TaskTreeModel::Ask(Node* folder) {
  const std::string path = tree_.PathOf(folder);
  // TakeReads compares against the change count taken here; asking again overwrites it.
  asked_[path] = folder->Changes;
  reader_->Request(path);
}

void TaskTreeModel::TakeReads() {
  for (TaskFolderReader::Result& read : reader_->Take()) {
    const auto asked = asked_.find(read.Folder);
    // Results nobody is waiting for are dropped.
    if (asked == asked_.end()) continue;
    const unsigned changes = asked->second;
    asked_.erase(asked);
    // Folders come back parents first: one whose parent's new rows lack it
    // is gone with them.
    Node* folder = tree_.Find(read.Folder, TaskTree::Listing::None);
    if (!folder || !folder->Entry.Folder) continue;
    // The rows changed since the ask, by a rename or a merge, so the listing may be stale: it is
    // asked for again instead of applied.
    if (folder->Changes != changes) {
      Ask(folder);
      continue;
    }
    // A failed read has no entries, so all of the folder's rows are removed.
    tree_.Apply(folder, read.Listing.Entries);
  }
  WatchListedFolders();
}

void TaskTreeModel::WatchListedFolders() {
  QStringList missing;
  for (Node* folder : tree_.ListedFolders()) {
    std::string path = tree_.PathOf(folder);
    // watched_ keeps each path from being given to the watcher twice.
    if (watched_.insert(path).second) missing << QString::fromStdString(path);
  }
  if (!missing.isEmpty()) watcher_->addPaths(missing);
}

void TaskTreeModel::BeforeRemove(Node* parent, int first, int last) {
  beginRemoveRows(IndexOfNode(parent), first, last);
}
void TaskTreeModel::AfterRemove() { endRemoveRows(); }
void TaskTreeModel::BeforeInsert(Node* parent, int first, int last) {
  beginInsertRows(IndexOfNode(parent), first, last);
}
void TaskTreeModel::AfterInsert() { endInsertRows(); }
void TaskTreeModel::BeforeMove(Node* parent, int from, int destination) {
  const QModelIndex p = IndexOfNode(parent);
  // Moves stay within one parent, so source and destination share the index.
  beginMoveRows(p, from, from, p, destination);
}
void TaskTreeModel::AfterMove() { endMoveRows(); }
void TaskTreeModel::Renamed(Node* node) {
  const QModelIndex i = IndexOfNode(node);
  emit dataChanged(i, i);
}
