// The browser pane's tests start the web engine: the environment it needs is
// prepared before the first view, and every request that would leave the
// machine is refused and recorded, so no test reaches an outside address
// whatever a page asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWebEngineProfile>

#include "app/ui/qtmainqueue.h"
#include "browserkit.h"
#include "viewer/ui/tformbrowser.h"

int main(int argc, char** argv) {
  // Test discovery runs this program at build time, where no display may exist.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Listing the tests (discovery at build time) starts no engine.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  InstallQtMainQueuePump();
  PrepareWebEngineEnvironment();
  LocalOnly guard;
  QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&guard);
  const int result = RUN_ALL_TESTS();
  QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
  return result;
}
