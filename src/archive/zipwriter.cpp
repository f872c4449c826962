#include "archive/zipwriter.h"

#include <map>
#include <unordered_set>

#include "app/mainqueue.h"
#include "archive/zipmanager.h"
#include "archive/zippack.h"
#include "url/textutil.h"

ZipBatchResult WriteZipBatch(TZipComponent& zip, const ZipBatch& batch, const std::function<bool()>& stopping) {
  ZipBatchResult result;
  result.Entries.reserve(batch.Files.size());
  result.Written.assign(batch.Files.size(), false);
  if (batch.Files.empty()) return result;
  StatusReporter report;
  const auto poll = [&] {
    if (stopping && stopping()) zip.Abort();
  };

  // A file given by its path below the base folder gets that path as its
  // entry name; the comment is looked up by either spelling.
  std::map<std::string, std::string> comments;
  zip.FilesToProcess.clear();
  for (const auto& [path, comment] : batch.Files) {
    std::string entry = TZipManager::EntryNameBelow(batch.BaseFolder, path);
    const std::string given = entry.empty() || entry.front() == '/' ? path : entry;
    zip.FilesToProcess.push_back(given);
    comments[given] = comment;
    comments[path] = comment;
    result.Entries.push_back(std::move(entry));
  }
  std::unordered_set<std::string> written;  // lower case
  zip.ZipFileName = batch.Archive;
  zip.BaseFolder = batch.BaseFolder;
  zip.UsePaths = true;
  zip.Recurse = false;
  zip.Compression = batch.Compression;
  zip.StoredExtensions = batch.StoredExtensions;
  zip.Packer = batch.Packer;
  zip.OnAdding = [&](const ZipFileStats& s) {
    poll();
    report("Adding: " + s.Name, -1, false);
  };
  zip.OnUpdating = [&](const ZipFileStats& s) {
    poll();
    report("Updating: " + s.Name, -1, false);
  };
  zip.OnStatus = [&](const ZipFileStats& s) {
    poll();
    if (s.Done) written.insert(LowerCase(s.Name));
    report("Ready", s.Done ? -1 : s.Percent, false);
  };
  zip.OnFileComment = [&](const std::string& file) {
    const auto it = comments.find(file);
    return it == comments.end() ? std::string() : it->second.substr(0, 255);
  };
  zip.OnSkipping = [&](const std::string& name, const std::string& reason) {
    report("Skipped " + name + ": " + reason, -1, true);
  };
  // The abort request is cleared when the add starts: a stop asked for
  // before that is raised again at the first step.
  result.Code = zip.Add(ZipAddMode::AddReplace);
  zip.Packer = nullptr;
  zip.OnAdding = zip.OnUpdating = zip.OnStatus = nullptr;
  zip.OnFileComment = nullptr;
  zip.OnSkipping = nullptr;
  for (std::size_t i = 0; i < result.Entries.size(); ++i)
    result.Written[i] = written.count(LowerCase(result.Entries[i])) > 0;
  report("Ready", -1, true);
  return result;
}

// ---------------------------------------------------------------------------

TZipWriter::TZipWriter() : thread_([this] { Run(); }) {}

TZipWriter::~TZipWriter() {
  *self_ = nullptr;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  zip_.Abort();
  wake_.notify_all();
  thread_.join();
  if (!inFlight_) return;
  // The batch was aborted or finished unseen: whoever handed it over gets
  // it back, marked, so that it can undo the hand-over without taking in a
  // result that belongs to a run being torn down.
  inFlight_ = false;
  ZipBatchResult dropped;
  dropped.Code = zrAborted;
  dropped.Dropped = true;
  if (Done done = std::move(done_)) done(std::move(dropped));
}

bool TZipWriter::Submit(ZipBatch batch, Done done) {
  if (inFlight_) return false;
  inFlight_ = true;
  done_ = std::move(done);
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(batch);
    afterEntry_ = AfterEntryWritten;
  }
  wake_.notify_one();
  return true;
}

void TZipWriter::Wait() {
  if (!inFlight_) return;
  {
    // The writer never waits for the main thread, so this wait ends; it
    // lasts one batch at most.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return result_.has_value(); });
  }
  Collect();
}

void TZipWriter::Collect() {
  std::optional<ZipBatchResult> result;
  {
    std::lock_guard lock(mutex_);
    result.swap(result_);
  }
  if (!result || !inFlight_) return;
  inFlight_ = false;
  // Moved out first: the completion may hand the next batch over.
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(*result));
}

void TZipWriter::Run() {
  for (;;) {
    ZipBatch batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || job_.has_value(); });
      if (stop_) return;
      batch = std::move(*job_);
      job_.reset();
      zip_.AfterEntryWritten = afterEntry_;
    }
    ZipBatchResult result = WriteZipBatch(zip_, batch, [this] { return stop_.load(); });
    {
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
    }
    finished_.notify_all();
    MainThread().post([self = std::weak_ptr<TZipWriter*>(self_)] {
      if (const auto writer = self.lock(); writer && *writer) (*writer)->Collect();
    });
  }
}
