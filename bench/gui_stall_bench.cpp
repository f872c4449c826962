// How long the window's main thread goes unanswered while a 2,000-page site
// mirrors at engine pace 0 with the status and connections windows on
// screen: a 5 ms precise timer notes every gap between its ticks; a stall is
// a gap beyond the interval. Prints the longest stall, the 99th percentile
// and the run's time. Offscreen unless a display is set:
//   build/bench/bench_gui_stall [pages]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/runcontrol.h"
#include "app/thxapp.h"
#include "app/ui/qtmainqueue.h"
#include "app/workerthreads.h"
#include "engine/socketlist.h"
#include "engine/ui/tformdownloader.h"
#include "engine/ui/tformstatus.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxprofile.h"

namespace {

// Routes the core's calls to the windows as the main window does, and
// notes the longest time each kind of call kept the main thread.
struct BenchFrontend : Frontend {
  TFormStatus* Status = nullptr;
  TFormDownloader* Connections = nullptr;
  qint64 Longest[4] = {};
  static constexpr const char* kNames[4] = {"ShowStatus", "RefreshTaskCounters", "CurrentTaskChanged",
                                            "RunStateChanged"};
  template <class F>
  void Timed(int kind, F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    Longest[kind] = std::max(Longest[kind], t.elapsed());
  }
  void ShowStatus(const std::string& text, int position) override {
    Timed(0, [&] { Status->ShowCoreStatus(text, position); });
  }
  void CurrentTaskChanged(THXTask*) override {
    Timed(2, [&] { Status->BindTask(); });
  }
  void RefreshTaskCounters(const THXTask&) override {
    Timed(1, [&] {
      Status->RefreshCounters();
      Connections->RefreshSlots();
    });
  }
  void RunStateChanged(bool running) override {
    Timed(3, [&] {
      Status->SetRunning(running);
      if (!running) Connections->RefreshSlots();
    });
  }
};

// Notes the longest single event the main thread handled, and for whom:
// that is where a stall comes from when the window calls above are short.
class BenchApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    QElapsedTimer t;
    t.start();
    const double cpu0 = ThreadCpuMs();
    const int type = event->type();
    const bool result = QApplication::notify(receiver, event);
    if (const qint64 ms = t.elapsed(); ms > Longest) {
      Longest = ms;
      LongestCpu = ThreadCpuMs() - cpu0;
      What = std::to_string(type) + " to " + receiver->metaObject()->className() + " " +
             receiver->objectName().toStdString();
    }
    return result;
  }
  static double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  qint64 Longest = 0;
  double LongestCpu = 0;  // of which the main thread ran on a core
  std::string What;
};

std::string Page(const std::string& title, const std::vector<std::string>& links) {
  std::string body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>\n";
  for (const auto& link : links) body += "<p><a href=\"" + link + "\">" + link + "</a> some text around it.</p>\n";
  body += std::string(2000, ' ') + "</body></html>\n";
  return body;
}

// A start page and sections of an index and 49 pages, each page linking
// back and to its neighbours, as a real site's navigation does.
int ServeSite(LoopbackServer& server, int pages) {
  constexpr int kLeaves = 49;
  const int sections = (pages - 1 + kLeaves) / (kLeaves + 1);
  std::vector<std::string> sectionLinks;
  for (int s = 0; s < sections; ++s) {
    const std::string dir = std::to_string(s).insert(0, "s").append("/");
    sectionLinks.push_back(dir + "index.html");
    std::vector<std::string> leaves;
    for (int p = 0; p < kLeaves; ++p) {
      std::string leaf = "p";  // built in steps: GCC 12 warns wrongly on "p" + to_string
      leaf += std::to_string(p);
      leaves.push_back(leaf + ".html");
    }
    for (int p = 0; p < kLeaves; ++p) {
      ScriptedResponse r;
      r.Body = Page("Page " + std::to_string(p), {"index.html", "../index.html", leaves[(p + 1) % kLeaves]});
      server.Route(std::string("/").append(dir).append(leaves[p]), r);
    }
    ScriptedResponse r;
    r.Body = Page("Section " + std::to_string(s), leaves);
    server.Route(std::string("/").append(dir).append("index.html"), r);
  }
  ScriptedResponse start;
  start.Body = Page("Start", sectionLinks);
  server.Route("/index.html", start);
  return 1 + sections * (kLeaves + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  BenchApp app(argc, argv);
  // An experiment: the main thread at another nice value than the workers
  // (BENCH_MAIN_NICE=-5 needs the right to raise it).
  if (const char* nice = std::getenv("BENCH_MAIN_NICE"))
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::atoi(nice)) != 0) std::perror("setpriority");
  const int wanted = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  HarvixSandbox box;
  InstallQtMainQueuePump();
  LoopbackServer server;
  const int pages = ServeSite(server, wanted);

  WriteFileTypeGroup("HTML", ".htm;.html;");
  HXApp->SetIntranetFolder(box.Dir().Path() + "intranet");
  HXApp->SetEnginePace(0);
  HXApp->BeepOnCompletion = false;
  THXProfile profile;
  profile.SetReadDefaults();
  profile.FileName = HXApp->ProfilesFolder + "Site.hxp";
  profile.Name = "Site";
  profile.SaveToFile();

  TFormStatus status;
  TFormDownloader connections;
  status.resize(820, 170);
  connections.resize(860, 190);
  status.show();
  connections.show();
  BenchFrontend ui;
  ui.Status = &status;
  ui.Connections = &connections;
  SetFrontend(&ui);
  SocketList().SetSlotCount(5);
  WorkerThreads threads;
  threads.Create(true);

  constexpr qint64 kInterval = 5;
  std::vector<qint64> gaps;
  // Where the longest gap ended: the time into the run and the task's state.
  qint64 longestGap = 0, longestAt = 0;
  std::string longestState = "no task";
  QElapsedTimer clock, run;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(static_cast<int>(kInterval));
  QObject::connect(&probe, &QTimer::timeout, [&] {
    gaps.push_back(clock.restart());
    THXTask* t = HXApp->CurrentTask.get();
    if (gaps.back() > longestGap) {
      longestGap = gaps.back();
      longestAt = run.elapsed();
      longestState = t ? TaskStatusName(t->Status) : "no task";
    }
    if (t && t->Status == tsTaskComplete) app.quit();
  });
  QTimer::singleShot(600000, &app, &QApplication::quit);  // a run that never ends still reports

  const std::string file = NewTask(server.BaseUrl() + "/index.html", "Site", false, true);
  clock.start();
  run.start();
  probe.start();
  app.exec();
  const double seconds = static_cast<double>(run.elapsed()) / 1000.0;

  THXTask* task = HXApp->CurrentTask.get();
  const int saved = task ? task->PagesSaved : 0;
  const bool complete = task && task->Status == tsTaskComplete;
  std::vector<qint64> stalls;
  for (qint64 g : gaps) stalls.push_back(std::max<qint64>(0, g - kInterval));
  std::sort(stalls.begin(), stalls.end());
  const auto pct = [&](double q) {
    return stalls.empty() ? 0 : stalls[std::min(stalls.size() - 1, static_cast<std::size_t>(q * stalls.size()))];
  };
  const auto over = std::count_if(stalls.begin(), stalls.end(), [](qint64 s) { return s > 50; });
  std::printf("platform %s, site of %d pages, %d saved, %s in %.2f s\n",
              QGuiApplication::platformName().toUtf8().constData(), pages, saved,
              complete ? "complete" : "NOT complete", seconds);
  std::printf("main-thread stalls over %lld probe ticks of %lld ms: longest %lld ms, p99 %lld ms, p50 %lld ms, "
              "%lld over 50 ms\n",
              static_cast<long long>(stalls.size()), static_cast<long long>(kInterval),
              static_cast<long long>(stalls.empty() ? 0 : stalls.back()), static_cast<long long>(pct(0.99)),
              static_cast<long long>(pct(0.5)), static_cast<long long>(over));
  for (int k = 0; k < 4; ++k)
    std::printf("%s%s %lld ms", k ? ", " : "window calls, longest: ", BenchFrontend::kNames[k],
                static_cast<long long>(ui.Longest[k]));
  std::printf("\n");
  std::printf("longest event: %lld ms, %.1f ms of it on a core (type %s)\n", static_cast<long long>(app.Longest),
              app.LongestCpu, app.What.c_str());
  std::printf("longest gap ended %lld ms into the run, task %s\n", static_cast<long long>(longestAt),
              longestState.c_str());

  if (task && task->IsActive()) StopCurrentTask();
  threads.Free();
  HXApp->DropCurrentTask();
  SetFrontend(nullptr);
  return complete ? 0 : 1;
}
