/*
 * Builds the preferences dialog. A tree on the left selects one of five stacked pages, and each
 * page's builder stores its widgets in members. LoadValues fills those widgets from LoadOptions at
 * construction, Values reads them back, and accept hands the result to ApplyOptions. Cancel
 * therefore changes nothing, except the two history Clear buttons, which act at once.
 * TranslateWindow runs last, once every widget exists and holds its value.
 */
#include "app/ui/tdlgoptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/frontend.h"
#include "app/language.h"
#include "app/settingsstore.h"
#include "app/ui/uitranslate.h"

namespace {

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLabel* Note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

QSpinBox* HistoryEdit(const char* name, QWidget* parent) {
  auto* edit = Named(new QSpinBox(parent), name);
  // History sizes stay between 0 and 1000.
  edit->setRange(0, 1000);
  edit->setFixedWidth(70);
  return edit;
}

}  // namespace

TdlgOptions::TdlgOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgOptions");
  setWindowTitle("Harvix - Preferences");
  auto* root = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  root->addLayout(body, 1);

  tvPreferences_ = Named(new QTreeWidget(this), "tvPreferences");
  tvPreferences_->setHeaderHidden(true);
  tvPreferences_->setFixedWidth(160);
  // The tree's pre-order must match the page order added below: General 0, Default Folders 1,
  // Personal Intranet 2, Zip Folders 3, Connection 4.
  auto* general = new QTreeWidgetItem(tvPreferences_, {"General Settings"});
  auto* folders = new QTreeWidgetItem(tvPreferences_, {"Default Folders"});
  new QTreeWidgetItem(folders, {"Personal Intranet"});
  new QTreeWidgetItem(folders, {"Zip Folders"});
  new QTreeWidgetItem(tvPreferences_, {"Connection"});
  tvPreferences_->expandAll();
  body->addWidget(tvPreferences_);

  PageControl1_ = Named(new QStackedWidget(this), "PageControl1");
  // Must stay in the same order as the tree nodes, since pages are picked by position.
  for (QWidget* page : {GeneralPage(), FoldersPage(), IntranetPage(), ZipFoldersPage(), ConnectionPage()})
    PageControl1_->addWidget(page);
  body->addWidget(PageControl1_, 1);
  // A node selects the page of its absolute position in the expanded tree.
  connect(tvPreferences_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    int position = 0;
    for (QTreeWidgetItemIterator it(tvPreferences_); *it && *it != item; ++it) ++position;
    if (item) PageControl1_->setCurrentIndex(position);
  });
  // Connected just above, so this selection already shows page 0.
  tvPreferences_->setCurrentItem(general);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = Named(new QPushButton("&OK", this), "btnOK");
  // Enter confirms the dialog.
  ok->setDefault(true);
  auto* cancel = Named(new QPushButton("&Cancel", this), "btnCancel");
  connect(ok, &QPushButton::clicked, this, &TdlgOptions::accept);
  connect(cancel, &QPushButton::clicked, this, &TdlgOptions::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  root->addLayout(buttons);

  // Runs after every page is built, because LoadValues touches every widget member.
  LoadValues(LoadOptions());
  resize(620, 400);
  TranslateWindow(this, "TdlgOptions", true);
}

QWidget* TdlgOptions::GeneralPage() {
  auto* page = Named(new QWidget, "tsGeneral");
  auto* layout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox("General Settings ", page), "grpGeneral");
  auto* g = new QGridLayout(group);
  edMaxURLHistory_ = HistoryEdit("edMaxURLHistory", group);
  edMaxFileHistory_ = HistoryEdit("edMaxFileHistory", group);
  auto* clearUrls = Named(new QPushButton("Clear", group), "btnURLHistoryClear");
  auto* clearFiles = Named(new QPushButton("Clear", group), "btnFileHistoryClear");
  g->addWidget(Named(new QLabel("Max. URL's in recently typed URL's list:", group), "lblMaxURLHistory"), 0, 0);
  g->addWidget(edMaxURLHistory_, 0, 1);
  g->addWidget(clearUrls, 0, 2);
  g->addWidget(Named(new QLabel("Max. files in recently opened files list:", group), "lblMaxFileHistory"), 1, 0);
  g->addWidget(edMaxFileHistory_, 1, 1);
  g->addWidget(clearFiles, 1, 2);
  cbZipLast_ = Named(new QCheckBox("Zip files only after download has completed", group), "cbZipLast");
  cbBeepOnCompletion_ = Named(new QCheckBox("Beep on task completion", group), "cbBeepOnCompletion");
  cbShowSummaryOnCompletion_ =
      Named(new QCheckBox("Show summary on task completion", group), "cbShowSummaryOnCompletion");
  g->addWidget(cbZipLast_, 2, 0, 1, 3);
  g->addWidget(cbBeepOnCompletion_, 3, 0, 1, 3);
  g->addWidget(cbShowSummaryOnCompletion_, 4, 0, 1, 3);
  g->setColumnStretch(0, 1);
  layout->addWidget(group);
  layout->addStretch(1);
  // The history is cleared as soon as the user confirms, independent of OK or Cancel.
  connect(clearUrls, &QPushButton::clicked, this, [this] {
    ClearHistory(734, "\\Software\\Brindlewood\\Harvix\\Recent URLs", OnClearUrlHistory);
  });
  connect(clearFiles, &QPushButton::clicked, this, [this] {
    ClearHistory(735, "\\Software\\Brindlewood\\Harvix\\Recent ZIP files", OnClearFileHistory);
  });
  return page;
}

QLineEdit* TdlgOptions::FolderEdit(const char* name, const char* browseName, QWidget* parent, QLayout* into) {
  auto* row = new QHBoxLayout;
  auto* edit = Named(new QLineEdit(parent), name);
  auto* browse = Named(new QToolButton(parent), browseName);
  browse->setText("...");
  browse->setToolTip("Browse for Folder");
  // The folder dialog opens at the edit's current text; Cancel returns an empty string and leaves
  // the edit as it was.
  connect(browse, &QToolButton::clicked, this, [this, edit] {
    const QString folder = QFileDialog::getExistingDirectory(this, "Browse for Folder", edit->text());
    if (folder.isEmpty()) return;
    // setText does not emit textEdited, so the signal is emitted by hand: that signal is what
    // checks the matching "Folder" radio button.
    edit->setText(folder);
    // A chosen folder is a typed one: it selects its "Folder" choice.
    emit edit->textEdited(folder);
  });
  row->addWidget(edit, 1);
  row->addWidget(browse);
  // The row is appended to a box layout, or goes into the next grid row at column 1; any other
  // layout leaves it unattached.
  if (auto* box = qobject_cast<QBoxLayout*>(into)) box->addLayout(row);
  else if (auto* grid = qobject_cast<QGridLayout*>(into)) grid->addLayout(row, grid->rowCount(), 1);
  return edit;
}

QWidget* TdlgOptions::FoldersPage() {
  auto* page = Named(new QWidget, "tsFolders");
  auto* layout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox("Temporary Harvix Files ", page), "grpTempFolder");
  auto* g = new QVBoxLayout(group);
  g->addWidget(Named(Note("Specify a location in which to store temporary files:", group), "lblTempFolder"));
  edTempFolder_ = FolderEdit("edTempFolder", "btnBrowseTempFolder", group, g);
  g->addWidget(Named(Note("NOTE: Temporary files are automatically deleted on exit.", group), "lblTempNote"));
  layout->addWidget(group);
  layout->addStretch(1);
  return page;
}

QWidget* TdlgOptions::IntranetPage() {
  auto* page = Named(new QWidget, "tsIntranet");
  auto* layout = new QVBoxLayout(page);
  auto* group = Named(new QGroupBox("Local Intranet Folder:", page), "grpIntranet");
  auto* g = new QVBoxLayout(group);
  g->addWidget(Named(Note("Specify a default folder to use for your personal Intranet", group), "lblIntranetFolder"));
  edIntranetFolder_ = FolderEdit("edIntranetFolder", "btnBrowseIntranetFolder", group, g);
  layout->addWidget(group);
  layout->addStretch(1);
  return page;
}

QWidget* TdlgOptions::ZipFoldersPage() {
  auto* page = Named(new QWidget, "tsZipFolders");
  auto* layout = new QVBoxLayout(page);
  auto* downloads = Named(new QGroupBox("Default Downloads Folder:", page), "grpDownloadsFolder");
  auto* d = new QVBoxLayout(downloads);
  d->addWidget(Named(Note("Specify the default folder for all Harvixs", downloads), "lblDownloadsFolder"));
  edDownloadsFolder_ = FolderEdit("edDownloadsFolder", "btnBrowseDownloadsFolder", downloads, d);
  layout->addWidget(downloads);

  // Builds one folder group: a "Last" radio, then a "Folder" radio with its edit. The references
  // store the new widgets in the dialog's members.
  const auto choiceGroup = [&](const char* title, const char* groupName, const char* lastName, const char* lastCaption,
                               const char* folderName, const char* editName, const char* browseName,
                               QRadioButton*& last, QRadioButton*& folder, QLineEdit*& edit) {
    auto* group = Named(new QGroupBox(title, page), groupName);
    auto* g = new QVBoxLayout(group);
    last = Named(new QRadioButton(lastCaption, group), lastName);
    g->addWidget(last);
    auto* row = new QHBoxLayout;
    folder = Named(new QRadioButton("Folder", group), folderName);
    row->addWidget(folder);
    g->addLayout(row);
    edit = FolderEdit(editName, browseName, group, row);
    // The radio is copied into a local so the connection captures the pointer itself, not the
    // lambda's reference parameter.
    QRadioButton* choice = folder;
    // Typing or browsing in the edit selects the "Folder" radio, so a typed folder is never
    // ignored because the "Last" choice is still on.
    connect(edit, &QLineEdit::textEdited, this, [choice] { choice->setChecked(true); });
    layout->addWidget(group);
  };
  choiceGroup("Default Unzip Folder:", "grpUnzipFolder", "rbLastUnzipFolder", "Last Unzip Folder", "rbUnzipFolder", "edUnzipFolder",
              "btnBrowseUnzipFolder", rbLastUnzipFolder_, rbUnzipFolder_, edUnzipFolder_);
  choiceGroup("Default Zip Folder:", "grpZipFolder", "rbLastZipFolder", "Last Zip Folder", "rbZipFolder", "edZipFolder",
              "btnBrowseZipFolder", rbLastZipFolder_, rbZipFolder_, edZipFolder_);
  layout->addStretch(1);
  return page;
}

QWidget* TdlgOptions::ConnectionPage() {
  auto* page = Named(new QWidget, "tsConnection");
  auto* layout = new QVBoxLayout(page);
  auto* proxy = Named(new QGroupBox("Proxy Server: ", page), "grpProxy");
  auto* p = new QGridLayout(proxy);
  cbProxy_ = Named(new QCheckBox("Connect to the Internet using a proxy server", proxy), "cbProxy");
  p->addWidget(cbProxy_, 0, 0, 1, 4);
  edAddress_ = Named(new QLineEdit(proxy), "edAddress");
  edPort_ = Named(new QLineEdit(proxy), "edPort");
  edPort_->setFixedWidth(70);
  p->addWidget(Named(new QLabel("Address:", proxy), "lblAddress"), 1, 0);
  p->addWidget(edAddress_, 1, 1);
  p->addWidget(Named(new QLabel("Port:", proxy), "lblPort"), 1, 2);
  p->addWidget(edPort_, 1, 3);
  p->addWidget(Named(new QLabel("Authorization (If proxy server requires a password):", proxy), "lblAuthorization"), 2, 0, 1, 4);
  edProxyUsername_ = Named(new QLineEdit(proxy), "edProxyUsername");
  edProxyPassword_ = Named(new QLineEdit(proxy), "edProxyPassword");
  edProxyPassword_->setEchoMode(QLineEdit::Password);
  p->addWidget(Named(new QLabel("Username:", proxy), "lblProxyUsername"), 3, 0);
  p->addWidget(edProxyUsername_, 3, 1, 1, 3);
  p->addWidget(Named(new QLabel("Password:", proxy), "lblProxyPassword"), 4, 0);
  p->addWidget(edProxyPassword_, 4, 1, 1, 3);
  p->setColumnStretch(1, 1);
  layout->addWidget(proxy);
  // Only the address and port follow the checkbox; the username and password stay enabled.
  connect(cbProxy_, &QCheckBox::toggled, this, &TdlgOptions::cbProxyClick);

  auto* agent = Named(new QGroupBox("Agent Identity", page), "grpAgent");
  auto* a = new QVBoxLayout(agent);
  a->addWidget(Named(Note("Some websites serve different pages for different browsing agents (Web Browsers) Use this "
                    "option to 'trick' the web server into giving you the page you require.",
                         agent),
                    "lblAgentNote"));
  auto* row = new QHBoxLayout;
  row->addWidget(Named(new QLabel("Indentify Harvix as:", agent), "lblUserAgent"));
  cmbUserAgent_ = Named(new QComboBox(agent), "cmbUserAgent");
  cmbUserAgent_->setEditable(true);
  // Editable so a custom agent text can be typed; NoInsert keeps it out of the list, and Values
  // reads it from currentText.
  cmbUserAgent_->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& choice : UserAgentChoices()) cmbUserAgent_->addItem(Q(choice));
  row->addWidget(cmbUserAgent_, 1);
  a->addLayout(row);
  layout->addWidget(agent);
  layout->addStretch(1);
  return page;
}

void TdlgOptions::LoadValues(const OptionsValues& v) {
  cbZipLast_->setChecked(v.ZipLast);
  cbBeepOnCompletion_->setChecked(v.BeepOnCompletion);
  cbShowSummaryOnCompletion_->setChecked(v.ShowSummaryOnCompletion);
  edTempFolder_->setText(Q(v.TempFolder));
  (v.LastZipFolder ? rbLastZipFolder_ : rbZipFolder_)->setChecked(true);
  (v.LastUnzipFolder ? rbLastUnzipFolder_ : rbUnzipFolder_)->setChecked(true);
  edZipFolder_->setText(Q(v.ZipFolder));
  edUnzipFolder_->setText(Q(v.UnzipFolder));
  edDownloadsFolder_->setText(Q(v.DownloadsFolder));
  edIntranetFolder_->setText(Q(v.IntranetFolder));
  // setChecked emits toggled only when the state changes, so cbProxyClick is called directly to
  // set the address and port fields for an unchanged state too.
  cbProxy_->setChecked(v.UseProxy);
  cbProxyClick();
  edAddress_->setText(Q(v.ProxyAddress));
  edPort_->setText(Q(v.ProxyPort));
  edProxyUsername_->setText(Q(v.ProxyUsername));
  edProxyPassword_->setText(Q(v.ProxyPassword));
  cmbUserAgent_->setCurrentText(Q(v.UserAgent));
  // HistorySize is given 20 and 10 as the fallbacks for the stored texts.
  edMaxURLHistory_->setValue(HistorySize(v.MaxUrlHistory, 20));
  edMaxFileHistory_->setValue(HistorySize(v.MaxFileHistory, 10));
}

OptionsValues TdlgOptions::Values() const {
  OptionsValues v;
  v.ZipLast = cbZipLast_->isChecked();
  v.BeepOnCompletion = cbBeepOnCompletion_->isChecked();
  v.ShowSummaryOnCompletion = cbShowSummaryOnCompletion_->isChecked();
  v.TempFolder = S(edTempFolder_->text());
  v.LastZipFolder = rbLastZipFolder_->isChecked();
  v.LastUnzipFolder = rbLastUnzipFolder_->isChecked();
  v.ZipFolder = S(edZipFolder_->text());
  v.UnzipFolder = S(edUnzipFolder_->text());
  v.DownloadsFolder = S(edDownloadsFolder_->text());
  v.IntranetFolder = S(edIntranetFolder_->text());
  v.UseProxy = cbProxy_->isChecked();
  v.ProxyAddress = S(edAddress_->text());
  v.ProxyPort = S(edPort_->text());
  v.ProxyUsername = S(edProxyUsername_->text());
  v.ProxyPassword = S(edProxyPassword_->text());
  v.UserAgent = S(cmbUserAgent_->currentText());
  // The sizes are handed back as text, as OptionsValues holds them.
  v.MaxUrlHistory = S(edMaxURLHistory_->cleanText());
  v.MaxFileHistory = S(edMaxFileHistory_->cleanText());
  return v;
}

void TdlgOptions::accept() {
  // Settings are applied before the dialog closes, so they are in force by the time exec returns
  // to the caller.
  ApplyOptions(Values());
  QDialog::accept();
}

void TdlgOptions::cbProxyClick() {
  edAddress_->setEnabled(cbProxy_->isChecked());
  edPort_->setEnabled(cbProxy_->isChecked());
}

void TdlgOptions::ClearHistory(int question, const char* key, const std::function<void()>& handler) {
  // Any answer but Yes, including closing the box, keeps the history; No is the safe default.
  if (UI().AskUser(LanguageString(question), MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes) return;
  Registry().DeleteKey(key);
  if (handler) handler();
}
