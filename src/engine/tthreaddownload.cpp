#include "engine/tthreaddownload.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/thxapp.h"
#include "parse/cssscanner.h"
#include "parse/tthreadparse.h"
#include "schedule/tthreadschedule.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

using namespace std::chrono_literals;

namespace {

// The bodies a zip-mode slot keeps for the packer: the files the packer
// prepares at all are at most 4 MB, and most such files are small images.
constexpr std::size_t kKeptBodyBytes = 1u << 20;

// An item that came back incomplete is offered again this many times in a
// run before it counts as an error; so a run always ends.
constexpr int kIncompleteRetries = 2;

THXTask* Current() { return HXApp ? HXApp->CurrentTask.get() : nullptr; }

int Pace() { return CurrentEnginePace(); }

}  // namespace

TThreadDownload* ThreadDownload = nullptr;

TThreadDownload::TThreadDownload(TSocketList& slots)
    : slots_(slots), thread_([this](std::stop_token stop) { Run(stop); }) {}

TThreadDownload::~TThreadDownload() {
  thread_.request_stop();
  cv_.notify_all();
}

void TThreadDownload::Resume() {
  // Parts and page temp files a killed run left beside their targets are
  // of no use to anyone: the items they belong to are fetched or parsed
  // again.
  if (THXTask* task = Current()) RemoveStaleTempFiles(task->OutputFolder());
  runStart_ = std::chrono::steady_clock::now();
  bytesAtStart_ = Current() ? Current()->TotalBytes : 0;
  pagesStarted_ = 0;
  retry_.clear();
  incomplete_.clear();
  stop_.store(false);
  cv_.notify_all();
}

void TThreadDownload::Stop() {
  stop_.store(true);
  // A job queued behind a transfer would start the moment that transfer
  // ends, before the slot is stopped: a stopped run starts nothing.
  for (std::size_t i = 0; i < slots_.Count(); ++i) slots_[i].DropNext();
  cv_.notify_all();
}

void TThreadDownload::Wake() {
  woken_.store(true);
  cv_.notify_all();
}

void TThreadDownload::Pause(std::stop_token stop, int ms, bool wakeEnds) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, stop, std::chrono::milliseconds(ms), [&] { return stop_.load() || (wakeEnds && woken_.load()); });
}

void TThreadDownload::Run(std::stop_token stop) {
  bool finalSaved = true;
  auto lastTick = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    if (stop_.load()) {
      if (!finalSaved) finalSaved = MainThread().sync([this] { FinalSave(); }, stop);
      std::unique_lock lock(mutex_);
      cv_.wait(lock, stop, [&] { return !stop_.load(); });
      continue;
    }
    finalSaved = false;
    const int pace = Pace();
    if (pace > 0) Pause(stop, pace / 2, false);
    woken_.store(false);
    if (!stop_.load()) MainThread().sync([this] { Dispatch(); }, stop);
    if (pace > 0) Pause(stop, pace - pace / 2, false);
    // The periodic save counts seconds, whatever the pace.
    if (!stop_.load() && std::chrono::steady_clock::now() - lastTick >= 1s) {
      lastTick = std::chrono::steady_clock::now();
      MainThread().sync([this] { PeriodicSave(); }, stop);
    }
    if (pace == 0) Pause(stop, 100, true);
  }
}

void TThreadDownload::Dispatch() {
  THXTask* task = Current();
  // A step queued before Stop may run after it; a stopped run starts nothing.
  if (!task || stop_.load()) return;
  // One item a step at a steady pace; at pace 0 every idle slot is filled.
  const bool fill = Pace() == 0;
  do {
    if (!slots_.FirstIdle()) break;
  } while (DispatchOne(*task) && fill);
  if (!fill || stop_.load() || !task->BudgetNote.empty()) return;
  // At pace 0 a busy slot also gets the job it takes up the moment its
  // transfer ends, so it does not sleep until the main thread has heard of
  // the end and armed it again.
  while (TThreadSocket* slot = slots_.FirstWithoutNext()) {
    if (!BudgetReached(*task).empty()) return;
    std::unique_ptr<THXQItem> item = PickNextItem();
    if (!item) return;
    if (auto arming = MakeArming(std::move(item))) slot->ArmNext(std::move(*arming));
  }
}

// Starts one item; false when there was none (the completion test ran).
bool TThreadDownload::DispatchOne(THXTask& task) {
  TThreadSocket* slot = slots_.FirstIdle();
  if (!slot) return false;
  // A reached budget hands out nothing more; what is in flight finishes and
  // the rest of the queue waits, untouched, for a Resume.
  std::string budget = task.BudgetNote.empty() ? BudgetReached(task) : task.BudgetNote;
  if (budget.empty()) {
    if (auto item = PickNextItem()) {
      StartTransfer(*slot, std::move(item));
      return true;
    }
  } else if (task.BudgetNote.empty()) {
    task.BudgetNote = budget;
    UI().ShowStatus(budget);
  }
  // Complete when nothing is busy, nothing marked is left to hand out and no
  // saved page waits for parsing. Unmarked items (media of a mapping run)
  // are counted in the totals but never fetched: waiting for the counters
  // to add up would never end such a run.
  if (slots_.CountBusySlots() > 0 || task.NextPageToParse()) return false;
  task.SetDownloadComplete();
  task.SaveDownloads();
  stop_.store(true);
  cv_.notify_all();
  if (ThreadSchedule) ThreadSchedule->Wake();
  return false;
}

std::unique_ptr<THXQItem> TThreadDownload::PickNextItem() {
  THXTask* task = Current();
  if (!task) return nullptr;
  const double a = task->PagesHanded, b = task->MediaHanded;
  const double p = HXApp ? HXApp->Priority : 5;
  const bool mediaFirst = a + b > 0 && std::fabs(p - 10) / 10 < a / (a + b);
  std::unique_ptr<THXQItem> item = mediaFirst ? task->NextMedia() : task->NextPage();
  if (!item) item = mediaFirst ? task->NextPage() : task->NextMedia();
  while (!item && !retry_.empty()) {
    const auto at = task->Downloads.Find(retry_.front());
    retry_.pop_front();
    if (at >= 0) item = task->GetItem(static_cast<std::size_t>(at));
    // Unmarked since it came back (the explore view), it waits for a run
    // that is told to fetch it.
    if (item && (item->State != isNone || item->Mark == mkUnmarked)) item.reset();
  }
  if (item) ++(item->IsPage() ? task->PagesHanded : task->MediaHanded);
  if (item && item->IsPage()) ++pagesStarted_;
  return item;
}

std::string TThreadDownload::BudgetReached(const THXTask& task) const {
  const THXProfile& rules = task.Profile;
  const std::string tail = "; Resume goes on with the rest";
  if (rules.MaxPages > 0 && pagesStarted_ >= rules.MaxPages)
    return "Download Complete: the budget of " + std::to_string(rules.MaxPages) + " pages is reached" + tail;
  if (rules.MaxSizeKB > 0 && task.TotalBytes - bytesAtStart_ >= rules.MaxSizeKB * 1024)
    return "Download Complete: the budget of " + std::to_string(rules.MaxSizeKB) + " KB is reached" + tail;
  if (rules.MaxMinutes > 0 && std::chrono::steady_clock::now() - runStart_ >= rules.MaxMinutes * MinuteLength)
    return "Download Complete: the budget of " + std::to_string(rules.MaxMinutes) + " minutes is reached" + tail;
  return {};
}

namespace {

// Scheme, host and port, the port spelled out: the origin a password was
// given for. Another port of the same host is another server.
std::string Origin(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  const std::string scheme = LowerCase(url.substr(0, sep));
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#\\"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string origin = scheme + "://" + LowerCase(authority);
  const auto colon = authority.rfind(':');
  const bool hasPort = colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos;
  if (!hasPort) origin += scheme == "https" ? ":443" : scheme == "http" ? ":80" : ":";
  return origin;
}

}  // namespace

bool TThreadDownload::SendsCredentials(const THXTask& task, const std::string& url) const {
  // The task's password is for the server it names, not for every site its
  // pages link to, nor for another server on the same host.
  const std::string origin = Origin(url);
  if (origin.empty()) return false;
  if (origin == Origin(task.Url)) return true;
  for (const auto& start : task.Urls)
    if (origin == Origin(start)) return true;
  return false;
}

void TThreadDownload::StartTransfer(TThreadSocket& slot, std::unique_ptr<THXQItem> item) {
  if (auto arming = MakeArming(std::move(item))) slot.Arm(std::move(*arming));
}

std::optional<TThreadSocket::Arming> TThreadDownload::MakeArming(std::unique_ptr<THXQItem> item) {
  THXTask& task = *item->Task;
  item->SetState(isDownloading);
  if (item->Url.empty()) {
    item->Result = "No URL to fetch";
    RecordFailure(task, *item);
    item->Store();
    return std::nullopt;
  }
  TThreadSocket::Arming arming;
  arming.UseCache = item->Mark == mkUpdate || item->Result == "Transfer Incomplete";
  arming.OnDone = [this](TThreadSocket& s, TThreadSocket::Outcome& o) { RecordOutcome(s, o); };
  arming.OnProgress = [this](TThreadSocket& s) { RecordProgress(s); };
  arming.LocalFile = item->GetLocalFile();
  arming.LastModified = item->LastModified;
  arming.UserAgent = HXApp ? HXApp->UserAgent : std::string();
  arming.MaxBytes = task.Profile.MaxFileSize;
  // In zip mode a file other than a page goes on to the archive as it was
  // saved: its bytes come back with the outcome, and the packer need not
  // open and read the file again. Pages are read and written again by
  // their parse, which hands its own bytes on.
  if (!task.IntranetMode && !item->IsPage()) arming.KeepBodyUpTo = kKeptBodyBytes;
  if (!task.TrustedHost.empty()) arming.Trust = {task.TrustedHost, task.TrustedCertificate, task.CaFile};
  if ((!task.UserName.empty() || !task.Password.empty()) && SendsCredentials(task, item->Url)) {
    arming.User = task.UserName;
    arming.Password = task.Password;
  }
  arming.URL = item->Url;
  item->Store();
  arming.Item = std::move(item);
  return arming;
}

void TThreadDownload::KeepListMark(THXTask& task, THXQItem& item) {
  // The item was copied from the list when it was handed out; a mark given
  // in the explore view while it was under way is the user's word for the
  // next run, and the outcome does not take it back.
  const auto at = task.Downloads.Find(item.Url);
  if (at < 0) return;
  const auto field = DataField(task.Downloads[static_cast<std::size_t>(at) + 1], 7, task.Downloads.Separator);
  int mark = mkDownload;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), mark);
  if (error == std::errc() && end == field.data() + field.size() && mark >= mkUnmarked && mark <= mkUpdate)
    item.Mark = static_cast<std::uint8_t>(mark);
}

void TThreadDownload::RecordFailure(THXTask& task, THXQItem& item) {
  item.SetState(isError);
  ++(item.IsPage() ? task.PageErrors : task.ResourceErrors);
}

void TThreadDownload::RecordOutcome(TThreadSocket&, TThreadSocket::Outcome& outcome) {
  std::unique_ptr<THXQItem> item = std::move(outcome.Item);
  if (!item) return;
  THXTask& task = *item->Task;
  // The outcome's byte count is the attempt's last word: what progress
  // reports counted is corrected to it (to nothing for a failure).
  item->BytesReceived = outcome.BytesReceived;
  task.TotalBytes += item->BytesReceived - item->LastReported;
  item->LastReported = item->BytesReceived;
  item->Size = outcome.ContentLength != 0 ? outcome.ContentLength : item->BytesReceived;
  item->Result = outcome.ResultCode;
  item->LastModified = outcome.LastModified;
  // A 304 or an offline copy brings no body: the kept copy's kind stays.
  if (outcome.Kind != BodyKind::Unknown) item->Body = outcome.Kind;
  const std::string& status = outcome.StatusText;
  const std::string code = Trim(item->Result);
  const bool failed = status == "Error" || (!code.empty() && code[0] != '2' && code[0] != '3');
  bool saved = false;
  if (failed) {
    RecordFailure(task, *item);
  } else if (status == "Transfer Complete") {
    item->SetState(isSaved);
    ++(item->IsPage() ? task.PagesSaved : task.ResourcesSaved);
    saved = true;
  } else {
    item->SetState(isNone);
    item->Result = "Transfer Incomplete";
    if (++incomplete_[LowerCase(item->Url)] > kIncompleteRetries) RecordFailure(task, *item);
    else retry_.push_back(item->Url);
  }
  KeepListMark(task, *item);
  item->Store();
  // A style sheet's references are queued and converted before the sheet
  // is archived.
  if (saved && !item->IsPage() && ThreadParse && IsStyleSheetBody(outcome.ContentType, item->Url))
    ThreadParse->ParseStyleSheet(*item);
  if (saved && !item->IsPage() && !task.IntranetMode) {
    std::string file = item->GetLocalFile();
    // A style sheet was just rewritten by its parse: its bytes are no
    // longer the ones that came.
    if (outcome.BodyKept && !IsStyleSheetBody(outcome.ContentType, item->Url)) {
      WrittenFile written{std::move(outcome.Body), outcome.Written};
      task.QueueForZip(std::move(file), std::move(item), &written);
    } else {
      task.QueueForZip(std::move(file), std::move(item));
    }
  }
  if (saved && ThreadParse) ThreadParse->Wake();
  // At pace 0 the freed slot is filled right here, on the main thread, without
  // a round trip through the dispatcher's thread.
  if (Pace() == 0) Dispatch();
  else Wake();
}

void TThreadDownload::RecordProgress(TThreadSocket& slot) {
  THXQItem* item = slot.Item();
  if (!item) return;
  item->BytesReceived = slot.BytesReceived();
  item->Size = slot.ContentLength();
  item->Task->TotalBytes += item->BytesReceived - item->LastReported;
  item->LastReported = item->BytesReceived;
}

void TThreadDownload::PeriodicSave() {
  if (THXTask* task = Current(); task && task->Modified) task->SaveDownloadsTick();
}

void TThreadDownload::FinalSave() {
  if (THXTask* task = Current(); task && task->Modified) task->SaveDownloads();
}
