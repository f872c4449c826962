/*
 * Dialog that adds or edits one group of the file-type table: a group name and its
 * semicolon-separated extensions. OK stays disabled until the name holds non-blank text. When
 * EditMode is "Edit", showEvent retitles the window and loads the stored extensions of the group
 * whose name is already in the name box. accept writes the group to the settings store before
 * closing.
 */
#include "editor/ui/tdlgeditfiletype.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settingsstore.h"
#include "app/ui/uitranslate.h"
#include "tasks/filetypes.h"

TdlgEditFileType::TdlgEditFileType(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgEditFileType");
  setWindowTitle("New File Type");
  auto* root = new QVBoxLayout(this);
  auto* prompt = new QLabel("Enter one or more file extensions separated by semicolons):", this);
  prompt->setObjectName("Label1");
  root->addWidget(prompt);
  auto* form = new QFormLayout;
  edFileType_ = new QLineEdit(this);
  edFileType_->setObjectName("edFileType");
  edExtensions_ = new QLineEdit(this);
  edExtensions_->setObjectName("edExtensions");
  edExtensions_->setMinimumWidth(300);
  auto* typeLabel = new QLabel("File &Type:", this);
  typeLabel->setObjectName("lblFileType");
  typeLabel->setBuddy(edFileType_);
  auto* extLabel = new QLabel("File &Extensions:", this);
  extLabel->setObjectName("lblExtensions");
  extLabel->setBuddy(edExtensions_);
  form->addRow(typeLabel, edFileType_);
  form->addRow(extLabel, edExtensions_);
  root->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK_ = new QPushButton("&OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  // OK starts disabled because the name box starts empty; the textChanged handler below enables
  // it.
  btnOK_->setEnabled(false);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK_);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  // A group needs a name: the table has no value without one.
  connect(edFileType_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnOK_->setEnabled(!text.trimmed().isEmpty()); });
  connect(btnOK_, &QPushButton::clicked, this, &TdlgEditFileType::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateWindow(this, "TdlgEditFileType", false);
}

void TdlgEditFileType::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The caller must fill the name box before showing the dialog. If no group matches it exactly,
  // with case counting, the extensions box keeps its text.
  if (EditMode != "Edit") return;
  setWindowTitle(WindowString("TdlgEditFileType", "EditCaption", "Edit File Type"));
  const std::string name = edFileType_->text().toStdString();
  for (const FileTypeGroup& group : ReadFileTypes())
    if (group.Name == name) edExtensions_->setText(QString::fromStdString(group.Extensions));
}

void TdlgEditFileType::accept() {
  const std::string name = edFileType_->text().trimmed().toStdString();
  // A whitespace-only name trims to empty and is ignored, so the dialog stays open. The stored
  // name is trimmed, but the extensions are not.
  if (name.empty()) return;
  std::string extensions = edExtensions_->text().toStdString();
  if (extensions.empty()) {
    // Stored as it is: a lone ";" would make every file without an extension
    // a file of this group.
    WriteSetting(kFileTypesKey, name, std::string());
  } else {
    // Every non-empty stored list ends in ";"; for example, "htm;html" is saved as "htm;html;".
    if (extensions.back() != ';') extensions += ';';
    WriteFileTypeGroup(name, extensions);
  }
  QDialog::accept();
}
