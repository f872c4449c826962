#include "schedule/taskpages.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/mainqueue.h"
#include "tasks/downloadlist.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace {

// A block read at a time: a few thousand items, and the whole memory a scan
// needs however long the file is (it grows only for a single item longer
// than a block).
constexpr std::size_t kBlock = 1 << 20;

int LeadingNumber(std::string_view field) {
  int n = 0;
  std::size_t i = 0;
  for (; i < field.size() && i < 9 && field[i] >= '0' && field[i] <= '9'; ++i) n = n * 10 + (field[i] - '0');
  return i == 0 ? -1 : n;
}

// Field 0 read as a number is 5 or more (saved or later) and field 2 is
// "HTML". With tabs both are found in one walk over the line's first fields;
// most items of a large list are turned down right here.
bool SavedPage(std::string_view data, char sep) {
  if (sep != kTabSeparator) return LeadingNumber(DataField(data, 0, sep)) >= 5 && DataField(data, 2, sep) == "HTML";
  if (LeadingNumber(data) < 5) return false;
  const char* const end = data.data() + data.size();
  const auto* first = static_cast<const char*>(std::memchr(data.data(), '\t', data.size()));
  if (!first) return false;
  const auto* second = static_cast<const char*>(std::memchr(first + 1, '\t', end - (first + 1)));
  if (!second) return false;
  const std::string_view type(second + 1, end - (second + 1));
  return type.starts_with("HTML") && (type.size() == 4 || type[4] == '\t');
}

std::string_view LineOf(const char* from, const char* newline) {
  if (newline > from && newline[-1] == '\r') --newline;
  return {from, static_cast<std::size_t>(newline - from)};
}

class ScanFile {
 public:
  explicit ScanFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~ScanFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScanFile(const ScanFile&) = delete;
  ScanFile& operator=(const ScanFile&) = delete;
  bool Open() const { return fd_ >= 0; }
  // Up to size bytes; 0 at the end of the file or on an error (what was read
  // so far is all the list shows).
  std::size_t Read(char* to, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, to, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

 private:
  int fd_;
};

}  // namespace

TaskPagesSource TaskPagesSource::Of(THXTask& task) {
  return {task.DownloadsFileName(), task.OutputFolder(), task.HomeHost()};
}

std::size_t ScanTaskPages(const TaskPagesSource& source, int maxItems, const TaskPagesFound& found) {
  if (maxItems <= 0) return 0;
  ScanFile file(source.DownloadsFile);
  if (!file.Open()) return 0;
  const auto most = static_cast<std::size_t>(maxItems);
  std::vector<char> buffer(kBlock);
  std::size_t start = 0, end = 0, total = 0;
  bool eof = false, firstData = true;
  char sep = kTabSeparator;
  std::vector<TaskPageRow> batch;
  for (;;) {
    // Every whole pair (URL line, data line) in the buffer. A pair whose
    // data line has no line end yet waits for the next block; at the end of
    // the file it is what a cut-short file left unfinished.
    const char* const base = buffer.data();
    while (total < most) {
      const char* urlEnd = static_cast<const char*>(std::memchr(base + start, '\n', end - start));
      if (!urlEnd) break;
      const char* dataEnd = static_cast<const char*>(std::memchr(urlEnd + 1, '\n', base + end - (urlEnd + 1)));
      if (!dataEnd) break;
      const std::string_view urlLine = LineOf(base + start, urlEnd), data = LineOf(urlEnd + 1, dataEnd);
      start = static_cast<std::size_t>(dataEnd + 1 - base);
      if (firstData) {
        // Old files separate fields by the byte 0xB6; one inside a UTF-8
        // character is text.
        firstData = false;
        for (std::size_t i = 0; i < data.size(); ++i)
          if (IsSeparatorByteAt(data, i)) {
            sep = kOldSeparator;
            break;
          }
      }
      if (!SavedPage(data, sep)) continue;
      const std::string url(urlLine);
      const std::string ext = URLExtension(url);
      if (SameText(ext, ".css") || SameText(ext, ".js")) continue;
      TaskPageRow row;
      row.LocalFile = LocalFileName(source.OutputFolder, URLDirectory(url), url, source.HomeHost);
      row.Caption = std::string(DataField(data, 8, sep));
      if (row.Caption.empty()) row.Caption = std::filesystem::path(row.LocalFile).filename().string();
      batch.push_back(std::move(row));
      ++total;
    }
    if (total >= most || eof) break;
    if (!found(std::move(batch))) return total;
    batch.clear();
    // Keep the unfinished pair; a pair longer than the buffer makes it grow.
    std::memmove(buffer.data(), buffer.data() + start, end - start);
    end -= start;
    start = 0;
    if (end == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t got = file.Read(buffer.data() + end, buffer.size() - end);
    end += got;
    eof = got == 0;
  }
  found(std::move(batch));
  return total;
}

std::vector<TaskPageRow> ReadTaskPages(THXTask& task, int maxItems) {
  std::vector<TaskPageRow> rows;
  ScanTaskPages(TaskPagesSource::Of(task), maxItems, [&rows](std::vector<TaskPageRow>&& found) {
    rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
  });
  return rows;
}

std::string PagesStatusText(std::size_t shown, int maxItems) {
  return "Displaying " + std::to_string(shown) + " of first " + std::to_string(maxItems) + " items";
}

// ---- The reader off the main thread ------------------------------------------

struct TaskPagesLoader::Shared {
  struct Job {
    TaskPagesSource Source;
    int MaxItems = 0;
    std::uint64_t Generation = 0;
  };
  // The read the worker is to take next; guarded by Mutex.
  std::mutex Mutex;
  std::condition_variable_any Wake;
  std::optional<Job> Next;
  // The read whose results are wanted; a result of any other is dropped.
  // Written on the main thread, read by the worker between blocks.
  std::atomic<std::uint64_t> Generation{0};
  // Main thread only.
  Rows OnRows;
  Done OnDone;
  bool Busy = false;

  bool Wanted(std::uint64_t generation) const { return Generation.load() == generation; }
};

TaskPagesLoader::TaskPagesLoader() : shared_(std::make_shared<Shared>()) {}

TaskPagesLoader::~TaskPagesLoader() {
  Cancel();
  if (!worker_.joinable()) return;
  worker_.request_stop();
  // The worker keeps its own share of the state and never waits for the
  // main thread: left to end by itself, it ends at its next block or as
  // soon as a blocked read returns.
  worker_.detach();
}

void TaskPagesLoader::Start(TaskPagesSource source, int maxItems, Rows rows, Done done) {
  Shared& s = *shared_;
  const std::uint64_t generation = ++s.Generation;
  s.OnRows = std::move(rows);
  s.OnDone = std::move(done);
  s.Busy = true;
  {
    std::lock_guard lock(s.Mutex);
    s.Next = Shared::Job{std::move(source), maxItems, generation};
  }
  s.Wake.notify_one();
  if (worker_.joinable()) return;
  worker_ = std::jthread([shared = shared_](std::stop_token stop) {
    for (;;) {
      Shared::Job job;
      {
        std::unique_lock lock(shared->Mutex);
        if (!shared->Wake.wait(lock, stop, [&] { return shared->Next.has_value(); }) || stop.stop_requested())
          return;
        job = std::move(*shared->Next);
        shared->Next.reset();
      }
      const std::uint64_t generation = job.Generation;
      auto wanted = [&] { return !stop.stop_requested() && shared->Wanted(generation); };
      const std::size_t total = ScanTaskPages(job.Source, job.MaxItems, [&](std::vector<TaskPageRow>&& rows) {
        if (!wanted()) return false;
        if (!rows.empty())
          MainThread().post([shared, generation, rows = std::move(rows)]() mutable {
            if (!shared->Wanted(generation)) return;
            const Rows take = shared->OnRows;
            if (take) take(std::move(rows));
          });
        return true;
      });
      if (!wanted()) continue;
      MainThread().post([shared, generation, total] {
        if (!shared->Wanted(generation)) return;
        shared->Busy = false;
        // The callback may start the next read.
        const Done done = shared->OnDone;
        if (done) done(total);
      });
    }
  });
}

void TaskPagesLoader::Cancel() {
  Shared& s = *shared_;
  ++s.Generation;
  s.OnRows = nullptr;
  s.OnDone = nullptr;
  s.Busy = false;
  std::lock_guard lock(s.Mutex);
  s.Next.reset();
}

bool TaskPagesLoader::Busy() const { return shared_->Busy; }
