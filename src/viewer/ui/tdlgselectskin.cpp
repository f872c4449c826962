/*
 * Dialog that lists the skins and previews each one through the shared TSkinChoice as the current
 * row changes. It never restores the old skin itself, since Cancel only rejects. The list is
 * refilled from the Skins folder each time the dialog is shown.
 */
#include "viewer/ui/tdlgselectskin.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "viewer/homepage.h"
#include "viewer/skins.h"

TdlgSelectSkin::TdlgSelectSkin(TSkinChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice) {
  setObjectName("dlgSelectSkin");
  setWindowTitle("Select Skin");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  lbSkins_ = new QListWidget(this);
  lbSkins_->setObjectName("lbSkins");
  lbSkins_->setMinimumSize(220, 160);
  layout->addWidget(lbSkins_);
  auto* buttons = new QHBoxLayout;
  auto* btnDownload = new QPushButton("&Download", this);
  btnDownload->setObjectName("btnDownload");
  auto* btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  buttons->addWidget(btnDownload);
  buttons->addStretch(1);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnOK);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Download only opens the skins page outside; the list is not refreshed until the dialog is
  // shown again.
  connect(btnDownload, &QPushButton::clicked, this,
          [] { DesktopFrontend().OpenOutside(QString::fromUtf8(kSkinsDownloadAddress)); });
  // A click or the arrow keys: each name becomes the skin at once.
  connect(lbSkins_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item) choice_.Preview(item->text().toStdString());
  });
}

void TdlgSelectSkin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FillList();
  // Centred on its owner.
  if (QWidget* owner = parentWidget()) move(owner->window()->geometry().center() - rect().center());
}

void TdlgSelectSkin::FillList() {
  // Blocks the list's signals so that clearing it and selecting the current skin do not call
  // Preview, which would reapply the skin already in use.
  const QSignalBlocker quiet(lbSkins_);
  lbSkins_->clear();
  if (!HXApp) return;
  for (const std::string& name : ListSkins(HXApp->ProgramFolder + "Skins/")) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), lbSkins_);
    // When no folder matches the current skin, no row is selected.
    if (name == HXApp->Skin) lbSkins_->setCurrentItem(item);
  }
}
