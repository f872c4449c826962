// harvix: the desktop application.
#include <QApplication>

#include "app/frontend.h"
#include "app/startup.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/qtmainqueue.h"
#include "app/ui/singleinstance.h"
#include "app/ui/tformharvix.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Harvix");
  QApplication::setDesktopFileName("harvix");
  // mid(1) drops the program's own path, leaving only the user's arguments.
  const QStringList arguments = app.arguments().mid(1);

  // Before anything touches a file: a second copy hands over and ends.
  SingleInstance instance;
  // A copy that handed its arguments to the running one exits with 0 and starts nothing.
  if (instance.ForwardToRunningCopy(arguments)) return 0;

  InstallQtMainQueuePump();
  HarvixFrontend& frontend = DesktopFrontend();
  // Registered before StartModule, so anything reported during startup reaches the desktop front
  // end.
  SetFrontend(&frontend);
  StartModule();
  int code = 0;
  {
    // Scoped so the window is destroyed before ShutdownModule runs and before the front end is
    // unregistered.
    TFormHarvix form(nullptr, arguments);
    instance.Listen([&form](const QString& param) { form.Applicata1Param(param); });
    form.show();
    code = app.exec();
  }
  ShutdownModule();
  SetFrontend(nullptr);
  return code;
}
