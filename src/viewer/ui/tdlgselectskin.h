#pragma once
// The skin dialog: the skins of the program folder, the current one
// selected. A click applies a skin at once; OK keeps it, Cancel leaves the
// caller to put the old one back (TSkinChoice::Restore).
#include <QDialog>

class QListWidget;
class TSkinChoice;

class TdlgSelectSkin : public QDialog {
  Q_OBJECT
 public:
  TdlgSelectSkin(TSkinChoice& choice, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillList();
  TSkinChoice& choice_;
  QListWidget* lbSkins_ = nullptr;
};
