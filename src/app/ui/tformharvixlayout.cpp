// The main window's frame: the top panel, the dock panels and the skin.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "app/folders.h"
#include "app/mainwindowmodel.h"
#include "app/thxapp.h"
#include "app/ui/dropdowncombo.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "app/ui/uitranslate.h"
#include "engine/ui/tformdownloader.h"
#include "engine/ui/tformstatus.h"
#include "viewer/ui/tformbrowser.h"
#include "archive/ui/tformzip.h"

namespace {

// Design sizes of the dock panels when their first window arrives.
constexpr int kLeftDockWidth = 230;
constexpr int kRightDockWidth = 200;
constexpr int kStatusDockHeight = 120;
constexpr int kBottomDockHeight = 160;
// Panel3 is held at this height, so its three rows and the animation column must fit inside it.
constexpr int kPanel3Height = 117;

// Skin files of the glyph buttons, by button.
struct GlyphFile {
  const char* Button;
  const char* File;
};
// LoadSkin walks this table, looks each Button up by object name and uses the result directly, so
// every entry must name a button that BuildPanel3 has made; the branding button is handled apart.
constexpr GlyphFile kGlyphs[] = {
    {"btnNewZip", "new.bmp"},
    {"btnOpen", "open.bmp"},
    {"btnDownloads", "dwnloads.bmp"},
    {"btnHarvixMode", "hxmode.bmp"},
    {"btnIntranetMode", "pimode.bmp"},
    {"btnAddToSelectedZip", "addtocur.bmp"},
    {"btnHelp", "help.bmp"},
    {"btnGO", "download.bmp"},
    {"btnBrowser", "browser.bmp"},
    {"btnBrowserBack", "browser_back.bmp"},
    {"btnBrowserForward", "browser_forward.bmp"},
    {"btnBrowserStop", "browser_stop.bmp"},
    {"btnBrowserRefresh", "browser_refresh.bmp"},
    {"btnBrowserHome", "browser_home.bmp"},
    {"btnBrowseHome", "browse_harvixhome.bmp"},
    {"btnBrowseDailyNews", "browse_dailynews.bmp"},
    {"btnBrowseWebLinks", "browse_weblinks.bmp"},
};

// A label that opens a tool window, drawn as a link.
class LinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // May stay empty; a release then does nothing beyond the plain label's handling.
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // Fires only for an enabled label and only when the mouse is let go inside it, so pressing and
    // dragging off cancels the click.
    if (isEnabled() && OnClick && rect().contains(event->position().toPoint())) OnClick();
  }
};

// Look of a closed label; the disabled rule greys out labels whose tool window has no factory.
const char* kLabelStyle =
    "QLabel { color: white; text-decoration: underline; padding: 0 2px; }"
    "QLabel:hover { color: #a8d8ff; }"
    "QLabel:disabled { color: #8fa6bd; text-decoration: none; }";
// Look of a label whose window is open: bold yellow in place of white.
const char* kOpenLabelStyle = "QLabel { color: #ffff00; font-weight: bold; text-decoration: underline; padding: 0 2px; }";

}  // namespace

// Buttons are parented to Panel3_, which must exist already; every later findChild lookup depends
// on the object name set here.
QToolButton* TFormHarvix::GlyphButton(const char* name, const char* hint) {
  auto* b = new QToolButton(Panel3_);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

// Makes a LinkLabel but returns it as a QLabel, so callers that set OnClick cast it back;
// available false disables it and so blocks its click.
QLabel* TFormHarvix::ToolLabel(const char* name, const char* caption, bool available) {
  auto* l = new LinkLabel(caption, Panel3_);
  l->setObjectName(name);
  l->setStyleSheet(kLabelStyle);
  l->setCursor(Qt::PointingHandCursor);
  l->setAttribute(Qt::WA_Hover);
  l->setEnabled(available);
  return l;
}

// The open state lives only in the style sheet, so any other style set on the label is replaced.
void TFormHarvix::SetLabelOpen(QLabel* label, bool open) { label->setStyleSheet(open ? kOpenLabelStyle : kLabelStyle); }

// Builds the top panel as a grid of three rows plus an animation column, then puts it on a fixed
// tool bar. It must run before the browser pane's OnBrowserOpen callback fires, since that
// callback finds lblBrowse in Panel3_.
void TFormHarvix::BuildPanel3() {
  Panel3_ = new QWidget(this);
  Panel3_->setObjectName("Panel3");
  Panel3_->setFixedHeight(kPanel3Height);
  auto* grid = new QGridLayout(Panel3_);
  grid->setContentsMargins(6, 3, 6, 3);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);

  // Row 1: the toolbar buttons, then the browser buttons and the browse row.
  auto* row1 = new QHBoxLayout;
  row1->setSpacing(1);
  auto* btnNewZip = GlyphButton("btnNewZip", "New Task...");
  // MenuButtonPopup splits the button, so only a click on its main part reaches miNewHarvixClick.
  btnNewZip->setPopupMode(QToolButton::MenuButtonPopup);
  connect(btnNewZip, &QToolButton::clicked, this, &TFormHarvix::miNewHarvixClick);
  auto* btnOpen = GlyphButton("btnOpen", "Open zip file...");
  connect(btnOpen, &QToolButton::clicked, this, [this] { ZipCommand([](TFormZip* z) { z->miOpenClick(); }); });
  auto* btnDownloads = GlyphButton("btnDownloads", "Downloads folder");
  btnDownloads->setPopupMode(QToolButton::InstantPopup);
  btnHarvixMode_ = GlyphButton("btnHarvixMode", "");
  btnIntranetMode_ = GlyphButton("btnIntranetMode", "");
  // Checkable, but nothing here keeps them apart; btnHarvixModeClick and btnIntranetModeClick each
  // clear the other's button.
  for (QToolButton* b : {btnHarvixMode_, btnIntranetMode_}) b->setCheckable(true);
  connect(btnHarvixMode_, &QToolButton::clicked, this, &TFormHarvix::btnHarvixModeClick);
  connect(btnIntranetMode_, &QToolButton::clicked, this, &TFormHarvix::btnIntranetModeClick);
  btnAddToSelectedZip_ = GlyphButton("btnAddToSelectedZip", "Add future downloads to currently selected zip");
  btnAddToSelectedZip_->setCheckable(true);
  // Toggled, not clicked, so a setChecked from code also reaches AddToSelectedZip.
  connect(btnAddToSelectedZip_, &QToolButton::toggled, this, [](bool on) {
    if (HXApp) HXApp->AddToSelectedZip = on;
  });
  auto* btnHelp = GlyphButton("btnHelp", "Help");
  connect(btnHelp, &QToolButton::clicked, this, &TFormHarvix::miOnlineHelpClick);
  for (QToolButton* b : {btnNewZip, btnOpen, btnDownloads, btnHarvixMode_, btnIntranetMode_, btnAddToSelectedZip_,
                         btnHelp}) {
    b->setIconSize(QSize(32, 32));
    row1->addWidget(b);
    // Gaps follow the Downloads button and the add-to-zip button, grouping the row.
    if (b == btnDownloads || b == btnAddToSelectedZip_) row1->addSpacing(8);
  }
  row1->addStretch(1);
  for (const char* n : {"btnBrowserBack", "btnBrowserForward", "btnBrowserStop", "btnBrowserRefresh",
                        "btnBrowserHome", "btnBrowseHome", "btnBrowseDailyNews", "btnBrowseWebLinks",
                        "btnBranding"}) {
    auto* b = GlyphButton(n, "");
    b->setIconSize(QSize(22, 22));
    // The browser window enables its buttons once it exists.
    b->setEnabled(std::string_view(n).substr(0, 10) != "btnBrowser");
    if (std::string_view(n) == "btnBrowseHome") row1->addSpacing(6);
    row1->addWidget(b);
    if (std::string_view(n) == "btnBranding") btnBranding_ = b;
  }
  for (auto [n, h] : {std::pair{"btnBrowserBack", "Back"}, {"btnBrowserForward", "Forward"},
                      {"btnBrowserStop", "Stop"}, {"btnBrowserRefresh", "Refresh"}, {"btnBrowserHome", "Home"}})
    Panel3_->findChild<QToolButton*>(n)->setToolTip(h);
  // Checkable so that PressBrowseRowButton can mark which page of the row is showing.
  for (const char* n : {"btnBrowseHome", "btnBrowseDailyNews", "btnBrowseWebLinks", "btnBranding"})
    Panel3_->findChild<QToolButton*>(n)->setCheckable(true);
  // Connects a button found by name in Panel3_, so it only works for buttons made above.
  const auto onClick = [this](const char* name, void (TFormHarvix::*handler)()) {
    connect(Panel3_->findChild<QToolButton*>(name), &QToolButton::clicked, this, handler);
  };
  onClick("btnBrowseHome", &TFormHarvix::btnBrowseHomeClick);
  onClick("btnBrowseDailyNews", &TFormHarvix::btnBrowseDailyNewsClick);
  onClick("btnBrowseWebLinks", &TFormHarvix::btnBrowseWebLinksClick);
  onClick("btnBranding", &TFormHarvix::btnBrandingClick);
  // Hidden until LoadSkin finds both a branding URL and its image.
  btnBranding_->hide();
  grid->addLayout(row1, 0, 0);

  // Row 2: profile, URL, GO and Browse.
  auto* row2 = new QHBoxLayout;
  row2->setSpacing(4);
  auto* lblProfile = new QLabel("Profile:", Panel3_);
  lblProfile->setObjectName("lblProfile");
  auto* profile = new DropDownCombo(Panel3_);
  // Each OnDropDown from the box rebuilds the profile list through cmbProfileDropDown.
  profile->OnDropDown = [this] { cmbProfileDropDown(); };
  cmbProfile_ = profile;
  cmbProfile_->setObjectName("cmbProfile");
  cmbProfile_->setMinimumWidth(130);
  cmbProfile_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* lblURL = new QLabel("URL:", Panel3_);
  lblURL->setObjectName("lblURL");
  auto* url = new DropDownCombo(Panel3_);
  url->OnDropDown = [this] { cmbURLDropDown(); };
  cmbURL_ = url;
  cmbURL_->setObjectName("cmbURL");
  cmbURL_->setEditable(true);
  // NoInsert keeps typed text out of the list, which holds only the history FillUrlBox loads.
  cmbURL_->setInsertPolicy(QComboBox::NoInsert);
  cmbURL_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  cmbURL_->setMinimumWidth(160);
  // Both the line edit and the combo box are filtered, so Return reaches eventFilter whichever of
  // them receives it.
  cmbURL_->lineEdit()->installEventFilter(this);
  cmbURL_->installEventFilter(this);
  btnGO_ = GlyphButton("btnGO", "Download");
  btnGO_->setText("GO");
  btnGO_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnGO_->setIconSize(QSize(22, 22));
  btnGO_->setPopupMode(QToolButton::MenuButtonPopup);
  btnGO_->setAutoRaise(false);
  connect(btnGO_, &QToolButton::clicked, this, &TFormHarvix::btnGoClick);
  auto* btnBrowser = GlyphButton("btnBrowser", "Browse");
  btnBrowser->setIconSize(QSize(22, 22));
  connect(btnBrowser, &QToolButton::clicked, this, &TFormHarvix::btnBrowserClick);
  row2->addWidget(lblProfile);
  row2->addWidget(cmbProfile_);
  row2->addSpacing(6);
  row2->addWidget(lblURL);
  row2->addWidget(cmbURL_, 1);
  row2->addWidget(btnGO_);
  row2->addWidget(btnBrowser);
  grid->addLayout(row2, 1, 0);

  // Row 3: the labels that open tool windows, and Work Offline.
  auto* row3 = new QHBoxLayout;
  row3->setSpacing(2);
  // Each label opens its tool window once one is registered.
  const auto toolLabel = [this, row3](ToolWindow which, const char* name, const char* caption, bool available) {
    QLabel* label = ToolLabel(name, caption, available);
    static_cast<LinkLabel*>(label)->OnClick = [this, which] { ToolWindowExecute(which); };
    Panel(which).Label = label;
    row3->addWidget(label);
  };
  toolLabel(ToolWindow::Tasks, "lblTasks", "Tasks", static_cast<bool>(ToolWindows().Tasks));
  // The Browser label is no tool panel: its click goes to BrowseExecute, and its open style is set
  // by the browser pane's OnBrowserOpen in BuildDocks.
  auto* lblBrowse = static_cast<LinkLabel*>(ToolLabel("lblBrowse", "Browser", static_cast<bool>(ToolWindows().Browser)));
  lblBrowse->OnClick = [this] { BrowseExecute(); };
  row3->addWidget(lblBrowse);
  toolLabel(ToolWindow::Explore, "lblExplore", "Explore", static_cast<bool>(ToolWindows().Explore));
  toolLabel(ToolWindow::Connections, "lblConnections", "Connections", static_cast<bool>(ToolWindows().Connections));
  toolLabel(ToolWindow::Zip, "lblZipProperties", "Zip Properties", static_cast<bool>(ToolWindows().Zip));
  toolLabel(ToolWindow::Intranet, "lblPersonalIntranet", "Personal Intranet",
            static_cast<bool>(ToolWindows().Intranet));
  row3->addStretch(1);
  cbWorkOffline_ = new QCheckBox("Work Offline", Panel3_);
  cbWorkOffline_->setObjectName("cbWorkOffline");
  connect(cbWorkOffline_, &QCheckBox::clicked, this, &TFormHarvix::cbWorkOfflineClick);
  row3->addWidget(cbWorkOffline_);
  grid->addLayout(row3, 2, 0);

  // The animation and its bar, at the right across the rows.
  auto* animBox = new QVBoxLayout;
  animBox->setSpacing(2);
  GIFImage_ = new QLabel(Panel3_);
  GIFImage_->setObjectName("GIFImage");
  GIFImage_->setFixedSize(40, 40);
  GIFImage_->setAlignment(Qt::AlignCenter);
  GIFImage_->setStyleSheet("background: rgb(51, 102, 153); border: 1px solid #1d3d5c;");
  GIFScreensBar_ = new QLabel(Panel3_);
  GIFScreensBar_->setObjectName("GIFScreensBar");
  GIFScreensBar_->setFixedSize(40, 6);
  GIFScreensBar_->setScaledContents(true);
  animBox->addWidget(GIFImage_);
  animBox->addWidget(GIFScreensBar_);
  animBox->addStretch(1);
  // Spans rows 0 to 2 in column 1, beside all three rows.
  grid->addLayout(animBox, 0, 1, 3, 1);

  Panel3_->setStyleSheet(
      "#Panel3 QLabel#lblProfile, #Panel3 QLabel#lblURL, #Panel3 QCheckBox { color: white; }");
  // A fixed tool bar spans the whole width above every dock panel.
  auto* bar = new QToolBar(this);
  bar->setObjectName("tbPanel3");
  bar->setMovable(false);
  bar->setFloatable(false);
  // With the toggle action hidden and no context menu on the window, no menu item can hide the
  // panel.
  bar->toggleViewAction()->setVisible(false);
  bar->setStyleSheet("QToolBar { border: 0; padding: 0; spacing: 0; }");
  bar->addWidget(Panel3_);
  addToolBar(Qt::TopToolBarArea, bar);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TFormHarvix::BuildDocks() {
  // The centre: an inner window whose central widget is the browser pane
  // and whose bottom dock area takes the zip, explore and connections windows.
  auto* centre = new QWidget(this);
  auto* v = new QVBoxLayout(centre);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  pnlBrowser_ = new QMainWindow(centre);
  pnlBrowser_->setObjectName("pnlBrowser");
  // Qt::Widget makes the inner main window a plain child of centre instead of a separate top-level
  // window, while it keeps its own dock areas.
  pnlBrowser_->setWindowFlags(Qt::Widget);
  // The browser factory gets the inner window as parent; with no factory, or one that returns
  // null, a hint label fills the pane.
  QWidget* pane = ToolWindows().Browser ? ToolWindows().Browser(pnlBrowser_) : nullptr;
  if (!pane) {
    auto* placeholder = new QLabel(pnlBrowser_);
    placeholder->setObjectName("lblBrowserPane");
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    placeholder->setText("Type the address of a website in the URL box, pick a profile and press GO.");
    placeholder->setStyleSheet("QLabel { background: white; color: #336699; font-size: 13pt; padding: 24px; }");
    pane = placeholder;
  }
  pnlBrowser_->setCentralWidget(pane);
  // The "Browser" label is bold while the browser window exists.
  if (auto* browser = qobject_cast<TBrowserPane*>(pane))
    browser->OnBrowserOpen = [this](bool open) { SetLabelOpen(Panel3_->findChild<QLabel*>("lblBrowse"), open); };
  v->addWidget(pnlBrowser_, 1);
  setCentralWidget(centre);

  // Each dock may use only its one area and starts hidden.
  auto makeDock = [this](QMainWindow* owner, const char* name, const char* title, Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, owner);
    dock->setObjectName(name);
    dock->setAllowedAreas(area);
    owner->addDockWidget(area, dock);
    dock->hide();
    return dock;
  };
  pnlLeftDock_ = makeDock(this, "pnlLeftDock", "Tasks", Qt::LeftDockWidgetArea);
  pnlRightDock_ = makeDock(this, "pnlRightDock", "Personal Intranet", Qt::RightDockWidgetArea);
  pnlStatus_ = makeDock(this, "pnlStatus", "Status", Qt::BottomDockWidgetArea);
  // These three belong to the inner window, so they sit under the browser pane between the side
  // panels; the two tabify calls stack them as tabs of one group.
  pnlBottomDock_ = makeDock(pnlBrowser_, "pnlBottomDock", "Connections", Qt::BottomDockWidgetArea);
  pnlExploreDock_ = makeDock(pnlBrowser_, "pnlExploreDock", "Explore", Qt::BottomDockWidgetArea);
  pnlZipDock_ = makeDock(pnlBrowser_, "pnlZipDock", "Zip Properties", Qt::BottomDockWidgetArea);
  pnlBrowser_->tabifyDockWidget(pnlBottomDock_, pnlExploreDock_);
  pnlBrowser_->tabifyDockWidget(pnlBottomDock_, pnlZipDock_);
  // Status is not among the tool panels; ShowStatusWindow handles it alone.
  Panel(ToolWindow::Tasks).Dock = pnlLeftDock_;
  Panel(ToolWindow::Intranet).Dock = pnlRightDock_;
  Panel(ToolWindow::Explore).Dock = pnlExploreDock_;
  Panel(ToolWindow::Zip).Dock = pnlZipDock_;
  Panel(ToolWindow::Connections).Dock = pnlBottomDock_;
  // The status panel is part of the frame, like a status bar: no title bar
  // of its own, so its 120 pixels go to the status window; View > Status Bar
  // shows and hides it.
  pnlStatus_->setTitleBarWidget(new QWidget(pnlStatus_));
  // The status panel spans the whole width under the side panels.
  setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
  setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
  // Keeps the View > Status Bar check in step with the panel, whatever hid or showed it.
  connect(pnlStatus_, &QDockWidget::visibilityChanged, this, [this](bool) {
    if (miViewStatusBar_) miViewStatusBar_->setChecked(!pnlStatus_->isHidden());
  });
  // A dock closed by its own button leaves its label closed too.
  for (ToolPanel& panel : panels_) {
    // The lambda holds a reference into panels_, so its entries must stay in place for as long as
    // the window lives.
    connect(panel.Dock, &QDockWidget::visibilityChanged, this, [this, &panel](bool visible) {
      // visibilityChanged(false) also comes when another tab covers a tabbed dock, so the label is
      // closed only when the dock is really hidden.
      if (!visible && panel.Dock->isHidden() && panel.Label) SetLabelOpen(panel.Label, false);
    });
  }

  // The splitter handles and dock panels in the design's amber.
  const QString amber = "rgb(255, 192, 0)";
  setStyleSheet(QString("QMainWindow::separator { background: %1; width: 4px; height: 4px; }"
                        "QDockWidget::title { background: %1; padding: 2px 6px; }")
                    .arg(amber));
}

// Puts window in the dock unless it is null or there already, then shows and raises it, which
// brings a tabbed dock to the front. It then sizes side docks by width and the others by height:
// the right dock gets a width of 200, the Explore dock at the bottom of the inner window a height
// of 160.
void TFormHarvix::ShowDockPanel(QDockWidget* dock, QWidget* window) {
  if (window && dock->widget() != window) dock->setWidget(window);
  dock->show();
  // The owner is the main window or the inner browser window, whichever the dock was added to; the
  // area and the resize must be asked of that owner.
  auto* owner = qobject_cast<QMainWindow*>(dock->parentWidget());
  const Qt::DockWidgetArea area = owner->dockWidgetArea(dock);
  const bool horizontal = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
  const int size = dock == pnlLeftDock_    ? kLeftDockWidth
                   : dock == pnlRightDock_ ? kRightDockWidth
                   : dock == pnlStatus_    ? kStatusDockHeight
                                           : kBottomDockHeight;
  dock->raise();
  owner->resizeDocks({dock}, {size}, horizontal ? Qt::Horizontal : Qt::Vertical);
}

void TFormHarvix::HideDockPanel(QDockWidget* dock) { dock->hide(); }

// Fills the status dock on the first call, from the Status factory or else from a plain status
// line whose labels and bar are kept in taskLine_, statusText_ and statusProgress_. Later calls
// only show or hide it.
void TFormHarvix::ShowStatusWindow(bool visible) {
  if (!pnlStatus_->widget()) {
    QWidget* window = ToolWindows().Status ? ToolWindows().Status(pnlStatus_) : nullptr;
    if (!window) {
      // The plain status line stands in until a status window is registered.
      window = new QWidget(pnlStatus_);
      window->setObjectName("FormStatusLine");
      window->setAutoFillBackground(true);
      window->setPalette(QApplication::palette());
      auto* lay = new QVBoxLayout(window);
      lay->setContentsMargins(8, 6, 8, 6);
      taskLine_ = new QLabel(window);
      taskLine_->setObjectName("lblTaskLine");
      QFont bold = taskLine_->font();
      bold.setBold(true);
      taskLine_->setFont(bold);
      lay->addWidget(taskLine_);
      auto* line = new QHBoxLayout;
      statusText_ = new QLabel(window);
      statusText_->setObjectName("lblStatusLine");
      statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
      statusProgress_ = new QProgressBar(window);
      statusProgress_->setObjectName("pbStatus");
      statusProgress_->setFixedWidth(160);
      statusProgress_->hide();
      line->addWidget(statusText_, 1);
      line->addWidget(statusProgress_);
      lay->addLayout(line);
      lay->addStretch(1);
    }
    pnlStatus_->setWidget(window);
  }
  if (visible) {
    ShowDockPanel(pnlStatus_, nullptr);
  } else {
    // Docked again before hiding, so the next show brings it back inside the frame.
    pnlStatus_->setFloating(false);
    HideDockPanel(pnlStatus_);
  }
  if (miViewStatusBar_) miViewStatusBar_->setChecked(visible);
}

// Makes the tool window on first use with the factory for which, parented to its dock; any value
// not listed takes the Connections factory. With no factory, or a null result, it returns null and
// nothing is shown.
QWidget* TFormHarvix::ShowToolWindow(ToolWindow which) {
  ToolPanel& panel = Panel(which);
  if (!panel.Window) {
    const ToolWindowFactories& factories = ToolWindows();
    const std::function<QWidget*(QWidget*)>& make = which == ToolWindow::Tasks      ? factories.Tasks
                                                    : which == ToolWindow::Intranet ? factories.Intranet
                                                    : which == ToolWindow::Explore  ? factories.Explore
                                                    : which == ToolWindow::Zip      ? factories.Zip
                                                                                    : factories.Connections;
    if (!make) return nullptr;
    panel.Window = make(panel.Dock);
    if (!panel.Window) return nullptr;
    // Closed by its dock's own button, the connections window goes; the next
    // open makes a new one. A hide of the whole main window (to the tray)
    // keeps it.
    if (auto* window = qobject_cast<TFormDownloader*>(panel.Window.data())) {
      connect(window, &TFormDownloader::Hidden, this, [this, window, &panel] {
        if (!panel.Dock->isHidden()) return;
        // Detached first, so the dock does not keep holding the window that is about to be
        // deleted.
        if (panel.Dock->widget() == window) panel.Dock->setWidget(nullptr);
        window->deleteLater();
        SetLabelOpen(panel.Label, false);
      });
    }
  }
  ShowDockPanel(panel.Dock, panel.Window);
  if (panel.Label) SetLabelOpen(panel.Label, true);
  return panel.Window;
}

void TFormHarvix::HideToolWindow(ToolWindow which) {
  ToolPanel& panel = Panel(which);
  HideDockPanel(panel.Dock);
  if (panel.Label) SetLabelOpen(panel.Label, false);
}

QWidget* TFormHarvix::ToolWindowOf(ToolWindow which) const { return Panel(which).Window; }

QWidget* TFormHarvix::BrowserPane() const { return pnlBrowser_->centralWidget(); }

// Toggles: an existing window in a shown dock is hidden, and anything else is shown, being made
// first if needed.
void TFormHarvix::ToolWindowExecute(ToolWindow which) {
  const ToolPanel& panel = Panel(which);
  if (panel.Window && !panel.Dock->isHidden()) {
    HideToolWindow(which);
    return;
  }
  ShowToolWindow(which);
}

// Loads each glyph from the skin. A file that fails leaves the button's old icon and puts its name
// in skinFailure_, so only the last failure is reported.
void TFormHarvix::LoadSkin() {
  skinFailure_.clear();
  for (const GlyphFile& g : kGlyphs) {
    auto* button = Panel3_->findChild<QToolButton*>(g.Button);
    const std::string path = SkinFilePath(g.File);
    const QPixmap glyph = path.empty() ? QPixmap() : LoadGlyph(QString::fromStdString(path));
    if (glyph.isNull()) {
      skinFailure_ = g.File;
      continue;
    }
    button->setIcon(QIcon(glyph));
  }
  // The animation and its bar come from the selected skin only.
  const QString skin = HXApp ? QString::fromStdString(HXApp->SkinFolder()) : QString();
  // The old movie is freed later; the new one is tried from the selected skin folder first, then
  // through SkinFilePath.
  if (anim_) anim_->deleteLater();
  anim_ = new QMovie(skin + "hxanim.gif", QByteArray(), this);
  if (!anim_->isValid()) {
    anim_->deleteLater();
    anim_ = new QMovie(QString::fromStdString(SkinFilePath("hxanim.gif")), QByteArray(), this);
  }
  GIFImage_->setMovie(anim_);
  // Shows the first frame; the animation runs only while the current task is active.
  anim_->jumpToFrame(0);
  const bool running = HXApp && HXApp->CurrentTask && HXApp->CurrentTask->IsActive();
  if (running) anim_->start();
  // The screens bar has no fallback: if the skin lacks the file, the pixmap is empty.
  GIFScreensBar_->setPixmap(QPixmap(skin + "screensbar.gif"));
  if (TFormStatus* status = StatusWindow()) status->LoadSkin(skin);
  // The branding button appears only when a branding URL is set and branding.bmp from the program
  // folder loads.
  if (HXApp && !HXApp->BrandingUrl.empty()) {
    const QPixmap branding = LoadGlyph(QString::fromStdString(HXApp->ProgramFolder + "branding.bmp"));
    btnBranding_->setIcon(QIcon(branding));
    btnBranding_->setVisible(!branding.isNull());
  } else {
    btnBranding_->hide();
  }
  // The error waits until the window has been shown, so a skin loaded before that fails without a
  // message.
  if (!skinFailure_.isEmpty() && shown_)
    UI().ShowError("The skin file " + skinFailure_.toStdString() + " could not be loaded.");
}

// Rereads both mode hints into the tool tips; the Harvix mode button takes the zip-mode text.
void TFormHarvix::UpdateModeHints() {
  btnIntranetMode_->setToolTip(QString::fromStdString(IntranetModeHint()));
  btnHarvixMode_->setToolTip(QString::fromStdString(ZipModeHint()));
}
