// Opening a large archive in the zip window: the time from the Open command
// to the entry list's first rows on screen, and the peak memory of the
// process. Runs offscreen.
//   bench_zip_open <archive>           through the window (TFormZip)
//   bench_zip_open --model <archive>   the model alone (TZipManager)
// bench/zip_open_vs_unzip.sh makes a 100,000-entry archive and compares the
// figures with `unzip -l` on it.
#include <sys/resource.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/frontend.h"
#include "app/thxapp.h"
#include "app/ui/qtmainqueue.h"
#include "archive/ui/tformzip.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool modelOnly = argc > 2 && std::strcmp(argv[1], "--model") == 0;
  if (argc < 2 || (argc > 2 && !modelOnly)) {
    std::fprintf(stderr, "usage: %s [--model] <archive>\n", argv[0]);
    return 2;
  }
  const std::string archive = argv[argc - 1];
  QApplication app(argc, argv);
  InstallQtMainQueuePump();
  HarvixSandbox box;
  const long before = PeakKilobytes();
  std::size_t rows = 0;
  double firstRows = 0;
  if (modelOnly) {
    const auto start = Clock::now();
    ZipManager().OpenArchive(archive);
    rows = ZipManager().Rows.Count();
    firstRows = Millis(start);
    if (std::getenv("BENCH_STEPS")) {
      std::printf("open %.0f ms %.1f MB\n", firstRows, PeakKilobytes() / 1024.0);
      auto t = Clock::now();
      ZipManager().ListPages();
      std::printf("pages %.0f ms %.1f MB\n", Millis(t), PeakKilobytes() / 1024.0);
      t = Clock::now();
      ZipManager().ListFolder();
      std::printf("folder %.0f ms %.1f MB\n", Millis(t), PeakKilobytes() / 1024.0);
    }
  } else {
    QWidget window;
    auto* form = new TFormZip(&window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(form);
    window.resize(940, 300);
    window.show();
    QApplication::processEvents();
    const auto start = Clock::now();
    form->OpenArchive(QString::fromStdString(archive));
    // The first rows are on screen once the list has painted them.
    form->List()->viewport()->repaint();
    QApplication::processEvents();
    firstRows = Millis(start);
    rows = static_cast<std::size_t>(form->List()->model()->rowCount());
  }
  std::printf("%s: %zu rows, first rows after %.0f ms, peak memory %.1f MB (%.1f MB before opening)\n",
              modelOnly ? "model" : "window", rows, firstRows, PeakKilobytes() / 1024.0, before / 1024.0);
  FreeZipManager();
  return rows > 0 ? 0 : 1;
}
