#pragma once
// "New File Type" / "Edit File Type": one group of the file-type table. The
// caller sets EditMode to "Edit" and the group's name to edit one; OK writes
// the table itself (a changed name adds a group and keeps the old one).
#include <QDialog>

class QLineEdit;
class QPushButton;

class TdlgEditFileType : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgEditFileType(QWidget* parent = nullptr);
  QString EditMode;
  QLineEdit* edFileType() const { return edFileType_; }
  QLineEdit* edExtensions() const { return edExtensions_; }
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit *edFileType_, *edExtensions_;
  QPushButton* btnOK_;
};
