#pragma once
// The extraction dialog "Unzip": the folder to extract to (typed or picked
// in the folder tree), all or the selected files, paths and overwriting.
// It fills a ZipExtractModel and remembers its choices on Unzip; the caller
// extracts. Main thread; made for one use.
#include <QDialog>

#include "archive/zipwizard.h"

class QCheckBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

class TFormExtract : public QDialog {
  Q_OBJECT
 public:
  TFormExtract(ZipExtractModel& model, QWidget* parent = nullptr);

 private:
  void FormShow();
  void tvFoldersChange();
  void btnExtractClick();

  ZipExtractModel& model_;
  QLineEdit* edExtractTo_;
  QTreeView* tvFolders_;
  QFileSystemModel* folders_;
  QRadioButton *rbAllFiles_, *rbSelectedFiles_;
  QCheckBox *cbUsePaths_, *cbOverwrite_;
  QPushButton *btnExtract_, *btnCancel_;
};
