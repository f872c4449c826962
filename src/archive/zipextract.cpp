/*
 * Extracts into one folder through descriptors. ExtractTarget holds a descriptor of the target
 * folder. OpenFolder starts from a copy of it and walks the parts that EntryParts makes of a name
 * with openat and O_NOFOLLOW, creating folders that are missing. PendingFile then creates a temp
 * file with a name of its own in the folder descriptor the walk returned, and the caller writes
 * the data through Fd(). Finish stamps the time and renames the temp file over the entry's name. A
 * PendingFile destroyed before Finish succeeds unlinks its temp file.
 */
#include "archive/zipextract.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>

namespace hxzip {

// Both separators count, and runs of them give no empty parts: "a//./b\\c" gives {"a", "b", "c"}.
// ".." is kept as a part; OpenFolder refuses it.
std::vector<std::string> EntryParts(std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  const auto flush = [&] {
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  };
  for (const char c : name) {
    if (c == '/' || c == '\\')
      flush();
    else
      part.push_back(c);
  }
  flush();
  return parts;
}

int ExtractTarget::Open(const std::string& folder) {
  std::error_code ec;
  // The error is ignored on purpose: whether the folder exists and can be opened is settled by the
  // open below, whose errno is returned.
  std::filesystem::create_directories(folder, ec);
  root_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return root_.Valid() ? 0 : errno;
}

std::uint64_t ExtractTarget::FreeSpace() const {
  struct statvfs space {};
  // The all-bits value on failure makes any size check against free space pass rather than refuse
  // every entry.
  if (::fstatvfs(root_.Get(), &space) != 0) return ~std::uint64_t{0};
  // f_bavail counts the blocks an unprivileged user may use, not the ones reserved for root.
  return static_cast<std::uint64_t>(space.f_bavail) * static_cast<std::uint64_t>(space.f_frsize);
}

UniqueFd ExtractTarget::OpenFolder(const std::vector<std::string>& parts, int& error) const {
  // A duplicate, so the walk can replace current at each step while root_ stays open for the next
  // call.
  UniqueFd current(::dup(root_.Get()));
  if (!current.Valid()) {
    error = errno;
    return current;
  }
  for (const auto& part : parts) {
    // Callers refuse such names first; this keeps the walk inside even if
    // one slips through.
    if (part == "..") {
      error = EINVAL;
      return UniqueFd();
    }
    int next = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // EEXIST means another writer created the folder between the two calls; the second openat
      // then opens it like any existing one. Mode 0777 is still reduced by the umask.
      if (::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        error = errno;
        return UniqueFd();
      }
      next = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      // O_NOFOLLOW | O_DIRECTORY on a link gives ELOOP or ENOTDIR depending
      // on the kernel; tell the two cases apart by looking.
      error = errno;
      struct stat st {};
      if (::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        error = S_ISLNK(st.st_mode) ? ELOOP : (S_ISDIR(st.st_mode) ? error : ENOTDIR);
      return UniqueFd();
    }
    current.Reset(next);
  }
  error = 0;
  return current;
}

PendingFile::PendingFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}

PendingFile::~PendingFile() {
  if (!temp_.empty() && !finished_) {
    // The descriptor is closed before the name is unlinked. After a successful Finish the temp
    // name no longer exists, which is why finished_ stops the unlink.
    fd_.Reset();
    ::unlinkat(dir_, temp_.c_str(), 0);
  }
}

int PendingFile::Create() {
  // A short name of its own: the entry's name may already be as long as a
  // name can be.
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  // The process id, a shared counter and a random number make a clash unlikely. O_EXCL turns a
  // clash into EEXIST and another try, up to 100 times; any other error ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = ".hx-extract-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                  std::to_string(random() % 1000000u);
    const int fd = ::openat(dir_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_.Reset(fd);
      temp_ = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int PendingFile::Finish(std::time_t modified, bool& timeSet) {
  // Index 0 is the access time, left to UTIME_NOW; index 1 is the modification time, with whole
  // seconds only.
  const struct timespec times[2] = {{0, UTIME_NOW}, {modified, 0}};
  timeSet = ::futimens(fd_.Get(), times) == 0;
  // A failed time stamp does not stop the file; a failed close does, because a write error can
  // first show up there. On either error return, the destructor removes the temp file.
  if (::close(fd_.Release()) != 0) return errno;
  // renameat replaces whatever holds the name, including a symbolic link, in one step, so readers
  // see either the old file or the complete new one.
  if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) return errno;
  finished_ = true;
  return 0;
}

}  // namespace hxzip
