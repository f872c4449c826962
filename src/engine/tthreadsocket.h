#pragma once
// One connection slot and the worker thread that serves it. The dispatcher
// arms the slot on the main thread with Arm, which writes URL last under the
// slot's lock and wakes the worker; the worker copies the fields it needs
// under the same lock and then transfers without holding it. While a
// transfer runs, the dispatcher may queue the slot's next job (ArmNext): the
// worker takes it up the moment the transfer ends, without going to sleep
// in between. StopTransfer (main thread) aborts a transfer in progress and
// drops a queued job; a stopped attempt's outcome is never reported, only a
// last progress report of no bytes. OnDone and OnProgress run on the main
// thread, posted there (the worker does not wait for them). OnProgress runs
// only while its attempt is current; OnDone gets the finished attempt's
// outcome, taken out of the slot, which by then is idle again or serving
// its next job.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/bodykind.h"
#include "engine/httpclient.h"

class THXQItem;
class THttpClient;

// How every slot of the process reaches the network; set by the front end.
struct SlotSettings {
  std::int32_t PaceMs = 1000;       // the pause before script-like URLs is 5 x this
  // The stall rule: each window of StallSeconds must bring at least
  // StallBytesPerSecond x StallSeconds bytes.
  long StallSeconds = 60;
  long StallBytesPerSecond = 100;
  long ConnectTimeoutSeconds = 30;
  std::string CaFile;
  std::string Proxy, ProxyUserPassword;
  bool Offline = false;
};

class TThreadSocket {
 public:
  using Callback = std::function<void(TThreadSocket&)>;

  // What a finished attempt came to; the OnDone handler owns it.
  struct Outcome {
    std::unique_ptr<THXQItem> Item;
    std::string StatusText;
    // The final response's status code and text when it answered, else why
    // the transfer failed (the transport's error, a refused size, a stall).
    std::string ResultCode;
    std::string LastModified;
    std::string ContentType;  // empty when the answer had none
    BodyKind Kind = BodyKind::Unknown;  // what the saved body is; Unknown when none
    std::int64_t ContentLength = 0, BytesReceived = 0;
    // With the arming's KeepBodyUpTo: the saved body and the file's status
    // as written, when the body was within it.
    bool BodyKept = false;
    std::string Body;
    struct stat Written {};
  };
  using DoneCallback = std::function<void(TThreadSocket&, Outcome&)>;

  TThreadSocket();
  ~TThreadSocket();
  TThreadSocket(const TThreadSocket&) = delete;
  TThreadSocket& operator=(const TThreadSocket&) = delete;

  struct Arming {
    std::string URL, LocalFile, UserAgent, User, Password, LastModified;
    bool UseCache = false;
    std::int64_t MaxBytes = 0;  // larger bodies are refused; 0: no limit
    std::size_t KeepBodyUpTo = 0;  // a body up to this size comes back in the outcome
    SiteTrust Trust;
    std::unique_ptr<THXQItem> Item;
    Callback OnProgress;
    DoneCallback OnDone;
  };
  // Main thread. The slot must be idle.
  void Arm(Arming arming);
  // Main thread: the job the slot starts as soon as its transfer ends. The
  // slot must be busy with no next job queued (an idle slot is armed).
  void ArmNext(Arming arming);
  // Main thread: forgets the queued job, if any.
  void DropNext();
  void StopTransfer();
  // Main thread: ends the current attempt without a report; a queued next
  // job becomes the current one.
  void ClearSlot();
  // Main thread: the current attempt's outcome as it stands, taken out of
  // the slot, which is then cleared as by ClearSlot.
  Outcome TakeOutcome();

  bool Busy() const;
  bool HasNext() const;
  // Snapshot of the fields the windows and the dispatcher read.
  std::string URL() const;
  std::string LocalFile() const;
  std::string StatusText() const;
  // The final response's status code and text when it answered, else why
  // the transfer failed (the transport's error, a refused size, a stall).
  std::string ResultCode() const;
  // What the saved body is (Unknown when none was saved).
  BodyKind Kind() const;
  std::string LastModified() const;
  // The final answer's Content-Type; empty when it had none.
  std::string ContentType() const;
  std::int64_t ContentLength() const;
  std::int64_t BytesReceived() const;
  // The armed item of the current attempt.
  THXQItem* Item() const;

  static SlotSettings& Settings();

 private:
  struct Attempt;
  void Run(std::stop_token stop);
  void Serve(std::stop_token stop);
  void FetchHttp(Attempt& a, std::stop_token stop);
  void CopyLocalFile(Attempt& a);
  void Report(Attempt& a);
  // Worker: the attempt is over; its outcome goes to the main thread.
  void Finish(const Attempt& a);
  // Under the lock: the current attempt's outcome, moved out of the slot.
  Outcome TakeOutcomeLocked();
  // Under the lock: the slot's fields from an arming, or cleared; each is a
  // new generation.
  void InstallLocked(Arming& a);
  // True when a queued job took the cleared attempt's place.
  bool ClearLocked();
  void SetStatus(std::uint64_t generation, const std::string& text, bool fromClient);
  // Worker: whether a finished body may replace the earlier copy (no stop
  // came first), and, under the lock, that the outcome of a generation is set.
  bool Commit(std::uint64_t generation);
  void Settle(std::uint64_t generation);

  mutable std::mutex mutex_;
  // Only the worker waits on wake_; it is told after mutex_ is released, so
  // it never wakes to find a lock held.
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;  // counts armings and clearings
  // The generation whose body has gone into place, and the one whose outcome
  // the worker has set since: a stop between the two waits for the outcome.
  std::uint64_t committed_ = 0, settled_ = 0;
  std::condition_variable_any settle_;
  std::string url_, localFile_, userAgent_, user_, password_, lastModifiedIn_;
  bool useCache_ = false;
  std::int64_t maxBytes_ = 0;
  std::size_t keepBodyUpTo_ = 0;
  bool bodyKept_ = false;
  std::string body_;
  struct stat written_ {};
  SiteTrust trust_;
  BodyKind kind_ = BodyKind::Unknown;
  std::string statusText_, resultCode_, lastModified_, contentType_;
  std::int64_t contentLength_ = 0, bytesReceived_ = 0;
  std::unique_ptr<THXQItem> item_;
  Callback onProgress_;
  DoneCallback onDone_;
  std::unique_ptr<Arming> next_;
  std::unique_ptr<THttpClient> client_;
  // Reports posted to the main thread hold a weak reference: a slot freed
  // before they run is not told.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread worker_;
};
