#include "viewer/ui/tformpersonalintranet.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/thxapp.h"

TFormPersonalIntranet::TFormPersonalIntranet(QWidget* parent) : QWidget(parent) {
  setObjectName("FormPersonalIntranet");
  setWindowTitle("Personal Intranet");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tvPersonalIntranet_ = new QTreeView(this);
  tvPersonalIntranet_->setObjectName("tvPersonalIntranet");
  tvPersonalIntranet_->setHeaderHidden(true);
  tvPersonalIntranet_->setDragEnabled(true);
  tvPersonalIntranet_->setDragDropMode(QAbstractItemView::DragOnly);
  tvPersonalIntranet_->setAnimated(false);
  tvPersonalIntranet_->setUniformRowHeights(true);
  layout->addWidget(tvPersonalIntranet_);
  RefreshTree();
}

void TFormPersonalIntranet::RefreshTree() {
  const std::string folder = HXApp ? HXApp->IntranetFolder() : HomeFolder() + "My Intranet/";
  ForceDirectories(folder);
  base_ = QString::fromStdString(ExcludeTrailingSlash(folder));
  // A new model reads the folder from the disk; the old one goes with its
  // cached nodes.
  QFileSystemModel* old = model_;
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  model_->setReadOnly(true);
  tvPersonalIntranet_->setModel(model_);
  tvPersonalIntranet_->setRootIndex(model_->setRootPath(base_));
  for (int column = 1; column < model_->columnCount(); ++column) tvPersonalIntranet_->hideColumn(column);
  delete old;
  selected_.clear();
  // A selection, not the current node: the tree makes its first row current
  // when it takes the focus, and that must not browse anything.
  connect(tvPersonalIntranet_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList chosen = tvPersonalIntranet_->selectionModel()->selectedRows();
    if (chosen.size() == 1) NodeSelected(model_->filePath(chosen.first()));
  });
}

void TFormPersonalIntranet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RefreshTree();
}

void TFormPersonalIntranet::NodeSelected(const QString& path) {
  // The node already selected is no change.
  if (path == selected_) return;
  selected_ = path;
  UI().BrowseTo(path.toStdString());
}
