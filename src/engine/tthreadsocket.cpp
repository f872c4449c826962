#include "engine/tthreadsocket.h"

#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/mainqueue.h"
#include "engine/httpclient.h"
#include "tasks/thxqitem.h"
#include "url/textutil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Progress reports cross to the main thread; more often than this they
// would cost more than they tell.
constexpr auto kProgressEvery = 100ms;
}  // namespace

struct TThreadSocket::Attempt {
  std::uint64_t Generation = 0;
  HttpRequest Request;  // what the slot was armed with
  std::int64_t ReportedBytes = 0;
  std::chrono::steady_clock::time_point LastReport{};
};

SlotSettings& TThreadSocket::Settings() {
  static SlotSettings settings;
  return settings;
}

TThreadSocket::TThreadSocket() : worker_([this](std::stop_token stop) { Run(stop); }) {}

TThreadSocket::~TThreadSocket() {
  worker_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (client_) client_->Abort();
  }
  wake_.notify_all();
}

void TThreadSocket::InstallLocked(Arming& a) {
  ++generation_;
  localFile_ = std::move(a.LocalFile);
  userAgent_ = std::move(a.UserAgent);
  user_ = std::move(a.User);
  password_ = std::move(a.Password);
  lastModifiedIn_ = std::move(a.LastModified);
  useCache_ = a.UseCache;
  maxBytes_ = a.MaxBytes;
  keepBodyUpTo_ = a.KeepBodyUpTo;
  trust_ = std::move(a.Trust);
  kind_ = BodyKind::Unknown;
  bodyKept_ = false;
  body_.clear();
  item_ = std::move(a.Item);
  onDone_ = std::move(a.OnDone);
  onProgress_ = std::move(a.OnProgress);
  statusText_.clear();
  resultCode_.clear();
  lastModified_.clear();
  contentType_.clear();
  contentLength_ = bytesReceived_ = 0;
  url_ = std::move(a.URL);  // last: this is what hands the work over
}

bool TThreadSocket::ClearLocked() {
  if (next_) {
    // The queued job is the slot's work now.
    std::unique_ptr<Arming> next = std::move(next_);
    InstallLocked(*next);
    return true;
  }
  ++generation_;
  useCache_ = false;
  maxBytes_ = 0;
  keepBodyUpTo_ = 0;
  trust_ = {};
  kind_ = BodyKind::Unknown;
  bodyKept_ = false;
  body_.clear();
  userAgent_.clear();
  user_.clear();
  password_.clear();
  statusText_.clear();
  resultCode_.clear();
  lastModified_.clear();
  contentType_.clear();
  url_.clear();
  contentLength_ = bytesReceived_ = 0;
  item_.reset();
  onDone_ = nullptr;
  onProgress_ = nullptr;
  return false;
}

TThreadSocket::Outcome TThreadSocket::TakeOutcomeLocked() {
  Outcome o;
  o.Item = std::move(item_);
  o.StatusText = statusText_;
  o.ResultCode = resultCode_;
  o.LastModified = lastModified_;
  o.ContentType = contentType_;
  o.Kind = kind_;
  o.ContentLength = contentLength_;
  o.BytesReceived = bytesReceived_;
  o.BodyKept = std::exchange(bodyKept_, false);
  o.Body = std::move(body_);
  body_.clear();
  o.Written = written_;
  return o;
}

void TThreadSocket::Arm(Arming a) {
  {
    std::lock_guard lock(mutex_);
    InstallLocked(a);
  }
  wake_.notify_all();
}

void TThreadSocket::ArmNext(Arming a) {
  {
    std::lock_guard lock(mutex_);
    if (!url_.empty() && !next_) {
      next_ = std::make_unique<Arming>(std::move(a));
      return;
    }
    // Idle after all (or a job is queued already, which the caller rules
    // out): nothing runs that the job could wait for.
    if (!url_.empty()) return;
    InstallLocked(a);
  }
  wake_.notify_all();
}

void TThreadSocket::DropNext() {
  std::lock_guard lock(mutex_);
  next_.reset();
}

void TThreadSocket::StopTransfer() {
  Callback progress;
  {
    std::unique_lock lock(mutex_);
    // A stop starts nothing: the queued job goes with the current one.
    next_.reset();
    if (!url_.empty() && committed_ == generation_) {
      // The body is already in place: the transfer is over, and its file on
      // disk must be an item the list calls saved. The worker sets the
      // outcome without waiting on this thread; it is recorded here, and
      // the new generation drops the worker's own report of it.
      settle_.wait(lock, worker_.get_stop_token(), [&] { return settled_ == committed_; });
      Outcome outcome = TakeOutcomeLocked();
      DoneCallback finished = std::move(onDone_);
      ClearLocked();
      lock.unlock();
      if (finished) finished(*this, outcome);
      return;
    }
    if (client_ && !url_.empty()) {
      statusText_ = "Transfer Stopped";
      client_->Abort();
    }
    // The bytes counted for this attempt never reach the disk, and a resumed
    // run counts the item again: as after a failure, a last report of no
    // bytes takes them back. The new generation keeps the worker from
    // changing the count before that report reads it.
    if (!url_.empty()) {
      ++generation_;
      contentLength_ = bytesReceived_ = 0;
      progress = onProgress_;
    }
  }
  if (progress) progress(*this);
  ClearSlot();
}

void TThreadSocket::ClearSlot() {
  {
    std::lock_guard lock(mutex_);
    ClearLocked();
  }
  wake_.notify_all();
}

TThreadSocket::Outcome TThreadSocket::TakeOutcome() {
  Outcome o;
  {
    std::lock_guard lock(mutex_);
    o = TakeOutcomeLocked();
    ClearLocked();
  }
  wake_.notify_all();
  return o;
}

bool TThreadSocket::Busy() const {
  std::lock_guard lock(mutex_);
  return !url_.empty();
}

bool TThreadSocket::HasNext() const {
  std::lock_guard lock(mutex_);
  return next_ != nullptr;
}

#define HX_GETTER(Type, Name, field) \
  Type TThreadSocket::Name() const {  \
    std::lock_guard lock(mutex_);     \
    return field;                     \
  }
HX_GETTER(std::string, URL, url_)
HX_GETTER(std::string, LocalFile, localFile_)
HX_GETTER(std::string, StatusText, statusText_)
HX_GETTER(std::string, ResultCode, resultCode_)
HX_GETTER(std::string, LastModified, lastModified_)
HX_GETTER(std::string, ContentType, contentType_)
HX_GETTER(std::int64_t, ContentLength, contentLength_)
HX_GETTER(std::int64_t, BytesReceived, bytesReceived_)
HX_GETTER(BodyKind, Kind, kind_)
HX_GETTER(THXQItem*, Item, item_.get())
#undef HX_GETTER

void TThreadSocket::Run(std::stop_token stop) {
  // The stop is told under the lock, so it cannot slip in between a look at
  // the flag and the wait.
  std::stop_callback onStop(stop, [this] {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  });
  std::uint64_t served = 0;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mutex_);
      // Woken by Arm; the 100 ms poll is only the fallback. A job queued
      // while the last one ran is current already: no wait at all.
      wake_.wait_for(lock, 100ms, [&] { return stop.stop_requested() || (!url_.empty() && generation_ != served); });
      if (stop.stop_requested() || url_.empty() || generation_ == served) continue;
      served = generation_;
    }
    Serve(stop);
  }
}

void TThreadSocket::Serve(std::stop_token stop) {
  Attempt a;
  // A transfer that ends within the first progress interval reports its
  // bytes once, together with its outcome.
  a.LastReport = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    a.Generation = generation_;
    a.Request.URL = url_;
    a.Request.LocalFile = localFile_;
    a.Request.UserAgent = userAgent_;
    a.Request.User = user_;
    a.Request.Password = password_;
    a.Request.LastModified = lastModifiedIn_;
    a.Request.UseCache = useCache_;
    a.Request.MaxBytes = maxBytes_;
    a.Request.KeepBodyUpTo = keepBodyUpTo_;
    a.Request.Trust = trust_;
    if (!client_) client_ = std::make_unique<THttpClient>();
    client_->ClearAbort();
  }
  const std::string& url = a.Request.URL;
  if (StartsText("http://", url) || StartsText("https://", url)) {
    if (ContainsText(url, "cgi") || ContainsText(url, ".asp") || ContainsText(url, ".php3")) {
      // Spreads requests to server scripts; a stop or a new arming ends it.
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(5 * Settings().PaceMs),
                     [&] { return generation_ != a.Generation || stop.stop_requested(); });
      if (generation_ != a.Generation || stop.stop_requested()) return;
    }
    FetchHttp(a, stop);
  } else if (StartsText("file://", url)) {
    CopyLocalFile(a);
  } else {
    // No transfer for other schemes: the item ends as an error at once, so
    // the slot is idle again and the run can finish.
    std::lock_guard lock(mutex_);
    if (a.Generation == generation_) {
      statusText_ = "Error";
      resultCode_ = "Not an http, https or file URL";
    }
  }
  Finish(a);
}

void TThreadSocket::SetStatus(std::uint64_t generation, const std::string& text, bool fromClient) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  // A stopped slot keeps saying so, except for a closed-connection notice.
  if (fromClient && statusText_ == "Transfer Stopped" && text.find("Successfully closed") == std::string::npos) return;
  statusText_ = text;
}

void TThreadSocket::FetchHttp(Attempt& a, std::stop_token stop) {
  const std::uint64_t gen = a.Generation;
  THttpClient& client = *client_;
  client.OnStartTransfer = [&] { SetStatus(gen, "Connecting to server", false); };
  bool encoded = false;
  client.OnHeader = [&](const std::string& field, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (gen != generation_) return;
    // A compressed body is stored decoded: its Content-Length is not the
    // size of the file, so the bytes received are.
    if (SameText(field, "Content-Encoding") && !SameText(Trim(value), "identity")) {
      encoded = true;
      contentLength_ = 0;
    } else if (SameText(field, "Content-Length") && !encoded) {
      std::int64_t n = 0;
      const std::string v = Trim(value);
      contentLength_ = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.size() < 19
                           ? (n = std::stoll(v))
                           : 0;
    } else if (SameText(field, "Last-Modified")) {
      lastModified_ = value;
    } else if (SameText(field, "Content-Type")) {
      contentType_ = Trim(value);
    }
  };
  client.OnStatus = [&](int, const std::string& description) { SetStatus(gen, description, true); };
  client.OnTransfer = [&](std::int64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      if (gen != generation_) return;
      statusText_ = "Downloading...";
      bytesReceived_ = bytes;
    }
    if (std::chrono::steady_clock::now() - a.LastReport >= kProgressEvery) Report(a);
  };
  client.OnEndTransfer = [&] { SetStatus(gen, "Transfer Complete", false); };
  client.OnCommit = [&] { return Commit(gen); };

  // The client makes the file's folder when the body starts, and only if
  // it is missing.
  const SlotSettings& s = Settings();
  HttpRequest& request = a.Request;
  request.Proxy = s.Proxy;
  request.ProxyUserPassword = s.ProxyUserPassword;
  request.CaFile = s.CaFile;
  request.ConnectTimeoutSeconds = s.ConnectTimeoutSeconds;
  request.StallSeconds = s.StallSeconds;
  request.StallBytesPerSecond = s.StallBytesPerSecond;
  request.Offline = s.Offline;
  HttpOutcome outcome = client.Get(request);
  if (stop.stop_requested()) return;

  std::string notice;
  {
    std::lock_guard lock(mutex_);
    Settle(gen);
    if (gen != generation_) return;
    const bool closed = statusText_.find("Successfully closed") != std::string::npos;
    if (!outcome.Ok && closed) notice = statusText_;
    if ((!outcome.Ok && statusText_ != "Transfer Stopped") || statusText_.empty() || closed) {
      statusText_ = "Error";
      contentLength_ = bytesReceived_ = 0;
    }
    // The answer's status line when it is what failed (or all went well),
    // else the transport's own reason: a cut body is not "200 OK".
    const std::string& line = client.StatusLine();
    const auto blank = line.find(' ');
    if (outcome.Ok || outcome.ErrorNumber == kErrStatus)
      resultCode_ = blank == std::string::npos ? line : line.substr(blank + 1);
    else
      resultCode_ = outcome.Description;
    kind_ = outcome.Kind;
    bodyKept_ = outcome.BodyKept && outcome.Ok && statusText_ != "Error";
    if (bodyKept_) {
      body_ = std::move(outcome.Body);
      written_ = outcome.Written;
    }
  }
  if (!notice.empty()) MainThread().sync([&] { UI().ShowMessage(notice); }, stop);
}

void TThreadSocket::CopyLocalFile(Attempt& a) {
  const std::string source = a.Request.URL.substr(7);
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    std::lock_guard lock(mutex_);
    if (a.Generation == generation_) {
      statusText_ = "Error";
      resultCode_ = "No such file: " + source;
    }
    return;
  }
  // As a download: into a fresh part beside the target, never through a
  // link, then renamed over it.
  const std::string& target = a.Request.LocalFile;
  fs::create_directories(fs::path(target).parent_path(), ec);
  const std::string part = TempNameBeside(target, kPartSuffix);
  std::int64_t size = 0;
  std::string failure;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = in < 0 ? -1 : CreateFreshFile(part);
  if (in < 0 || out < 0) failure = std::strerror(errno);
  char buffer[1 << 16];
  while (failure.empty()) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) failure = std::strerror(errno);
      break;
    }
    for (ssize_t done = 0; done < n && failure.empty();) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) failure = std::strerror(errno);
      else done += w;
    }
    size += n;
  }
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty() && !Commit(a.Generation)) failure = "the transfer was stopped";
  if (failure.empty() && ::rename(part.c_str(), target.c_str()) != 0) failure = std::strerror(errno);
  if (!failure.empty() && out >= 0) ::unlink(part.c_str());
  std::lock_guard lock(mutex_);
  Settle(a.Generation);
  if (a.Generation != generation_) return;
  if (!failure.empty()) {
    statusText_ = "Error";
    resultCode_ = "Cannot copy " + source + " to " + target + ": " + failure;
    return;
  }
  contentLength_ = bytesReceived_ = size;
  statusText_ = "Transfer Complete";
}

bool TThreadSocket::Commit(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return false;
  committed_ = generation;
  return true;
}

void TThreadSocket::Settle(std::uint64_t generation) {
  settled_ = generation;
  settle_.notify_all();
}

void TThreadSocket::Report(Attempt& a) {
  std::int64_t bytes = 0;
  {
    std::lock_guard lock(mutex_);
    if (a.Generation != generation_ || !onProgress_) return;
    bytes = bytesReceived_;
  }
  a.LastReport = std::chrono::steady_clock::now();
  if (bytes == a.ReportedBytes) return;
  a.ReportedBytes = bytes;
  // No answer is needed: the worker goes on with its transfer. The slot
  // itself may be gone when this runs (the list shrank after a stop).
  MainThread().post([this, alive = std::weak_ptr<int>(alive_), generation = a.Generation] {
    if (alive.expired()) return;
    Callback onProgress;
    {
      std::lock_guard lock(mutex_);
      // A stop, or the end of the attempt, may have come first.
      if (generation != generation_) return;
      onProgress = onProgress_;
    }
    if (onProgress) onProgress(*this);
  });
}

void TThreadSocket::Finish(const Attempt& a) {
  // The outcome carries the attempt's last byte count: no progress report
  // needs to come before it.
  std::shared_ptr<Outcome> outcome;
  DoneCallback done;
  {
    std::lock_guard lock(mutex_);
    // Stopped or cleared meanwhile: nothing is told.
    if (a.Generation != generation_) return;
    if (next_) {
      // The queued job starts at once; the outcome leaves the slot with its
      // report, so the next transfer cannot touch it.
      outcome = std::make_shared<Outcome>(TakeOutcomeLocked());
      done = std::move(onDone_);
      std::unique_ptr<Arming> next = std::move(next_);
      InstallLocked(*next);
    }
  }
  if (outcome) {
    // A stop that comes before this runs does not undo the attempt: it is
    // over, and its file may be in place.
    MainThread().post([this, alive = std::weak_ptr<int>(alive_), outcome, done = std::move(done)] {
      if (alive.expired() || !done) return;
      done(*this, *outcome);
    });
    return;
  }
  // Neither report needs an answer: the worker goes back to waiting for its
  // next arming while the main thread takes the outcome from the slot, which
  // nothing changes until the main thread clears or arms it again.
  MainThread().post([this, alive = std::weak_ptr<int>(alive_), generation = a.Generation] {
    if (alive.expired()) return;
    Outcome o;
    DoneCallback onDone;
    bool next = false;
    {
      std::lock_guard lock(mutex_);
      // A stop on the main thread may have come first: then nothing is told.
      if (generation != generation_) return;
      o = TakeOutcomeLocked();
      onDone = std::move(onDone_);
      // Idle again, or on to a job queued since the transfer ended. Only
      // then is the worker woken: for nothing, it would wake just to sleep.
      next = ClearLocked();
    }
    if (next) wake_.notify_all();
    if (onDone) onDone(*this, o);
  });
}
