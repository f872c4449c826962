// The download-method pages of the task editor: the profile box, file
// types, followed links, URL filters, budgets, aggressive parsing and link
// conversion, over the models of editor/profilepages.h and
// editor/filetypetree.h.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/frontend.h"
#include "app/language.h"
#include "app/thxapp.h"
#include "editor/ui/editorkit.h"
#include "editor/ui/tdlgeditfiletype.h"
#include "editor/ui/tdlgedittask.h"
#include "editor/ui/tdlgsaveprofile.h"
#include "tasks/filetypes.h"
#include "tasks/thxtask.h"

using namespace editorkit;

namespace {

// Radios that share a parent widget are auto-exclusive, which is why each set of choices gets its
// own group box or panel as parent.
QRadioButton* Radio(const char* name, const char* caption, QWidget* parent, QVBoxLayout* into) {
  auto* radio = Named(new QRadioButton(caption, parent), name);
  into->addWidget(radio);
  return radio;
}

// Checks the button of the value; a value without a button leaves the
// whole group unchecked.
void ShowChoice(std::initializer_list<QRadioButton*> buttons, int value) {
  int i = 0;
  for (QRadioButton* b : buttons) {
    // An auto-exclusive radio that is checked cannot be unchecked by setChecked(false), so
    // exclusion is off while each is set. For example, a value of 3 for three buttons, or -1,
    // leaves all of them unchecked.
    b->setAutoExclusive(false);
    b->setChecked(i++ == value);
    b->setAutoExclusive(true);
  }
}

// The value of the checked button, or the value shown when none is.
int ReadChoice(std::initializer_list<QRadioButton*> buttons, int shown) {
  // Returns the index of the first checked button in list order. When none is checked, for example
  // after ShowChoice got a value out of range, it returns shown, so that value goes back
  // unchanged.
  int i = 0;
  for (QRadioButton* b : buttons) {
    if (b->isChecked()) return i;
    ++i;
  }
  return shown;
}

QSpinBox* Budget(const char* name, int maximum, QWidget* parent) {
  auto* spin = Named(new QSpinBox(parent), name);
  // The range starts at 0, which the special value text shows as "None".
  spin->setRange(0, maximum);
  spin->setSpecialValueText("None");
  spin->setMinimumWidth(110);
  return spin;
}

Qt::CheckState CheckOf(FileTypeCheck state) {
  return state == FileTypeCheck::Checked ? Qt::Checked
         : state == FileTypeCheck::Greyed ? Qt::PartiallyChecked
                                          : Qt::Unchecked;
}

}  // namespace

QWidget* TdlgEditTask::DownloadMethodPage() {
  auto* page = Named(new QWidget, "tsDownloadMethod");
  auto* v = new QVBoxLayout(page);
  auto* row = new QHBoxLayout;
  cmbProfile_ = Named(new QComboBox(page), "cmbProfile");
  cmbProfile_->setMinimumWidth(220);
  auto* label = Named(new QLabel("&Profile:", page), "lblProfile");
  label->setBuddy(cmbProfile_);
  btnSaveProfile_ = Named(new QPushButton("Save &As...", page), "btnSaveProfile");
  btnDeleteProfile_ = Named(new QPushButton("&Delete", page), "btnDeleteProfile");
  for (QPushButton* b : {btnSaveProfile_, btnDeleteProfile_}) b->setAutoDefault(false);
  row->addWidget(label);
  row->addWidget(cmbProfile_, 1);
  row->addWidget(btnSaveProfile_);
  row->addWidget(btnDeleteProfile_);
  v->addLayout(row);
  v->addSpacing(8);
  v->addWidget(Note("A profile is a named set of the rules on the pages below: which file types are fetched, "
                    "how far and where links are followed, the URL filters, the run's budgets, aggressive "
                    "parsing and link conversion.\n\nChoosing a profile sets those pages from it; the empty "
                    "entry sets them to the defaults. Changing a rule makes the settings custom. \"Save As...\" "
                    "keeps the present rules as a profile for later tasks.",
                    page, "lblProfileNote"));
  v->addStretch(1);
  // activated fires only on a choice made by the user, not on the setCurrentIndex calls in
  // ShowProfileForm or SetCustomProfile, so those never reload a profile file.
  connect(cmbProfile_, &QComboBox::activated, this, &TdlgEditTask::cmbProfileChange);
  connect(btnSaveProfile_, &QPushButton::clicked, this, &TdlgEditTask::btnSaveProfileClick);
  connect(btnDeleteProfile_, &QPushButton::clicked, this, &TdlgEditTask::btnDeleteProfileClick);
  return page;
}

QWidget* TdlgEditTask::FileTypesPage() {
  auto* page = Named(new QWidget, "tsFiletypes");
  auto* v = new QVBoxLayout(page);
  cbAll_ = Named(new QCheckBox("All", page), "cbAll");
  v->addWidget(cbAll_);
  auto* row = new QHBoxLayout;
  tvFileTypes_ = Named(new QTreeWidget(page), "tvFileTypes");
  tvFileTypes_->setHeaderHidden(true);
  row->addWidget(tvFileTypes_, 1);
  auto* buttons = new QVBoxLayout;
  btnNew_ = Named(new QPushButton("&New...", page), "btnNew");
  btnEdit_ = Named(new QPushButton("&Edit...", page), "btnEdit");
  btnDelete_ = Named(new QPushButton("&Delete", page), "btnDelete");
  for (QPushButton* b : {btnNew_, btnEdit_, btnDelete_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  row->addLayout(buttons);
  v->addLayout(row, 1);
  connect(cbAll_, &QCheckBox::clicked, this, [this](bool all) {
    // Checking All only disables the tree; the checked types stay in the model and are still read
    // by ReadProfileForm.
    tvFileTypes_->setEnabled(!all);
    SetCustomProfile(ProfileControl::AllTypes);
  });
  // Check changes made by the program happen under a QSignalBlocker in FillFileTypes and
  // ShowFileTypeStates, so only user toggles reach this handler.
  connect(tvFileTypes_, &QTreeWidget::itemChanged, this, &TdlgEditTask::tvFileTypesChanged);
  connect(tvFileTypes_, &QTreeWidget::currentItemChanged, this, &TdlgEditTask::UpdateFileTypeButtons);
  connect(btnNew_, &QPushButton::clicked, this, &TdlgEditTask::btnNewClick);
  connect(btnEdit_, &QPushButton::clicked, this, &TdlgEditTask::btnEditClick);
  connect(btnDelete_, &QPushButton::clicked, this, &TdlgEditTask::btnDeleteClick);
  return page;
}

QWidget* TdlgEditTask::FollowedLinksPage() {
  auto* page = Named(new QWidget, "tsFollowedLinks");
  auto* v = new QVBoxLayout(page);
  auto* location = Named(new QGroupBox("Followed page links - Location", page), "grpPageLocation");
  auto* lv = new QVBoxLayout(location);
  rbPagesDir_ = Radio("rbPagesDir", "Within current directory", location, lv);
  rbPagesSite_ = Radio("rbPagesSite", "Within current site", location, lv);
  rbPagesAnywhere_ = Radio("rbPagesAnywhere", "Anywhere", location, lv);
  v->addWidget(location);
  auto* depth = Named(new QGroupBox("Followed page links - Levels", page), "grpDepth");
  auto* dv = new QVBoxLayout(depth);
  rbPageOnly_ = Radio("rbPageOnly", "This page only", depth, dv);
  auto* levels = new QHBoxLayout;
  rbLevels_ = Named(new QRadioButton("This page and", depth), "rbLevels");
  // A spin box holds numbers only: a level can never be typed as text.
  edLevels_ = Named(new QSpinBox(depth), "edLevels");
  // ShowProfileForm may raise the maximum to hold a deeper stored value.
  edLevels_->setRange(kMinLevels, kMaxLevels);
  edLevels_->setMinimumWidth(70);
  levels->addWidget(rbLevels_);
  levels->addWidget(edLevels_);
  levels->addWidget(Named(new QLabel("levels of links below it", depth), "lblLevels"));
  levels->addStretch(1);
  dv->addLayout(levels);
  rbAll_ = Radio("rbAll", "All levels", depth, dv);
  v->addWidget(depth);
  auto* media = Named(new QGroupBox("Followed media links - Location", page), "grpResLocation");
  auto* mv = new QVBoxLayout(media);
  rbResDir_ = Radio("rbResDir", "Current directory", media, mv);
  rbResSite_ = Radio("rbResSite", "Current site", media, mv);
  rbResAnywhere_ = Radio("rbResAnywhere", "Anywhere", media, mv);
  v->addWidget(media);
  v->addStretch(1);
  for (QRadioButton* r : {rbPagesDir_, rbPagesSite_, rbPagesAnywhere_, rbResDir_, rbResSite_, rbResAnywhere_})
    connect(r, &QRadioButton::clicked, this, [this] { SetCustomProfile(ProfileControl::Location); });
  for (QRadioButton* r : {rbPageOnly_, rbLevels_, rbAll_})
    connect(r, &QRadioButton::clicked, this, [this] { SetCustomProfile(ProfileControl::Level); });
  // valueChanged also fires for setValue in ShowProfileForm, which is why profile_.Loading is
  // tested. A change made by the user also selects "This page and".
  connect(edLevels_, &QSpinBox::valueChanged, this, [this] {
    if (profile_.Loading) return;
    rbLevels_->setChecked(true);
    SetCustomProfile(ProfileControl::Levels);
  });
  return page;
}

// Holds only the note; the include and exclude lists are its two child pages.
QWidget* TdlgEditTask::UrlFiltersPage() {
  auto* page = Named(new QWidget, "tsURLFilters");
  auto* v = new QVBoxLayout(page);
  v->addWidget(Note("URL filters choose links by the text of their address. When include entries name a kind of "
                    "link, a link of that kind is followed only when its address contains one of them; a link whose "
                    "address contains an exclude entry is never followed.\n\n"
                    "Each entry applies to all links, to page links or to media links only. Letter case does not "
                    "matter, and \"?\" stands for any one character.",
                    page, "lblFiltersNote"));
  v->addStretch(1);
  return page;
}

QWidget* TdlgEditTask::FiltersPage(bool include) {
  // Include uses slot 0 of filters_ and "Inc" names, exclude slot 1 and "Ex". For example,
  // name("rb", "All") gives "rbIncAll" and name("edURLFilter") gives "edURLFilterInc".
  const char* p = include ? "Inc" : "Ex";
  const auto name = [p](const char* before, const char* after = "") {
    return QByteArray(before) + p + after;
  };
  auto* page = new QWidget;
  page->setObjectName(include ? "tsIncludeFilters" : "tsExcludeFilters");
  auto* v = new QVBoxLayout(page);
  auto* head = Named(new QLabel(include ? "Include:" : "Exclude:", page), include ? "lblInclude" : "lblExclude");
  QFont bold = head->font();
  bold.setBold(true);
  head->setFont(bold);
  v->addWidget(head);
  v->addWidget(Note(include ? "URL's MUST contain one of the following characters, words or phrases."
                            : "URL's MUST NOT contain any of the following characters, words or phrases.",
                    page, include ? "lblIncludeNote" : "lblExcludeNote"));
  FilterControls& c = filters_[include ? 0 : 1];
  auto* row = new QHBoxLayout;
  c.List = new QListWidget(page);
  c.List->setObjectName(include ? "lbInc" : "lbEx");
  row->addWidget(c.List, 1);
  auto* side = new QVBoxLayout;
  c.Edit = new QLineEdit(page);
  c.Edit->setObjectName(name("edURLFilter"));
  side->addWidget(c.Edit);
  auto* kind = new QGroupBox("Apply to", page);
  kind->setObjectName(name("grp", "Kind"));
  auto* kv = new QVBoxLayout(kind);
  c.All = Radio(name("rb", "All").constData(), "All Links", kind, kv);
  c.Pages = Radio(name("rb", "Pages").constData(), "Page Links", kind, kv);
  c.Media = Radio(name("rb", "Media").constData(), "Media Links", kind, kv);
  // All Links is the kind used until a clicked entry sets another.
  c.All->setChecked(true);
  side->addWidget(kind);
  auto* buttons = new QHBoxLayout;
  c.Add = new QPushButton("Add", page);
  c.Add->setObjectName(name("btn", "Add"));
  c.Replace = new QPushButton("Replace", page);
  c.Replace->setObjectName(name("btn", "Replace"));
  c.Remove = new QPushButton("Remove", page);
  c.Remove->setObjectName(name("btn", "Remove"));
  for (QPushButton* b : {c.Add, c.Replace, c.Remove}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  side->addLayout(buttons);
  side->addStretch(1);
  row->addLayout(side);
  v->addLayout(row, 1);
  // Each handler captures include, so one set of methods serves both pages.
  connect(c.Edit, &QLineEdit::textChanged, this, [this, include] { UpdateFilterButtons(include); });
  connect(c.Edit, &QLineEdit::returnPressed, this, [this, include] { FilterAdd(include); });
  connect(c.List, &QListWidget::itemClicked, this, [this, include] { FilterClick(include); });
  connect(c.Add, &QPushButton::clicked, this, [this, include] { FilterAdd(include); });
  connect(c.Replace, &QPushButton::clicked, this, [this, include] { FilterReplace(include); });
  connect(c.Remove, &QPushButton::clicked, this, [this, include] { FilterRemove(include); });
  return page;
}

QWidget* TdlgEditTask::AdvancedPage() {
  auto* page = Named(new QWidget, "tsAdvanced");
  auto* v = new QVBoxLayout(page);
  auto* budgets = Named(new QGroupBox("Budgets of one run", page), "grpBudgets");
  auto* g = new QGridLayout(budgets);
  edMaxPages_ = Budget("edMaxPages", 100000000, budgets);
  edMaxSize_ = Budget("edMaxSize", 2000000000, budgets);
  edMaxMinutes_ = Budget("edMaxMinutes", 1000000, budgets);
  const std::pair<const char*, QSpinBox*> rows[] = {
      {"Max &Pages:", edMaxPages_}, {"Max &Size (KB):", edMaxSize_}, {"Max &Minutes:", edMaxMinutes_}};
  int r = 0;
  for (const auto& [caption, spin] : rows) {
    auto* label = new QLabel(caption, budgets);
    // The label's name is the spin box's name with "ed" replaced by "lbl", so "edMaxPages" gives
    // "lblMaxPages".
    label->setObjectName(QByteArray("lbl") + spin->objectName().mid(2).toLatin1());
    label->setBuddy(spin);
    g->addWidget(label, r, 0);
    g->addWidget(spin, r++, 1);
    // Fires for every value change, including setValue in ShowProfileForm; SetCustomProfile acts
    // only when profile_.ControlChanged agrees.
    connect(spin, &QSpinBox::valueChanged, this, [this] { SetCustomProfile(ProfileControl::Budget); });
  }
  g->setColumnStretch(2, 1);
  // Placed in row r, which is 3 after the loop, spanning all three columns.
  g->addWidget(Note("A run that reaches a budget ends as \"Download Complete\" with what it has fetched; the rest "
                    "of its queue waits for a Resume. \"None\" sets no limit. Budgets end runs on endless sites, "
                    "such as calendars whose every page links the next.",
                    budgets, "lblBudgetsNote"),
               r, 0, 1, 3);
  v->addWidget(budgets);
  v->addStretch(1);
  return page;
}

QWidget* TdlgEditTask::AdvancedLinksPage() {
  auto* page = Named(new QWidget, "tsFollowedLinksAdv");
  auto* v = new QVBoxLayout(page);
  cbAggressiveParser_ = Named(new QCheckBox("Aggressive Parser", page), "cbAggressiveParser");
  v->addWidget(cbAggressiveParser_);
  auto* choices = Named(new QWidget(page), "pnlAggressiveParser");
  auto* cv = new QVBoxLayout(choices);
  cv->setContentsMargins(22, 0, 0, 0);
  rbAPScripts_ = Radio("rbAPScripts", "Aggressively extract and follow links from within <SCRIPT> tags only",
                       choices, cv);
  rbAPAll_ = Radio("rbAPAll", "Aggressively extract and follow all possible links from the entire page", choices, cv);
  v->addWidget(choices);
  v->addStretch(1);
  connect(cbAggressiveParser_, &QCheckBox::clicked, this, [this](bool on) {
    // Turning the parser on with neither choice checked picks scripts-only, so a checked box reads
    // back as 1 or 2.
    if (on && !rbAPScripts_->isChecked() && !rbAPAll_->isChecked()) rbAPScripts_->setChecked(true);
    UpdateAggressive();
    SetCustomProfile(ProfileControl::AggressiveParser);
  });
  for (QRadioButton* r : {rbAPScripts_, rbAPAll_})
    connect(r, &QRadioButton::clicked, this, [this] { SetCustomProfile(ProfileControl::AggressiveParser); });
  return page;
}

// No handlers are connected to these radios; their choice is only shown by ShowProfileForm and
// read by ReadProfileForm.
QWidget* TdlgEditTask::LinkConversionPage() {
  auto* page = Named(new QWidget, "tsLinkConversion");
  auto* v = new QVBoxLayout(page);
  auto* followed = Named(new QGroupBox("Followed links", page), "grpFollowedLinks");
  auto* fv = new QVBoxLayout(followed);
  rbcflNone_ = Radio("rbcflNone", "Do NOT convert ANY followed links", followed, fv);
  rbcflAll_ = Radio("rbcflAll", "Convert ALL followed links to relative links", followed, fv);
  v->addWidget(followed);
  auto* unfollowed = Named(new QGroupBox("Unfollowed links", page), "grpUnfollowedLinks");
  auto* uv = new QVBoxLayout(unfollowed);
  rbculNone_ = Radio("rbculNone", "Do NOT convert ANY unfollowed links", unfollowed, uv);
  rbculWebsite_ =
      Radio("rbculWebsite", "Convert unfollowed links within the current website to relative links", unfollowed, uv);
  rbculAll_ = Radio("rbculAll", "Convert ALL unfollowed links to relative links", unfollowed, uv);
  rbculOnline_ = Radio("rbculOnline", "Point ALL unfollowed links at their online address", unfollowed, uv);
  v->addWidget(unfollowed);
  v->addStretch(1);
  return page;
}

// ---- Profile box ---------------------------------------------------------

void TdlgEditTask::FillProfileList() {
  const QString chosen = cmbProfile_->currentText();
  cmbProfile_->clear();
  for (const std::string& name : ::FillProfileList(HXApp->ProfilesFolder)) cmbProfile_->addItem(Q(name));
  // Keeps the previous choice by its text; if it is no longer listed, findText gives -1 and the
  // first entry is chosen.
  cmbProfile_->setCurrentIndex(std::max(0, cmbProfile_->findText(chosen)));
}

void TdlgEditTask::cmbProfileChange() { ShowProfileFile(); }

void TdlgEditTask::ShowProfileFile() {
  // Reads the named profile from the profiles folder and replaces every rule on the method pages
  // with it.
  ShowProfileForm(ProfileFormFromFile(HXApp->ProfilesFolder, S(cmbProfile_->currentText())));
}

void TdlgEditTask::ShowProfileForm(const ProfileForm& f) {
  // The scope marks profile_ as loading for the whole function, which the levels handler checks.
  // shown_ keeps the form so that values no control can hold come back through ReadProfileForm.
  LoadingScope loading(profile_);
  shown_ = f;
  const int index = cmbProfile_->findText(Q(f.ProfileName), Qt::MatchFixedString);
  // The name is matched without regard to case; an empty or unlisted name selects the first entry.
  cmbProfile_->setCurrentIndex(f.ProfileName.empty() || index < 0 ? 0 : index);
  profile_.Select(S(cmbProfile_->currentText()));
  btnDeleteProfile_->setEnabled(profile_.DeleteEnabled());
  cbUseStartPageTitle_->setChecked(f.UseStartPageTitle);
  cbAll_->setChecked(f.AllTypes);
  tvFileTypes_->setEnabled(!f.AllTypes);
  // With All types, the tree is rebuilt with nothing checked.
  FillFileTypes(f.AllTypes ? std::vector<std::string>{} : f.CheckedTypes);
  for (int i = 0; i < 2; ++i) {
    filters_[i].List->clear();
    for (const std::string& entry : i == 0 ? f.Include : f.Exclude) filters_[i].List->addItem(Q(entry));
    filters_[i].Edit->clear();
    UpdateFilterButtons(i == 0);
  }
  ShowChoice({rbPageOnly_, rbLevels_, rbAll_}, static_cast<int>(f.Depth));
  // A deeper level than the box offers is shown as it is, not cut.
  edLevels_->setMaximum(std::max(kMaxLevels, f.Levels));
  edLevels_->setValue(f.Levels);
  ShowChoice({rbPagesDir_, rbPagesSite_, rbPagesAnywhere_}, f.PageLocation);
  ShowChoice({rbResDir_, rbResSite_, rbResAnywhere_}, f.ResourceLocation);
  cbAggressiveParser_->setChecked(f.AggressiveParser != 0);
  // AggressiveParser 0 gives -1 and leaves both radios unchecked; 1 checks scripts-only and 2 the
  // whole page.
  ShowChoice({rbAPScripts_, rbAPAll_}, f.AggressiveParser - 1);
  ShowChoice({rbcflNone_, rbcflAll_}, f.ConvertFollowed);
  ShowChoice({rbculNone_, rbculWebsite_, rbculAll_, rbculOnline_}, f.ConvertUnfollowed);
  edMaxPages_->setValue(f.MaxPages);
  // A size above the box's maximum is shown as the maximum. For example, 3000000000 KB shows as
  // 2000000000, and ReadProfileForm then keeps 3000000000 from shown_.
  edMaxSize_->setValue(static_cast<int>(std::min<std::int64_t>(f.MaxSizeKB, edMaxSize_->maximum())));
  edMaxMinutes_->setValue(f.MaxMinutes);
  // Enables the parser choices only after the box has its new state.
  UpdateAggressive();
  UpdatePageTitle();
}

ProfileForm TdlgEditTask::ReadProfileForm() const {
  ProfileForm f = shown_;
  // The name comes from profile_, not from the combo text.
  f.ProfileName = profile_.Selected();
  f.UseStartPageTitle = cbUseStartPageTitle_->isChecked();
  f.AllTypes = cbAll_->isChecked();
  f.CheckedTypes = fileTypes_.CheckedFileTypes();
  f.Depth = static_cast<DepthChoice>(ReadChoice({rbPageOnly_, rbLevels_, rbAll_}, static_cast<int>(shown_.Depth)));
  f.Levels = edLevels_->value();
  f.PageLocation = ReadChoice({rbPagesDir_, rbPagesSite_, rbPagesAnywhere_}, shown_.PageLocation);
  f.ResourceLocation = ReadChoice({rbResDir_, rbResSite_, rbResAnywhere_}, shown_.ResourceLocation);
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string>& list = i == 0 ? f.Include : f.Exclude;
    list.clear();
    for (int row = 0; row < filters_[i].List->count(); ++row) list.push_back(S(filters_[i].List->item(row)->text()));
  }
  // 0 when off, 1 for scripts-only, and 2 otherwise.
  f.AggressiveParser = !cbAggressiveParser_->isChecked() ? 0 : rbAPScripts_->isChecked() ? 1 : 2;
  f.ConvertFollowed = ReadChoice({rbcflNone_, rbcflAll_}, shown_.ConvertFollowed);
  f.ConvertUnfollowed = ReadChoice({rbculNone_, rbculWebsite_, rbculAll_, rbculOnline_}, shown_.ConvertUnfollowed);
  // What the box cannot hold was shown unchanged and goes back unchanged.
  f.MaxPages = edMaxPages_->value();
  if (edMaxSize_->value() != edMaxSize_->maximum()) f.MaxSizeKB = edMaxSize_->value();
  f.MaxMinutes = edMaxMinutes_->value();
  return f;
}

void TdlgEditTask::SetCustomProfile(ProfileControl control) {
  // profile_.ControlChanged decides whether this control takes the pages off the named profile.
  if (!profile_.ControlChanged(control)) return;
  // The first entry is shown and the title loses its profile prefix; setCurrentIndex does not emit
  // activated, so no profile file is loaded.
  cmbProfile_->setCurrentIndex(0);
  btnDeleteProfile_->setEnabled(false);
  UpdatePageTitle();
}

void TdlgEditTask::btnSaveProfileClick() {
  // Offers the task's profile name as the default.
  const auto entered = TdlgSaveProfile::AskName(this, Q(task_.Profile.Name));
  if (!entered) return;
  const std::string name = S(*entered);
  const std::string folder = HXApp->ProfilesFolder;
  if (!IsPlainName(name)) {
    UI().ShowError("A profile name cannot contain \"/\" or be \".\" or \"..\"");
    return;
  }
  // A listed name is overwritten only after a Yes; the default answer is No.
  if (ProfileListed(folder, name) &&
      UI().AskUser("The profile: " + name + " already exists.  Do you want to overwrite the existing profile?",
                   MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
    return;
  // Writes the rules as they are shown now, then reloads the list, selects the new name and shows
  // the profile from its file, so the pages match what was written.
  if (!SaveProfileAs(ReadProfileForm(), task_.Profile, folder, name)) {
    UI().ShowError("The profile " + name + " could not be written.");
    return;
  }
  FillProfileList();
  cmbProfile_->setCurrentIndex(std::max(0, cmbProfile_->findText(Q(name), Qt::MatchFixedString)));
  ShowProfileFile();
}

void TdlgEditTask::btnDeleteProfileClick() {
  const std::string name = S(cmbProfile_->currentText());
  // The first, empty entry cannot be deleted.
  if (name.empty()) return;
  // Only a No cancels.
  if (UI().AskUser("Are you sure you want to delete the profile: " + name, MsgButtons::YesNo, MsgAnswer::No) ==
      MsgAnswer::No)
    return;
  DeleteProfile(HXApp->ProfilesFolder, name);
  // The deleted name is no longer listed, so the first entry is chosen. The rules on the pages
  // stay as they were.
  FillProfileList();
  profile_.Select("");
  btnDeleteProfile_->setEnabled(false);
  UpdatePageTitle();
}

void TdlgEditTask::UpdateAggressive() {
  rbAPScripts_->setEnabled(cbAggressiveParser_->isChecked());
  rbAPAll_->setEnabled(cbAggressiveParser_->isChecked());
}

// ---- File types ------------------------------------------------------------

void TdlgEditTask::FillFileTypes(const std::vector<std::string>& checked) {
  // The model is filled first; the tree is then rebuilt from the model's categories in the same
  // order, with signals blocked so that clearing and adding items fire no itemChanged.
  fileTypes_.FillFileTypes(checked);
  const QSignalBlocker blocker(tvFileTypes_);
  tvFileTypes_->clear();
  for (const FileTypeCategory& category : fileTypes_.Categories()) {
    auto* top = new QTreeWidgetItem(tvFileTypes_, {Q(category.Name)});
    // A category with no extensions gets no check box.
    if (!category.Extensions.empty()) top->setFlags(top->flags() | Qt::ItemIsUserCheckable);
    for (const FileTypeExtension& ext : category.Extensions) {
      auto* child = new QTreeWidgetItem(top, {Q(ext.Text)});
      child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
    }
  }
  ShowFileTypeStates();
  UpdateFileTypeButtons();
}

void TdlgEditTask::ShowFileTypeStates() {
  const QSignalBlocker blocker(tvFileTypes_);
  const auto& categories = fileTypes_.Categories();
  for (int c = 0; c < tvFileTypes_->topLevelItemCount(); ++c) {
    QTreeWidgetItem* top = tvFileTypes_->topLevelItem(c);
    // Tree rows and model entries share indices because FillFileTypes builds the tree from the
    // same Categories(); this also holds for each child row and its extension.
    const auto& exts = categories[static_cast<std::size_t>(c)].Extensions;
    // An empty category gets no check state, so it shows no box.
    if (!exts.empty()) top->setCheckState(0, CheckOf(fileTypes_.CategoryState(static_cast<std::size_t>(c))));
    for (int e = 0; e < top->childCount(); ++e)
      top->child(e)->setCheckState(0, exts[static_cast<std::size_t>(e)].Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TdlgEditTask::tvFileTypesChanged(QTreeWidgetItem* item) {
  // The model decides the new states from the old ones; the view shows them.
  if (QTreeWidgetItem* parent = item->parent()) {
    // A child row toggles its extension, found by its group's index and its own index.
    fileTypes_.ToggleExtension(static_cast<std::size_t>(tvFileTypes_->indexOfTopLevelItem(parent)),
                               static_cast<std::size_t>(parent->indexOfChild(item)));
  } else {
    fileTypes_.ToggleCategory(static_cast<std::size_t>(tvFileTypes_->indexOfTopLevelItem(item)));
  }
  ShowFileTypeStates();
  // The tree is refreshed from the model before the profile is marked custom.
  SetCustomProfile(ProfileControl::FileTypeCheck);
}

void TdlgEditTask::UpdateFileTypeButtons() {
  QTreeWidgetItem* item = tvFileTypes_->currentItem();
  btnEdit_->setEnabled(item != nullptr);
  // Delete is enabled only for a node that CanDeleteFileTypeNode accepts by its text.
  btnDelete_->setEnabled(item && CanDeleteFileTypeNode(S(item->text(0))));
}

void TdlgEditTask::btnNewClick() {
  TdlgEditFileType dialog(this);
  // The file-type dialog writes the table on OK; the tree is then rebuilt from it, keeping the
  // types checked now.
  if (dialog.exec() == QDialog::Accepted) FillFileTypes(fileTypes_.CheckedFileTypes());
}

void TdlgEditTask::btnEditClick() {
  QTreeWidgetItem* item = tvFileTypes_->currentItem();
  if (!item) return;
  // An extension row edits its group: the dialog gets the group's name.
  if (item->parent()) item = item->parent();
  TdlgEditFileType dialog(this);
  dialog.EditMode = "Edit";
  dialog.edFileType()->setText(item->text(0));
  if (dialog.exec() == QDialog::Accepted) FillFileTypes(fileTypes_.CheckedFileTypes());
}

void TdlgEditTask::btnDeleteClick() {
  QTreeWidgetItem* item = tvFileTypes_->currentItem();
  if (!item || !CanDeleteFileTypeNode(S(item->text(0)))) return;
  const std::string text = S(item->text(0));
  if (QTreeWidgetItem* parent = item->parent()) {
    // Deleting an extension removes it from its group's entry after a Yes; the default answer is
    // No.
    if (UI().AskUser(LanguageString(778) + " " + text + " " + LanguageString(781), MsgButtons::YesNo,
                     MsgAnswer::No) != MsgAnswer::Yes)
      return;
    RemoveFileTypeExtension(S(parent->text(0)), text);
  } else {
    // Deleting a group uses a different closing language string than the extension question and
    // removes the whole group.
    if (UI().AskUser(LanguageString(778) + " " + text + " " + LanguageString(779), MsgButtons::YesNo,
                     MsgAnswer::No) != MsgAnswer::Yes)
      return;
    DeleteFileTypeGroup(text);
  }
  // Rebuilt from the changed table, keeping the checked types.
  FillFileTypes(fileTypes_.CheckedFileTypes());
}

// ---- URL filters -----------------------------------------------------------

namespace {
FilterKind KindOf(QRadioButton* pages, QRadioButton* media) {
  // Page Links wins over Media Links; with neither checked the kind is All Links.
  if (pages->isChecked()) return FilterKind::PageLinks;
  return media->isChecked() ? FilterKind::MediaLinks : FilterKind::AllLinks;
}
std::vector<std::string> Entries(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}
}  // namespace

void TdlgEditTask::UpdateFilterButtons(bool include) {
  const FilterControls& c = filters_[include ? 0 : 1];
  const bool selected = c.List->currentRow() >= 0 && c.List->currentItem()->isSelected();
  c.Add->setEnabled(!c.Edit->text().isEmpty());
  // Add needs only text; Replace needs text and a row that is both current and selected.
  c.Replace->setEnabled(selected && !c.Edit->text().isEmpty());
  c.Remove->setEnabled(selected);
}

void TdlgEditTask::FilterClick(bool include) {
  const FilterControls& c = filters_[include ? 0 : 1];
  if (QListWidgetItem* item = c.List->currentItem()) {
    // ShowFilterEntry splits a stored entry into its kind and its text; the matching radio is
    // checked and the text is put in the edit field for changing.
    const FilterShown shown = ShowFilterEntry(S(item->text()));
    if (shown.AllLinks) c.All->setChecked(true);
    if (shown.PageLinks) c.Pages->setChecked(true);
    if (shown.MediaLinks) c.Media->setChecked(true);
    c.Edit->setText(Q(shown.Text));
  }
  UpdateFilterButtons(include);
}

void TdlgEditTask::FilterAdd(bool include) {
  const FilterControls& c = filters_[include ? 0 : 1];
  std::vector<std::string> list = Entries(c.List);
  // AddFilter works on a copy and returns the new entry's index, or nothing when it rejects the
  // entry. The new row shows the entry as AddFilter stored it, not the raw edit text.
  const auto index = AddFilter(list, KindOf(c.Pages, c.Media), S(c.Edit->text()));
  if (!index) return;
  c.List->addItem(Q(list[*index]));
  c.List->setCurrentRow(static_cast<int>(*index));
  SetCustomProfile(ProfileControl::FilterList);
  UpdateFilterButtons(include);
}

void TdlgEditTask::FilterReplace(bool include) {
  const FilterControls& c = filters_[include ? 0 : 1];
  const int row = c.List->currentRow();
  if (row < 0) return;
  std::vector<std::string> list = Entries(c.List);
  // A rejected replacement leaves the row and the profile as they are.
  if (!ReplaceFilter(list, static_cast<std::size_t>(row), KindOf(c.Pages, c.Media), S(c.Edit->text()))) return;
  c.List->item(row)->setText(Q(list[static_cast<std::size_t>(row)]));
  SetCustomProfile(ProfileControl::FilterList);
  UpdateFilterButtons(include);
}

void TdlgEditTask::FilterRemove(bool include) {
  const FilterControls& c = filters_[include ? 0 : 1];
  const int row = c.List->currentRow();
  if (row < 0) return;
  // takeItem detaches the row and delete frees it; clearing the current row and the selection then
  // disables Replace and Remove.
  delete c.List->takeItem(row);
  c.List->setCurrentRow(-1);
  c.List->clearSelection();
  SetCustomProfile(ProfileControl::FilterList);
  UpdateFilterButtons(include);
}
