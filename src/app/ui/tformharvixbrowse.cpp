// The main window's commands that show pages in the browser pane: the Browse
// button and label, the browse row, the home page, the online help and the
// About page; and the skin dialog.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QToolButton>

#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "viewer/homepage.h"
#include "viewer/skins.h"
#include "viewer/ui/tdlgselectskin.h"
#include "viewer/ui/tformbrowser.h"

namespace {
void Browse(const std::string& location) { DesktopFrontend().BrowseTo(location); }
}  // namespace

void TFormHarvix::btnBrowserClick() {
  const QString url = cmbURL_->currentText().trimmed();
  if (!url.isEmpty()) Browse(url.toStdString());
}

void TFormHarvix::BrowseExecute() {
  if (auto* pane = qobject_cast<TBrowserPane*>(BrowserPane())) pane->BrowseExecute();
}

void TFormHarvix::ShowHomePage() { Browse(""); }

void TFormHarvix::PressBrowseRowButton(const char* name) {
  for (const char* n : {"btnBrowseHome", "btnBrowseDailyNews", "btnBrowseWebLinks", "btnBranding"})
    Panel3_->findChild<QToolButton*>(n)->setChecked(std::string_view(n) == name);
}

void TFormHarvix::btnBrowseHomeClick() {
  PressBrowseRowButton("btnBrowseHome");
  ShowHomePage();
}

void TFormHarvix::btnBrowseDailyNewsClick() {
  PressBrowseRowButton("btnBrowseDailyNews");
  Browse(kDailyNewsAddress);
}

void TFormHarvix::btnBrowseWebLinksClick() {
  PressBrowseRowButton("btnBrowseWebLinks");
  Browse(kWebLinksAddress);
}

void TFormHarvix::btnBrandingClick() {
  PressBrowseRowButton("btnBranding");
  if (HXApp && !HXApp->BrandingUrl.empty()) Browse(HXApp->BrandingUrl);
}

void TFormHarvix::miOnlineHelpClick() {
  // The guide that came with the program; the project's pages without it.
  const std::string guide = UserGuidePage();
  Browse(guide.empty() ? std::string(kOnlineHelpAddress) : guide);
}

void TFormHarvix::miAboutClick() {
  if (!HXApp) return;
  const std::string page = WriteAboutPage(HXApp->TempFolder(), HXApp->DefaultSkinFolder);
  if (!page.empty()) Browse(page);
}

void TFormHarvix::miSelectSkinClick() {
  TSkinChoice choice([this] { LoadSkin(); });
  TdlgSelectSkin dialog(choice, this);
  if (dialog.exec() != QDialog::Accepted) choice.Restore();
}
