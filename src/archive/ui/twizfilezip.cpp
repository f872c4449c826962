/*
 * Runs a three-page wizard over a ZipWizardModel: the zip file name and add mode, the list of
 * files to add, and the compression level. FormShow copies the model into the controls when the
 * wizard is built. Next checks the file name on page 0 and moves forward, and on the last page it
 * copies the controls back into the model and accepts. File picks and removals go into the model
 * at once, and the list is redrawn from model.Rows(); the caller reads the model after exec.
 */
#include "archive/ui/twizfilezip.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/frontend.h"
#include "app/language.h"
#include "app/ui/uitranslate.h"

namespace {

QString Lang(int n) { return QString::fromStdString(LanguageString(n)); }

QLabel* Text(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// Qt separates the two filters with ";;". Both the new and the open dialogs use this string.
const char* kZipFilter = "Zip file (*.zip);;All files (*)";

}  // namespace

TwizFileZip::TwizFileZip(ZipWizardModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName("wizFileZip");
  setWindowTitle("File Zip Wizard");
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel(this);
  banner->setObjectName("imgWizard");
  banner->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("pcWizard");
  // The pages are added in order, so stack indices 0, 1 and 2 are the file name, files and
  // compression pages that Page() and the buttons rely on.
  pages_->addWidget(BuildPage1());
  pages_->addWidget(BuildPage2());
  pages_->addWidget(BuildPage3());
  auto* top = new QHBoxLayout;
  top->addWidget(banner, 0, Qt::AlignTop);
  top->addWidget(pages_, 1);
  layout->addLayout(top, 1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  auto* buttons = new QHBoxLayout;
  btnBack_ = new QPushButton("<  &Back", this);
  btnBack_->setObjectName("btnBack");
  btnNext_ = new QPushButton("&Next  >", this);
  btnNext_->setObjectName("btnNext");
  // As the default button, Next also answers the Enter key.
  btnNext_->setDefault(true);
  btnCancel_ = new QPushButton("&Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addStretch(1);
  buttons->addWidget(btnBack_);
  buttons->addWidget(btnNext_);
  buttons->addSpacing(8);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  connect(btnBack_, &QPushButton::clicked, this, &TwizFileZip::btnBackClick);
  connect(btnNext_, &QPushButton::clicked, this, &TwizFileZip::btnNextClick);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  TranslateWindow(this, "TwizFileZip", false);
  // FormShow runs after TranslateWindow, so the model's caption sets the window title.
  FormShow();
  setFixedSize(520, 400);
}

QWidget* TwizFileZip::BuildPage1() {
  auto* page = new QWidget;
  page->setObjectName("tsFilename");
  auto* v = new QVBoxLayout(page);
  auto* intro = Text("This wizard will help you create a zip file containing one or more compressed files.", page);
  intro->setObjectName("lblIntro");
  intro->setStyleSheet("color: #0000c0;");
  v->addWidget(intro);
  auto* name = new QGroupBox("Zip Filename: ", page);
  name->setObjectName("grpFilename");
  auto* nv = new QVBoxLayout(name);
  nv->addWidget(Text("Create or open an existing zip file.", name));
  auto* row = new QHBoxLayout;
  edFilename_ = new QLineEdit(name);
  edFilename_->setObjectName("edFilename");
  btnNewZip_ = new QToolButton(name);
  btnNewZip_->setObjectName("btnNewZip");
  btnNewZip_->setToolTip("Create a new Zip file");
  btnNewZip_->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  btnNewZip_->setAutoRaise(true);
  btnOpenZip_ = new QToolButton(name);
  btnOpenZip_->setObjectName("btnOpenZip");
  btnOpenZip_->setToolTip("Open an existing Zip file");
  btnOpenZip_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  btnOpenZip_->setAutoRaise(true);
  row->addWidget(edFilename_, 1);
  row->addWidget(btnNewZip_);
  row->addWidget(btnOpenZip_);
  nv->addLayout(row);
  v->addWidget(name);
  auto* action = new QGroupBox("Action:", page);
  action->setObjectName("grpAction");
  auto* av = new QVBoxLayout(action);
  av->addWidget(Text("How should files be added to the zip file?", action));
  // The doubled ampersand shows a literal & instead of a mnemonic.
  rbAll_ = new QRadioButton("Add && replace files", action);
  rbAll_->setObjectName("rbAll");
  rbFreshen_ = new QRadioButton("Freshen existing files", action);
  rbFreshen_->setObjectName("rbFreshen");
  rbUpdate_ = new QRadioButton("Update and add files", action);
  rbUpdate_->setObjectName("rbUpdate");
  for (QRadioButton* rb : {rbAll_, rbFreshen_, rbUpdate_}) av->addWidget(rb);
  // This checked mode is only a default, and FormShow replaces it with the model's AddMode.
  rbAll_->setChecked(true);
  v->addWidget(action);
  v->addStretch(1);
  connect(btnNewZip_, &QToolButton::clicked, this, &TwizFileZip::btnNewZipClick);
  connect(btnOpenZip_, &QToolButton::clicked, this, &TwizFileZip::btnOpenZipClick);
  return page;
}

QWidget* TwizFileZip::BuildPage2() {
  auto* page = new QWidget;
  page->setObjectName("tsFiles");
  auto* v = new QVBoxLayout(page);
  auto* group = new QGroupBox("Add Files:", page);
  group->setObjectName("grpAddFiles");
  auto* gv = new QVBoxLayout(group);
  gv->addWidget(Text("Create a list of files that you want to add in your zip file.", group));
  auto* row = new QHBoxLayout;
  lvFiles_ = new QTreeWidget(group);
  lvFiles_->setObjectName("lvFiles");
  lvFiles_->setHeaderLabels({"Filename", "Path"});
  lvFiles_->setRootIsDecorated(false);
  lvFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles_->setColumnWidth(0, 100);
  lvFiles_->setColumnWidth(1, 200);
  row->addWidget(lvFiles_, 1);
  auto* side = new QVBoxLayout;
  auto* add = new QPushButton("&Add", group);
  add->setObjectName("btnAddFiles");
  auto* remove = new QPushButton("&Remove", group);
  remove->setObjectName("btnRemoveFiles");
  side->addWidget(add);
  side->addWidget(remove);
  side->addStretch(1);
  row->addLayout(side);
  gv->addLayout(row);
  cbUsePaths_ = new QCheckBox("Save path names in zip file", group);
  cbUsePaths_->setObjectName("cbUsePaths");
  cbRecurse_ = new QCheckBox("Recurse Folders", group);
  cbRecurse_->setObjectName("cbRecurse");
  // The Recurse box stays hidden until ShowFileList finds a folder in the model.
  cbRecurse_->hide();
  gv->addWidget(cbUsePaths_);
  gv->addWidget(cbRecurse_);
  v->addWidget(group);
  connect(add, &QPushButton::clicked, this, &TwizFileZip::btnAddFilesClick);
  connect(remove, &QPushButton::clicked, this, &TwizFileZip::btnRemoveFilesClick);
  return page;
}

QWidget* TwizFileZip::BuildPage3() {
  auto* page = new QWidget;
  page->setObjectName("tsCompression");
  auto* v = new QVBoxLayout(page);
  auto* group = new QGroupBox("Zip Compression: ", page);
  group->setObjectName("grpCompression");
  auto* gv = new QVBoxLayout(group);
  gv->addWidget(Text("Select the amount of compression you would like.", group));
  tbCompression_ = new QSlider(Qt::Horizontal, group);
  tbCompression_->setObjectName("tbCompression");
  // The slider covers levels 0 (None) to 9 (Max), and each key or page step moves by one level.
  tbCompression_->setRange(0, 9);
  tbCompression_->setTickInterval(1);
  tbCompression_->setTickPosition(QSlider::TicksBelow);
  tbCompression_->setPageStep(1);
  gv->addWidget(tbCompression_);
  auto* labels = new QHBoxLayout;
  auto* none = new QLabel("None", group);
  none->setObjectName("lblNone");
  auto* max = new QLabel("Max", group);
  max->setObjectName("lblMax");
  labels->addWidget(none);
  labels->addStretch(1);
  labels->addWidget(max);
  gv->addLayout(labels);
  v->addWidget(group);
  v->addStretch(1);
  return page;
}

int TwizFileZip::Page() const { return pages_->currentIndex(); }

void TwizFileZip::FormShow() {
  cbUsePaths_->setChecked(model_.UsePaths);
  tbCompression_->setValue(model_.Compression);
  QRadioButton* modes[] = {rbAll_, rbFreshen_, rbUpdate_};
  // AddMode is clamped into 0..2 before indexing, in the same order that btnNextClick maps back.
  // For example, 5 checks Update and -1 checks Add & replace.
  modes[std::clamp(model_.AddMode, 0, 2)]->setChecked(true);
  edFilename_->setText(QString::fromStdString(model_.FileName));
  setWindowTitle(QString::fromStdString(model_.Caption()));
  ShowFileList();
  pages_->setCurrentIndex(0);
  PageChanged();
}

// When the model turns the modes off, Freshen and Update are disabled and Add & replace is forced.
void TwizFileZip::ShowModes() {
  for (QRadioButton* rb : {rbFreshen_, rbUpdate_}) rb->setEnabled(model_.ModesEnabled());
  if (!model_.ModesEnabled()) rbAll_->setChecked(true);
}

void TwizFileZip::btnNewZipClick() {
  QFileDialog dialog(this, "New Zip File");
  dialog.setObjectName("dlgNew");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("zip");
  dialog.setNameFilter(kZipFilter);
  if (!model_.DialogFolder.empty()) dialog.setDirectory(QString::fromStdString(model_.DialogFolder));
  // A cancelled dialog leaves the model and the name field unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The file it names is replaced only when the wizard is finished.
  model_.ChooseNew(dialog.selectedFiles().first().toStdString());
  edFilename_->setText(QString::fromStdString(model_.FileName));
  ShowModes();
}

void TwizFileZip::btnOpenZipClick() {
  QFileDialog dialog(this, "Open Zip File");
  dialog.setObjectName("dlgOpen");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("ZIP");
  dialog.setNameFilter(kZipFilter);
  if (!model_.DialogFolder.empty()) dialog.setDirectory(QString::fromStdString(model_.DialogFolder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  model_.ChooseExisting(dialog.selectedFiles().first().toStdString());
  edFilename_->setText(QString::fromStdString(model_.FileName));
  ShowModes();
}

bool TwizFileZip::ValidatePage() {
  if (pages_->currentIndex() != 0) return true;
  // Only page 0 is checked. The trimmed text is stored, and whatever name the model leaves, valid
  // or not, is written back to the field.
  model_.FileName = edFilename_->text().trimmed().toStdString();
  const bool valid = model_.ValidateFileName();
  edFilename_->setText(QString::fromStdString(model_.FileName));
  if (!valid) UI().ShowError(LanguageString(736) + "\n" + LanguageString(737));
  return valid;
}

void TwizFileZip::btnNextClick() {
  if (!ValidatePage()) return;
  // Before the last page, Next only advances. On the last page, the controls are copied into the
  // model and the dialog is accepted.
  if (pages_->currentIndex() < pages_->count() - 1) {
    pages_->setCurrentIndex(pages_->currentIndex() + 1);
    PageChanged();
    return;
  }
  model_.Compression = tbCompression_->value();
  model_.UsePaths = cbUsePaths_->isChecked();
  model_.Recurse = cbRecurse_->isChecked();
  // The mapping is Freshen to 1, Update to 2, and Add & replace to 0, matching the order that
  // FormShow indexes.
  model_.AddMode = rbFreshen_->isChecked() ? 1 : rbUpdate_->isChecked() ? 2 : 0;
  accept();
}

void TwizFileZip::btnBackClick() {
  // Back does nothing on page 0, where PageChanged has also disabled it.
  if (pages_->currentIndex() == 0) return;
  pages_->setCurrentIndex(pages_->currentIndex() - 1);
  PageChanged();
}

void TwizFileZip::PageChanged() {
  const bool last = pages_->currentIndex() == pages_->count() - 1;
  btnBack_->setEnabled(pages_->currentIndex() > 0);
  // On the last page, Next shows the finishing label taken from the language table.
  btnNext_->setText(last ? Lang(738) : Lang(740));
}

void TwizFileZip::btnAddFilesClick() {
  QFileDialog dialog(this, "Add Files");
  dialog.setObjectName("dlgAddFiles");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter("All files (*)");
  if (dialog.exec() != QDialog::Accepted) return;
  // Each chosen file goes to the model, and the list is then redrawn from the model.
  for (const QString& f : dialog.selectedFiles()) model_.AddFile(f.toStdString());
  ShowFileList();
}

void TwizFileZip::btnRemoveFilesClick() {
  std::vector<std::string> gone;
  // UserRole holds each row's Entry, set in ShowFileList, so files are removed by that key and not
  // by their shown name.
  for (QTreeWidgetItem* item : lvFiles_->selectedItems()) gone.push_back(item->data(0, Qt::UserRole).toString().toStdString());
  model_.RemoveFiles(gone);
  ShowFileList();
}

void TwizFileZip::ShowFileList() {
  // The list is rebuilt entirely from model.Rows() on each call.
  lvFiles_->clear();
  for (const ZipWizardModel::Row& row : model_.Rows()) {
    auto* item = new QTreeWidgetItem(lvFiles_, {QString::fromStdString(row.Filename), QString::fromStdString(row.Path)});
    item->setData(0, Qt::UserRole, QString::fromStdString(row.Entry));
  }
  // Each redraw that finds a folder shows the Recurse box and checks it, and nothing here hides it
  // again.
  if (model_.HasFolder()) {
    cbRecurse_->setVisible(true);
    cbRecurse_->setChecked(true);
  }
}
