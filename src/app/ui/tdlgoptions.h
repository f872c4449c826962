#pragma once
// The preferences dialog: a tree of five pages over OptionsValues. It loads
// the values when created and writes them all at once on OK; Cancel and Esc
// write nothing. The two "Clear" buttons act at once after a confirmation:
// they empty the saved history and call the main window's handler.
#include <QDialog>
#include <functional>

#include "app/optionsmodel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;

class TdlgOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgOptions(QWidget* parent = nullptr);

  // Called after the user confirmed a "Clear": empty the window's list.
  std::function<void()> OnClearUrlHistory, OnClearFileHistory;

  // The values as the controls hold them now.
  OptionsValues Values() const;
  void accept() override;

 private:
  QWidget* GeneralPage();
  QWidget* FoldersPage();
  QWidget* IntranetPage();
  QWidget* ZipFoldersPage();
  QWidget* ConnectionPage();
  QLineEdit* FolderEdit(const char* name, const char* browseName, QWidget* parent, QLayout* into);
  void LoadValues(const OptionsValues& v);
  void ClearHistory(int question, const char* key, const std::function<void()>& handler);
  void cbProxyClick();

  QTreeWidget* tvPreferences_;
  QStackedWidget* PageControl1_;
  QSpinBox *edMaxURLHistory_, *edMaxFileHistory_;
  QCheckBox *cbZipLast_, *cbBeepOnCompletion_, *cbShowSummaryOnCompletion_, *cbProxy_;
  QLineEdit *edTempFolder_, *edIntranetFolder_, *edDownloadsFolder_, *edUnzipFolder_, *edZipFolder_;
  QRadioButton *rbLastUnzipFolder_, *rbUnzipFolder_, *rbLastZipFolder_, *rbZipFolder_;
  QLineEdit *edAddress_, *edPort_, *edProxyUsername_, *edProxyPassword_;
  QComboBox* cmbUserAgent_;
};
