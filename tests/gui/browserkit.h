#pragma once
// What the browser pane's tests share: the guard that keeps the web engine on
// this machine, and waits that keep the event loop turning.
#include <QMutex>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>

// Lets local files, data and the loopback addresses through; refuses and
// records every other request. Called on the engine's I/O thread.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
 public:
  LocalOnly() { instance_ = this; }
  ~LocalOnly() override { instance_ = nullptr; }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    const bool local = scheme == "file" || scheme == "data" || scheme == "about" || scheme == "qrc" ||
                       scheme == "blob" || url.host() == "127.0.0.1" || url.host() == "localhost";
    if (local) return;
    info.block(true);
    QMutexLocker lock(&mutex_);
    refused_ << url.toString();
  }
  static QStringList Refused() {
    if (!instance_) return {};
    QMutexLocker lock(&instance_->mutex_);
    return instance_->refused_;
  }

 private:
  static inline LocalOnly* instance_ = nullptr;
  QMutex mutex_;
  QStringList refused_;
};

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <optional>

#include "app/frontend.h"
#include "app/ui/harvixfrontend.h"
#include "viewer/ui/tformbrowser.h"

// Records the status texts; browsing goes on to the desktop front end, whose
// hook the browser pane holds.
struct PaneFrontend : Frontend {
  QStringList Statuses, Browsed;
  void ShowStatus(const std::string& text, int) override { Statuses << QString::fromStdString(text); }
  void BrowseTo(const std::string& location) override {
    Browsed << QString::fromStdString(location);
    DesktopFrontend().BrowseTo(location);
  }
};

// The engine starts slowly on a busy machine: generous limits, never a hang.
inline constexpr std::chrono::seconds kPageLimit{90};

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kPageLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(10);
  }
  return true;
}

// The page's answer to a script; nothing when it does not answer in time.
inline std::optional<QVariant> RunScript(QWebEngineView* view, const QString& script) {
  std::optional<QVariant> answer;
  bool answered = false;
  view->page()->runJavaScript(script, [&](const QVariant& value) {
    answer = value;
    answered = true;
  });
  if (!WaitUntil([&] { return answered; })) return std::nullopt;
  return answer;
}

// Clicks an element of the page with the mouse, as a user does (a page that
// a script leaves without a user's gesture is skipped by Back).
inline bool ClickElement(QWebEngineView* view, const QString& id) {
  const auto box = RunScript(view, QString("(function () { var r = document.getElementById('%1')"
                                           ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + "
                                           "r.height / 2]; })()").arg(id));
  if (!box || box->toList().size() != 2) return false;
  const QPoint at(box->toList()[0].toInt(), box->toList()[1].toInt());
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseMove(target, at);
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  return true;
}

// The main window's browser bar and address box around a browser pane, as
// the pane finds them in its window.
class BrowserBarWindow : public QWidget {
 public:
  BrowserBarWindow() {
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    for (const char* name : {"btnBrowserBack", "btnBrowserForward", "btnBrowserStop", "btnBrowserRefresh",
                             "btnBrowserHome"}) {
      auto* b = new QToolButton(this);
      b->setObjectName(name);
      b->setText(name);
      b->setEnabled(false);
      row->addWidget(b);
    }
    Url = new QComboBox(this);
    Url->setObjectName("cmbURL");
    Url->setEditable(true);
    Url->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(Url, 1);
    layout->addLayout(row);
    Pane = new TBrowserPane(this);
    layout->addWidget(Pane, 1);
    QObject::connect(Pane, &TBrowserPane::BrowserCreated, Pane, [this](TFormBrowser* browser) { Watch(browser); });
  }
  QToolButton* Button(const char* name) const { return findChild<QToolButton*>(name); }
  QWebEngineView* View() const { return Pane->Browser() ? Pane->Browser()->WebBrowser() : nullptr; }
  // Counts the navigations the current browser window starts and ends.
  void Watch(TFormBrowser* browser) {
    QObject::connect(browser->WebBrowser()->page(), &QWebEnginePage::loadStarted, browser, [this] { ++Started; });
    QObject::connect(browser, &TFormBrowser::NavigateComplete, browser, [this](const QString& location, bool ok) {
      Completed << location;
      LastOk = ok;
    });
  }
  // Browses and waits until the navigation it starts has ended.
  bool BrowseAndWait(const QString& location) {
    const qsizetype before = Completed.size();
    Pane->BrowseTo(location);
    return WaitUntil([&] { return Completed.size() > before && !Pane->Browser()->Busy(); });
  }
  QString Title() const { return View() ? View()->title() : QString(); }

  QComboBox* Url = nullptr;
  TBrowserPane* Pane = nullptr;
  int Started = 0;
  QStringList Completed;
  bool LastOk = false;

};
