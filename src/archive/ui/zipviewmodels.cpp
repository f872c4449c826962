/*
 * Serves the manager's archive tree, entry rows and pages to Qt views, with one icon cache per
 * extension shared by the three models. ZipTreeModel stores each node's pointer in its index and
 * finds a node's row by searching the node's siblings. The manager reports changes through
 * NodeAdded, NodeDeleting, NodeDeleted and NodeChanged. NodeDeleting must run while the node is
 * still among its siblings, because RowOf looks for it there, and NodeDeleted must run after the
 * node is gone. The entry and page models are only told of a refill as a whole, through Reset.
 */
#include "archive/ui/zipviewmodels.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>
#include <algorithm>

#include "archive/zipmanager.h"

QIcon ZipIcons::ForExtension(const QString& extension) {
  // Without a desktop's icon theme (a plain window manager) the file-type
  // icons come from the Tango theme the skins are made from.
  static const bool themed = [] {
    // The function-local static runs this once per process. It replaces only an unset fallback
    // theme or the bare "hicolor" one.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
      QIcon::setFallbackThemeName("Tango");
    return true;
  }();
  (void)themed;
  // Lowercased so that ".TXT" and ".txt" share one cache entry.
  const QString key = extension.toLower();
  auto it = cache_.find(key);
  if (it != cache_.end()) return *it;
  QIcon icon;
  if (key.isEmpty()) {
    // An empty key stands for a folder, as for the tree's folder nodes.
    icon = QFileIconProvider().icon(QFileIconProvider::Folder);
  } else {
    // By the name alone: no file is looked at.
    const QMimeType type = QMimeDatabase().mimeTypeForFile("x" + key, QMimeDatabase::MatchExtension);
    // The key carries its own dot, so the name looked up is like "x.txt". The theme's specific
    // icon is tried first, then the generic one for the MIME type.
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // The style's plain file icon is cached as well, so an unknown extension is looked up only
    // once.
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  }
  cache_.insert(key, icon);
  return icon;
}

// ---------------------------------------------------------------------------

ZipTreeModel::ZipTreeModel(TZipManager& zip, ZipIcons& icons, QObject* parent)
    : QAbstractItemModel(parent), zip_(zip), icons_(icons) {}

ZipTreeNode* ZipTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<ZipTreeNode*>(index.internalPointer()) : nullptr;
}

int ZipTreeModel::RowOf(const ZipTreeNode* node) const {
  // Top-level nodes have no Parent; their siblings are the manager's archive list.
  const auto& siblings = node->Parent ? node->Parent->Children : zip_.Archives();
  const auto it =
      std::find_if(siblings.begin(), siblings.end(), [node](const auto& p) { return p.get() == node; });
  // -1 when the node is not among its siblings; IndexOf turns that into an invalid index.
  return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

QModelIndex ZipTreeModel::IndexOf(const ZipTreeNode* node) const {
  if (!node) return {};
  const int row = RowOf(node);
  // createIndex keeps a non-const pointer; NodeOf casts it back to the node.
  return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<ZipTreeNode*>(node));
}

QModelIndex ZipTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const ZipTreeNode* p = NodeOf(parent);
  const auto& children = p ? p->Children : zip_.Archives();
  // Only column 0 exists, so any other column gives an invalid index.
  if (row < 0 || column != 0 || row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex ZipTreeModel::parent(const QModelIndex& child) const {
  const ZipTreeNode* node = NodeOf(child);
  // An archive node's Parent is null, and IndexOf(nullptr) is the invalid root index.
  return node ? IndexOf(node->Parent) : QModelIndex();
}

int ZipTreeModel::rowCount(const QModelIndex& parent) const {
  // Only items in column 0 have children.
  if (parent.column() > 0) return 0;
  const ZipTreeNode* p = NodeOf(parent);
  return static_cast<int>(p ? p->Children.size() : zip_.Archives().size());
}

QVariant ZipTreeModel::data(const QModelIndex& index, int role) const {
  const ZipTreeNode* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(node->Text);
  if (role == Qt::DecorationRole) return icons_.ForExtension(QString::fromStdString(node->IconKey));
  // Archive nodes with data show their file name as the tooltip; other nodes have none.
  if (role == Qt::ToolTipRole && node->Kind == ZipNodeKind::Archive && node->Data)
    return QString::fromStdString(node->Data->FileName);
  return {};
}

bool ZipTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  ZipTreeNode* node = NodeOf(index);
  if (!node || role != Qt::EditRole || node->Kind != ZipNodeKind::Archive) return false;
  // The text is not stored here; the callback decides what happens. True is returned even when no
  // callback is set.
  if (OnRename) OnRename(node, value.toString());
  return true;
}

Qt::ItemFlags ZipTreeModel::flags(const QModelIndex& index) const {
  const ZipTreeNode* node = NodeOf(index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only an archive's own node is renamed in place.
  if (node->Kind == ZipNodeKind::Archive) f |= Qt::ItemIsEditable;
  return f;
}

void ZipTreeModel::NodeAdded(ZipTreeNode* node) {
  // The node is already the last child: announce and finish at once.
  const int row = RowOf(node);
  beginInsertRows(IndexOf(node->Parent), row, row);
  endInsertRows();
}

void ZipTreeModel::NodeDeleting(ZipTreeNode* node) {
  const int row = RowOf(node);
  // A node that is not found starts no removal, and removing_ stays false, so the matching
  // NodeDeleted does nothing.
  if (row < 0) return;
  beginRemoveRows(IndexOf(node->Parent), row, row);
  removing_ = true;
}

void ZipTreeModel::NodeDeleted() {
  // Keeps endRemoveRows from being called without a matching beginRemoveRows.
  if (!removing_) return;
  removing_ = false;
  endRemoveRows();
}

void ZipTreeModel::NodeChanged(ZipTreeNode* node) {
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i);
}

void ZipTreeModel::Bulk(bool begin) {
  if (begin) {
    // Bulk(true) and Bulk(false) bracket a batch of changes as one reset. Indexes taken before it
    // are not valid after it.
    beginResetModel();
  } else {
    endResetModel();
  }
}

// ---------------------------------------------------------------------------

ZipEntryModel::ZipEntryModel(TZipManager& zip, ZipIcons& icons, QObject* parent)
    : QAbstractTableModel(parent), zip_(zip), icons_(icons) {}

int ZipEntryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(zip_.Rows.Count());
}

int ZipEntryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : zcColumnCount; }

QVariant ZipEntryModel::data(const QModelIndex& index, int role) const {
  // The manager's rows may shrink before Reset is called, so the row number is checked against the
  // live count.
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= zip_.Rows.Count()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(zip_.Rows.Text(row, index.column()));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (ZipEntryList::RightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
  if (role == Qt::DecorationRole && index.column() == zcName) {
    // The icon comes from the last extension of the name part: "a.tar.gz" gives ".gz". A name
    // without a dot passes "." rather than "", so it never gets the folder icon.
    const std::string name = ZipEntryList::NamePart(zip_.Rows.Row(row).Name);
    const auto dot = name.rfind('.');
    return icons_.ForExtension(dot == std::string::npos ? QString(".") : QString::fromStdString(name.substr(dot)));
  }
  return {};
}

QVariant ZipEntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= zcColumnCount) return {};
  // A title set through setHeaderData wins; an empty or unset one falls back to the list's own
  // column title.
  if (role == Qt::DisplayRole)
    return section < titles_.size() && !titles_[section].isEmpty() ? titles_[section]
                                                                    : QString(ZipEntryList::ColumnTitle(section));
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::AlignVCenter | (ZipEntryList::RightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
  return {};
}

bool ZipEntryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= zcColumnCount ||
      (role != Qt::EditRole && role != Qt::DisplayRole))
    return false;
  // The title list is grown to the full column count on first use, so that any valid section can
  // be indexed.
  if (titles_.size() < zcColumnCount) titles_.resize(zcColumnCount);
  // An unchanged title emits no headerDataChanged.
  if (titles_[section] == value.toString()) return true;
  titles_[section] = value.toString();
  emit headerDataChanged(Qt::Horizontal, section, section);
  return true;
}

void ZipEntryModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= zcColumnCount) return;
  // Sorting keeps the row count and only changes the order, so views get a layout change instead
  // of a reset.
  emit layoutAboutToBeChanged();
  zip_.Rows.Sort(column, order == Qt::AscendingOrder);
  emit layoutChanged();
}

void ZipEntryModel::Reset() {
  beginResetModel();
  endResetModel();
}

// ---------------------------------------------------------------------------

ZipPageModel::ZipPageModel(TZipManager& zip, ZipIcons& icons, QObject* parent)
    : QAbstractListModel(parent), zip_(zip), icons_(icons) {}

int ZipPageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(zip_.Pages.size());
}

QVariant ZipPageModel::data(const QModelIndex& index, int role) const {
  // Bounds are checked against the live page list, which may change before Reset.
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= zip_.Pages.size()) return {};
  const auto& page = zip_.Pages[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) return QString::fromStdString(page.Text);
  if (role == Qt::DecorationRole) return icons_.ForExtension(QString::fromStdString(page.IconKey));
  // The tooltip shows the page's entry.
  if (role == Qt::ToolTipRole) return QString::fromStdString(page.Entry);
  return {};
}

void ZipPageModel::Reset() {
  beginResetModel();
  endResetModel();
}
