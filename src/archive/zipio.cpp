/*
 * Gives the archive code file access that finishes or fails as a whole. UniqueFd owns one
 * descriptor and closes it when replaced or destroyed. The positional reads and writes loop over
 * short transfers and EINTR, so callers see either every byte or an errno. CopyToNewFile builds on
 * them to write a copy under a temporary name and link it in under a name that does not exist yet.
 * RemoveStaleTempFiles later deletes the temporary names that a killed copy or writer can leave
 * beside the archive.
 */
#include "archive/zipio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace hxzip {

UniqueFd::~UniqueFd() { Reset(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self-check keeps a self-move from closing the descriptor it is about to keep; Release
  // empties other before Reset closes this one's old descriptor.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  // Negative values mean "none", so a default or released UniqueFd never calls close.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

long long ReadAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // Each retry reads at offset + done, so a short read carries on from the first byte it did not
    // get.
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: the loop stops and returns the shorter count, for example 10 for a 30-byte
    // request 10 bytes before the end.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

bool ReadExactAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  // A short count at end of file and -1 on error both give false.
  return ReadAt(fd, data, size, offset) == static_cast<long long>(size);
}

bool WriteAt(int fd, std::string_view data, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, std::span<const std::string_view> parts, std::uint64_t offset) {
  std::vector<struct iovec> pending;
  pending.reserve(parts.size());
  for (const std::string_view part : parts)
    if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
  std::size_t first = 0;
  while (first < pending.size()) {
    // pwritev takes at most IOV_MAX vectors; the rest go in later rounds at the advanced offset.
    const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
    const ssize_t n = ::pwritev(fd, pending.data() + first, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    offset += static_cast<std::uint64_t>(n);
    // A short write: on from the first byte the kernel did not take.
    for (auto left = static_cast<std::size_t>(n); left > 0 && first < pending.size();) {
      struct iovec& v = pending[first];
      const std::size_t step = std::min(left, v.iov_len);
      v.iov_base = static_cast<char*>(v.iov_base) + step;
      v.iov_len -= step;
      left -= step;
      if (v.iov_len == 0) ++first;
    }
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

long long FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

LockResult TryLock(int fd, bool exclusive) {
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
  }
  return LockResult::Locked;
}

int CopyToNewFile(int fd, const std::string& path, std::string* chosen) {
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.Valid()) return errno;
  // One 1 MiB buffer, read at growing offsets, so the source descriptor's position is never moved.
  std::vector<char> buffer(1 << 20);
  std::uint64_t offset = 0;
  int error = 0;
  for (;;) {
    const long long n = ReadAt(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      error = errno;
      break;
    }
    offset += static_cast<std::uint64_t>(n);
  }
  // mkostemp creates the file with mode 0600; the copy gets ordinary read access before it becomes
  // visible under its final name.
  if (error == 0 && ::fchmod(out.Get(), 0644) != 0) error = errno;
  // A link never replaces a name that exists, so an earlier copy (the only
  // one the user may have of an original) survives any number of repairs.
  for (int n = 0; error == 0; ++n) {
    // Example: with "a.zip.damaged" taken, n = 1 tries "a.zip.damaged(1)", and so on up to
    // "(9999)".
    const std::string name = n == 0 ? path : path + "(" + std::to_string(n) + ")";
    if (::link(temp.c_str(), name.c_str()) == 0) {
      if (chosen) *chosen = name;
      break;
    }
    // Any error other than EEXIST, or all 10,000 names taken, ends the loop with that error.
    if (errno != EEXIST || n >= 9999) error = errno == EEXIST ? EEXIST : errno;
  }
  ::unlink(temp.c_str());
  // Reached on success and on failure alike after the unlink, so the temporary name never outlives
  // the call.
  return error;
}

namespace {

// "<name>.tmp-" and six characters of mkstemp's alphabet.
bool IsTempNameOf(std::string_view file, std::string_view owner) {
  constexpr std::string_view kTemp = ".tmp-";
  // Example: owner "a.zip" matches "a.zip.tmp-Ab12Cd", 5 + 5 + 6 = 16 characters.
  if (file.size() != owner.size() + kTemp.size() + 6 || !file.starts_with(owner)) return false;
  if (file.substr(owner.size(), kTemp.size()) != kTemp) return false;
  for (const char c : file.substr(owner.size() + kTemp.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// "<archive>.damaged" or "<archive>.damaged(N)".
bool IsDamagedCopyOf(std::string_view file, std::string_view archive) {
  constexpr std::string_view kDamaged = ".damaged";
  if (!file.starts_with(archive) || file.substr(archive.size()).substr(0, kDamaged.size()) != kDamaged) return false;
  std::string_view rest = file.substr(archive.size() + kDamaged.size());
  if (rest.empty()) return true;
  // "(" + at least one digit + ")": "a.zip.damaged()" is refused because it is shorter than 3
  // characters.
  if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')') return false;
  rest = rest.substr(1, rest.size() - 2);
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void RemoveStaleTempFiles(const std::string& path) {
  const auto slash = path.rfind('/');
  // The folder keeps its trailing slash; a bare name is looked up in the current folder.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string archive = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(archive)) continue;
    // 11 is ".tmp-" plus six characters: for "a.zip.damaged(2).tmp-Xy12Ab" the owner is
    // "a.zip.damaged(2)", which is then checked as a damaged copy of the archive.
    const std::string_view owner = name.size() > 11 ? name.substr(0, name.size() - 11) : std::string_view();
    if (!IsTempNameOf(name, archive) && !(IsTempNameOf(name, owner) && IsDamagedCopyOf(owner, archive))) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW checks the link itself, so a symbolic link is never taken for the
    // regular file it points to.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace hxzip
