#pragma once
// The Tasks tree's item model: a thin view of schedule/tasktree.h. A folder
// is listed when it is first opened, by a reading thread, and its rows come
// in when the listing is back; Refresh reads every listed folder again the
// same way and merges what changed, so open folders stay open and the
// selection stays put. Folders shown are watched, and read again when
// something in them changes. Only the tasks folder is a top row.
#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "schedule/tasktree.h"

class QFileSystemWatcher;
class QTimer;

class TaskTreeModel : public QAbstractItemModel, private TaskTree::Observer {
  Q_OBJECT
 public:
  TaskTreeModel(const std::string& tasksFolder, QObject* parent);
  ~TaskTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  bool hasChildren(const QModelIndex& parent) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // A rename in place (EditRole): the file or folder is renamed on disk.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The row of a path; with reread the folders on its way are read again
  // now, so that a file just made is found. Invalid when there is none.
  QModelIndex IndexOf(const std::string& path, bool reread);
  std::string PathOf(const QModelIndex& index) const;
  // Every folder listed so far is read again by the reading thread.
  void Refresh();
  // Folders asked for whose rows have not come in yet.
  int PendingReads() const;

 signals:
  // A row was renamed in place and has moved to its place in the order.
  void RenamedInPlace();

 private:
  TaskTree::Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(TaskTree::Node* node) const;
  void Ask(TaskTree::Node* folder);
  void TakeReads();
  void WatchListedFolders();

  void BeforeRemove(TaskTree::Node* parent, int first, int last) override;
  void AfterRemove() override;
  void BeforeInsert(TaskTree::Node* parent, int first, int last) override;
  void AfterInsert() override;
  void BeforeMove(TaskTree::Node* parent, int from, int destination) override;
  void AfterMove() override;
  void Renamed(TaskTree::Node* node) override;

  mutable TaskTree tree_;
  // A folder asked for, with its change count then: a listing read before a
  // later change to the same folder is stale and asked for again.
  std::unordered_map<std::string, unsigned> asked_;
  QFileSystemWatcher* watcher_ = nullptr;
  std::unordered_set<std::string> watched_;  // asked of the watcher once each
  QTimer* changed_ = nullptr;
  std::vector<std::string> changedFolders_;
  QIcon folderIcon_, taskIcon_;
  std::unique_ptr<TaskFolderReader> reader_;
};
