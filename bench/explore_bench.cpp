// The explore view opening a task of a million items: the time from asking
// for the task to the first rows painted, the memory the open adds (the
// process's peak resident size against its size just before), and the
// longest step of a scroll through the whole list, page by page and by
// jumps, and the time of the mark commands that walk the whole list. The
// list is written straight to disk first, so that building it does not
// count. Offscreen unless a display is set:
//   build/bench/bench_explore [items]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/thxapp.h"
#include "benchsupport.h"
#include "tasks/thxtask.h"
#include "viewer/ui/tformexplore.h"

namespace {

// VmRSS or VmHWM of this process, in MB.
long StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size())) / 1024;
  return -1;
}

// CPU time of this thread so far, in ms: steadier than the wall clock on a
// busy machine.
long CpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// The task file and its downloads file, as a finished run leaves them.
std::string WriteTask(const std::string& folder, std::size_t count) {
  THXTask task;
  task.Name = "Million";
  task.FileName = folder + "Tasks/General/Million.hxt";
  task.Url = RealisticUrl(0);
  task.IntranetMode = true;
  task.SaveToFile();
  std::ofstream out(task.DownloadsFileName(), std::ios::binary);
  for (std::size_t n = 0; n < count; ++n) {
    const bool page = n % 4 != 1;
    const int state = n % 50 == 7 ? 3 : page ? 10 : 5;
    out << RealisticUrl(n) << "\r\n"
        << state << '\t' << (state == 3 ? "404 Not Found" : "200 OK") << '\t' << (page ? "HTML" : "Images")
        << "\t\t" << n % 6 << '\t' << RealisticUrl(n / 10) << "\tMon, 07 Dec 2026 10:00:00 GMT\t1\tItem " << n
        << '\t' << n * 13 % 90000 << "\t\t\r\n";
  }
  return task.FileName;
}

// Turns the event loop until the list's viewport has painted.
bool PaintedWithin(QWidget* viewport, int ms) {
  struct Watch : QObject {
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) Painted = true;
      return false;
    }
  } watch;
  viewport->installEventFilter(&watch);
  QElapsedTimer timer;
  timer.start();
  while (!watch.Painted && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  viewport->removeEventFilter(&watch);
  return watch.Painted;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
  BenchSandbox box;
  const std::string file = WriteTask(box.Dir() + "program/", count);
  std::printf("explore view over %zu items\n", count);

  // The window itself first, empty: what it costs without a task is not
  // what opening the task adds.
  TFormExplore view;
  view.resize(1000, 400);
  view.show();
  PaintedWithin(view.List()->viewport(), 2000);
  const long before = StatusMegabytes("VmRSS:");

  QElapsedTimer timer;
  timer.start();
  const long cpuStart = CpuMilliseconds();
  HXApp->SetCurrentTask(THXTask::LoadTask(file));
  view.RefreshExplore();
  const qint64 loaded = timer.elapsed();
  const long loadedCpu = CpuMilliseconds() - cpuStart;
  const long listPeak = StatusMegabytes("VmHWM:"), listNow = StatusMegabytes("VmRSS:");
  view.List()->viewport()->update();
  const bool painted = PaintedWithin(view.List()->viewport(), 60000);
  const qint64 firstRows = timer.elapsed();
  std::printf("time to first rows: %lld ms%s (%d rows)\n", static_cast<long long>(firstRows),
              painted ? "" : " (no paint)", view.List()->model()->rowCount());
  std::printf("of which loading and indexing the list: %lld ms (CPU %ld ms), %ld MB resident after it (peak %ld MB)\n",
              static_cast<long long>(loaded), loadedCpu, listNow - before, listPeak - before);
  std::printf("memory: %ld MB before opening, peak %ld MB: %ld MB added\n", before, StatusMegabytes("VmHWM:"),
              StatusMegabytes("VmHWM:") - before);

  // Scrolling: a page at a time for a while, then jumps across the list.
  QScrollBar* bar = view.List()->verticalScrollBar();
  qint64 longest = 0, total = 0;
  int steps = 0;
  auto step = [&](int value) {
    QElapsedTimer t;
    t.start();
    bar->setValue(value);
    PaintedWithin(view.List()->viewport(), 5000);
    longest = std::max(longest, t.elapsed());
    total += t.elapsed();
    ++steps;
  };
  for (int i = 0; i < 200; ++i) step(bar->value() + bar->pageStep());
  for (int i = 0; i <= 100; ++i) step(static_cast<int>(static_cast<long long>(bar->maximum()) * i / 100));
  std::printf("scroll: %d steps, longest %lld ms, mean %.2f ms\n", steps, static_cast<long long>(longest),
              static_cast<double>(total) / steps);
  // The commands that walk the whole list, each saving it afterwards.
  const std::pair<const char*, ExploreMark> commands[] = {{"Mark for download: All errors", ExploreMark::DownloadErrors},
                                                          {"Mark for download: All", ExploreMark::DownloadAll}};
  for (const auto& [name, command] : commands) {
    QElapsedTimer t;
    t.start();
    const long cpu = CpuMilliseconds();
    view.MarkClick(command);
    std::printf("%s: %lld ms (CPU %ld ms), the list saved\n", name, static_cast<long long>(t.elapsed()),
                CpuMilliseconds() - cpu);
  }
  std::printf("peak memory at the end: %ld MB (%ld MB above the empty window)\n", StatusMegabytes("VmHWM:"),
              StatusMegabytes("VmHWM:") - before);
  HXApp->DropCurrentTask();
  return 0;
}
