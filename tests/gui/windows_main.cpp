// The window tests need a QApplication before any test runs.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/qtmainqueue.h"

int main(int argc, char** argv) {
  // Test discovery runs this program at build time, where no display may exist.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  InstallQtMainQueuePump();
  return RUN_ALL_TESTS();
}
