/*
 * A modal dialog where the user picks the folder and options for an unzip. FormShow copies the
 * ZipExtractModel's folder, path, overwrite and all-or-selected choices into the widgets. A
 * directories-only tree beside the edit fills the folder in when the user moves through it. Unzip
 * writes the widgets back into the model, calls its Save and accepts. Cancel rejects and leaves
 * the model as it was.
 */
#include "archive/ui/tformextract.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/uitranslate.h"

TFormExtract::TFormExtract(ZipExtractModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("FormExtract");
  setWindowTitle("Unzip");
  auto* grid = new QGridLayout(this);
  auto* to = new QLabel("Unzip To:", this);
  to->setObjectName("lblExtractTo");
  edExtractTo_ = new QLineEdit(this);
  edExtractTo_->setObjectName("edExtractTo");
  to->setBuddy(edExtractTo_);
  folders_ = new QFileSystemModel(this);
  // Only folders are listed, and the "." and ".." entries are left out.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders_->setRootPath("/");
  tvFolders_ = new QTreeView(this);
  tvFolders_->setObjectName("tvFolders");
  tvFolders_->setModel(folders_);
  tvFolders_->setHeaderHidden(true);
  // Column 0 holds the folder name; the other columns the file system model offers are hidden.
  for (int c = 1; c < folders_->columnCount(); ++c) tvFolders_->hideColumn(c);
  auto* left = new QVBoxLayout;
  left->addWidget(to);
  left->addWidget(edExtractTo_);
  left->addWidget(tvFolders_, 1);
  grid->addLayout(left, 0, 0, 3, 1);

  auto* files = new QGroupBox("Files:", this);
  files->setObjectName("grpFiles");
  auto* fv = new QVBoxLayout(files);
  rbAllFiles_ = new QRadioButton("All Files", files);
  rbAllFiles_->setObjectName("rbAllFiles");
  rbSelectedFiles_ = new QRadioButton("Selected Files", files);
  rbSelectedFiles_->setObjectName("rbSelectedFiles");
  fv->addWidget(rbAllFiles_);
  fv->addWidget(rbSelectedFiles_);
  auto* options = new QGroupBox("Options:", this);
  options->setObjectName("grpOptions");
  auto* ov = new QVBoxLayout(options);
  cbUsePaths_ = new QCheckBox("Use path names", options);
  cbUsePaths_->setObjectName("cbUsePaths");
  cbOverwrite_ = new QCheckBox("Overwrite existing files", options);
  cbOverwrite_->setObjectName("cbOverwrite");
  ov->addWidget(cbUsePaths_);
  ov->addWidget(cbOverwrite_);
  auto* buttons = new QVBoxLayout;
  btnExtract_ = new QPushButton("&Unzip", this);
  btnExtract_->setObjectName("btnExtract");
  btnExtract_->setDefault(true);
  btnCancel_ = new QPushButton("&Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addWidget(btnExtract_);
  buttons->addWidget(btnCancel_);
  buttons->addSpacing(12);
  buttons->addWidget(files);
  buttons->addWidget(options);
  buttons->addStretch(1);
  grid->addLayout(buttons, 0, 1, 3, 1);
  grid->setColumnStretch(0, 1);

  // Unzip is enabled only while the trimmed text is non-empty, so a folder of blanks such as "   "
  // disables it.
  connect(edExtractTo_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnExtract_->setEnabled(!text.trimmed().isEmpty()); });
  connect(tvFolders_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFormExtract::tvFoldersChange);
  connect(btnExtract_, &QPushButton::clicked, this, &TFormExtract::btnExtractClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  TranslateWindow(this, "TFormExtract", false);
  FormShow();
  setFixedSize(500, 340);
}

void TFormExtract::FormShow() {
  cbUsePaths_->setChecked(model_.UsePaths);
  cbOverwrite_->setChecked(model_.Overwrite);
  (model_.AllFiles ? rbAllFiles_ : rbSelectedFiles_)->setChecked(true);
  edExtractTo_->setText(QString::fromStdString(model_.Folder));
  // Set here as well, because setText on an already empty edit emits no textChanged.
  btnExtract_->setEnabled(!edExtractTo_->text().trimmed().isEmpty());
  // An empty folder in the model starts the tree at the user's home folder.
  const QString start = model_.Folder.empty() ? QDir::homePath() : QString::fromStdString(model_.Folder);
  // The tree reads its folders in the background: the start folder is
  // shown and marked once the folders on its way are there.
  connect(folders_, &QFileSystemModel::directoryLoaded, this, [this, start](const QString& loaded) {
    // Loads of folders that are not a prefix of the start folder are ignored; for a start of
    // /home/u/dl, a load of /home goes on and a load of /tmp returns.
    if (!start.startsWith(loaded)) return;
    const QModelIndex index = folders_->index(start);
    // The index stays invalid until the start folder itself is loaded, so a later directoryLoaded
    // tries again.
    if (!index.isValid()) return;
    tvFolders_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Signals are blocked so that marking the folder does not run tvFoldersChange and overwrite
    // the model's text in the edit.
    const QSignalBlocker quiet(tvFolders_->selectionModel());
    tvFolders_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  });
  tvFolders_->scrollTo(folders_->index(start));
}

void TFormExtract::tvFoldersChange() {
  const QString path = folders_->filePath(tvFolders_->currentIndex());
  // A trailing slash is added unless one is there, so /home/u becomes /home/u/ and / stays /.
  if (!path.isEmpty()) edExtractTo_->setText(path.endsWith('/') ? path : path + '/');
}

void TFormExtract::btnExtractClick() {
  model_.Folder = edExtractTo_->text().trimmed().toStdString();
  // With an empty folder the dialog stays open, though the model's Folder has already been set to
  // empty.
  if (model_.Folder.empty()) return;
  model_.UsePaths = cbUsePaths_->isChecked();
  model_.Overwrite = cbOverwrite_->isChecked();
  model_.AllFiles = rbAllFiles_->isChecked();
  model_.Save();
  accept();
}
