#include "archive/zipappend.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>

#include "archive/zipio.h"

namespace hxzip {

namespace {

// Reads and progress reports come in steps of this size, well below the
// megabyte within which an abort request must be noticed.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kOutChunk = 64 * 1024;
// A file that grows while it is read still goes in steps of a useful size.
constexpr std::size_t kMinChunk = 16 * 1024;

}  // namespace

// One deflate state for all entries of an add: resetting it is much cheaper
// than setting up its window for each small file.
struct InPlaceAppender::Deflater {
  z_stream zs{};
  bool ready = false;
  int level = -1;

  ~Deflater() {
    if (ready) deflateEnd(&zs);
  }

  bool Start(int wanted) {
    if (ready && level == wanted) return deflateReset(&zs) == Z_OK;
    if (ready) deflateEnd(&zs);
    zs = z_stream{};
    ready = deflateInit2(&zs, wanted, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    level = wanted;
    return ready;
  }
};

int IdentityOf(int fd, ArchiveIdentity& identity) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return 0;
}

bool StillMatches(int fd, const KeptDirectory& kept) {
  if (!kept.valid || kept.layout.state != ArchiveState::Intact) return false;
  ArchiveIdentity now;
  if (IdentityOf(fd, now) != 0 || now != kept.identity) return false;
  // The times alone could miss a writer within one tick of the clock that
  // stamps them; the end record (where the directory is, how large, how
  // many entries) would not.
  const std::uint64_t directoryEnd = kept.layout.directoryOffset + kept.layout.directorySize;
  if (directoryEnd + kept.tail.size() != now.size) return false;
  std::string tail(kept.tail.size(), '\0');
  return ReadExactAt(fd, tail.data(), tail.size(), directoryEnd) && tail == kept.tail;
}

void KeptDirectory::Reset() {
  layout = ArchiveLayout{};
  tail.clear();
  identity = ArchiveIdentity{};
  valid = false;
  ForgetIndex();
  finds_ = 0;
}

void KeptDirectory::ForgetIndex() {
  slots_.clear();
  indexed_ = 0;
}

void KeptDirectory::Index(std::size_t record) {
  const std::string_view directory = layout.directory;
  if (2 * (record + 1) > slots_.size()) {
    // Kept at most half full; growing puts every name in again.
    std::vector<Slot>().swap(slots_);
    slots_.resize(std::max<std::size_t>(64, std::bit_ceil(4 * (record + 1))));
    for (std::size_t i = 0; i < record; ++i) Index(i);
  }
  const std::string_view name = layout.records[record].Name(directory);
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.record == 0) {
      slot = Slot{tag, static_cast<std::uint32_t>(record + 1)};
      return;
    }
    // A name twice in one directory: the later record is the one readers
    // find, and so is it here.
    if (slot.tag == tag && layout.records[slot.record - 1].Name(directory) == name) {
      slot.record = static_cast<std::uint32_t>(record + 1);
      return;
    }
  }
}

std::size_t KeptDirectory::RecordIndex(std::string_view name) {
  const std::string_view directory = layout.directory;
  const std::size_t count = layout.records.size();
  // A pipeline adds one file per call: one pass over the names beats
  // hashing them all. Only a second question builds the index, which is
  // then kept from one add to the next.
  if (++finds_ == 1 && slots_.empty()) {
    std::size_t found = count;
    for (std::size_t i = 0; i < count; ++i) {
      const CentralView& r = layout.records[i];
      if (r.nameLength == name.size() && r.Name(directory) == name) found = i;
    }
    return found;
  }
  if (indexed_ > count) ForgetIndex();
  while (indexed_ < count) Index(indexed_++);
  if (slots_.empty()) return count;
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.record == 0) return count;
    if (slot.tag == tag && layout.records[slot.record - 1].Name(directory) == name) return slot.record - 1;
  }
}

const CentralView* KeptDirectory::Find(std::string_view name) {
  const std::size_t i = RecordIndex(name);
  return i < layout.records.size() ? &layout.records[i] : nullptr;
}

InPlaceAppender::InPlaceAppender(int fd, KeptDirectory& directory)
    : fd_(fd), dir_(&directory), deflater_(std::make_unique<Deflater>()) {}

InPlaceAppender::InPlaceAppender(int fd, ArchiveLayout layout)
    : fd_(fd), own_(std::make_unique<KeptDirectory>()), dir_(own_.get()), deflater_(std::make_unique<Deflater>()) {
  own_->layout = std::move(layout);
}

InPlaceAppender::~InPlaceAppender() = default;

int InPlaceAppender::Open() {
  const ArchiveLayout& layout = dir_->layout;
  if (layout.state == ArchiveState::Empty) {
    writeAt_ = 0;
    oldEnd_.clear();
  } else if (dir_->valid) {
    // Checked against the file just now (StillMatches).
    writeAt_ = layout.directoryOffset;
    oldEnd_ = dir_->tail;
  } else {
    writeAt_ = layout.directoryOffset;
    // The directory itself stays in the layout; only what follows it (the
    // end record and the archive comment) needs reading.
    const std::uint64_t rest = layout.directoryOffset + layout.directorySize;
    oldEnd_.resize(static_cast<std::size_t>(layout.fileSize - rest));
    if (ReadAt(fd_, oldEnd_.data(), oldEnd_.size(), rest) != static_cast<long long>(oldEnd_.size()))
      return errno ? errno : EIO;
  }
  bufferAt_ = writeAt_;
  return 0;
}

bool InPlaceAppender::Fits(const std::vector<std::pair<std::uint64_t, std::size_t>>& sizesAndNameLengths) const {
  const ArchiveLayout& layout = dir_->layout;
  std::uint64_t end = writeAt_ + layout.directory.size() + kEndSize + layout.comment.size();
  std::uint64_t entries = layout.records.size();
  for (const auto& [size, nameLength] : sizesAndNameLengths) {
    // Deflate's worst case is a few bytes per 16 KB block over the input.
    const std::uint64_t packed = size + size / 1000 + 1024;
    if (packed >= kMax32) return false;
    end += kLocalHeaderSize + 2 * (nameLength + kMaxEntryComment) + 8 + packed + kCentralHeaderSize;
    ++entries;
  }
  return end < kMax32 && entries < kMaxEntries16;
}

AppendStatus InPlaceAppender::Stream(EntryRecord& entry, std::uint64_t dataStart, int source,
                                     std::uint64_t expectedSize, int level, const AppendProgress& progress,
                                     int& error) {
  z_stream* zs = nullptr;
  if (level > 0) {
    if (!deflater_->Start(level)) {
      error = ENOMEM;
      return AppendStatus::WriteFailed;
    }
    zs = &deflater_->zs;
  }
  // Buffers as large as a small file needs (one byte more shows its end
  // in one read), up to one read step; they serve the following entries.
  const auto wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(expectedSize + 1, kMinChunk, kChunk));
  if (in_.size() < wanted) in_.resize(wanted);
  if (zs && out_.size() < std::min(wanted, kOutChunk)) out_.resize(std::min(wanted, kOutChunk));
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t read = 0;
  std::uint64_t packed = 0;
  const auto emit = [&](const char* data, std::size_t size) {
    if (!WriteAt(fd_, std::string_view(data, size), dataStart + packed)) {
      error = errno;
      return false;
    }
    packed += size;
    return true;
  };
  for (;;) {
    const long long n = ReadAt(source, in_.data(), in_.size(), read);
    if (n < 0) {
      error = errno;
      return AppendStatus::Unreadable;
    }
    const bool last = static_cast<std::size_t>(n) < in_.size();
    read += static_cast<std::uint64_t>(n);
    if (read >= kMax32) return AppendStatus::TooLarge;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in_.data()), static_cast<uInt>(n));
    if (!zs) {
      if (!emit(in_.data(), static_cast<std::size_t>(n))) return AppendStatus::WriteFailed;
    } else {
      zs->next_in = reinterpret_cast<Bytef*>(in_.data());
      zs->avail_in = static_cast<uInt>(n);
      const int flush = last ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs->next_out = reinterpret_cast<Bytef*>(out_.data());
        zs->avail_out = static_cast<uInt>(out_.size());
        deflate(zs, flush);
        if (!emit(out_.data(), out_.size() - zs->avail_out)) return AppendStatus::WriteFailed;
      } while (zs->avail_out == 0);
    }
    if (dataStart + packed >= kMax32) return AppendStatus::TooLarge;
    if (progress && !progress(read, expectedSize)) return AppendStatus::Aborted;
    if (last) break;
  }
  entry.crc = static_cast<std::uint32_t>(crc);
  entry.size = read;
  entry.packed = packed;
  return AppendStatus::Written;
}

EntryRecord InPlaceAppender::NewRecord(const AppendItem& item) const {
  EntryRecord e;
  e.name = item.name;
  e.comment = item.comment.substr(0, kMaxEntryComment);
  e.flags = NameFlags(e.name, e.comment) | kFlagDescriptor;
  e.method = item.store || item.level <= 0 ? kMethodStore : kMethodDeflate;
  e.stamp = ToDos(item.modified);
  e.externalAttributes = item.mode << 16;
  e.localOffset = writeAt_;  // past the packed entries waiting in memory
  return e;
}

void InPlaceAppender::Count(EntryRecord& e, EntryRecord& written) {
  added_.push_back(AddedEntry{std::move(e), false});
  const std::string_view name = added_.back().record.name;
  const auto [it, first] = addedByName_.try_emplace(name, added_.size() - 1);
  if (!first) {
    // Written twice in one add: the later entry wins, as in the archive.
    added_[it->second].replaced = true;
    it->second = added_.size() - 1;
    ++deadAdded_;
  } else if (const std::size_t old = dir_->RecordIndex(name); old < dir_->layout.records.size()) {
    replacedRecords_.push_back(old);
  }
  written = added_.back().record;
}

AppendStatus InPlaceAppender::Write(const AppendItem& item, int source, std::uint64_t expectedSize,
                                    const AppendProgress& progress, EntryRecord& written, int& error) {
  if (const int flushed = Flush()) {
    error = flushed;
    return AppendStatus::WriteFailed;
  }
  EntryRecord e = NewRecord(item);
  std::string header;
  std::uint64_t dataStart = 0;
  touched_ = true;
  for (;;) {
    header = LocalHeader(e);
    if (!WriteAt(fd_, header, writeAt_)) {
      error = errno;
      return AppendStatus::WriteFailed;
    }
    dataStart = writeAt_ + header.size();
    const int level = e.method == kMethodStore ? 0 : std::clamp(item.level, 1, 9);
    const AppendStatus status = Stream(e, dataStart, source, expectedSize, level, progress, error);
    if (status != AppendStatus::Written) return status;
    // Data that deflate cannot shrink is kept as it is: smaller, and
    // quicker to read back. The header is the same size either way.
    if (e.method == kMethodDeflate && e.packed >= e.size) {
      e.method = kMethodStore;
      continue;
    }
    break;
  }
  // Only now does the header carry sizes: until this write a repair sees an
  // entry still being written.
  e.flags = static_cast<std::uint16_t>(e.flags & ~kFlagDescriptor);
  if (!WriteAt(fd_, LocalHeader(e), writeAt_)) {
    error = errno;
    return AppendStatus::WriteFailed;
  }
  writeAt_ = bufferAt_ = dataStart + e.packed;
  Count(e, written);
  return AppendStatus::Written;
}

AppendStatus InPlaceAppender::WritePacked(const AppendItem& item, std::uint16_t method, std::uint32_t crc,
                                          std::uint64_t size, std::string data, EntryRecord& written, int& error) {
  (void)error;
  EntryRecord e = NewRecord(item);
  e.method = method;
  e.crc = crc;
  e.size = size;
  e.packed = data.size();
  e.flags = static_cast<std::uint16_t>(e.flags & ~kFlagDescriptor);
  const std::size_t headerAt = headers_.size();
  AppendLocalHeader(headers_, e);
  const std::uint64_t dataStart = writeAt_ + (headers_.size() - headerAt);
  if (size >= kMax32 || dataStart + data.size() >= kMax32) {
    headers_.resize(headerAt);
    return AppendStatus::TooLarge;
  }
  if (data_.empty()) {
    // The first entry of a write keeps "sizes follow" until the whole
    // write is on disk: a repair stops at it, so a write cut short loses
    // this write's entries only, and none of them half.
    firstHeader_.assign(headers_, headerAt, std::string::npos);
    EntryRecord flagged = e;
    flagged.flags |= kFlagDescriptor;
    flagged.crc = 0;
    flagged.size = flagged.packed = 0;
    headers_.resize(headerAt);
    AppendLocalHeader(headers_, flagged);
  }
  headerEnds_.push_back(headers_.size());
  writeAt_ = dataStart + data.size();
  data_.push_back(std::move(data));
  touched_ = true;
  Count(e, written);
  return AppendStatus::Written;
}

std::string InPlaceAppender::Waiting() const {
  std::string out;
  std::size_t headerBegin = 0;
  for (std::size_t i = 0; i < data_.size(); ++i) {
    out.append(headers_, headerBegin, headerEnds_[i] - headerBegin).append(data_[i]);
    headerBegin = headerEnds_[i];
  }
  return out;
}

int InPlaceAppender::Flush() {
  if (data_.empty()) return 0;
  // Headers and data straight from where they are: one system call for
  // hundreds of entries, and no copy of the data.
  std::vector<std::string_view> parts;
  parts.reserve(2 * data_.size());
  std::size_t headerBegin = 0;
  for (std::size_t i = 0; i < data_.size(); ++i) {
    parts.emplace_back(headers_.data() + headerBegin, headerEnds_[i] - headerBegin);
    parts.emplace_back(data_[i]);
    headerBegin = headerEnds_[i];
  }
  if (!WriteAt(fd_, parts, bufferAt_) || !WriteAt(fd_, firstHeader_, bufferAt_)) return errno ? errno : EIO;
  bufferAt_ = writeAt_;
  headers_.clear();
  headerEnds_.clear();
  data_.clear();
  return 0;
}

int InPlaceAppender::Commit() {
  if (const int error = Flush()) return error;
  ArchiveLayout& layout = dir_->layout;
  // The kept records go out as they are, straight from the old directory's
  // bytes; without replaced names the new records are simply appended to
  // them, and the name index stays valid for the old ones.
  std::string directory;
  std::vector<CentralView> records;
  const std::size_t oldLength = layout.directory.size();
  const bool rebuild = !replacedRecords_.empty();
  if (rebuild) {
    std::sort(replacedRecords_.begin(), replacedRecords_.end());
    directory.reserve(layout.directory.size());
    records.reserve(layout.records.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < layout.records.size(); ++i) {
      if (next < replacedRecords_.size() && replacedRecords_[next] == i) {
        ++next;
        continue;
      }
      CentralView r = layout.records[i];
      const std::size_t shift = r.begin - directory.size();
      directory.append(r.Bytes(layout.directory));
      r.begin -= shift;
      r.nameBegin -= shift;
      records.push_back(r);
    }
  } else {
    // Moved out and back in: the records keep their numbers, so the name
    // index stays right for them.
    directory = std::move(layout.directory);
    records = std::move(layout.records);
  }
  const std::size_t keptRecords = records.size();
  for (const AddedEntry& a : added_) {
    if (a.replaced) continue;
    CentralView r;
    r.begin = directory.size();
    r.nameBegin = r.begin + kCentralHeaderSize;
    r.nameLength = a.record.name.size();
    r.stamp = a.record.stamp;
    r.localOffset = a.record.localOffset;
    AppendCentralRecord(directory, a.record);
    r.length = directory.size() - r.begin;
    records.push_back(r);
  }
  const std::string end = EndRecords(records.size(), directory.size(), writeAt_, layout.comment);
  const auto putBack = [&] {
    if (!rebuild) {
      directory.resize(oldLength);
      records.resize(keptRecords);
      layout.directory = std::move(directory);
      layout.records = std::move(records);
    }
  };
  const std::uint64_t newSize = writeAt_ + directory.size() + end.size();
  const std::string_view parts[] = {directory, end};
  if (!WriteAt(fd_, parts, writeAt_)) {
    const int error = errno;
    putBack();
    return error;
  }
  if (newSize < layout.fileSize && ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
    const int error = errno;
    putBack();
    return error;
  }
  // The directory now describes the archive as written.
  layout.state = ArchiveState::Intact;
  layout.fileSize = newSize;
  layout.directoryOffset = writeAt_;
  layout.directorySize = directory.size();
  layout.entries = records.size();
  layout.directory = std::move(directory);
  layout.records = std::move(records);
  dir_->tail = end;
  // The next add may take the directory from here while the file keeps
  // this identity.
  dir_->valid = IdentityOf(fd_, dir_->identity) == 0;
  // Records were renumbered: the index is built again when next asked.
  // Appended ones join it then.
  if (rebuild) dir_->ForgetIndex();
  return 0;
}

int InPlaceAppender::Rollback() {
  const ArchiveLayout& layout = dir_->layout;
  dir_->valid = false;
  const std::uint64_t at = layout.state == ArchiveState::Empty ? 0 : layout.directoryOffset;
  const std::string_view parts[] = {layout.directory, oldEnd_};
  if (!WriteAt(fd_, parts, at)) return errno;
  if (::ftruncate(fd_, static_cast<off_t>(layout.fileSize)) != 0) return errno;
  return 0;
}

}  // namespace hxzip
