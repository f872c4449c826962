#include "archive/zipcomponent.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "archive/zipappend.h"
#include "archive/zipcompact.h"
#include "archive/zipextract.h"
#include "archive/zipformat.h"
#include "archive/zipio.h"
#include "archive/zipnames.h"
#include "archive/zippack.h"
#include "archive/ziprepair.h"

using hxzip::ArchiveLayout;
using hxzip::ArchiveState;
using hxzip::UniqueFd;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// Packed entries of an add go out in writes of about this size: few system
// calls, and a bounded buffer for an add of many large files.
constexpr std::size_t kPackedWrite = 1u << 20;
// Packed more than this many times over, a large extraction is a bomb.
constexpr std::uint64_t kBombRatio = 100;

int FromErrno(int error) {
  switch (error) {
    case 0:
      return zrSuccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return zrDiskFull;
    case ENOMEM:
      return zrMemory;
    case ENOENT:
      return zrNotFound;
    default:
      return zrAccess;
  }
}

int FromLibzip(int code, int system) {
  switch (code) {
    case ZIP_ER_OK:
      return zrSuccess;
    case ZIP_ER_NOENT:
      return zrNotFound;
    case ZIP_ER_NOZIP:
      return zrNotAZip;
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF:
      return zrCorrupted;
    case ZIP_ER_MEMORY:
      return zrMemory;
    case ZIP_ER_CANCELLED:
      return zrAborted;
    case ZIP_ER_TMPOPEN:
      return system != 0 && FromErrno(system) == zrDiskFull ? zrDiskFull : zrTempFile;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
      return system != 0 && system != ENOENT ? FromErrno(system) : zrAccess;
    default:
      return zrGeneric;
  }
}

int FromLibzip(zip_error_t* error) {
  const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  return FromLibzip(zip_error_code_zip(error), system);
}

// The text of an errno; strerror is not safe while other threads run.
std::string ErrorText(int error) { return std::generic_category().message(error); }

// The more serious of two results: the codes grow with their weight
// (success is 0), except that a time stamp that could not be set weighs
// less than any real error.
int Worse(int a, int b) {
  const auto weight = [](int code) { return code == zrMinorErrors ? zrEmptyZip + 1 : code; };
  return weight(a) >= weight(b) ? a : b;
}

int Ratio(std::uint64_t size, std::uint64_t packed) {
  if (size == 0) return 0;
  return 100 - static_cast<int>(std::llround(static_cast<double>(packed) * 100.0 / static_cast<double>(size)));
}

int Percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total));
}

void Fire(const std::function<void(const ZipFileStats&)>& event, const ZipFileStats& stats) {
  if (event) event(stats);
}

struct ZipDiscard {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// Extensions (".zip", "zip", "*.zip") from a list separated by ";", "," or
// blanks, compared without case.
bool HasStoredExtension(const std::string& name, const std::string& list) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  // Asked for every file of a run, by the packer and the add: compared in
  // place, without a string per item of the list, letters folded as ASCII
  // (what tolower does to bytes in the C and UTF-8 locales).
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.empty()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto matches = [&](std::string_view item) {
    if (!item.empty() && item[0] == '*') item.remove_prefix(1);
    if (!item.empty() && item[0] == '.') item.remove_prefix(1);
    if (item.size() != ext.size()) return false;
    for (std::size_t i = 0; i < item.size(); ++i)
      if (lower(item[i]) != lower(ext[i])) return false;
    return true;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c != ';' && c != ',' && c != ' ' && c != '\t') continue;
    if (matches(std::string_view(list).substr(start, i - start))) return true;
    start = i + 1;
  }
  return matches(std::string_view(list).substr(start));
}

// The archive, open and locked for one operation, and what it holds.
struct OpenedArchive {
  UniqueFd fd;
  ArchiveLayout layout;
  bool created = false;
  bool locked = false;
};

// With kept (an add), the layout goes there, taken from what kept holds
// when the archive is still as the last add left it.
int OpenArchive(const std::string& path, bool write, bool create, OpenedArchive& archive,
                hxzip::KeptDirectory* kept = nullptr) {
  if (path.empty()) return zrNotFound;
  const int mode = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  archive.fd.Reset(::open(path.c_str(), mode));
  if (!archive.fd.Valid() && errno == ENOENT && create) {
    archive.fd.Reset(::open(path.c_str(), mode | O_CREAT | O_EXCL, 0666));
    if (archive.fd.Valid())
      archive.created = true;
    else if (errno == EEXIST)
      archive.fd.Reset(::open(path.c_str(), mode));
  }
  if (!archive.fd.Valid()) return errno == EISDIR ? zrNotAZip : FromErrno(errno);
  struct stat st {};
  if (::fstat(archive.fd.Get(), &st) != 0) return FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return zrNotAZip;
  switch (hxzip::TryLock(archive.fd.Get(), write)) {
    case hxzip::LockResult::Locked:
      archive.locked = true;
      break;
    case hxzip::LockResult::Busy:
      return zrBusy;
    case hxzip::LockResult::Failed:
      return zrAccess;
  }
  if (kept) {
    if (hxzip::StillMatches(archive.fd.Get(), *kept)) return zrSuccess;
    kept->Reset();
    if (const int error = hxzip::InspectArchive(archive.fd.Get(), kept->layout)) return FromErrno(error);
    return zrSuccess;
  }
  if (const int error = hxzip::InspectArchive(archive.fd.Get(), archive.layout)) return FromErrno(error);
  return zrSuccess;
}

// What a read operation may work on: intact archives only.
int CheckReadable(ArchiveState state) {
  switch (state) {
    case ArchiveState::Intact:
    case ArchiveState::Zip64:
      return zrSuccess;
    case ArchiveState::Damaged:
      return zrCorrupted;
    case ArchiveState::Empty:
    case ArchiveState::NotZip:
      break;
  }
  return zrNotAZip;
}

// libzip on the very file that was checked and locked.
ZipHandle OpenForReading(int fd, int& result) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    result = FromErrno(errno);
    return nullptr;
  }
  int error = 0;
  zip_t* z = zip_fdopen(copy, 0, &error);
  if (!z) {
    const int system = errno;
    ::close(copy);
    result = FromLibzip(error, system);
    return nullptr;
  }
  result = zrSuccess;
  return ZipHandle(z);
}

// An intact archive opened for reading its entries: zrSuccess, or the code
// that ends the operation.
int OpenEntries(const std::string& path, OpenedArchive& archive, ZipHandle& z, zip_int64_t& count) {
  if (const int rc = OpenArchive(path, false, false, archive)) return rc;
  if (const int rc = CheckReadable(archive.layout.state)) return rc;
  int rc = zrSuccess;
  z = OpenForReading(archive.fd.Get(), rc);
  // The file is open: what libzip takes for a missing file is a directory
  // pointing where nothing is.
  if (!z) return rc == zrNotFound ? zrCorrupted : rc;
  count = zip_get_num_entries(z.get(), 0);
  return zrSuccess;
}

std::string EntryName(zip_t* z, zip_uint64_t index) {
  const char* name = zip_get_name(z, index, 0);
  return name ? name : "";
}

std::string EntryComment(zip_t* z, zip_uint64_t index) {
  zip_uint32_t length = 0;
  const char* comment = zip_file_get_comment(z, index, &length, 0);
  return comment ? std::string(comment, length) : std::string();
}

ZipFileStats StatsOf(zip_t* z, const zip_stat_t& st) {
  ZipFileStats stats;
  stats.Name = st.name ? st.name : "";
  stats.Size = st.size;
  stats.Packed = st.comp_size;
  stats.Ratio = Ratio(st.size, st.comp_size);
  stats.Modified = st.mtime;
  stats.Comment = EntryComment(z, st.index);
  return stats;
}

// Whether the local header of record index still names the entry the
// central directory names: libzip reads the data through the central
// directory alone and would not notice a damaged header.
bool LocalHeaderMatches(int fd, const ArchiveLayout& layout, std::size_t index) {
  if (layout.state != ArchiveState::Intact || index >= layout.records.size()) return true;
  const hxzip::CentralView& record = layout.records[index];
  const std::string_view name = record.Name(layout.directory);
  std::string header(hxzip::kLocalHeaderSize + name.size(), '\0');
  if (!hxzip::ReadExactAt(fd, header.data(), header.size(), record.localOffset)) return false;
  return hxzip::Get32(header.data()) == hxzip::kLocalSignature && hxzip::Get16(header.data() + 26) == name.size() &&
         std::string_view(header).substr(hxzip::kLocalHeaderSize) == name;
}

// A copy of the damaged archive under a name of its own, then the rebuilt
// central directory. Runs under the archive's exclusive lock, so what temp
// files lie beside the archive are a killed writer's.
int RepairLocked(int fd, const std::string& path,
                 const std::function<void(const std::string&, const std::string&)>& onSkipping,
                 std::string& keptCopy) {
  hxzip::RemoveStaleTempFiles(path);
  if (const int error = hxzip::CopyToNewFile(fd, path + ".damaged", &keptCopy)) return FromErrno(error);
  hxzip::RepairReport report;
  if (const int error = hxzip::RebuildDirectory(fd, report)) return FromErrno(error);
  if (onSkipping)
    for (const auto& [name, reason] : report.dropped) onSkipping(name, "left out by the repair: " + reason);
  return zrSuccess;
}

}  // namespace

struct TZipComponent::Steps {
  TZipComponent& c;

  std::vector<std::string> TakeFiles() {
    std::vector<std::string> files = std::move(c.FilesToProcess);
    c.FilesToProcess.clear();
    c.abort_ = false;
    return files;
  }

  void Skip(const std::string& name, const std::string& reason) const {
    if (c.OnSkipping) c.OnSkipping(name, reason);
  }

  bool Aborted() const { return c.abort_; }

  // Progress of one file; false when an abort was asked for.
  bool Progress(ZipFileStats& stats, std::uint64_t done, std::uint64_t total) const {
    stats.Percent = Percent(done, total);
    Fire(c.OnStatus, stats);
    return !c.abort_;
  }

  bool Store(const std::string& name) const { return c.StoresAsIs(name); }

  // Freshen and Update take a file only when it is newer than its entry, in
  // the two-second steps of the entry's time stamp.
  static bool Wanted(ZipAddMode mode, bool exists, bool newer, bool& considered) {
    switch (mode) {
      case ZipAddMode::AddReplace:
        return true;
      case ZipAddMode::Freshen:
        considered = considered || exists;
        return exists && newer;
      case ZipAddMode::Update:
        considered = considered || exists;
        return !exists || newer;
    }
    return false;
  }

  static int NothingWritten(ZipAddMode mode, bool considered) {
    return mode != ZipAddMode::AddReplace && considered ? zrUpToDate : zrNothingToDo;
  }

  // Opens a file to add; invalid (and reported) when it cannot be read.
  UniqueFd OpenSource(const hxzip::SourceFile& file, struct stat& st) const {
    // O_NONBLOCK: a file that became a pipe since it was listed must not
    // hang the add; reads of regular files ignore the flag.
    UniqueFd source(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!source.Valid() || ::fstat(source.Get(), &st) != 0) {
      Skip(file.path, ErrorText(errno));
      return UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
      Skip(file.path, "not a regular file");
      return UniqueFd();
    }
    return source;
  }

  std::string CommentFor(const std::string& path) const {
    return c.OnFileComment ? hxzip::CutComment(c.OnFileComment(path)) : std::string();
  }

  int AddInPlace(hxzip::InPlaceAppender& appender, ZipAddMode mode, const std::vector<hxzip::SourceFile>& files) {
    int result = zrSuccess;
    bool considered = false;
    // Packed entries go out together, a megabyte or so per write; they
    // count as written (Done, AfterEntryWritten) once their write is on
    // disk.
    std::vector<ZipFileStats> waiting;
    const auto flush = [&]() -> int {
      if (const int error = appender.Flush()) return error;
      for (ZipFileStats& stats : waiting) {
        Fire(c.OnStatus, stats);
        if (c.AfterEntryWritten) c.AfterEntryWritten(stats.Name);
      }
      waiting.clear();
      return 0;
    };
    for (const auto& file : files) {
      if (Aborted()) break;
      const hxzip::CentralView* existing = appender.Find(file.name);
      const bool newer = existing && hxzip::ToDos(file.modified).Ordered() > existing->stamp.Ordered();
      if (!Wanted(mode, existing != nullptr, newer, considered)) continue;
      const bool store = Store(file.name);
      // Data the packer prepared from the file as the list found it needs
      // no look at the file: no open, no fstat on the adding thread.
      struct stat st {};
      std::optional<hxzip::PackedData> ready;
      if (c.Packer) {
        st.st_dev = static_cast<dev_t>(file.device);
        st.st_ino = static_cast<ino_t>(file.inode);
        st.st_size = static_cast<off_t>(file.size);
        st.st_mode = static_cast<mode_t>(file.mode);
        st.st_mtim.tv_sec = static_cast<time_t>(file.modifiedNs / 1000000000);
        st.st_mtim.tv_nsec = static_cast<long>(file.modifiedNs % 1000000000);
        ready = c.Packer->Take(st, store ? 0 : c.Compression);
      }
      UniqueFd source;
      if (!ready) {
        // A streamed entry follows the waiting ones on disk.
        if (const int error = flush()) {
          appender.Rollback();
          return FromErrno(error);
        }
        source = OpenSource(file, st);
        if (!source.Valid()) {
          result = zrSkipped;
          continue;
        }
      }
      hxzip::AppendItem item;
      item.name = file.name;
      item.comment = CommentFor(file.path);
      item.store = store;
      item.level = c.Compression;
      item.modified = st.st_mtime;
      item.mode = st.st_mode;
      ZipFileStats stats;
      stats.Name = file.name;
      stats.Size = static_cast<std::uint64_t>(st.st_size);
      stats.Modified = st.st_mtime;
      stats.Comment = item.comment;
      Fire(existing ? c.OnUpdating : c.OnAdding, stats);
      hxzip::EntryRecord written;
      int error = 0;
      const auto progress = [&](std::uint64_t done, std::uint64_t total) { return Progress(stats, done, total); };
      const hxzip::AppendStatus status =
          ready ? appender.WritePacked(item, ready->method, ready->crc, ready->size, std::move(ready->data), written,
                                       error)
                : appender.Write(item, source.Get(), stats.Size, progress, written, error);
      switch (status) {
        case hxzip::AppendStatus::Written:
          stats.Size = written.size;
          stats.Packed = written.packed;
          stats.Ratio = Ratio(written.size, written.packed);
          stats.Percent = 100;
          stats.Done = true;
          if (ready) {
            waiting.push_back(std::move(stats));
            if (appender.WaitingBytes() >= kPackedWrite) error = flush();
            if (error != 0) {
              appender.Rollback();
              return FromErrno(error);
            }
          } else {
            Fire(c.OnStatus, stats);
            if (c.AfterEntryWritten) c.AfterEntryWritten(file.name);
          }
          break;
        case hxzip::AppendStatus::Unreadable:
          Skip(file.path, ErrorText(error));
          result = zrSkipped;
          break;
        case hxzip::AppendStatus::TooLarge:
          Skip(file.path, "grew to 4 GiB or more while it was read");
          result = zrSkipped;
          break;
        case hxzip::AppendStatus::Aborted:
          break;
        case hxzip::AppendStatus::WriteFailed:
          appender.Rollback();
          return FromErrno(error);
      }
    }
    if (Aborted()) {
      if (appender.Touched()) appender.Rollback();
      return zrAborted;
    }
    if (appender.Added() == 0) {
      if (appender.Touched()) appender.Rollback();
      return result != zrSuccess ? result : NothingWritten(mode, considered);
    }
    if (const int error = flush()) {
      appender.Rollback();
      return FromErrno(error);
    }
    if (const int error = appender.Commit()) {
      appender.Rollback();
      return FromErrno(error);
    }
    return result;
  }

  // The same add through libzip, for what the in-place writer does not do.
  // libzip writes the whole archive to a temp file and renames it; until
  // then the archive is untouched, so an abort just discards.
  int AddWithLibzip(OpenedArchive& archive, ZipAddMode mode, const std::vector<hxzip::SourceFile>& files) {
    struct stat before {};
    ::fstat(archive.fd.Get(), &before);
    int error = 0;
    const int flags = ZIP_CREATE | (archive.layout.state == ArchiveState::Empty ? ZIP_TRUNCATE : 0);
    ZipHandle z(zip_open(c.ZipFileName.c_str(), flags, &error));
    if (!z) return FromLibzip(error, errno);
    int result = zrSuccess;
    bool considered = false;
    std::vector<ZipFileStats> added;
    for (const auto& file : files) {
      if (Aborted()) return zrAborted;
      const zip_int64_t found = zip_name_locate(z.get(), file.name.c_str(), ZIP_FL_ENC_RAW);
      bool newer = false;
      zip_stat_t st;
      if (found >= 0 && zip_stat_index(z.get(), static_cast<zip_uint64_t>(found), 0, &st) == 0)
        newer = hxzip::ToDos(file.modified).Ordered() > hxzip::ToDos(st.mtime).Ordered();
      if (!Wanted(mode, found >= 0, newer, considered)) continue;
      struct stat fileStat {};
      if (!OpenSource(file, fileStat).Valid()) {
        result = zrSkipped;
        continue;
      }
      const std::string comment = CommentFor(file.path);
      ZipFileStats stats;
      stats.Name = file.name;
      stats.Size = static_cast<std::uint64_t>(fileStat.st_size);
      stats.Modified = fileStat.st_mtime;
      stats.Comment = comment;
      Fire(found >= 0 ? c.OnUpdating : c.OnAdding, stats);
      // The old entry goes and a new one takes its name: libzip 1.7.3 frees
      // the old comment twice when a comment is set on an entry replaced in
      // place (ZIP_FL_OVERWRITE).
      if (found >= 0 && zip_delete(z.get(), static_cast<zip_uint64_t>(found)) != 0)
        return FromLibzip(zip_get_error(z.get()));
      zip_source_t* source = zip_source_file(z.get(), file.path.c_str(), 0, -1);
      if (!source) return FromLibzip(zip_get_error(z.get()));
      const bool utf8 = hxzip::NameFlags(file.name, comment) != 0;
      const zip_int64_t index = zip_file_add(z.get(), file.name.c_str(), source, utf8 ? ZIP_FL_ENC_UTF_8 : 0);
      if (index < 0) {
        zip_source_free(source);
        return FromLibzip(zip_get_error(z.get()));
      }
      const auto i = static_cast<zip_uint64_t>(index);
      const bool store = Store(file.name);
      const std::uint32_t attributes = static_cast<std::uint32_t>(fileStat.st_mode) << 16;
      const std::string extra = hxzip::HarvixExtraPayload(attributes, comment);
      if (zip_set_file_compression(z.get(), i, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                   store ? 0 : static_cast<zip_uint32_t>(std::clamp(c.Compression, 1, 9))) != 0 ||
          zip_file_set_comment(z.get(), i, comment.empty() ? nullptr : comment.data(),
                               static_cast<zip_uint16_t>(comment.size()), utf8 ? ZIP_FL_ENC_UTF_8 : 0) != 0 ||
          zip_file_set_mtime(z.get(), i, fileStat.st_mtime, 0) != 0 ||
          zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX, attributes) != 0 ||
          zip_file_extra_field_set(z.get(), i, hxzip::kHarvixExtraId, ZIP_EXTRA_FIELD_NEW,
                                   reinterpret_cast<const zip_uint8_t*>(extra.data()),
                                   static_cast<zip_uint16_t>(extra.size()), ZIP_FL_LOCAL) != 0)
        return FromLibzip(zip_get_error(z.get()));
      added.push_back(stats);
    }
    if (added.empty()) return result != zrSuccess ? result : NothingWritten(mode, considered);
    if (Aborted()) return zrAborted;

    ZipFileStats overall;
    overall.Name = c.ZipFileName;
    const auto onProgress = [](zip_t*, double done, void* self) {
      auto* steps = static_cast<Steps*>(self);
      ZipFileStats stats;
      stats.Name = steps->c.ZipFileName;
      stats.Percent = static_cast<int>(done * 100.0);
      Fire(steps->c.OnStatus, stats);
    };
    const auto onCancel = [](zip_t*, void* self) -> int { return static_cast<Steps*>(self)->Aborted() ? 1 : 0; };
    zip_register_progress_callback_with_state(z.get(), 0.01, onProgress, nullptr, this);
    zip_register_cancel_callback_with_state(z.get(), onCancel, nullptr, this);
    if (zip_close(z.get()) != 0) return FromLibzip(zip_get_error(z.get()));
    z.release();
    // libzip's new file gets a mode of its own; the archive keeps the one it
    // had (or, when this add created it, the one the umask gave).
    ::chmod(c.ZipFileName.c_str(), before.st_mode & 07777);
    for (auto& stats : added) {
      stats.Percent = 100;
      stats.Done = true;
      Fire(c.OnStatus, stats);
    }
    return result;
  }

  // Add's work once the archive is open and locked: the repair of a damaged
  // archive, then the in-place writer or, beyond its limits, libzip.
  int AddToArchive(OpenedArchive& archive, hxzip::KeptDirectory& kept, ZipAddMode mode,
                   const std::vector<hxzip::SourceFile>& files) {
    ArchiveLayout& layout = kept.layout;
    if (layout.state == ArchiveState::NotZip) return zrNotAZip;
    if (layout.state == ArchiveState::Damaged) {
      if (const int rc = RepairLocked(archive.fd.Get(), c.ZipFileName, c.OnSkipping, c.KeptCopy)) return rc;
      kept.Reset();
      if (const int error = hxzip::InspectArchive(archive.fd.Get(), layout)) return FromErrno(error);
      if (layout.state != ArchiveState::Intact && layout.state != ArchiveState::Zip64) return zrCorrupted;
    }
    if (layout.state != ArchiveState::Zip64) {
      hxzip::InPlaceAppender appender(archive.fd.Get(), kept);
      if (const int error = appender.Open()) return FromErrno(error);
      std::vector<std::pair<std::uint64_t, std::size_t>> sizes;
      sizes.reserve(files.size());
      for (const auto& f : files) sizes.emplace_back(f.size, f.name.size());
      if (appender.Fits(sizes)) return AddInPlace(appender, mode, files);
    }
    // libzip writes a new file: nothing kept describes it.
    archive.layout.state = layout.state;
    kept.Reset();
    return AddWithLibzip(archive, mode, files);
  }

  // Writes one entry into the folder behind dir under leaf.
  int ExtractEntry(zip_t* z, const zip_stat_t& st, int dir, const std::string& leaf, ZipFileStats& stats,
                   std::string& buffer) {
    ZipFileHandle file(zip_fopen_index(z, st.index, 0));
    if (!file) {
      const int code = zip_error_code_zip(zip_get_error(z));
      if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_WRONGPASSWD) {
        Skip(stats.Name, "encrypted");
        return zrSkipped;
      }
      return FromLibzip(zip_get_error(z));
    }
    hxzip::PendingFile out(dir, leaf);
    if (const int error = out.Create()) return FromErrno(error);
    std::uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
      // Asking for one byte beyond the declared size tells a header that
      // lies about it; a zero read lets libzip check the CRC.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), st.size - total + 1));
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), want);
      if (n < 0) {
        Skip(stats.Name, zip_file_strerror(file.get()));
        return Worse(zrCorrupted, FromLibzip(zip_file_get_error(file.get())));
      }
      if (n == 0) break;
      if (total + static_cast<std::uint64_t>(n) > st.size) {
        Skip(stats.Name, "more data than its header declares");
        return zrCorrupted;
      }
      if (!hxzip::WriteAll(out.Fd(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
        const int error = errno;
        Skip(stats.Name, ErrorText(error));
        return FromErrno(error);
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
      total += static_cast<std::uint64_t>(n);
      if (!Progress(stats, total, st.size)) return zrAborted;
    }
    if (total != st.size || ((st.valid & ZIP_STAT_CRC) && crc != st.crc)) {
      Skip(stats.Name, "CRC or size error");
      return zrCorrupted;
    }
    bool timeSet = false;
    if (const int error = out.Finish(st.mtime, timeSet)) {
      Skip(stats.Name, ErrorText(error));
      return FromErrno(error);
    }
    stats.Percent = 100;
    stats.Done = true;
    Fire(c.OnStatus, stats);
    return timeSet ? zrSuccess : zrMinorErrors;
  }

  // Reads an entry to its end; empty when it reads back as written.
  std::string TestEntry(zip_t* z, const zip_stat_t& st, std::string& buffer, ZipFileStats& stats, bool& aborted) {
    ZipFileHandle file(zip_fopen_index(z, st.index, 0));
    if (!file) return zip_strerror(z);
    std::uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) return zip_file_strerror(file.get());
      if (n == 0) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
      total += static_cast<std::uint64_t>(n);
      if (total > st.size) return "more data than its header declares";
      if (!Progress(stats, total, st.size)) {
        aborted = true;
        return "aborted";
      }
    }
    if (total != st.size) return "size error";
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) return "CRC error";
    return "";
  }
};

int TZipComponent::Add(ZipAddMode mode) {
  Steps steps{*this};
  const std::vector<std::string> items = steps.TakeFiles();
  if (ZipFileName.empty()) return zrNotFound;
  hxzip::CollectedFiles collected = hxzip::CollectFiles(items, BaseFolder, UsePaths, Recurse);
  int result = zrSuccess;
  for (const auto& [file, reason] : collected.skipped) {
    steps.Skip(file, reason);
    result = zrSkipped;
  }
  // The archive never goes into itself.
  struct stat self {};
  if (::stat(ZipFileName.c_str(), &self) == 0) {
    std::erase_if(collected.files, [&](const hxzip::SourceFile& f) {
      return f.device == static_cast<std::uint64_t>(self.st_dev) && f.inode == static_cast<std::uint64_t>(self.st_ino);
    });
  }
  std::unordered_map<std::string, const hxzip::SourceFile*> names;
  bool repeated = false;
  for (const auto& f : collected.files) {
    const auto [it, added] = names.try_emplace(f.name, &f);
    if (!added) {
      steps.Skip(f.path, "gives the same entry name as " + it->second->path + ": " + f.name);
      repeated = true;
    }
  }
  if (repeated) return zrNamesRepeated;
  if (collected.files.empty()) return result != zrSuccess ? result : zrNothingToDo;

  OpenedArchive archive;
  if (!kept_) kept_ = std::make_shared<hxzip::KeptDirectory>();
  int rc = OpenArchive(ZipFileName, true, true, archive, kept_.get());
  if (rc == zrSuccess) rc = steps.AddToArchive(archive, *kept_, mode, collected.files);
  // An archive this add created stays only when something went into it.
  // Without the lock it is another writer's, which opened it first.
  if (archive.created && archive.locked) {
    struct stat now {};
    if (::stat(ZipFileName.c_str(), &now) == 0 && now.st_size == 0) ::unlink(ZipFileName.c_str());
  }
  return Worse(result, rc);
}

int TZipComponent::PackLevelFor(const std::string& name) const {
  return StoresAsIs(name) ? 0 : std::min(Compression, 9);
}

namespace {

// Formats with a compression of their own, lower case, in sorted order.
constexpr std::string_view kPackedFormats[] = {
    "7z",   "aac",  "apk",  "avi", "avif", "bz2", "cab", "docx", "flac", "gif",  "gz",  "heic",
    "ico",  "jar",  "jpeg", "jpg", "m4a",  "m4v", "mkv", "mov",  "mp3",  "mp4",  "ods", "odt",
    "ogg",  "opus", "png",  "pptx", "rar", "tgz",  "webm", "webp", "woff", "woff2", "xlsx", "xz",
    "zst"};
static_assert(std::is_sorted(std::begin(kPackedFormats), std::end(kPackedFormats)));

// Asked for every file of a run, by the packer and the add: one look-up of
// the extension, folded to lower case as ASCII, in the sorted list.
bool HasPackedFormatExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  const std::size_t length = name.size() - dot - 1;
  if (length == 0 || length > 5) return false;
  char lower[5];
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[dot + 1 + i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::binary_search(std::begin(kPackedFormats), std::end(kPackedFormats), std::string_view(lower, length));
}

}  // namespace

bool TZipComponent::StoresAsIs(const std::string& name) const {
  // Their own compression leaves deflate nothing to find: a page's images
  // came out a few bytes larger, and were stored after all, at the cost of
  // deflating them.
  return Compression <= 0 || HasPackedFormatExtension(name) || HasStoredExtension(name, StoredExtensions);
}

int TZipComponent::List() {
  Steps steps{*this};
  const hxzip::EntrySelector selector(steps.TakeFiles());
  OpenedArchive archive;
  ZipHandle z;
  zip_int64_t count = 0;
  if (const int rc = OpenEntries(ZipFileName, archive, z, count)) return rc;
  if (count <= 0) return zrEmptyZip;
  bool matched = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) return FromLibzip(zip_get_error(z.get()));
    if (!st.name || !selector.Matches(st.name)) continue;
    matched = true;
    Fire(OnListing, StatsOf(z.get(), st));
    if (steps.Aborted()) return zrAborted;
  }
  return matched ? zrSuccess : zrNothingToDo;
}

int TZipComponent::Extract() {
  Steps steps{*this};
  const hxzip::EntrySelector selector(steps.TakeFiles());
  OpenedArchive archive;
  ZipHandle z;
  zip_int64_t count = 0;
  if (const int rc = OpenEntries(ZipFileName, archive, z, count)) return rc;
  if (count <= 0) return zrEmptyZip;
  hxzip::ExtractTarget target;
  const std::string folder = ExtractDirectory.empty() ? std::string(".") : ExtractDirectory;
  if (const int error = target.Open(folder)) return FromErrno(error);
  // The whole extraction is weighed before a byte is written: many entries
  // that are each harmless can still fill the disk together.
  std::uint64_t totalSize = 0, totalPacked = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
    const std::string name = st.name;
    if (!selector.Matches(name) || UnsafeEntryName(name) || name.empty() || name.back() == '/' ||
        name.back() == '\\')
      continue;
    totalSize += st.size;
    totalPacked += st.comp_size;
  }
  const std::uint64_t free = FreeSpace ? FreeSpace() : target.FreeSpace();
  if (totalSize > free) {
    steps.Skip(ZipFileName, "its files need " + std::to_string(totalSize) + " bytes, the target folder has " +
                                std::to_string(free) + " free");
    return zrDiskFull;
  }
  if (totalSize > BombLimit && (totalPacked == 0 || totalSize / totalPacked > kBombRatio)) {
    steps.Skip(ZipFileName, "its files would expand to " + std::to_string(totalSize) + " bytes, more than " +
                                std::to_string(kBombRatio) + " times their packed size");
    return zrDiskFull;
  }
  ZipOverwrite overwrite = Overwrite;
  std::string buffer(kChunk, '\0');
  int result = zrSuccess;
  bool matched = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (steps.Aborted()) return zrAborted;
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      result = Worse(result, FromLibzip(zip_get_error(z.get())));
      continue;
    }
    const std::string name = st.name ? st.name : "";
    if (!selector.Matches(name)) continue;
    matched = true;
    if (UnsafeEntryName(name)) {
      steps.Skip(name, "unsafe name: it would be written outside the target folder");
      result = Worse(result, zrSkipped);
      continue;
    }
    std::vector<std::string> parts = hxzip::EntryParts(name);
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (parts.empty()) {
      if (!isFolder) {
        steps.Skip(name, "no file name");
        result = Worse(result, zrSkipped);
      }
      continue;
    }
    if (isFolder && !UsePaths) continue;
    const std::string leaf = parts.back();
    if (!isFolder) parts.pop_back();
    if (!UsePaths) parts.clear();
    int error = 0;
    const UniqueFd dir = target.OpenFolder(parts, error);
    if (!dir.Valid()) {
      if (error == ELOOP || error == ENOTDIR) {
        steps.Skip(name, "a folder on its way is a symbolic link or a file");
        result = Worse(result, zrSkipped);
      } else {
        steps.Skip(name, ErrorText(error));
        result = Worse(result, FromErrno(error));
      }
      continue;
    }
    if (isFolder) continue;

    if (st.size > BombLimit && (st.comp_size == 0 || st.size / st.comp_size > kBombRatio)) {
      steps.Skip(name, "larger than the size limit and packed more than 100 to 1");
      result = Worse(result, zrDiskFull);
      continue;
    }
    struct statvfs space {};
    if (::fstatvfs(dir.Get(), &space) == 0 &&
        st.size > static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize)) {
      steps.Skip(name, "larger than the free space of the target folder");
      result = Worse(result, zrDiskFull);
      continue;
    }
    ZipFileStats stats = StatsOf(z.get(), st);
    struct stat existing {};
    if (::fstatat(dir.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(existing.st_mode)) {
        steps.Skip(name, "a folder has its name");
        result = Worse(result, zrSkipped);
        continue;
      }
      if (overwrite == ZipOverwrite::xowNever) continue;
      if (overwrite == ZipOverwrite::xowAsk) {
        std::string path = folder;
        if (path.back() != '/') path += '/';
        for (const auto& part : parts) path += part + "/";
        path += leaf;
        const ZipReplaceReply reply = OnReplace ? OnReplace(path, name) : ZipReplaceReply::No;
        if (reply == ZipReplaceReply::Cancel) return zrAborted;
        if (reply == ZipReplaceReply::No) {
          steps.Skip(name, "not replaced");
          result = Worse(result, zrSkipped);
          continue;
        }
        if (reply == ZipReplaceReply::All) overwrite = ZipOverwrite::xowAlways;
      }
    }
    Fire(OnExtracting, stats);
    const int written = steps.ExtractEntry(z.get(), st, dir.Get(), leaf, stats, buffer);
    if (written == zrAborted) return zrAborted;
    result = Worse(result, written);
  }
  return matched ? result : zrNothingToDo;
}

int TZipComponent::Delete() {
  Steps steps{*this};
  const hxzip::EntrySelector selector(steps.TakeFiles());
  OpenedArchive archive;
  if (const int rc = OpenArchive(ZipFileName, true, false, archive)) return rc;
  if (const int rc = CheckReadable(archive.layout.state)) return rc;
  struct stat before {};
  ::fstat(archive.fd.Get(), &before);
  int error = 0;
  ZipHandle z(zip_open(ZipFileName.c_str(), 0, &error));
  if (!z) return FromLibzip(error, errno);
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<zip_uint64_t> doomed;
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = EntryName(z.get(), static_cast<zip_uint64_t>(i));
    if (!selector.Matches(name)) continue;
    doomed.push_back(static_cast<zip_uint64_t>(i));
    if (OnDeleting) OnDeleting(name);
    if (steps.Aborted()) return zrAborted;
  }
  if (doomed.empty()) return zrNothingToDo;

  if (static_cast<zip_int64_t>(doomed.size()) == count) {
    // libzip would remove the file; an empty archive keeps its place (and
    // its comment) for the windows that list it.
    const std::string empty = hxzip::EndRecords(0, 0, 0, archive.layout.comment);
    std::string temp = ZipFileName + ".tmp-XXXXXX";
    const UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid()) return FromErrno(errno);
    if (!hxzip::WriteAll(out.Get(), empty) || ::fchmod(out.Get(), before.st_mode & 07777) != 0 ||
        ::rename(temp.c_str(), ZipFileName.c_str()) != 0) {
      const int failed = errno;
      ::unlink(temp.c_str());
      return FromErrno(failed);
    }
    return zrSuccess;
  }
  for (const zip_uint64_t index : doomed)
    if (zip_delete(z.get(), index) != 0) return FromLibzip(zip_get_error(z.get()));
  const auto onCancel = [](zip_t*, void* self) -> int { return static_cast<Steps*>(self)->Aborted() ? 1 : 0; };
  zip_register_cancel_callback_with_state(z.get(), onCancel, nullptr, &steps);
  if (zip_close(z.get()) != 0) return FromLibzip(zip_get_error(z.get()));
  z.release();
  ::chmod(ZipFileName.c_str(), before.st_mode & 07777);
  return zrSuccess;
}

int TZipComponent::Compact(int minDeadPercent) {
  Steps steps{*this};
  steps.TakeFiles();
  OpenedArchive archive;
  if (const int rc = OpenArchive(ZipFileName, true, false, archive)) return rc;
  if (archive.layout.state == ArchiveState::Zip64) return zrNothingToDo;
  if (const int rc = CheckReadable(archive.layout.state)) return rc;
  const auto tooLittle = [&](std::uint64_t dead) {
    return dead == 0 || dead * 100 < static_cast<std::uint64_t>(std::max(0, minDeadPercent)) * archive.layout.fileSize;
  };
  // The end of every zip-mode run asks: most archives have too little dead
  // space to matter, which their directory alone shows.
  if (tooLittle(hxzip::MostDeadSpace(archive.layout))) return zrNothingToDo;
  hxzip::CompactPlan plan;
  if (const int error = hxzip::PlanCompaction(archive.fd.Get(), archive.layout, plan))
    return error < 0 ? zrNothingToDo : FromErrno(error);
  if (tooLittle(plan.dead)) return zrNothingToDo;
  struct stat before {};
  if (::fstat(archive.fd.Get(), &before) != 0) return FromErrno(errno);
  // A copy linked in over the archive: a crash on the way leaves the
  // archive whole and a temp file that the next repair removes.
  std::string temp = ZipFileName + ".tmp-XXXXXX";
  const UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.Valid()) return FromErrno(errno);
  int error = hxzip::WriteCompacted(archive.fd.Get(), archive.layout, plan, out.Get());
  if (!error && (::fchmod(out.Get(), before.st_mode & 07777) != 0 || ::fdatasync(out.Get()) != 0 ||
                 ::rename(temp.c_str(), ZipFileName.c_str()) != 0))
    error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return FromErrno(error);
  }
  return zrSuccess;
}

int TZipComponent::Test() {
  Steps steps{*this};
  const hxzip::EntrySelector selector(steps.TakeFiles());
  OpenedArchive archive;
  ZipHandle z;
  zip_int64_t count = 0;
  if (const int rc = OpenEntries(ZipFileName, archive, z, count)) return rc;
  std::string buffer(kChunk, '\0');
  bool tested = false;
  bool failed = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      steps.Skip(std::string("entry ").append(std::to_string(i)), zip_strerror(z.get()));
      failed = true;
      continue;
    }
    if (!st.name || !selector.Matches(st.name)) continue;
    tested = true;
    ZipFileStats stats = StatsOf(z.get(), st);
    bool aborted = false;
    std::string problem = steps.TestEntry(z.get(), st, buffer, stats, aborted);
    if (aborted) return zrAborted;
    if (problem.empty() && !LocalHeaderMatches(archive.fd.Get(), archive.layout, static_cast<std::size_t>(i)))
      problem = "local header does not match the central directory";
    if (!problem.empty()) {
      steps.Skip(stats.Name, problem);
      failed = true;
      continue;
    }
    stats.Percent = 100;
    stats.Done = true;
    Fire(OnStatus, stats);
  }
  if (failed) return zrTestFailed;
  return tested ? zrSuccess : zrNothingTested;
}

int TZipComponent::Fix() {
  // A directory that reads is not enough: entries whose data or headers do
  // not check are what the user asked to be rid of, so such an archive is
  // rebuilt from its good entries too.
  FilesToProcess.clear();
  KeptCopy.clear();
  const int test = Test();
  const bool entriesBad = test == zrTestFailed || test == zrCorrupted;
  Steps steps{*this};
  steps.TakeFiles();
  {
    OpenedArchive archive;
    if (const int rc = OpenArchive(ZipFileName, true, false, archive)) return rc;
    hxzip::RemoveStaleTempFiles(ZipFileName);
    switch (archive.layout.state) {
      case ArchiveState::Intact:
      case ArchiveState::Zip64:
        if (!entriesBad) return zrSuccess;
        [[fallthrough]];
      case ArchiveState::Damaged:
        if (const int rc = RepairLocked(archive.fd.Get(), ZipFileName, OnSkipping, KeptCopy)) return rc;
        break;
      case ArchiveState::Empty:
      case ArchiveState::NotZip:
        return zrNotAZip;
    }
  }
  // A repair counts only when its result passes the same test as any
  // archive; one that kept nothing is an empty archive, not a success.
  const auto onSkipping = std::move(OnSkipping);
  OnSkipping = nullptr;
  const int after = Test();
  OnSkipping = onSkipping;
  if (after == zrSuccess) return zrSuccess;
  if (after == zrNothingTested || after == zrEmptyZip) return zrEmptyZip;
  return zrTestFailed;
}

int TZipComponent::RemoveLeftovers() {
  Steps steps{*this};
  steps.TakeFiles();
  OpenedArchive archive;
  if (const int rc = OpenArchive(ZipFileName, true, false, archive)) return rc;
  hxzip::RemoveStaleTempFiles(ZipFileName);
  return zrSuccess;
}

long long TZipComponent::EntryCount() {
  Steps steps{*this};
  steps.TakeFiles();
  OpenedArchive archive;
  if (OpenArchive(ZipFileName, false, false, archive) != zrSuccess) return -1;
  if (CheckReadable(archive.layout.state) != zrSuccess) return -1;
  return static_cast<long long>(archive.layout.entries);
}

bool UnsafeEntryName(const std::string& name) {
  if (name.empty()) return false;
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path[0] == '/') return true;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (path.compare(start, end - start, "..") == 0) return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}
