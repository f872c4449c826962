#pragma once
// The browser pane. TBrowserPane is the main window's centre: it makes the
// browser window TFormBrowser on the first BrowseTo and releases it when the
// window is hidden, so that a new window starts with an empty history.
// TFormBrowser wraps the web view: the main window's Back, Forward, Stop,
// Refresh and Home buttons and its address box are handed to it and follow
// the page's state. Main thread only.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QStackedLayout;
class QToolButton;
class QWebEngineView;

// Before the first web view: the sandbox off when running as root (the
// engine refuses to start otherwise), screen readers reach web content, and
// no GPU on the offscreen platform.
void PrepareWebEngineEnvironment();

class TFormBrowser : public QWidget {
  Q_OBJECT
 public:
  // The main window's controls the window drives; any may be null, and any
  // may go before the window does.
  struct BrowserBar {
    QPointer<QToolButton> Back, Forward, Stop, Refresh, Home;
    QPointer<QComboBox> Url;
  };
  TFormBrowser(const BrowserBar& bar, QWidget* parent);
  ~TFormBrowser() override;

  // Stops a page still loading, then goes to the address: a URL, a local
  // file or a folder.
  void NavigateTo(const QString& address);
  // The location asked for last, or the one the page moved to since.
  QString LocationName() const { return location_; }
  bool Busy() const { return busy_; }
  QWebEngineView* WebBrowser() const { return WebBrowser_; }

  void btnBrowserBackClick();
  void btnBrowserForwardClick();
  void btnBrowserStopClick();
  void btnBrowserRefreshClick();
  // Home shows the program's home page.
  std::function<void()> OnHome;

 signals:
  // A navigation ended (loaded or failed); location as the view reports it.
  void NavigateComplete(const QString& location, bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void WebBrowserBeforeNavigate2();
  void WebBrowserNavigateComplete2(bool ok);
  void WebBrowserStatusTextChange(const QString& text);

  BrowserBar bar_;
  QWebEngineView* WebBrowser_ = nullptr;
  QString location_;
  bool busy_ = false;
};

class TBrowserPane : public QWidget {
  Q_OBJECT
 public:
  explicit TBrowserPane(QWidget* parent = nullptr);
  ~TBrowserPane() override;

  // The one way to show something in the pane; an empty address shows the
  // home page. Navigates only when the address is not the one shown.
  void BrowseTo(const QString& address);
  // The main window's "Browse": hides the browser window when it exists,
  // else shows the home page.
  void BrowseExecute();
  // Releases the browser window (its history goes with it).
  void CloseBrowser();
  // The browser window, or null while there is none.
  TFormBrowser* Browser() const { return browser_; }

  // Told when the browser window comes and goes (the "Browser" label).
  std::function<void(bool open)> OnBrowserOpen;

 signals:
  // A new browser window, before its first navigation starts.
  void BrowserCreated(TFormBrowser* browser);

 private:
  TFormBrowser::BrowserBar FindBar() const;
  QStackedLayout* stack_ = nullptr;
  QLabel* idle_ = nullptr;
  QPointer<TFormBrowser> browser_;
};
