#pragma once
// The personal intranet: the tree of the intranet folder, where intranet-mode
// tasks keep their sites. Choosing another file or folder shows it in the
// browser pane; every show of the view reads the folder afresh.
#include <QString>
#include <QWidget>

class QFileSystemModel;
class QTreeView;

class TFormPersonalIntranet : public QWidget {
  Q_OBJECT
 public:
  explicit TFormPersonalIntranet(QWidget* parent = nullptr);

  QTreeView* Tree() const { return tvPersonalIntranet_; }
  // The folder at the tree's base.
  QString BaseFolder() const { return base_; }
  // Rebuilds the tree from the disk.
  void RefreshTree();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void NodeSelected(const QString& path);

  QTreeView* tvPersonalIntranet_ = nullptr;
  QFileSystemModel* model_ = nullptr;
  QString base_;
  QString selected_;
};
