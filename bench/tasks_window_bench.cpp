// The Tasks window on a big tasks folder and a big downloads file, offscreen:
// 2,000 task files in 50 categories opened (every category expanded until the
// tree lists every file) and refreshed, and the Pages list filled from a
// downloads file of 1,000,000 items. Besides the wall time of each step it
// prints the longest time the event loop went without a turn (a 1 ms timer's
// largest gap), which is the stall a user would see. The Pages list is read
// on a worker: for it the bench prints when its first rows and its end
// arrive, and the CPU time spent on the main thread and on the others.
//   bench_tasks_window [tasks] [items]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/frontend.h"
#include "app/ui/qtmainqueue.h"
#include "benchsupport.h"
#include "schedule/tasksmodel.h"
#include "schedule/ui/tasktreemodel.h"
#include "schedule/ui/tformscheduler.h"
#include "tasks/thxtask.h"

namespace {

// CPU time of the calling (main) thread: steadier than wall time on a
// machine shared with other work.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// How long the calling thread waited for a CPU while it could run (the
// scheduler's run-queue delay): what a stall owes to a busy machine rather
// than to work on the thread.
double RunQueueWaitMs() {
  unsigned long long ran = 0, waited = 0;
  FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%llu %llu", &ran, &waited) != 2) waited = 0;
  std::fclose(f);
  return waited / 1e6;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The largest gap between turns of the event loop while it runs.
struct StallMeter {
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0, worst = 0;
  StallMeter() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last);
      last = now;
    });
  }
  void Start() {
    clock.start();
    last = 0;
    worst = 0;
    timer.start();
  }
  qint64 Stop() {
    timer.stop();
    return std::max(worst, clock.elapsed() - last);
  }
};

// Turns the event loop until done() holds; the milliseconds it took.
qint64 Until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return t.elapsed();
}

int Listed(QTreeView* tree) {
  const QModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
  int files = 0;
  for (int c = 0; c < tree->model()->rowCount(root); ++c) {
    const QModelIndex category = tree->model()->index(c, 0, root);
    tree->expand(category);
    files += tree->model()->rowCount(category);
  }
  return files;
}

void MakeTasks(int tasks, int categories) {
  for (int i = 0; i < tasks; ++i) {
    const std::string folder = HXApp->TasksFolder + "Category " + std::to_string(i % categories) + "/";
    std::filesystem::create_directories(folder);
    THXTask t;
    t.FileName = folder + "task" + std::to_string(i) + ".hxt";
    t.Name = "task" + std::to_string(i);
    t.Url = "http://site" + std::to_string(i) + ".example.com/";
    t.IntranetMode = true;
    t.Destination = HXApp->IntranetFolder();
    t.SaveToFile();
  }
}

// items saved pages at the end only: every line is read before the list has
// its rows (the worst case); or pages from the start (the usual one).
std::string MakeDownloads(std::size_t items, bool pagesLast) {
  const std::string file = HXApp->TasksFolder + "Category 0/task0.dwn";
  FILE* f = std::fopen(file.c_str(), "wb");
  for (std::size_t n = 0; n < items; ++n) {
    const bool page = pagesLast ? n + 300 >= items : n % 2 == 0;
    std::fprintf(f, "%s\n%d\t200 OK\t%s\t0\t2\t%s\t\t1\tPage %zu\t12345\t\n", RealisticUrl(n).c_str(), page ? 7 : 5,
                 page ? "HTML" : "Images", RealisticUrl(n / 10).c_str(), n);
  }
  std::fclose(f);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallQtMainQueuePump();
  const int tasks = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::size_t items = argc > 2 ? std::stoul(argv[2]) : 1'000'000;
  BenchSandbox box;
  MakeTasks(tasks, 50);
  StallMeter meter;

  meter.Start();
  QElapsedTimer wall;
  wall.start();
  double cpu = ThreadCpuMs();
  TFormScheduler window;
  window.resize(230, 600);
  window.show();
  const qint64 made = wall.elapsed();
  auto* tree = window.findChild<QTreeView*>("tvTasks");
  Until([&] {
    const QModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
    return tree->model()->rowCount(root) == 50;
  });
  std::printf("open: window made in %lld ms, 50 categories listed after %lld ms (main thread CPU %.0f ms); longest "
              "event-loop stall %lld ms\n", static_cast<long long>(made), static_cast<long long>(wall.elapsed()),
              ThreadCpuMs() - cpu, static_cast<long long>(meter.Stop()));
  // As a user opens them: one category after the other.
  meter.Start();
  wall.restart();
  {
    const QPersistentModelIndex root = tree->model()->index(0, 0, tree->rootIndex());
    for (int c = 0; c < 10; ++c) {
      const QPersistentModelIndex category = tree->model()->index(c, 0, root);
      tree->expand(category);
      Until([&] { return tree->model()->rowCount(category) == tasks / 50; });
    }
  }
  std::printf("10 categories of %d tasks opened one by one: %lld ms; longest event-loop stall %lld ms\n", tasks / 50,
              static_cast<long long>(wall.elapsed()), static_cast<long long>(meter.Stop()));
  meter.Start();
  wall.restart();
  cpu = ThreadCpuMs();
  Until([&] { return Listed(tree) == tasks; });
  std::printf("every category expanded at once: %d task files listed in %lld ms (main thread CPU %.0f ms); "
              "longest event-loop stall %lld ms\n", tasks, static_cast<long long>(wall.elapsed()), ThreadCpuMs() - cpu,
              static_cast<long long>(meter.Stop()));

  meter.Start();
  wall.restart();
  cpu = ThreadCpuMs();
  window.Refresh();
  tree = window.findChild<QTreeView*>("tvTasks");
  // Every folder read again and merged, not only the rows still there.
  Until([&] { return qobject_cast<TaskTreeModel*>(tree->model())->PendingReads() == 0 && Listed(tree) == tasks; });
  std::printf("refresh, every category expanded again: listed in %lld ms (main thread CPU %.0f ms); longest event-loop "
              "stall %lld ms\n", static_cast<long long>(wall.elapsed()), ThreadCpuMs() - cpu,
              static_cast<long long>(meter.Stop()));

  meter.Start();
  wall.restart();
  cpu = ThreadCpuMs();
  for (int i = 0; i < 200; ++i) window.SelectTaskFile(HXApp->TasksFolder + "Category " + std::to_string(i % 50) + "/task" + std::to_string(i) + ".hxt");
  std::printf("200 selections with their commands: %lld ms (main thread CPU %.0f ms)\n", static_cast<long long>(wall.elapsed()),
              ThreadCpuMs() - cpu);
  meter.Stop();

  // The machine's own share of any stall: the event loop with nothing to
  // do, as long as a whole-file read takes.
  meter.Start();
  wall.restart();
  const double idleQueued = RunQueueWaitMs();
  while (wall.elapsed() < 300) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::printf("idle event loop for 300 ms: waited %.0f ms for a CPU; longest event-loop stall %lld ms\n",
              RunQueueWaitMs() - idleQueued, static_cast<long long>(meter.Stop()));
  for (const bool last : {false, true}) {
    const std::string list = MakeDownloads(items, last);
    const double mb = std::filesystem::file_size(list) / 1048576.0;
    window.SelectTaskFile(HXApp->TasksFolder + "Category 0/task0.hxt");
    meter.Start();
    wall.restart();
    const double mainCpu = ThreadCpuMs(), allCpu = ProcessCpuMs(), queued = RunQueueWaitMs();
    window.ShowTaskPages();
    const qint64 returned = wall.elapsed();
    qint64 first = -1;
    // Waits as the window's own loop does: the meter's timer and the rows
    // wake it, nothing spins.
    while (window.PagesLoading() && wall.elapsed() < 120000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (first < 0 && window.PageCount() > 0) first = wall.elapsed();
    }
    const qint64 done = wall.elapsed();
    const double onMain = ThreadCpuMs() - mainCpu, elsewhere = ProcessCpuMs() - allCpu - onMain;
    const double waited = RunQueueWaitMs() - queued;
    QApplication::processEvents();
    std::printf("pages list, %zu items (%.0f MB), %s: %d rows; call returned after %lld ms, first rows after %lld ms, "
                "all after %lld ms; CPU %.0f ms on the main thread (which waited %.0f ms for a CPU), %.0f ms elsewhere; "
                "longest event-loop stall %lld ms\n",
                items, mb, last ? "saved pages only at the end (whole file read)" : "saved pages from the start",
                window.PageCount(), static_cast<long long>(returned), static_cast<long long>(first < 0 ? done : first),
                static_cast<long long>(done), onMain, waited, elsewhere, static_cast<long long>(meter.Stop()));
  }
  return 0;
}
