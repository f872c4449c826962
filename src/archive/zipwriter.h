#pragma once
// The archive writer of a zip-mode run: the adds of the run's files happen
// on a thread of their own, so that the main thread, which at pace 0 also
// dispatches and parses, only hands a batch over and later takes in its
// result. The writer has a compression component of its own (the zip
// manager's is the user's, on the main thread); its events only post to the
// main thread and it never waits for it, so the main thread may wait for
// the writer (at the end of a run) without a deadlock.
//
// One batch at a time. The result comes back through the main-thread queue,
// or through Wait, exactly once either way.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/zipcomponent.h"

namespace hxzip {
class FilePacker;
}

// One add of a run's files, with the settings of the add.
struct ZipBatch {
  std::string Archive;
  // The run's temp folder: the entry names are the files' paths below it.
  std::string BaseFolder;
  int Compression = 6;
  std::string StoredExtensions;
  hxzip::FilePacker* Packer = nullptr;
  std::vector<std::pair<std::string, std::string>> Files;  // path, comment
};

struct ZipBatchResult {
  int Code = zrSuccess;
  // Each file's entry name and whether its entry was written, in the order
  // of the batch's files.
  std::vector<std::string> Entries;
  std::vector<bool> Written;
  // The writer was stopped before the result could be taken in (shutdown):
  // nothing is to be applied beyond undoing the hand-over.
  bool Dropped = false;
};

// Writes a batch with the given component on the calling thread. Status
// lines go to the front end at once on the main thread and are posted (at
// most one every 50 ms, plus those that end something) from any other.
// `stopping` is polled at each step; when true the add is aborted, which
// leaves the archive as it was.
ZipBatchResult WriteZipBatch(TZipComponent& zip, const ZipBatch& batch, const std::function<bool()>& stopping = {});

class TZipWriter {
 public:
  using Done = std::function<void(ZipBatchResult)>;
  TZipWriter();
  // Stops the writer: a batch in flight is aborted (the archive is left as
  // it was) and its completion is called with Dropped set, on the calling
  // thread, which must be the main thread.
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Main thread. Hands a batch over; `done` is called on the main thread
  // with its result. False (and nothing done) while another is in flight.
  bool Submit(ZipBatch batch, Done done);
  // Main thread: a batch was handed over and its result not yet taken in.
  bool InFlight() const { return inFlight_; }
  // Main thread: waits until the batch in flight is written and takes its
  // result in now. Returns at once when none is in flight.
  void Wait();

  // Any thread: the writer is being stopped.
  bool Stopping() const { return stop_; }
  // Test seam, copied to the writer's component before each batch.
  std::function<void(const std::string& entry)> AfterEntryWritten;

 private:
  void Run();
  // Takes the finished result in, when there is one (main thread).
  void Collect();

  // What the posted completions find: null once the writer is gone.
  std::shared_ptr<TZipWriter*> self_ = std::make_shared<TZipWriter*>(this);
  bool inFlight_ = false;  // main thread only
  Done done_;              // main thread only
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::optional<ZipBatch> job_;
  std::optional<ZipBatchResult> result_;
  std::function<void(const std::string&)> afterEntry_;
  std::atomic<bool> stop_{false};
  TZipComponent zip_;
  std::thread thread_;
};
