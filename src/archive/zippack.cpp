#include "archive/zippack.h"

#include <fcntl.h>
#include <unistd.h>
#include <libdeflate.h>

#include "archive/zipio.h"

namespace hxzip {

namespace {

std::int64_t MtimeNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

FilePacker::FilePacker(std::uint64_t largest, std::uint64_t budget)
    : largest_(largest), budget_(budget), thread_([this](std::stop_token stop) { Run(stop); }) {}

FilePacker::~FilePacker() {
  thread_.request_stop();
  cv_.notify_all();
}

void FilePacker::Prepare(const std::string& path, int level, std::string data, const struct stat* written,
                         std::size_t wakeAt) {
  {
    std::lock_guard lock(mutex_);
    Job& job = waiting_.emplace_back();
    job.path = path;
    job.level = level;
    // A packer that falls behind holds no more than a quarter of its budget
    // in bytes it was handed: the files are on disk anyway.
    if (written && waitingData_ + data.size() <= budget_ / 4) {
      waitingData_ += data.size();
      job.data = std::move(data);
      job.written = true;
      job.status = *written;
    }
    if (waiting_.size() < wakeAt) return;
  }
  cv_.notify_all();
}

void FilePacker::Wake() {
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return;
  }
  cv_.notify_all();
}

std::optional<PackedData> FilePacker::Take(const struct stat& st, int level) {
  std::lock_guard lock(mutex_);
  const auto it = ready_.find(FileId{st.st_dev, st.st_ino});
  if (it == ready_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  ready_.erase(it);
  held_ -= entry.packed.data.size();
  if (entry.level != level || entry.packed.size != static_cast<std::uint64_t>(st.st_size) || entry.mtimeNs != MtimeNs(st))
    return std::nullopt;
  return std::move(entry.packed);
}

std::size_t FilePacker::Pending() {
  std::lock_guard lock(mutex_);
  return waiting_.size() + (busy_ ? 1 : 0);
}

void FilePacker::SetOnIdle(std::function<void()> onIdle) {
  std::lock_guard lock(mutex_);
  onIdle_ = std::move(onIdle);
}

void FilePacker::Clear() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
  waitingData_ = 0;
  ready_.clear();
  held_ = 0;
}

void FilePacker::Drain() {
  cv_.notify_all();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void FilePacker::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    cv_.wait(lock, stop, [this] { return !waiting_.empty(); });
    if (stop.stop_requested()) break;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    waitingData_ -= job.data.size();
    if (held_ >= budget_) {
      idle_.notify_all();
      if (waiting_.empty() && onIdle_) onIdle_();
      continue;
    }
    busy_ = true;
    lock.unlock();
    Entry entry;
    FileId id{};
    const bool packed = Pack(job, entry, id);
    lock.lock();
    busy_ = false;
    if (packed) {
      if (const auto old = ready_.find(id); old != ready_.end()) held_ -= old->second.packed.data.size();
      held_ += entry.packed.data.size();
      ready_[id] = std::move(entry);
    }
    idle_.notify_all();
    if (waiting_.empty() && onIdle_) onIdle_();
  }
}

bool FilePacker::Pack(Job& job, Entry& out, FileId& id) {
  const int level = job.level;
  struct stat st = job.status;
  std::string raw;
  if (job.written && static_cast<std::uint64_t>(st.st_size) == job.data.size()) {
    raw = std::move(job.data);
  } else {
    UniqueFd fd(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) > largest_) return false;
    raw.resize(static_cast<std::size_t>(st.st_size));
    // A file that changes after this status (still being written, or
    // written again) no longer matches it when the add asks for it, and
    // is packed there.
    if (ReadAt(fd.Get(), raw.data(), raw.size(), 0) != static_cast<long long>(raw.size())) return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > largest_) return false;
  id = FileId{st.st_dev, st.st_ino};
  PackedData& p = out.packed;
  p.size = raw.size();
  p.crc = libdeflate_crc32(0, raw.data(), raw.size());
  out.level = level;
  out.mtimeNs = MtimeNs(st);
  if (level > 0 && !raw.empty()) {
    // The whole file is in memory, so it is deflated in one call, by a
    // compressor that is set up once per level and kept: setting one up
    // costs more than packing a small page. libdeflate packs the pages of
    // a site at the user's level to within a percent of zlib's size, in
    // far less time (bench/README.md, zip mode).
    struct Compressor {
      libdeflate_compressor* c = nullptr;
      int level = -1;
      ~Compressor() { libdeflate_free_compressor(c); }
    };
    static thread_local Compressor compressor;
    if (compressor.level != level) {
      libdeflate_free_compressor(compressor.c);
      compressor.c = libdeflate_alloc_compressor(level);
      compressor.level = compressor.c ? level : -1;
      if (!compressor.c) return false;
    }
    // Room for one byte less than the file: data that deflate cannot
    // shrink does not fit, and is kept as it is, as the add does.
    std::string packed(raw.size() - 1, '\0');
    const std::size_t n =
        packed.empty() ? 0 : libdeflate_deflate_compress(compressor.c, raw.data(), raw.size(), packed.data(), packed.size());
    if (n > 0) {
      packed.resize(n);
      p.method = 8;
      p.data = std::move(packed);
      return true;
    }
  }
  p.method = 0;
  p.data = std::move(raw);
  return true;
}

}  // namespace hxzip
