/*
 * Builds a modal dialog that asks for a profile name and keeps OK disabled until the name field
 * holds text. AskName creates the dialog on the stack, pre-fills and selects the name, runs it
 * modally, and returns the text only when the dialog ends with accept.
 */
#include "editor/ui/tdlgsaveprofile.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/uitranslate.h"

TdlgSaveProfile::TdlgSaveProfile(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgSaveProfile");
  setWindowTitle("Save Profile");
  auto* root = new QVBoxLayout(this);
  auto* prompt = new QLabel("Save this Harvix profile as:", this);
  prompt->setObjectName("Label1");
  root->addWidget(prompt);
  auto* form = new QFormLayout;
  edProfileName_ = new QLineEdit(this);
  edProfileName_->setObjectName("edProfileName");
  edProfileName_->setMinimumWidth(260);
  auto* label = new QLabel("Profile &Name:", this);
  label->setObjectName("lblProfileName");
  label->setBuddy(edProfileName_);
  form->addRow(label, edProfileName_);
  root->addLayout(form);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK_ = new QPushButton("&OK", this);
  btnOK_->setObjectName("btnOK");
  btnOK_->setDefault(true);
  // OK starts disabled, and the textChanged handler enables it for any non-empty text, including
  // text that is only spaces.
  btnOK_->setEnabled(false);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK_);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  connect(edProfileName_, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnOK_->setEnabled(!text.isEmpty()); });
  connect(btnOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateWindow(this, "TdlgSaveProfile", true);
}

std::optional<QString> TdlgSaveProfile::AskName(QWidget* parent, const QString& initial) {
  TdlgSaveProfile dialog(parent);
  // setText emits textChanged, so a non-empty initial name enables OK at once, while an empty one
  // leaves it disabled.
  dialog.edProfileName_->setText(initial);
  // Selecting the pre-filled name lets the first keystroke replace it.
  dialog.edProfileName_->selectAll();
  // Cancel, Escape or closing the window returns nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.edProfileName_->text();
}
