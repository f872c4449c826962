#pragma once
// The zip wizard "File Zip Wizard": which archive, how files are added,
// which files and folders, how strongly compressed, on three pages. It only
// fills its ZipWizardModel; the caller finishes the model and adds the
// files. Main thread; made for one use.
#include <QDialog>

#include "archive/zipwizard.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

class TwizFileZip : public QDialog {
  Q_OBJECT
 public:
  TwizFileZip(ZipWizardModel& model, QWidget* parent = nullptr);
  int Page() const;

 private:
  QWidget* BuildPage1();
  QWidget* BuildPage2();
  QWidget* BuildPage3();
  void FormShow();
  void btnNewZipClick();
  void btnOpenZipClick();
  bool ValidatePage();
  void btnNextClick();
  void btnBackClick();
  void PageChanged();
  void btnAddFilesClick();
  void btnRemoveFilesClick();
  void ShowFileList();
  void ShowModes();

  ZipWizardModel& model_;
  QStackedWidget* pages_;
  QLineEdit* edFilename_;
  QToolButton *btnNewZip_, *btnOpenZip_;
  QRadioButton *rbAll_, *rbFreshen_, *rbUpdate_;
  QTreeWidget* lvFiles_;
  QCheckBox *cbUsePaths_, *cbRecurse_;
  QSlider* tbCompression_;
  QPushButton *btnBack_, *btnNext_, *btnCancel_;
};
