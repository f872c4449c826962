/*
 * Runs one headless command-line session: it owns the application object and its worker threads,
 * and it turns Ctrl+C or SIGTERM into a flag that the main-queue loop checks. Start must succeed
 * before PumpUntil or WaitForRun is called. It sets the global HXApp, and the destructor clears
 * that global only if it still points at this session's app. WaitForRun pumps the queue until the
 * named task has been seen running and then stopped, prints the final progress line, and maps the
 * outcome to an exit status. ResolveTaskFile turns a path or a bare task name into a task file
 * path.
 */
#include "cli/session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "app/mainqueue.h"
#include "app/runcontrol.h"
#include "app/startup.h"
#include "app/thxapp.h"
#include "app/workerthreads.h"
#include "engine/socketlist.h"
#include "engine/tthreaddownload.h"
#include "url/textutil.h"

namespace {

// Written only by the signal handlers installed in Start and read by the pump loop; volatile
// sig_atomic_t is the type a handler may safely write.
volatile std::sig_atomic_t interrupted = 0;

}  // namespace

Session::Session() = default;

// The teardown order matters: scheduling ends before any active task is stopped, and the threads
// go before the app they work on. The run lock is released last.
Session::~Session() {
  if (threads_) threads_->EndSchedule();
  if (THXTask* task = HXApp ? HXApp->CurrentTask.get() : nullptr; task && task->IsActive()) StopCurrentTask();
  threads_.reset();
  if (HXApp == app_.get()) HXApp = nullptr;
  app_.reset();
  ReleaseTaskRunLock();
}

bool Session::Interrupted() { return interrupted != 0; }

bool Session::Start(std::string& error) {
  app_ = std::make_unique<THXApp>();
  HXApp = app_.get();
  // No window browses a running archive here: a zip-mode run's files leave
  // the temp folder as soon as they are in the archive.
  HXApp->KeepZipRunFiles = false;
  // If this fails, the app object has already been created and HXApp still points at it; only the
  // caller's error text explains why.
  if (!AcquireTaskRunLock(HXApp->TasksFolder)) {
    error = "another Harvix is running tasks (the window or another harvix-cli); try again when it has finished";
    return false;
  }
  FirstRunSetup();
  DetectWorkOffline();
  HXApp->ResetActiveTasks();
  ConfigureSlotsFromSettings();
  // The Connections setting is clamped to 1..16 before it sizes the slot list, so 0 gives 1 slot
  // and 40 gives 16.
  SocketList().SetSlotCount(static_cast<std::size_t>(std::clamp(HXApp->Connections, 1, 16)));
  threads_ = std::make_unique<WorkerThreads>();
  threads_->Create(true);
  // Both lambdas capture nothing, so they convert to the plain function pointers that std::signal
  // needs.
  std::signal(SIGINT, [](int) { interrupted = 1; });
  std::signal(SIGTERM, [](int) { interrupted = 1; });
  // Only a terminal on stderr gets live, self-overwriting progress; a redirected run prints just
  // the final line.
  terminal_ = isatty(2);
  return true;
}

// Returns false as soon as an interrupt is seen and true once done() holds. Each pass waits up to
// 50 ms for main-queue work and then runs it, so done() is re-checked at least that often.
bool Session::PumpUntil(const std::function<bool()>& done) {
  auto lastShown = std::chrono::steady_clock::now();
  while (!done()) {
    if (interrupted) return false;
    MainThread().waitForWork(std::chrono::milliseconds(50));
    MainThread().processPending();
    THXTask* task = HXApp->CurrentTask.get();
    // Progress is redrawn at most once every 200 ms, and only while the current task is active.
    if (terminal_ && task && task->IsActive() && std::chrono::steady_clock::now() - lastShown > std::chrono::milliseconds(200)) {
      ShowProgress(*task, false);
      lastShown = std::chrono::steady_clock::now();
    }
  }
  return true;
}

void Session::ShowProgress(const THXTask& t, bool final) { ShowRunProgress(t, terminal_, final); }

void ShowRunProgress(const THXTask& t, bool terminal, bool final) {
  // When output is not a terminal, only the final call prints, and it prints a plain line.
  if (!terminal && !final) return;
  char line[220];
  std::snprintf(line, sizeof line, "%s: %d/%d pages, %d/%d files, %d errors, %.1f kB, %d busy",
                TerminalSafe(t.Name).c_str(), t.PagesSaved, t.TotalPages, t.ResourcesSaved, t.TotalResources,
                t.PageErrors + t.ResourceErrors, static_cast<double>(t.TotalBytes) / 1024.0,
                SocketList().CountBusySlots());
  // The carriage return and the padding to 79 columns overwrite the previous, possibly longer,
  // line in place; a newline is added only on the final call.
  if (terminal) std::fprintf(stderr, "\r%-79s%s", line, final ? "\n" : "");
  else std::fprintf(stderr, "%s\n", line);
}

int WaitForRun(Session& session, const std::string& fileName) {
  bool started = false;
  auto current = [&]() -> THXTask* {
    THXTask* t = HXApp->CurrentTask.get();
    return t && t->FileName == fileName ? t : nullptr;
  };
  // The started latch stops a task that has not yet begun from counting as finished: the wait ends
  // only after the task with this file name has been seen active and then inactive.
  const bool ended = session.PumpUntil([&] {
    THXTask* t = current();
    if (t && t->IsActive()) started = true;
    return started && t && !t->IsActive();
  });
  THXTask* task = current();
  if (!ended) {
    StopCurrentTask();
    if (task) session.ShowProgress(*task, true);
    // Exit 3 means interrupted or stopped, 1 means a record write error or any page or resource
    // error, and 0 means a clean run; for example, 2 page errors and 0 resource errors give 1.
    return 3;
  }
  session.ShowProgress(*task, true);
  if (!task->BudgetNote.empty()) std::fprintf(stderr, "harvix-cli: %s\n", TerminalSafe(task->BudgetNote).c_str());
  if (const int loops = task->Traps.LoopsRefused(); loops > 0)
    std::fprintf(stderr, "harvix-cli: link loops refused: %d (links whose path repeats the same folders)\n", loops);
  if (task->Status == tsStopped) return 3;
  // The run's record could not be written: told when it failed, and no
  // success.
  if (!task->WriteError.empty()) return 1;
  return task->PageErrors + task->ResourceErrors > 0 ? 1 : 0;
}

std::string ResolveTaskFile(const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return std::filesystem::absolute(name).string();
  // The task name is joined straight onto TasksFolder, and ".hxt" is added unless it is already
  // there: "news" becomes TasksFolder + "news.hxt". The name ".hxt" alone has size 4, so it gets
  // the suffix too. When neither path exists, the result is empty.
  const std::string below = HXApp->TasksFolder + name + (name.size() > 4 && name.ends_with(".hxt") ? "" : ".hxt");
  return std::filesystem::is_regular_file(below, ec) ? below : std::string();
}
