#pragma once
// The Qt models of the zip window over the manager's own data: the archive
// tree over its nodes, the entry list over its rows and the page list over
// its pages. Nothing is copied; rows and texts are made when a view asks,
// so a listing of 100,000 entries costs no widget and no item per entry.
// Main thread only.
#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <functional>

class TZipManager;
struct ZipTreeNode;

// The system's small icons by file extension ("" is a folder), kept per
// extension as the icon cache of the window.
class ZipIcons {
 public:
  QIcon ForExtension(const QString& extension);

 private:
  QHash<QString, QIcon> cache_;
};

class ZipTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  ZipTreeModel(TZipManager& zip, ZipIcons& icons, QObject* parent = nullptr);
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  QModelIndex IndexOf(const ZipTreeNode* node) const;
  static ZipTreeNode* NodeOf(const QModelIndex& index);
  // The manager's node calls, as model changes.
  void NodeAdded(ZipTreeNode* node);
  void NodeDeleting(ZipTreeNode* node);
  void NodeDeleted();
  void NodeChanged(ZipTreeNode* node);
  void Bulk(bool begin);
  // Called with the node and the new text after a label edit.
  std::function<void(ZipTreeNode*, const QString&)> OnRename;

 private:
  int RowOf(const ZipTreeNode* node) const;
  bool removing_ = false;
  TZipManager& zip_;
  ZipIcons& icons_;
};

class ZipEntryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  ZipEntryModel(TZipManager& zip, ZipIcons& icons, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The column titles of the selected language.
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
  void sort(int column, Qt::SortOrder order) override;
  // The manager's rows were refilled.
  void Reset();

 private:
  TZipManager& zip_;
  ZipIcons& icons_;
  QStringList titles_;
};

class ZipPageModel : public QAbstractListModel {
  Q_OBJECT
 public:
  ZipPageModel(TZipManager& zip, ZipIcons& icons, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void Reset();

 private:
  TZipManager& zip_;
  ZipIcons& icons_;
};
