/*
 * Hosts the web view in the main window's centre pane. TBrowserPane starts with an idle label and
 * registers itself as the front end's Browse hook. On its first BrowseTo it creates a TFormBrowser
 * on top of the label, and closing deletes that window and shows the label again. TFormBrowser
 * drives the toolbar buttons and address box found by name: it enables Stop while a page loads,
 * mirrors the engine's Back and Forward states, and puts the shown address in the box after each
 * load. TBrowserPage turns a local page's links to the web into a fresh navigation.
 */
#include "viewer/ui/tformbrowser.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <vector>

#include "app/frontend.h"
#include "app/language.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "viewer/browselocation.h"
#include "viewer/homepage.h"

void PrepareWebEngineEnvironment() {
  // Each variable is set only when not set already, so a value from the environment wins.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  if (QGuiApplication::platformName() == "offscreen") {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The flag is appended once; trimmed drops the leading space when no flags were set before.
    if (!flags.contains("--disable-gpu")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
  }
}

namespace {

// Example: "/home/u/site/index.htm" gives a file URL, while a bare host name becomes an http
// address through fromUserInput.
QUrl UrlOf(const QString& address) {
  // A path is a local file or folder; anything else is taken as the user
  // would type it into a browser.
  if (address.startsWith('/')) return QUrl::fromLocalFile(address);
  return QUrl::fromUserInput(address);
}

void ShowStatusText(const QString& text) { UI().ShowStatus(text.toStdString(), -1); }

// A local page may not reach the web, and the engine refuses even a link of
// it that leads there (a saved page's link to what was not downloaded, the
// home page's forward). The window follows such a link itself, as if typed.
class TBrowserPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // Only a main-frame load of an http or https address, asked for by a page that is itself a local
  // file, is taken over; everything else goes to the base class.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    const bool remote = url.scheme() == "http" || url.scheme() == "https";
    // What the window itself asks for (typed, back, reload) passes; only a
    // page's own request is taken over.
    const bool fromPage = type != NavigationTypeTyped && type != NavigationTypeBackForward &&
                          type != NavigationTypeReload;
    if (isMainFrame && remote && fromPage && this->url().isLocalFile()) {
      // Refused here and started from the event loop a moment later, so the new load does not
      // begin inside the engine's decision on the current one.
      QTimer::singleShot(0, this, [this, url] { setUrl(url); });
      return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
  }
};

}  // namespace

TFormBrowser::TFormBrowser(const BrowserBar& bar, QWidget* parent) : QWidget(parent), bar_(bar) {
  setObjectName("FormBrowser");
  setWindowTitle("Browse");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  WebBrowser_ = new QWebEngineView(this);
  WebBrowser_->setObjectName("WebBrowser");
  WebBrowser_->setPage(new TBrowserPage(WebBrowser_));
  layout->addWidget(WebBrowser_);
  QWebEngineSettings* settings = WebBrowser_->settings();
  // The report pages read their data files; a local page never reads the web.
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

  QWebEnginePage* page = WebBrowser_->page();
  connect(page, &QWebEnginePage::loadStarted, this, &TFormBrowser::WebBrowserBeforeNavigate2);
  connect(page, &QWebEnginePage::loadFinished, this, &TFormBrowser::WebBrowserNavigateComplete2);
  connect(page, &QWebEnginePage::linkHovered, this, &TFormBrowser::WebBrowserStatusTextChange);
  connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (!url.isEmpty()) location_ = url.toString();
  });
  // The command states of the history: Back and Forward follow them.
  const auto follow = [page](QWebEnginePage::WebAction action, QToolButton* button) {
    if (!button) return;
    QAction* a = page->action(action);
    button->setEnabled(a->isEnabled());
    connect(a, &QAction::changed, button, [a, button] { button->setEnabled(a->isEnabled()); });
  };
  follow(QWebEnginePage::Back, bar_.Back);
  follow(QWebEnginePage::Forward, bar_.Forward);
  const auto wire = [this](QToolButton* button, void (TFormBrowser::*handler)()) {
    if (button) connect(button, &QToolButton::clicked, this, handler);
  };
  wire(bar_.Back, &TFormBrowser::btnBrowserBackClick);
  wire(bar_.Forward, &TFormBrowser::btnBrowserForwardClick);
  wire(bar_.Stop, &TFormBrowser::btnBrowserStopClick);
  wire(bar_.Refresh, &TFormBrowser::btnBrowserRefreshClick);
  // Home goes through OnHome, which the pane sets to show its home page.
  if (bar_.Home)
    connect(bar_.Home, &QToolButton::clicked, this, [this] {
      if (OnHome) OnHome();
    });
}

TFormBrowser::~TFormBrowser() {
  if (busy_) WebBrowser_->stop();
  // The buttons outlive the window: none may act on a window that is gone.
  for (const QPointer<QToolButton>& b : {bar_.Back, bar_.Forward, bar_.Stop, bar_.Refresh, bar_.Home})
    if (b) b->setEnabled(false);
}

void TFormBrowser::NavigateTo(const QString& address) {
  if (busy_) WebBrowser_->stop();
  // Stored before loading, so LocationName returns the new address at once and BrowseTo can skip
  // asking for it again.
  location_ = address;
  WebBrowser_->setUrl(UrlOf(address));
}

void TFormBrowser::btnBrowserBackClick() { WebBrowser_->back(); }
void TFormBrowser::btnBrowserForwardClick() { WebBrowser_->forward(); }
void TFormBrowser::btnBrowserStopClick() { WebBrowser_->stop(); }
void TFormBrowser::btnBrowserRefreshClick() { WebBrowser_->reload(); }

void TFormBrowser::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Stop is left to the load signals, which enable it only while a page loads.
  for (const QPointer<QToolButton>& b : {bar_.Refresh, bar_.Home})
    if (b) b->setEnabled(true);
}

void TFormBrowser::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  for (const QPointer<QToolButton>& b : {bar_.Refresh, bar_.Home, bar_.Stop})
    if (b) b->setEnabled(false);
}

void TFormBrowser::WebBrowserBeforeNavigate2() {
  busy_ = true;
  if (bar_.Stop) bar_.Stop->setEnabled(true);
  ShowStatusText(QString::fromStdString(LanguageString(753)));
}

void TFormBrowser::WebBrowserStatusTextChange(const QString& text) { ShowStatusText(text); }

void TFormBrowser::WebBrowserNavigateComplete2(bool ok) {
  busy_ = false;
  if (bar_.Stop) bar_.Stop->setEnabled(false);
  ShowStatusText(QString::fromStdString(LanguageString(755)));
  const QUrl url = WebBrowser_->url();
  const QString location = url.toString();
  if (!location.isEmpty()) location_ = location;
  const std::string temp = HXApp ? HXApp->TempFolder() : std::string();
  // Pages that IsTaskListPage or IsProgramPage recognise leave the address box as it was.
  if (bar_.Url && !IsTaskListPage(location.toStdString()) && !IsProgramPage(location.toStdString(), temp)) {
    // A local page reads as its path, the form a user types.
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    bar_.Url->setEditText(shown);
    // Each new address is added at the top of the box's list once, compared ignoring case; the
    // text is set again after the insert.
    if (bar_.Url->findText(shown, Qt::MatchFixedString) < 0) bar_.Url->insertItem(0, shown);
    bar_.Url->setEditText(shown);
  }
  emit NavigateComplete(location, ok);
}

TBrowserPane::TBrowserPane(QWidget* parent) : QWidget(parent) {
  setObjectName("BrowserPane");
  PrepareWebEngineEnvironment();
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  idle_ = new QLabel(this);
  idle_->setObjectName("lblBrowserPane");
  idle_->setAlignment(Qt::AlignCenter);
  idle_->setWordWrap(true);
  idle_->setText("Type the address of a website in the URL box, pick a profile and press GO.");
  idle_->setStyleSheet("QLabel { background: white; color: #336699; font-size: 13pt; padding: 24px; }");
  stack_->addWidget(idle_);
  // The pane becomes the front end's Browse hook; the destructor clears it so that no call reaches
  // a deleted pane.
  DesktopFrontend().Browse = [this](const QString& location) { BrowseTo(location); };
}

TBrowserPane::~TBrowserPane() {
  DesktopFrontend().Browse = nullptr;
  delete browser_.data();
}

// Finds the controls by object name anywhere in the top-level window; a missing one stays null,
// which TFormBrowser allows.
TFormBrowser::BrowserBar TBrowserPane::FindBar() const {
  TFormBrowser::BrowserBar bar;
  QWidget* top = window();
  bar.Back = top->findChild<QToolButton*>("btnBrowserBack");
  bar.Forward = top->findChild<QToolButton*>("btnBrowserForward");
  bar.Stop = top->findChild<QToolButton*>("btnBrowserStop");
  bar.Refresh = top->findChild<QToolButton*>("btnBrowserRefresh");
  bar.Home = top->findChild<QToolButton*>("btnBrowserHome");
  bar.Url = top->findChild<QComboBox*>("cmbURL");
  return bar;
}

void TBrowserPane::BrowseTo(const QString& address) {
  if (!browser_) {
    browser_ = new TFormBrowser(FindBar(), this);
    browser_->OnHome = [this] { BrowseTo(QString()); };
    stack_->addWidget(browser_);
    stack_->setCurrentWidget(browser_);
    if (OnBrowserOpen) OnBrowserOpen(true);
    emit BrowserCreated(browser_);
  }
  if (address.isEmpty()) {
    // The home page is rewritten at each call. When it cannot be written nothing is navigated,
    // though the window has already been made.
    const std::string page = HXApp ? WriteHomePage(HXApp->TempFolder()) : std::string();
    if (page.empty()) return;
    browser_->NavigateTo(QString::fromStdString(page));
    // Other commands may run while the page comes up.
    for (int i = 0; i < 101; ++i) QApplication::processEvents();
    // The events processed above may have closed the window; browser_ is a QPointer and is null
    // then.
    if (browser_) browser_->repaint();
    return;
  }
  // An address that SameLocation matches with the current one is not loaded again.
  if (!SameLocation(browser_->LocationName().toStdString(), address.toStdString())) browser_->NavigateTo(address);
}

void TBrowserPane::BrowseExecute() {
  if (browser_) {
    CloseBrowser();
    return;
  }
  BrowseTo(QString());
}

void TBrowserPane::CloseBrowser() {
  if (!browser_) return;
  TFormBrowser* browser = browser_;
  // Cleared before the window goes, so that Browser() and BrowseTo see no window while it is being
  // removed and deleted.
  browser_ = nullptr;
  stack_->removeWidget(browser);
  stack_->setCurrentWidget(idle_);
  browser->hide();
  delete browser;
  if (OnBrowserOpen) OnBrowserOpen(false);
}
