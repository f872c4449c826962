/*
 * Builds the task editor as a top row for name and category, a page tree beside a stack of pages,
 * and a button row, then fills every control from the task. FormShow copies the task into form_, a
 * TaskForm, and ShowTaskForm pushes it into the controls with filling_ set, so those edits do not
 * trigger name proposals. ReadTaskForm collects the controls back over a copy of form_. Values
 * that have no control, namely the trusted certificate and host and the scheduled time in
 * form_.At, live only in form_ and change only through the account and schedule dialogs. Confirm
 * validates the read form, applies it to the task and accepts the dialog, and EditTask reads the
 * outcome through the getters.
 */
#include "editor/ui/tdlgedittask.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "app/frontend.h"
#include "app/mainwindowmodel.h"
#include "app/thxapp.h"
#include "app/ui/uitranslate.h"
#include "editor/ui/editorkit.h"
#include "editor/ui/tdlgusernamepassword.h"
#include "engine/httpclient.h"
#include "tasks/thxtask.h"
#include "url/tbwurl.h"

using namespace editorkit;

namespace {

// The page tree: each node's text and parent, in the order of the pages.
struct PageNode {
  // Caption of the node, shown in the page tree and, through UpdatePageTitle, in the title label.
  const char* Text;
  // Index in kPages of the parent node, or -1 for a top-level node; it must be smaller than the
  // node's own index, because BuildPages looks it up among the nodes it has already made.
  int Parent;
};
// Entry i is the node for page i of BuildPages, and the array is in the tree's pre-order, so a
// node's position in the tree equals its stack index. For example, "Include Filters" (6) hangs
// under "URL Filters" (5), which hangs under "Download Method" (2).
constexpr PageNode kPages[] = {
    {"Download URLs", -1},  {"Save to", -1},         {"Download Method", -1},      {"Filetypes", 2},
    {"Followed Links", 2},  {"URL Filters", 2},      {"Include Filters", 5},       {"Exclude Filters", 5},
    {"Advanced", 2},        {"Followed Links (Adv)", 8}, {"Link Conversion", 8},   {"Schedule", -1},
};

// Makes a named tool button with a standard icon taken from the parent's style and a tooltip; the
// caller places it in a layout.
QToolButton* IconButton(const char* name, QStyle::StandardPixmap icon, const QString& hint, QWidget* parent) {
  auto* button = Named(new QToolButton(parent), name);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(hint);
  return button;
}

// Indents a row below its radio button.
QHBoxLayout* Indented(QVBoxLayout* into) {
  // The new row is already added to into, so the caller only fills it; the 22-pixel spacing moves
  // its contents in under the radio button's text.
  auto* row = new QHBoxLayout;
  row->addSpacing(22);
  into->addLayout(row);
  return row;
}

}  // namespace

// caption_ is classified from the caption text. An empty caption still gets kCaptionEditTask as
// its window title. Construction order matters: the controls and pages come first, and FormShow
// runs last because it touches controls on every page.
TdlgEditTask::TdlgEditTask(THXTask& task, const QString& caption, QWidget* parent)
    : QDialog(parent), task_(task), caption_(CaptionKind(S(caption))) {
  setObjectName("dlgEditTask");
  setWindowTitle(caption.isEmpty() ? QString(kCaptionEditTask) : caption);
  setWindowIcon(ApplicationIcon());
  // Must exist before FormShow, since ShowTaskForm writes the user name, password and trust into
  // this dialog's fields.
  accountDialog_ = std::make_unique<TdlgUserNamePassword>(this);
  auto* root = new QVBoxLayout(this);
  BuildTop(root);
  auto* body = new QHBoxLayout;
  tvPages_ = Named(new QTreeWidget(this), "tvPages");
  tvPages_->setHeaderHidden(true);
  tvPages_->setFixedWidth(215);
  body->addWidget(tvPages_);
  auto* right = new QVBoxLayout;
  pnlPageTitle_ = Named(new QLabel(" Download URLs", this), "pnlPageTitle");
  pnlPageTitle_->setAutoFillBackground(true);
  QPalette title = pnlPageTitle_->palette();
  title.setColor(QPalette::Window, QColor(51, 102, 153));
  title.setColor(QPalette::WindowText, Qt::white);
  pnlPageTitle_->setPalette(title);
  QFont bold = pnlPageTitle_->font();
  bold.setBold(true);
  pnlPageTitle_->setFont(bold);
  pnlPageTitle_->setMargin(5);
  right->addWidget(pnlPageTitle_);
  PageControl1_ = Named(new QStackedWidget(this), "PageControl1");
  right->addWidget(PageControl1_, 1);
  body->addLayout(right, 1);
  root->addLayout(body, 1);
  // Needs tvPages_ and PageControl1_ from above; it also connects page switching and selects the
  // first node.
  BuildPages();

  auto* buttons = new QHBoxLayout;
  auto* runNow = Named(new QPushButton("&Run Now!", this), "btnRunNow");
  auto* reset = Named(new QPushButton("Re&set", this), "btnReset");
  auto* ok = Named(new QPushButton("&OK", this), "btnOK");
  auto* cancel = Named(new QPushButton("&Cancel", this), "btnCancel");
  // With autoDefault off, focusing these buttons does not make them the default, so OK stays the
  // default button.
  for (QPushButton* b : {runNow, reset, cancel}) b->setAutoDefault(false);
  ok->setDefault(true);
  buttons->addWidget(runNow);
  buttons->addWidget(reset);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  root->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TdlgEditTask::btnOKClick);
  connect(runNow, &QPushButton::clicked, this, &TdlgEditTask::btnRunNowClick);
  // Re&set re-reads the task through FormShow, dropping every edit, including the certificate and
  // schedule held in form_.
  connect(reset, &QPushButton::clicked, this, &TdlgEditTask::FormShow);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Runs only after BuildPages, because ShowTaskForm fills controls on every page, the method
  // pages included.
  FormShow();
  resize(800, 540);
  // Translation runs last, once every control and caption exists.
  TranslateWindow(this, "TdlgEditTask", false);
}

TdlgEditTask::~TdlgEditTask() = default;

// root must be a QBoxLayout, since it is cast to one to take the row.
void TdlgEditTask::BuildTop(QLayout* root) {
  auto* top = new QHBoxLayout;
  edTaskName_ = Named(new QLineEdit(this), "edTaskName");
  cmbTaskCategory_ = Named(new QComboBox(this), "cmbTaskCategory");
  cmbTaskCategory_->setEditable(true);
  cmbTaskCategory_->setMinimumWidth(180);
  auto* nameLabel = Named(new QLabel("Task &Name:", this), "lblTaskName");
  nameLabel->setBuddy(edTaskName_);
  auto* categoryLabel = Named(new QLabel("Ca&tegory:", this), "lblTaskCategory");
  categoryLabel->setBuddy(cmbTaskCategory_);
  top->addWidget(nameLabel);
  top->addWidget(edTaskName_, 1);
  top->addSpacing(12);
  top->addWidget(categoryLabel);
  top->addWidget(cmbTaskCategory_);
  static_cast<QBoxLayout*>(root)->addLayout(top);
  connect(edTaskName_, &QLineEdit::textEdited, this, &TdlgEditTask::edTaskNameEdited);
  // A new category proposes names again from the start-page combo's text; ProposeNames itself
  // returns while filling or when editing an existing task.
  connect(cmbTaskCategory_, &QComboBox::currentTextChanged, this, [this] { ProposeNames(cmbURL_->currentText()); });
}

// Every page function runs before any tree node exists and stores its own controls in members; the
// array order must be the kPages order.
void TdlgEditTask::BuildPages() {
  QWidget* pages[] = {DownloadURLsPage(), SaveToPage(),         DownloadMethodPage(), FileTypesPage(),
                      FollowedLinksPage(), UrlFiltersPage(),    FiltersPage(true),    FiltersPage(false),
                      AdvancedPage(),      AdvancedLinksPage(), LinkConversionPage(), SchedulePage()};
  std::vector<QTreeWidgetItem*> nodes;
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    const PageNode& n = kPages[i];
    // A node with a negative Parent goes at the top of the tree; any other goes under the node
    // already created at index Parent.
    auto* item = n.Parent < 0 ? new QTreeWidgetItem(tvPages_, {n.Text})
                              : new QTreeWidgetItem(nodes[static_cast<std::size_t>(n.Parent)], {n.Text});
    nodes.push_back(item);
    PageControl1_->addWidget(pages[i]);
  }
  tvPages_->expandAll();
  // A node selects the page at its position in the expanded tree.
  connect(tvPages_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    int position = 0;
    // The iterator walks every item in pre-order whether expanded or not, so the count is the
    // node's index in kPages. For example, "Exclude Filters" comes after 7 items and selects stack
    // page 7, FiltersPage(false).
    for (QTreeWidgetItemIterator it(tvPages_); *it && *it != item; ++it) ++position;
    PageControl1_->setCurrentIndex(position);
    UpdatePageTitle();
  });
  // Selecting the first node fires the handler above, which shows page 0 and sets the title.
  tvPages_->setCurrentItem(nodes.front());
}

// The start-page mode uses cmbURL_; the list mode builds lbURLs_ from addresses typed in edURL_.
// Each mode's controls are enabled only while its radio is checked.
QWidget* TdlgEditTask::DownloadURLsPage() {
  auto* page = Named(new QWidget, "tsDownloadURLs");
  auto* v = new QVBoxLayout(page);
  rbStartPage_ = Named(new QRadioButton("Download a Web page and follow links from this start page:", page),
                       "rbStartPage");
  v->addWidget(rbStartPage_);
  cmbURL_ = Named(new QComboBox(page), "cmbURL");
  cmbURL_->setEditable(true);
  // With NoInsert, pressing Enter in the combo does not add the typed address to its list of
  // recent URLs.
  cmbURL_->setInsertPolicy(QComboBox::NoInsert);
  Indented(v)->addWidget(cmbURL_, 1);
  v->addSpacing(6);
  rbURLList_ = Named(new QRadioButton("Download a list of URLs:", page), "rbURLList");
  v->addWidget(rbURLList_);
  edURL_ = Named(new QLineEdit("http://", page), "edURL");
  Indented(v)->addWidget(edURL_, 1);
  auto* listRow = Indented(v);
  lbURLs_ = Named(new QListWidget(page), "lbURLs");
  listRow->addWidget(lbURLs_, 1);
  auto* listButtons = new QVBoxLayout;
  btnAddURL_ = Named(new QPushButton("<--  &Add", page), "btnAddURL");
  btnReplaceURL_ = Named(new QPushButton("&Replace", page), "btnReplaceURL");
  btnRemoveURL_ = Named(new QPushButton("&Remove", page), "btnRemoveURL");
  for (QPushButton* b : {btnAddURL_, btnReplaceURL_, btnRemoveURL_}) {
    b->setAutoDefault(false);
    listButtons->addWidget(b);
  }
  listButtons->addStretch(1);
  listRow->addLayout(listButtons);
  v->addSpacing(6);
  auto* account = new QHBoxLayout;
  cbUserNamePassword_ = Named(new QCheckBox("Site requires a password", page), "cbUserNamePassword");
  btnUserNamePassword_ = Named(new QPushButton("&User Name/Password...", page), "btnUserNamePassword");
  btnUserNamePassword_->setAutoDefault(false);
  account->addWidget(cbUserNamePassword_);
  account->addStretch(1);
  account->addWidget(btnUserNamePassword_);
  v->addLayout(account);
  lblTrustedCertificate_ = Note("", page, "lblTrustedCertificate");
  v->addWidget(lblTrustedCertificate_);

  // Toggling one radio of the exclusive pair also toggles the other, so this one signal covers
  // switching in both directions.
  connect(rbStartPage_, &QRadioButton::toggled, this, &TdlgEditTask::UpdateUrlControls);
  connect(cmbURL_, &QComboBox::editTextChanged, this, &TdlgEditTask::ProposeNames);
  // Each keystroke updates the buttons, since Add needs text, and proposes names from the typed
  // address.
  connect(edURL_, &QLineEdit::textChanged, this, [this](const QString& text) {
    UpdateUrlControls();
    ProposeNames(text);
  });
  // Enter in the address field adds the address, just as Add does.
  connect(edURL_, &QLineEdit::returnPressed, this, &TdlgEditTask::btnAddURLClick);
  connect(btnAddURL_, &QPushButton::clicked, this, &TdlgEditTask::btnAddURLClick);
  connect(btnReplaceURL_, &QPushButton::clicked, this, &TdlgEditTask::btnReplaceURLClick);
  connect(btnRemoveURL_, &QPushButton::clicked, this, &TdlgEditTask::btnRemoveURLClick);
  connect(lbURLs_, &QListWidget::itemClicked, this, &TdlgEditTask::lbURLsClick);
  // clicked fires only on user clicks, so the setChecked calls in ShowTaskForm and
  // OpenAccountDialog never open the account dialog.
  connect(cbUserNamePassword_, &QCheckBox::clicked, this, &TdlgEditTask::cbUserNamePasswordClick);
  connect(btnUserNamePassword_, &QPushButton::clicked, this, &TdlgEditTask::OpenAccountDialog);
  return page;
}

QWidget* TdlgEditTask::SaveToPage() {
  auto* page = Named(new QWidget, "tsSaveTo");
  auto* v = new QVBoxLayout(page);
  rbIntranet_ = Named(new QRadioButton("Download this Website to your Personal Intranet", page), "rbIntranet");
  v->addWidget(rbIntranet_);
  auto* intranetRow = Indented(v);
  edIntranetFolder_ = Named(new QLineEdit(page), "edIntranetFolder");
  btnNewIntranet_ = IconButton("btnNewIntranet", QStyle::SP_DirOpenIcon, "Browse for Folder", page);
  intranetRow->addWidget(edIntranetFolder_, 1);
  intranetRow->addWidget(btnNewIntranet_);
  v->addSpacing(10);
  rbZip_ = Named(new QRadioButton("Download and Zip this Website", page), "rbZip");
  v->addWidget(rbZip_);
  auto* zipRow = Indented(v);
  edFileName_ = Named(new QLineEdit(page), "edFileName");
  btnNewZip_ = IconButton("btnNewZip", QStyle::SP_FileIcon, "New Zip File", page);
  btnOpenZip_ = IconButton("btnOpenZip", QStyle::SP_DialogOpenButton, "Open Zip File", page);
  zipRow->addWidget(edFileName_, 1);
  zipRow->addWidget(btnNewZip_);
  zipRow->addWidget(btnOpenZip_);
  cbUseStartPageTitle_ = Named(new QCheckBox("Rename zip file to start page title", page), "cbUseStartPageTitle");
  Indented(v)->addWidget(cbUseStartPageTitle_);
  v->addStretch(1);
  // As on the URL page, one toggled signal covers both radios of the pair.
  connect(rbIntranet_, &QRadioButton::toggled, this, &TdlgEditTask::UpdateSaveToControls);
  connect(btnNewIntranet_, &QToolButton::clicked, this, &TdlgEditTask::btnNewIntranetClick);
  connect(btnNewZip_, &QToolButton::clicked, this, &TdlgEditTask::btnNewZipClick);
  connect(btnOpenZip_, &QToolButton::clicked, this, &TdlgEditTask::btnOpenZipClick);
  // clicked, not toggled, so ShowProfileForm setting this box does not make the profile custom;
  // the option is carried in the profile form.
  connect(cbUseStartPageTitle_, &QCheckBox::clicked, this,
          [this] { SetCustomProfile(ProfileControl::StartPageTitle); });
  return page;
}

QWidget* TdlgEditTask::SchedulePage() {
  auto* page = Named(new QWidget, "tsSchedule");
  auto* v = new QVBoxLayout(page);
  v->addWidget(Note("When should this task run?", page, "lblScheduleNote"));
  rbScheduleNow_ = Named(new QRadioButton("Now", page), "rbScheduleNow");
  v->addWidget(rbScheduleNow_);
  auto* atRow = new QHBoxLayout;
  rbScheduleAt_ = Named(new QRadioButton("At:", page), "rbScheduleAt");
  edSchedule_ = Named(new QLineEdit(page), "edSchedule");
  // Read-only: the time changes only through the schedule dialog and lives in form_.At.
  edSchedule_->setReadOnly(true);
  btnSchedule_ = IconButton("btnSchedule", QStyle::SP_FileDialogDetailedView, "Schedule Task", page);
  btnSchedule_->setText("...");
  atRow->addWidget(rbScheduleAt_);
  atRow->addWidget(edSchedule_, 1);
  atRow->addWidget(btnSchedule_);
  v->addLayout(atRow);
  rbScheduleLater_ = Named(new QRadioButton("Don't schedule this task", page), "rbScheduleLater");
  v->addWidget(rbScheduleLater_);
  v->addStretch(1);
  connect(rbScheduleNow_, &QRadioButton::clicked, this, [this] {
    // Now clears the stored time, so ShowSchedule empties the field and does not move the choice
    // back to At.
    form_.At = {};
    ShowSchedule();
  });
  connect(rbScheduleAt_, &QRadioButton::clicked, this, [this] {
    // "At:" without a time means nothing yet: the schedule dialog asks.
    if (form_.At.Schedule.empty()) btnScheduleClick();
    ShowSchedule();
  });
  connect(rbScheduleLater_, &QRadioButton::clicked, this, &TdlgEditTask::ShowSchedule);
  connect(btnSchedule_, &QToolButton::clicked, this, &TdlgEditTask::btnScheduleClick);
  return page;
}

void TdlgEditTask::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows that come from the window system do nothing more; a show from the program brings the
  // window forward and returns to the first page each time.
  if (event->spontaneous()) return;
  activateWindow();
  raise();
  tvPages_->expandAll();
  // Selecting the first top-level item switches the stack to page 0 through the currentItemChanged
  // handler.
  tvPages_->setCurrentItem(tvPages_->topLevelItem(0));
}

void TdlgEditTask::FormShow() {
  // form_ is overwritten whole, so the trusted certificate and schedule are taken from the task
  // again.
  form_ = FormFromTask(task_);
  ShowTaskForm(form_);
}

void TdlgEditTask::ShowTaskForm(const TaskForm& form) {
  // filling_ stays set for the whole fill, so text changes in the URL fields and category do not
  // reach ProposeNames; the enable-state updates run after it is cleared.
  filling_ = true;
  cmbTaskCategory_->clear();
  for (const std::string& c : TaskCategories(HXApp->TasksFolder)) cmbTaskCategory_->addItem(Q(c));
  // Set after the list is filled, so a category missing from the folder's list is still shown.
  cmbTaskCategory_->setEditText(Q(form.Category));
  edTaskName_->setText(Q(form.TaskName));
  cmbURL_->clear();
  for (const std::string& url : RecentUrls()) cmbURL_->addItem(Q(url));
  cmbURL_->setEditText(form.UseUrlList ? QString("http://") : Q(form.Url));
  lbURLs_->clear();
  for (const std::string& url : form.Urls) lbURLs_->addItem(Q(url));
  edURL_->setText("http://");
  (form.UseUrlList ? rbURLList_ : rbStartPage_)->setChecked(true);
  cbUserNamePassword_->setChecked(form.UseAccount);
  accountDialog_->edUserName()->setText(Q(form.UserName));
  accountDialog_->edPassword()->setText(Q(form.Password));
  accountDialog_->SetTrust(Q(form.TrustedCertificate), Q(form.TrustedHost));
  (form.Intranet ? rbIntranet_ : rbZip_)->setChecked(true);
  edIntranetFolder_->setText(Q(form.IntranetFolder));
  edFileName_->setText(Q(form.ZipFile));
  // The list is reloaded before ShowProfileForm, so the form's profile name can be found among the
  // current profile files.
  FillProfileList();
  ShowProfileForm(form.Profile);
  rbScheduleNow_->setChecked(form.Schedule == ScheduleChoice::Now);
  rbScheduleAt_->setChecked(form.Schedule == ScheduleChoice::At);
  rbScheduleLater_->setChecked(form.Schedule == ScheduleChoice::Later);
  // After a fill the name counts as proposed, so later URL edits may replace it until the user
  // types one.
  nameTyped_ = false;
  filling_ = false;
  UpdateUrlControls();
  UpdateSaveToControls();
  ShowTrust();
  // Runs after the radios are set, so it can bring the choice in line with form_.At.
  ShowSchedule();
  UpdatePageTitle();
}

TaskForm TdlgEditTask::ReadTaskForm() const {
  // Starts from form_, so the fields with no control (trusted certificate, host and At) pass
  // through unchanged.
  TaskForm f = form_;
  // Name, category, folder and zip path are trimmed; the URLs and the password are taken as typed.
  f.TaskName = S(edTaskName_->text().trimmed());
  f.Category = S(cmbTaskCategory_->currentText().trimmed());
  f.UseUrlList = rbURLList_->isChecked();
  f.Url = S(cmbURL_->currentText());
  f.Urls.clear();
  for (int i = 0; i < lbURLs_->count(); ++i) f.Urls.push_back(S(lbURLs_->item(i)->text()));
  f.UseAccount = cbUserNamePassword_->isChecked();
  f.UserName = S(accountDialog_->edUserName()->text());
  f.Password = S(accountDialog_->edPassword()->text());
  f.Intranet = rbIntranet_->isChecked();
  f.IntranetFolder = S(edIntranetFolder_->text().trimmed());
  f.ZipFile = S(edFileName_->text().trimmed());
  f.Schedule = rbScheduleNow_->isChecked()  ? ScheduleChoice::Now
               : rbScheduleAt_->isChecked() ? ScheduleChoice::At
                                            : ScheduleChoice::Later;
  f.Profile = ReadProfileForm();
  return f;
}

// A child page is prefixed with the profile's name. For example, profile "Fast" on Filetypes gives
// " Fast --> Filetypes", while top-level pages and an empty profile name get only the leading
// space.
void TdlgEditTask::UpdatePageTitle() {
  QTreeWidgetItem* item = tvPages_->currentItem();
  if (!item) return;
  QString text = " ";
  if (item->parent() && !cmbProfile_->currentText().isEmpty()) text += cmbProfile_->currentText() + " --> ";
  pnlPageTitle_->setText(text + item->text(0));
}

void TdlgEditTask::UpdateUrlControls() {
  const bool list = rbURLList_->isChecked();
  cmbURL_->setEnabled(!list);
  edURL_->setEnabled(list);
  lbURLs_->setEnabled(list);
  btnAddURL_->setEnabled(list && !edURL_->text().isEmpty());
  // currentRow is tested first so currentItem is not null. Replace and Remove need a row that is
  // both current and selected, because a current row can remain after its selection is cleared.
  const bool selected = list && lbURLs_->currentRow() >= 0 && lbURLs_->currentItem()->isSelected();
  btnReplaceURL_->setEnabled(selected);
  btnRemoveURL_->setEnabled(selected);
}

void TdlgEditTask::UpdateSaveToControls() {
  const bool intranet = rbIntranet_->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{edIntranetFolder_, btnNewIntranet_}) w->setEnabled(intranet);
  for (QWidget* w : std::initializer_list<QWidget*>{edFileName_, btnNewZip_, btnOpenZip_, cbUseStartPageTitle_})
    w->setEnabled(!intranet);
}

void TdlgEditTask::ProposeNames(const QString& urlText) {
  // Never applies while filling or when editing an existing task, so URL edits do not rename an
  // existing task.
  if (filling_ || caption_ == EditCaption::EditTask) return;
  // This calls the free ProposeNames function, not this member. The zip name is always replaced,
  // but the task name only until the user has typed one.
  const NameProposal p = ::ProposeNames(S(urlText), S(cmbTaskCategory_->currentText().trimmed()));
  edFileName_->setText(Q(p.ZipFile));
  if (!nameTyped_) edTaskName_->setText(Q(p.TaskName));
}

void TdlgEditTask::edTaskNameEdited() {
  // IsNameTyped weighs the typed name against both URL fields; the result decides whether later
  // proposals may overwrite the name.
  nameTyped_ = IsNameTyped(S(edTaskName_->text()), S(cmbURL_->currentText()), S(edURL_->text()));
}

void TdlgEditTask::btnAddURLClick() {
  if (!rbURLList_->isChecked() || edURL_->text().isEmpty()) return;
  // AddListUrl works on a copy of the list and may change edit in place. It returns the index of
  // the address, or nothing when it rejects it.
  std::vector<std::string> urls = ReadTaskForm().Urls;
  std::string edit = S(edURL_->text());
  const auto index = AddListUrl(urls, edit);
  if (!index) return;
  edURL_->setText(Q(edit));
  // Only an index equal to the row count adds a row. For example, with 3 rows, index 3 appends,
  // while index 1 leaves the list as it is and only shows the returned text.
  if (static_cast<int>(*index) == lbURLs_->count()) lbURLs_->addItem(Q(edit));
}

void TdlgEditTask::btnReplaceURLClick() {
  const int row = lbURLs_->currentRow();
  if (row < 0) return;
  std::vector<std::string> urls = ReadTaskForm().Urls;
  std::string edit = S(edURL_->text());
  // Checked like an added address: a list entry must be one a run can fetch.
  if (!ReplaceListUrl(urls, static_cast<std::size_t>(row), edit)) return;
  edURL_->setText(Q(edit));
  lbURLs_->item(row)->setText(Q(edit));
}

void TdlgEditTask::btnRemoveURLClick() {
  const int row = lbURLs_->currentRow();
  if (row < 0) return;
  // takeItem only detaches the row, so it is deleted here.
  delete lbURLs_->takeItem(row);
  // With no current row and no selection, UpdateUrlControls disables Replace and Remove.
  lbURLs_->setCurrentRow(-1);
  lbURLs_->clearSelection();
  UpdateUrlControls();
}

void TdlgEditTask::lbURLsClick() {
  // Copies the clicked address into the edit field; that setText fires textChanged, which also
  // proposes names from it.
  if (QListWidgetItem* item = lbURLs_->currentItem()) edURL_->setText(item->text());
  UpdateUrlControls();
}

void TdlgEditTask::cbUserNamePasswordClick(bool checked) {
  // Unchecking keeps the stored credentials. Checking with both fields empty opens the dialog, and
  // a Cancel there unchecks the box again.
  if (!checked) return;
  if (accountDialog_->edUserName()->text().isEmpty() && accountDialog_->edPassword()->text().isEmpty() &&
      !OpenAccountDialog())
    cbUserNamePassword_->setChecked(false);
}

bool TdlgEditTask::OpenAccountDialog() {
  // The dialog's fields are the editor's: a Cancel puts back what they held.
  const QString user = accountDialog_->edUserName()->text(), password = accountDialog_->edPassword()->text();
  const QString trust = accountDialog_->TrustedCertificate(), host = accountDialog_->TrustedHost();
  // The dialog gets the start-page text, or in list mode the first list entry, or an empty string
  // when the list is empty.
  accountDialog_->SetSiteUrl(rbStartPage_->isChecked() ? cmbURL_->currentText()
                                                       : (lbURLs_->count() ? lbURLs_->item(0)->text() : QString()));
  if (accountDialog_->exec() != QDialog::Accepted) {
    accountDialog_->edUserName()->setText(user);
    accountDialog_->edPassword()->setText(password);
    accountDialog_->SetTrust(trust, host);
    return false;
  }
  // Only an accepted dialog copies the trust into form_, where ShowTrust and ReadTaskForm read it.
  form_.TrustedCertificate = S(accountDialog_->TrustedCertificate());
  form_.TrustedHost = S(accountDialog_->TrustedHost());
  // A user name checks the box; an empty one leaves the box as it was.
  if (!accountDialog_->edUserName()->text().isEmpty()) cbUserNamePassword_->setChecked(true);
  ShowTrust();
  return true;
}

void TdlgEditTask::ShowTrust() {
  // Hidden while no certificate is stored. The text shows the host and the first 23 characters of
  // the shown fingerprint, followed by "...".
  lblTrustedCertificate_->setVisible(!form_.TrustedCertificate.empty());
  lblTrustedCertificate_->setText("Trusted certificate of " + Q(form_.TrustedHost) + ": " +
                                  Q(ShowFingerprint(form_.TrustedCertificate)).left(23) + "...");
}

void TdlgEditTask::btnNewIntranetClick() {
  const QString folder = QFileDialog::getExistingDirectory(this, "Browse for Folder", edIntranetFolder_->text());
  if (!folder.isEmpty()) edIntranetFolder_->setText(folder);
}

void TdlgEditTask::btnNewZipClick() {
  // The dialog starts in the folder of the present zip path, and a name typed without a suffix
  // gets ".zip".
  QFileDialog dialog(this, "New Zip File", QFileInfo(edFileName_->text()).path(),
                     "Zip file (*.zip);;All files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("zip");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = dialog.selectedFiles().first();
  // The user agreed to replace it: the new archive starts empty.
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing, and ec is not checked, so a
  // missing file or a failed removal changes nothing.
  std::filesystem::remove(S(chosen), ec);
  edFileName_->setText(chosen);
}

void TdlgEditTask::btnOpenZipClick() {
  const QString chosen = QFileDialog::getOpenFileName(this, "Open Zip File", QFileInfo(edFileName_->text()).path(),
                                                      "Zip file (*.zip);;All files (*)");
  if (!chosen.isEmpty()) edFileName_->setText(chosen);
}

void TdlgEditTask::btnScheduleClick() {
  auto& dialog = DesktopFrontend().ScheduleDialog;
  // The hook may be unset; then nothing happens, not even ShowSchedule.
  if (!dialog) return;
  // An empty result or an empty schedule text is treated as a Cancel: form_.At and the radios stay
  // as they were.
  if (const auto chosen = dialog(this); chosen && !chosen->Schedule.empty()) {
    form_.At = *chosen;
    rbScheduleAt_->setChecked(true);
  }
  ShowSchedule();
}

void TdlgEditTask::ShowSchedule() {
  edSchedule_->setText(Q(form_.At.Schedule));
  // A stored time moves Now to At but leaves "Don't schedule" alone. At with no time falls back to
  // "Don't schedule".
  if (!form_.At.Schedule.empty() && !rbScheduleLater_->isChecked()) rbScheduleAt_->setChecked(true);
  if (form_.At.Schedule.empty() && rbScheduleAt_->isChecked()) rbScheduleLater_->setChecked(true);
  const bool available = static_cast<bool>(DesktopFrontend().ScheduleDialog);
  btnSchedule_->setEnabled(available);
  btnSchedule_->setToolTip(available ? "Schedule Task" : "The schedule dialog is not available in this program.");
  // Without the dialog, At stays enabled only while a time is already stored, so an existing
  // schedule can still be kept.
  rbScheduleAt_->setEnabled(available || !form_.At.Schedule.empty());
}

bool TdlgEditTask::Confirm(bool runNow) {
  TaskForm form = ReadTaskForm();
  bool overwrite = false;
  // ValidateTask may rewrite form's URL and zip name and sets overwrite. The rewritten values are
  // shown below even when the check fails.
  const bool valid = ValidateTask(form, task_, overwrite);
  // The URL and the archive name as the check normalised them; that is no
  // new URL to propose names for.
  filling_ = true;
  // Only in start-page mode does the combo take the normalised URL; list entries are not shown
  // back.
  if (!form.UseUrlList && cmbURL_->currentText() != Q(form.Url)) cmbURL_->setEditText(Q(form.Url));
  if (edFileName_->text() != Q(form.ZipFile)) edFileName_->setText(Q(form.ZipFile));
  filling_ = false;
  if (!valid) return false;
  if (runNow) {
    // Run Now sets both the radio and the form to run now, so the saved task matches what the
    // dialog shows.
    rbScheduleNow_->setChecked(true);
    form.Schedule = ScheduleChoice::Now;
  }
  const ApplyResult result = ApplyTask(form, task_);
  // A failed save keeps the dialog open and the getters unchanged.
  if (!result.Saved) return false;
  overwriteConfirmed_ = overwrite;
  categoryChanged_ = result.CategoryChanged;
  // Closes the modal loop with Accepted, which EditTask checks before reading the getters.
  accept();
  return true;
}

void TdlgEditTask::btnOKClick() { Confirm(false); }

void TdlgEditTask::btnRunNowClick() { Confirm(true); }

bool TdlgEditTask::EditTask(QWidget* parent, THXTask& task, HarvixFrontend::EditTaskRequest& request) {
  // The dialog lives on the stack until return, so the getters are read after exec and before it
  // is destroyed.
  TdlgEditTask dialog(task, request.Caption, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.OverwriteConfirmed = dialog.OverwriteConfirmed();
  request.CategoryChanged = dialog.CategoryChanged();
  return true;
}

void InstallTaskEditor() { DesktopFrontend().EditTask = &TdlgEditTask::EditTask; }
