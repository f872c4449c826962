#pragma once
// The task editor ("Create New Task", "Add a Task", "Edit Task"): a tree of
// pages over a task the caller owns. It fills its controls from the task
// (FormShow, "Re&set"), and "&OK" or "&Run Now!" validate the controls,
// write them into the task and save its file (ValidateTask and ApplyTask of
// editor/taskeditor.h); "&Cancel" and Esc leave the task as it was. The
// download-method pages (tdlgedittaskmethod.cpp) edit the task's profile.
#include <QDialog>
#include <QString>
#include <memory>

#include "app/ui/harvixfrontend.h"
#include "editor/filetypetree.h"
#include "editor/profilepages.h"
#include "editor/taskeditor.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class THXTask;
class TdlgUserNamePassword;

class TdlgEditTask : public QDialog {
  Q_OBJECT
 public:
  TdlgEditTask(THXTask& task, const QString& caption, QWidget* parent = nullptr);
  ~TdlgEditTask() override;

  // What the caller reads after OK.
  bool OverwriteConfirmed() const { return overwriteConfirmed_; }
  bool CategoryChanged() const { return categoryChanged_; }
  TdlgUserNamePassword* AccountDialog() const { return accountDialog_.get(); }

  // The front end's EditTask hook: shows the editor modally with the
  // request's caption; true after OK or Run Now! (the task was changed and
  // its file written), with OverwriteConfirmed and CategoryChanged set.
  static bool EditTask(QWidget* parent, THXTask& task, HarvixFrontend::EditTaskRequest& request);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Task pages (tdlgedittask.cpp).
  void BuildTop(QLayout* root);
  QWidget* DownloadURLsPage();
  QWidget* SaveToPage();
  QWidget* SchedulePage();
  void BuildPages();
  void FormShow();
  void ShowTaskForm(const TaskForm& form);
  TaskForm ReadTaskForm() const;
  void UpdatePageTitle();
  void UpdateUrlControls();
  void UpdateSaveToControls();
  void ProposeNames(const QString& urlText);
  void edTaskNameEdited();
  void btnAddURLClick();
  void btnReplaceURLClick();
  void btnRemoveURLClick();
  void lbURLsClick();
  void cbUserNamePasswordClick(bool checked);
  bool OpenAccountDialog();
  void ShowTrust();
  void btnNewIntranetClick();
  void btnNewZipClick();
  void btnOpenZipClick();
  void btnScheduleClick();
  void ShowSchedule();
  void btnOKClick();
  void btnRunNowClick();
  bool Confirm(bool runNow);

  // Download-method pages (tdlgedittaskmethod.cpp).
  QWidget* DownloadMethodPage();
  QWidget* FileTypesPage();
  QWidget* FollowedLinksPage();
  QWidget* FiltersPage(bool include);
  QWidget* UrlFiltersPage();
  QWidget* AdvancedPage();
  QWidget* AdvancedLinksPage();
  QWidget* LinkConversionPage();
  void FillProfileList();
  void cmbProfileChange();
  void ShowProfileFile();
  void ShowProfileForm(const ProfileForm& form);
  ProfileForm ReadProfileForm() const;
  void SetCustomProfile(ProfileControl control);
  void FillFileTypes(const std::vector<std::string>& checked);
  void ShowFileTypeStates();
  void tvFileTypesChanged(QTreeWidgetItem* item);
  void UpdateFileTypeButtons();
  void btnNewClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnSaveProfileClick();
  void btnDeleteProfileClick();
  void UpdateAggressive();
  void UpdateFilterButtons(bool include);
  void FilterClick(bool include);
  void FilterAdd(bool include);
  void FilterReplace(bool include);
  void FilterRemove(bool include);

  THXTask& task_;
  EditCaption caption_;
  TaskForm form_;
  bool filling_ = false;
  bool nameTyped_ = false;
  bool overwriteConfirmed_ = false, categoryChanged_ = false;
  std::unique_ptr<TdlgUserNamePassword> accountDialog_;

  QLineEdit* edTaskName_;
  QComboBox* cmbTaskCategory_;
  QTreeWidget* tvPages_;
  QLabel* pnlPageTitle_;
  QStackedWidget* PageControl1_;
  // Download URLs
  QRadioButton *rbStartPage_, *rbURLList_;
  QComboBox* cmbURL_;
  QLineEdit* edURL_;
  QListWidget* lbURLs_;
  QPushButton *btnAddURL_, *btnRemoveURL_, *btnReplaceURL_;
  QCheckBox* cbUserNamePassword_;
  QPushButton* btnUserNamePassword_;
  QLabel* lblTrustedCertificate_;
  // Save to
  QRadioButton *rbIntranet_, *rbZip_;
  QLineEdit *edIntranetFolder_, *edFileName_;
  QToolButton *btnNewIntranet_, *btnNewZip_, *btnOpenZip_;
  QCheckBox* cbUseStartPageTitle_;
  // Schedule
  QRadioButton *rbScheduleNow_, *rbScheduleAt_, *rbScheduleLater_;
  QLineEdit* edSchedule_;
  QToolButton* btnSchedule_;
  // Download method
  QComboBox* cmbProfile_;
  QPushButton *btnSaveProfile_, *btnDeleteProfile_;
  ProfileSelection profile_;
  ProfileForm shown_;
  // File types
  QCheckBox* cbAll_;
  QTreeWidget* tvFileTypes_;
  QPushButton *btnNew_, *btnEdit_, *btnDelete_;
  FileTypeTree fileTypes_;
  // Followed links
  QRadioButton *rbPagesDir_, *rbPagesSite_, *rbPagesAnywhere_;
  QRadioButton *rbPageOnly_, *rbLevels_, *rbAll_;
  QSpinBox* edLevels_;
  QRadioButton *rbResDir_, *rbResSite_, *rbResAnywhere_;
  // Filters: [0] include, [1] exclude
  struct FilterControls {
    QListWidget* List;
    QLineEdit* Edit;
    QRadioButton *All, *Pages, *Media;
    QPushButton *Add, *Remove, *Replace;
  };
  FilterControls filters_[2]{};
  // Advanced
  QSpinBox *edMaxPages_, *edMaxSize_, *edMaxMinutes_;
  QCheckBox* cbAggressiveParser_;
  QRadioButton *rbAPScripts_, *rbAPAll_;
  QRadioButton *rbcflNone_, *rbcflAll_;
  QRadioButton *rbculNone_, *rbculWebsite_, *rbculAll_, *rbculOnline_;
};

// Sets the desktop front end's EditTask hook to the task editor.
void InstallTaskEditor();
