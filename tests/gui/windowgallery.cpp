// Shows one of the status, connections, explore, run and options windows
// with real content, for a person or a screenshot script to look at: the
// status and connections windows during a real run against a loopback site,
// the explore view following such a run to its end, the run dialog for a
// stopped task with errors, the options dialog on a page, the task editor on
// a page and its three small dialogs, the Tasks window docked in the main
// window over a few categories of tasks, and the schedule dialog with a
// weekly choice.
//   window_gallery status|connections|explore|rundialog|options [page]|tasks|schedule
//   window_gallery editor [page]|account|saveprofile|filetype
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>

#include "app/frontend.h"
#include "app/runcontrol.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/startup.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/qtmainqueue.h"
#include "app/ui/tformharvix.h"
#include "app/ui/tdlgoptions.h"
#include "app/workerthreads.h"
#include "editor/ui/tdlgeditfiletype.h"
#include "editor/ui/tdlgedittask.h"
#include "editor/ui/tdlgsaveprofile.h"
#include "editor/ui/tdlgusernamepassword.h"
#include "engine/socketlist.h"
#include "engine/ui/tformdownloader.h"
#include "engine/ui/tformstatus.h"
#include "schedule/ui/tdlgruntask.h"
#include "schedule/ui/tdlgschedule.h"
#include "schedule/ui/tformscheduler.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"
#include "tasks/thxprofile.h"
#include "viewer/ui/tformexplore.h"

namespace {

// Routes the core's callbacks to whichever gallery window is up; each pointer stays null unless
// main built that window, so a call with no window does nothing.
struct GalleryFrontend : Frontend {
  TFormStatus* Status = nullptr;
  TFormDownloader* Connections = nullptr;
  void ShowStatus(const std::string& text, int position) override {
    if (Status) Status->ShowCoreStatus(text, position);
  }
  void CurrentTaskChanged(THXTask*) override {
    if (Status) Status->BindTask();
  }
  // Counters and connection slots are refreshed together on every counter update, so the
  // connections window follows the run without its own timer.
  void RefreshTaskCounters(const THXTask&) override {
    if (Status) Status->RefreshCounters();
    if (Connections) Connections->RefreshSlots();
  }
  void RunStateChanged(bool running) override {
    if (Status) Status->SetRunning(running);
  }
};

// A site of a start page and many slow pages with images, so that a run
// lasts long enough to be seen.
void ServeSite(LoopbackServer& server, int pages) {
  std::string index = "<html><head><title>Demo</title></head><body>";
  for (int i = 1; i <= pages; ++i) {
    const std::string page = "/docs/page" + std::to_string(i) + ".html";
    // Dropping the leading slash makes the link relative, so from /index.html it resolves to
    // /docs/pageN.html, the route registered below.
    index += "<a href=\"" + page.substr(1) + "\">" + std::to_string(i) + "</a>\n";
    ScriptedResponse r;
    // From /docs/ the relative "../img/picN.gif" resolves to /img/picN.gif, which matches the
    // image route below; the filler makes page 1 hold 20037 'x' characters, page 2 20074.
    r.Body = "<html><body><img src=\"../img/pic" + std::to_string(i) + ".gif\">" +
             std::string(static_cast<std::size_t>(20000 + 37 * i), 'x') + "</body></html>";
    // The first half comes after a pause, so that the slot reports it.
    r.DelayBeforeHeaders = std::chrono::milliseconds(300);
    // The pause varies a little with the page, so pages do not all stall alike; page 20 waits 900
    // + 13 * 3 = 939 ms.
    r.DelayMidBody = std::chrono::milliseconds(900 + 13 * (i % 17));
    server.Route(page, r);
    ScriptedResponse img;
    img.Body = std::string(static_cast<std::size_t>(60000 + 101 * i), 'G');
    img.Headers = {{"Content-Type", "image/gif"}};
    img.DelayBeforeHeaders = std::chrono::milliseconds(300);
    img.DelayMidBody = std::chrono::milliseconds(1500);
    // Every ninth picture (9, 18, ...) answers 404, so the run shows some resource errors.
    if (i % 9 == 0) img.StatusLine = "HTTP/1.1 404 Not Found";
    server.Route("/img/pic" + std::to_string(i) + ".gif", img);
  }
  ScriptedResponse start;
  start.Body = index + "</body></html>";
  server.Route("/index.html", start);
}

void StartRun(LoopbackServer& server, const std::string& home) {
  WriteFileTypeGroup("HTML", ".htm;.html;");
  WriteFileTypeGroup("Images", ".gif;.jpg;");
  HXApp->SetIntranetFolder(home + "intranet");
  THXProfile profile;
  profile.SetReadDefaults();
  // Saved under the same name "Site" that NewTask is given below.
  profile.FileName = HXApp->ProfilesFolder + "Site.hxp";
  profile.Name = "Site";
  profile.SaveToFile();
  // Five connection slots for the run.
  SocketList().SetSlotCount(5);
  NewTask(server.BaseUrl() + "/index.html", "Site", false, true);
}

// Counters of a task stopped partway: 187 of 214 pages and 498 of 540 resources saved, with 3 and
// 11 errors; 48 << 20 is 50,331,648 bytes.
std::unique_ptr<THXTask> StoppedTask() {
  auto task = std::make_unique<THXTask>();
  task->Name = "docs_example";
  task->Status = tsStopped;
  task->TotalPages = 214;
  task->PagesSaved = 187;
  task->PageErrors = 3;
  task->TotalResources = 540;
  task->ResourcesSaved = 498;
  task->ResourceErrors = 11;
  task->TotalBytes = 48 << 20;
  return task;
}

// A task as a user would have it: a documentation site, a category among
// others, a saved profile with filters and budgets, a weekly schedule.
std::unique_ptr<THXTask> EditorTask() {
  // The category folders must exist before the task file is saved into Manuals, and the other two
  // give the editor siblings to list.
  for (const char* category : {"General", "Manuals", "News"})
    std::filesystem::create_directories(HXApp->TasksFolder + category);
  WriteFileTypeGroup("HTML", ".htm;.html;.shtm;.shtml;.asp;.php;");
  WriteFileTypeGroup("Images", ".gif;.jpg;.jpeg;.png;.svg;.webp;");
  WriteFileTypeGroup("Audio", ".mp3;.ogg;.wav;");
  WriteFileTypeGroup("Video", ".mp4;.webm;");
  WriteFileTypeGroup("Documents", ".pdf;.doc;.docx;.odt;");
  WriteFileTypeGroup("Archives", ".zip;.tar.gz;");
  // User-looking folders rather than the sandbox's, matching the task's Destination.
  HXApp->SetIntranetFolder("/home/user/My Intranet/");
  HXApp->SetDownloadsFolder("/home/user/Harvix/Downloads/");
  auto task = std::make_unique<THXTask>();
  task->FileName = HXApp->TasksFolder + "Manuals/docs_example.hxt";
  task->Name = "docs_example";
  task->Url = "https://docs.example.com/guide/";
  task->IntranetMode = true;
  task->Destination = "/home/user/My Intranet/";
  task->TrustedCertificate = "3f9a1c0de4b2875a6c1e0f93b7d4a25c8e61f0ab94d37c2e58b0a6f1d9c34e72";
  task->TrustedHost = "docs.example.com";
  task->Status = tsScheduled;
  task->Schedule = "Weekly on Mon, Thu at 07:30:00";
  task->NextRun = 46001.3125;
  THXProfile& p = task->Profile;
  p.SetReadDefaults();
  p.Name = "Docs only";
  p.Depth = 4;
  p.FileTypes = {".htm", ".html", ".php", ".gif", ".jpg", ".png", ".pdf"};
  p.UrlFiltersInclude = {"[PL]/guide/", "[ML]/static/"};
  p.UrlFiltersExclude = {"[AL]logout", "[ML].iso", "[PL]?print="};
  p.MaxPages = 5000;
  p.MaxSizeKB = 512000;
  p.MaxMinutes = 90;
  p.FileName = HXApp->ProfilesFolder + "Docs only.hxp";
  p.SaveToFile();
  THXProfile whole;
  whole.SetReadDefaults();
  whole.Name = "Whole site";
  whole.FileName = HXApp->ProfilesFolder + "Whole site.hxp";
  whole.SaveToFile();
  // The task is saved and read back, so the editor gets a fresh object built from the file, not
  // the one filled in here.
  task->SaveToFile();
  return THXTask::LoadTask(task->FileName);
}

// Categories of tasks in every state, one with a downloads list of pages.
std::string MakeTasks() {
  // One task file per row; Category is the folder under TasksFolder that the file goes into.
  struct Row {
    const char* Category;
    const char* Name;
    int Status;
    const char* Schedule;
  } rows[] = {{"General", "docs_example", tsTaskComplete, ""},
              {"General", "weather_service", tsScheduled, "Daily at 06:00:00"},
              {"General", "photo_gallery", tsStopped, ""},
              {"News sites", "city_herald", tsScheduled, "Weekly every Mon, Thu at 07:30:00"},
              {"News sites", "tech_digest", tsUnscheduled, ""},
              {"Reference", "manual_pages", tsTaskComplete, ""}};
  std::string shown;
  for (const Row& r : rows) {
    const std::string folder = HXApp->TasksFolder + r.Category + "/";
    std::filesystem::create_directories(folder);
    THXTask t;
    t.FileName = folder + r.Name + ".hxt";
    t.Name = r.Name;
    t.Url = std::string("http://www.") + r.Name + ".example.com/";
    t.IntranetMode = true;
    t.Destination = HXApp->IntranetFolder();
    t.Status = r.Status;
    t.Schedule = r.Schedule;
    // Only scheduled rows get a next run, set later than Now(); the rest keep 0.
    t.NextRun = r.Status == tsScheduled ? Now() + 1 : 0;
    t.SaveToFile();
    // Kept so the Tasks window can select this task once it is up.
    if (std::string(r.Name) == "docs_example") shown = t.FileName;
  }
  const char* titles[] = {"Getting started", "Installation", "Your first download", "Profiles and rules",
                          "Scheduling tasks", "Working offline", "Reports", "The zip manager", "Frequently asked questions",
                          "Keyboard shortcuts", "Release notes", "Contact"};
  std::string list;
  // Twelve tab-separated entries, one for each of the twelve titles above.
  for (int i = 0; i < 12; ++i)
    list += "http://www.docs_example.example.com/page" + std::to_string(i) +
            ".html\n7\t200 OK\tHTML\t\t1\t\t\t1\t" + titles[i] + "\t4096\t\n";
  // Written beside docs_example.hxt with the same base name in General.
  WriteTextFile(HXApp->TasksFolder + "General/docs_example.dwn", list);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no argument the status window is shown.
  const std::string which = argc > 1 ? argv[1] : "status";
  // The sandbox is made before anything below touches HXApp's folders or settings.
  HarvixSandbox box;
  InstallQtMainQueuePump();
  GalleryFrontend ui;
  // Core callbacks go to the gallery's windows until the Tasks view switches the front end, and
  // are cut off again before ui goes out of scope.
  SetFrontend(&ui);
  LoopbackServer server;
  WorkerThreads threads;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<THXTask> task;

  if (which == "status" || which == "connections") {
    ServeSite(server, 150);
    // The explore view uses pace 0 instead, so its shorter run reaches its end.
    HXApp->SetEnginePace(200);
    if (which == "connections") {
      auto* connections = new TFormDownloader;
      // Set before the run starts, so the first counter updates already reach the window.
      ui.Connections = connections;
      connections->resize(860, 190);
      window.reset(connections);
    } else {
      auto* status = new TFormStatus;
      ui.Status = status;
      status->resize(820, 170);
      window.reset(status);
    }
    // The worker threads exist before StartRun hands the new task to them.
    threads.Create(true);
    StartRun(server, box.Dir().Path());
  } else if (which == "explore") {
    // The explore view follows a real run to its end.
    ServeSite(server, 24);
    HXApp->SetEnginePace(0);
    auto* explore = new TFormExplore;
    explore->resize(940, 470);
    window.reset(explore);
    threads.Create(true);
    StartRun(server, box.Dir().Path());
    // Once the run has ended, the last pages and the first pictures (one of
    // them missing on the server) in view.
    auto* scroll = new QTimer(explore);
    // The timer is parented to the explore view, so it goes with the window; it polls every 200
    // ms, returns until the current task is complete, and stops first so the scroll happens once.
    QObject::connect(scroll, &QTimer::timeout, explore, [explore, scroll] {
      const THXTask* current = HXApp->CurrentTask.get();
      if (!current || current->Status != tsTaskComplete) return;
      scroll->stop();
      QTableView* list = explore->List();
      list->scrollTo(list->model()->index(17, 0), QAbstractItemView::PositionAtTop);
    });
    scroll->start(200);
  } else if (which == "rundialog") {
    task = StoppedTask();
    // The dialog is built on the task object kept in task.
    window = std::make_unique<TdlgRunTask>(*task);
  } else if (which == "options") {
    // Folders as a user's would read, not the sandbox's temporary ones.
    HXApp->SetDownloadsFolder("/home/user/Harvix/Downloads/");
    HXApp->SetIntranetFolder("/home/user/My Intranet/");
    WriteSetting(kSettingsKey, "Unzip Folder", std::string("/home/user/Documents/"));
    WriteSetting(kSettingsKey, "Last Zip Folder", true);
    auto dialog = std::make_unique<TdlgOptions>();
    // The optional page is a count over the tree in iteration order, children included: "options
    // 2" selects the third item reached; a non-number gives 0, the first item, and a negative
    // count selects nothing.
    if (argc > 2) {
      auto* tree = dialog->findChild<QTreeWidget*>("tvPreferences");
      int n = std::atoi(argv[2]);
      for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (n-- == 0) tree->setCurrentItem(*it);
    }
    window = std::move(dialog);
  } else if (which == "editor") {
    task = EditorTask();
    // The editor's schedule button gets an empty answer instead of a real schedule dialog, so no
    // setting is changed.
    DesktopFrontend().ScheduleDialog = [](QWidget*) { return std::optional<ScheduleSetting>(); };
    auto dialog = std::make_unique<TdlgEditTask>(*task, "Edit Task");
    // The page is chosen once the dialog is shown: showing selects the first.
    const int page = argc > 2 ? std::atoi(argv[2]) : 0;
    // The dialog is the timer's context, so the lambda is dropped if the dialog is gone; pages are
    // counted the same way as the options page.
    QTimer::singleShot(300, dialog.get(), [d = dialog.get(), page] {
      auto* tree = d->findChild<QTreeWidget*>("tvPages");
      int n = page;
      for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (n-- == 0) tree->setCurrentItem(*it);
      if (auto* types = d->findChild<QTreeWidget*>("tvFileTypes")) types->expandAll();
    });
    window = std::move(dialog);
  } else if (which == "account") {
    auto dialog = std::make_unique<TdlgUserNamePassword>();
    dialog->edUserName()->setText("alice");
    dialog->edPassword()->setText("secret");
    dialog->SetSiteUrl("https://intranet.example.com/");
    dialog->SetTrust("3f9a1c0de4b2875a6c1e0f93b7d4a25c8e61f0ab94d37c2e58b0a6f1d9c34e72", "intranet.example.com");
    window = std::move(dialog);
  } else if (which == "saveprofile") {
    auto dialog = std::make_unique<TdlgSaveProfile>();
    dialog->edProfileName()->setText("Docs only");
    window = std::move(dialog);
  } else if (which == "filetype") {
    // The group must exist for the dialog to edit it.
    WriteFileTypeGroup("Documents", ".pdf;.doc;.docx;.odt;");
    auto dialog = std::make_unique<TdlgEditFileType>();
    dialog->EditMode = "Edit";
    dialog->edFileType()->setText("Documents");
    window = std::move(dialog);
  } else if (which == "tasks") {
    FirstRunSetup();
    HXApp->SetIntranetFolder("/home/user/My Intranet/");
    // The home page stays on itself rather than forwarding off the machine.
    WriteSetting(kSettingsKey, "HOME URL", std::string("#"));
    const std::string shown = MakeTasks();
    // From here the desktop front end in test mode gets the core's calls, as the main window
    // expects, instead of the gallery's.
    DesktopFrontend().SetTestMode(true);
    SetFrontend(&DesktopFrontend());
    auto form = std::make_unique<TFormHarvix>();
    form->resize(940, 630);
    form->move(20, 20);
    // Shown here rather than at the common show below, which skips the Tasks view.
    form->show();
    QTimer::singleShot(300, form.get(), [f = form.get(), shown] {
      // If the Tasks tool window is not a TFormScheduler the lambda does nothing.
      auto* tasks = qobject_cast<TFormScheduler*>(f->ToolWindowOf(ToolWindow::Tasks));
      if (!tasks) return;
      // Selecting a category folder makes it current, and expanding the current index opens it, so
      // General and News sites are open while Reference stays closed.
      for (const char* c : {"General/", "News sites/"}) {
        tasks->SelectTaskFile(HXApp->TasksFolder + c);
        auto* tree = tasks->findChild<QTreeView*>("tvTasks");
        tree->expand(tree->currentIndex());
      }
      tasks->SelectTaskFile(shown);
      tasks->ShowTaskPages();
    });
    window = std::move(form);
  } else if (which == "schedule") {
    auto dialog = std::make_unique<TdlgSchedule>();
    for (const char* day : {"cbMon", "cbWed", "cbFri"}) dialog->findChild<QCheckBox*>(day)->setChecked(true);
    window = std::move(dialog);
  } else {
    std::fprintf(stderr, "window_gallery status|connections|explore|rundialog|options [page]|tasks|schedule|"
                         "editor [page]|account|saveprofile|filetype\n");
    // Exits with 2 before any window is shown.
    return 2;
  }
  if (which != "tasks") {
    window->move(20, 20);
    window->show();
  }
  // GALLERY_SECONDS ends the loop after that many seconds, "5" giving 5000 ms; a non-number gives
  // 0 and quits on the first turn.
  if (const char* seconds = std::getenv("GALLERY_SECONDS"))
    QTimer::singleShot(std::atoi(seconds) * 1000, &app, &QApplication::quit);
  const int code = app.exec();
  // Cleared so callbacks from stopping the task below do not reach the windows.
  ui.Status = nullptr;
  ui.Connections = nullptr;
  // An active task is stopped before its worker threads are freed.
  if (HXApp->CurrentTask && HXApp->CurrentTask->IsActive()) StopCurrentTask();
  threads.Free();
  HXApp->DropCurrentTask();
  // The front end is unset before ui goes out of scope.
  SetFrontend(nullptr);
  return code;
}
