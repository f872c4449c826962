#include "app/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdint>
#include <map>
#include <mutex>
#include <cstdlib>

#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string XdgFolder(const char* override, const char* xdg, const char* fallback) {
  if (std::string v = Env(override); !v.empty()) return IncludeTrailingSlash(v);
  if (std::string v = Env(xdg); !v.empty()) return IncludeTrailingSlash(v) + "Harvix/";
  return IncludeTrailingSlash(HomeFolder()) + fallback + "Harvix/";
}

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : IncludeTrailingSlash(exe.parent_path().string());
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string IncludeTrailingSlash(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string ExcludeTrailingSlash(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string HomeFolder() {
  if (std::string h = Env("HOME"); !h.empty()) return IncludeTrailingSlash(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return IncludeTrailingSlash(pw->pw_dir);
  return "/";
}

std::string ProgramFolder() { return XdgFolder("HARVIX_HOME", "XDG_DATA_HOME", ".local/share/"); }

std::string ConfigFolder() { return XdgFolder("HARVIX_CONFIG_DIR", "XDG_CONFIG_HOME", ".config/"); }

std::string ResourcesFolder() {
  if (std::string v = Env("HARVIX_RESOURCES"); !v.empty()) return IncludeTrailingSlash(v);
  const std::string exe = ExecutableFolder();
  std::error_code ec;
  if (!exe.empty() && fs::is_directory(exe + "../share/harvix", ec))
    return Canonical(exe + "../share/harvix") + "/";
#ifdef HARVIX_SOURCE_RESOURCES
  if (fs::is_directory(HARVIX_SOURCE_RESOURCES, ec)) return IncludeTrailingSlash(HARVIX_SOURCE_RESOURCES);
#endif
  return exe + "resources/";
}

std::string DefaultTempFolder() {
  std::error_code ec;
  std::string tmp = fs::temp_directory_path(ec).string();
  if (ec || tmp.empty()) tmp = "/tmp";
  std::string user = Env("USER");
  if (const passwd* pw = getpwuid(getuid()); user.empty() && pw && pw->pw_name) user = pw->pw_name;
  if (user.empty()) user = std::to_string(getuid());
  return IncludeTrailingSlash(tmp) + "Harvix-" + user + "/";
}

std::optional<std::string> ReadWholeFile(const std::string& path, struct stat* info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  const bool known = ::fstat(fd, &st) == 0;
  if (info) *info = st;
  std::string bytes;
  // The size is a hint: the file may grow or shrink while it is read, and
  // files of /proc report none.
  std::size_t want = known && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  std::size_t size = 0;
  for (;;) {
    if (bytes.size() < size + want) bytes.resize(size + want);
    const std::size_t asked = bytes.size() - size;
    const ssize_t n = ::read(fd, bytes.data() + size, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    // A plain file that gave all the bytes its size said, and less than
    // asked, is at its end: no read more to be told so. (Files of /proc say
    // no size and may give less than asked before their end.)
    if (known && S_ISREG(st.st_mode) && st.st_size > 0 && size == static_cast<std::size_t>(st.st_size) &&
        static_cast<std::size_t>(n) < asked)
      break;
    want = std::max<std::size_t>(4096, size);
  }
  ::close(fd);
  bytes.resize(size);
  return bytes;
}

namespace {

bool WriteAll(int fd, std::string_view data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A folder of ours that others may enter loses their access; "/", the home
// folder and the folders above it are never changed.
void TightenFolder(const std::string& folder) {
  struct stat st{};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 077) == 0 || st.st_uid != ::getuid() || IsHomeOrAbove(folder)) return;
  ::chmod(folder.c_str(), st.st_mode & 07700);
}

}  // namespace

namespace {

// The process's umask, read once without changing it (umask() would, for
// every thread at once; the program never sets its own); -1 when it cannot
// be read.
int CurrentUmask() {
  static const int mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0) {
        try {
          return static_cast<int>(std::stoul(line.substr(6), nullptr, 8) & 0777);
        } catch (...) {
          return -1;
        }
      }
    return -1;
  }();
  return mask;
}

// Like mkstemp (the last six characters of name, "XXXXXX", become letters
// and digits; the file is new and ours), but with the given mode, so that a
// file which wants the usual permissions needs no fchmod afterwards.
int CreateTempFile(std::string& name, mode_t mode) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32);
    return seed | 1;
  }();
  if (name.size() < 6 || name.compare(name.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // xorshift64, stirred with a counter shared by the threads
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::uint64_t bits = state + counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    for (std::size_t i = name.size() - 6; i < name.size(); ++i, bits /= 62) name[i] = kChars[bits % 62];
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, bool privateFile, std::string_view tempSuffix)
    : path_(std::move(path)), private_(privateFile) {
  // The parent is split off only when it is needed: pages are saved by the
  // thousand, always into a folder that is there.
  const auto parent = [&] { return fs::path(path_).parent_path(); };
  if (private_ && !parent().empty()) ForcePrivateDirectories(parent().string());
  tmp_ = TempNameBeside(path_, tempSuffix);
  fd_ = CreateTempFile(tmp_, private_ ? 0600 : 0644);
  // The folder is made only when it is missing: most writes replace a file.
  if (fd_ < 0 && errno == ENOENT && !parent().empty()) {
    std::error_code ec;
    fs::create_directories(parent(), ec);
    tmp_ = TempNameBeside(path_, tempSuffix);
    fd_ = CreateTempFile(tmp_, private_ ? 0600 : 0644);
  }
  ok_ = fd_ >= 0;
  if (!ok_) error_ = errno;
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
}

void AtomicFileWriter::Fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  ok_ = false;
}

void AtomicFileWriter::Flush() {
  if (ok_ && !buffer_.empty() && !WriteAll(fd_, buffer_)) Fail();
  buffer_.clear();
}

void AtomicFileWriter::Write(std::string_view data) {
  if (!ok_) return;
  constexpr std::size_t kBuffer = 1 << 20;
  // A large piece goes out as it is, without a copy.
  if (data.size() >= kBuffer) {
    Flush();
    if (ok_ && !WriteAll(fd_, data)) Fail();
    return;
  }
  buffer_.append(data);
  if (buffer_.size() >= kBuffer) Flush();
}

bool AtomicFileWriter::Commit(bool durable, const struct stat* replaced, struct stat* written) {
  if (fd_ < 0) {
    errno = error_;
    return false;
  }
  Flush();
  // Keep the permissions of the file we replace; new files get the usual
  // 0644, private ones always 0600.
  struct stat st{};
  const bool exists = replaced ? (st = *replaced, true) : ::stat(path_.c_str(), &st) == 0;
  const mode_t mode = private_ ? 0600 : exists ? (st.st_mode & 07777) | S_IWUSR : 0644;
  // The temp file was made with 0600 or 0644 less the umask: most files
  // already have the mode they want.
  const int mask = CurrentUmask();
  const bool asMade = mask >= 0 && mode == ((private_ ? 0600 : 0644) & ~static_cast<mode_t>(mask));
  if (ok_ && !asMade && ::fchmod(fd_, mode) != 0) Fail();
  // A full disk may only show at the sync or the close.
  if (ok_ && durable && ::fsync(fd_) != 0) Fail();
  // The file keeps its inode, size and time through the rename.
  if (ok_ && written && ::fstat(fd_, written) != 0) Fail();
  if (::close(fd_) != 0 && ok_) Fail();
  fd_ = -1;
  // Without a sync, the new file is swapped in and the old one removed by
  // its temp name: a rename over a file makes ext4 start writing the new
  // file back at once (auto_da_alloc), which costs a small page more than
  // its whole parse. The swap is as atomic as the rename; file systems
  // without it, and targets that are no plain file (a folder must never be
  // swapped away), take the rename.
  if (ok_ && !durable && exists && S_ISREG(st.st_mode) &&
      ::renameat2(AT_FDCWD, tmp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(tmp_.c_str());
    return true;
  }
  if (ok_ && ::rename(tmp_.c_str(), path_.c_str()) == 0) return true;
  if (ok_) Fail();
  ::unlink(tmp_.c_str());
  errno = error_;
  return false;
}

bool WriteFileAtomic(const std::string& path, const std::string& content, bool durable,
                     const struct stat* replaced, struct stat* written) {
  // A page's temp name is one a later run may sweep as ours.
  AtomicFileWriter writer(path, false, durable ? kAtomicTempSuffix : kPageTempSuffix);
  writer.Write(content);
  return writer.Commit(durable, replaced, written);
}

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kNameHashChars = 9;  // "~" and eight hex digits

std::uint32_t NameHash(std::string_view text) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

std::string TempNameBeside(const std::string& path, std::string_view suffix) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(path).substr(start);
  if (name.size() + suffix.size() <= kMaxNameBytes) return std::string(path).append(suffix);
  std::size_t keep = kMaxNameBytes - suffix.size() - kNameHashChars;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  char hash[kNameHashChars + 1];
  std::snprintf(hash, sizeof hash, "~%08x", static_cast<unsigned>(NameHash(name)));
  std::string out = path.substr(0, start + keep);
  return out.append(hash, kNameHashChars).append(suffix);
}

bool IsOwnTempName(std::string_view name) {
  if (name.size() > kPartSuffix.size() && name.ends_with(kPartSuffix)) return true;
  // mkstemp's six characters are letters and digits.
  const std::size_t n = kPageTempSuffix.size(), fixed = n - 6;
  if (name.size() <= n) return false;
  const std::string_view tail = name.substr(name.size() - n);
  if (tail.substr(0, fixed) != kPageTempSuffix.substr(0, fixed)) return false;
  return std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(fixed), tail.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::size_t RemoveStaleTempFiles(const std::string& folder) {
  // A home folder (or one above it) holds other programs' files too.
  if (IsHomeOrAbove(folder)) return 0;
  std::size_t removed = 0;
  std::error_code ec;
  // The iterator does not follow links to folders.
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto type = it->symlink_status(ec).type();
    if (type != fs::file_type::regular && type != fs::file_type::symlink) continue;
    if (!IsOwnTempName(it->path().filename().native())) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool WritePrivateFileAtomic(const std::string& path, const std::string& content) {
  AtomicFileWriter writer(path, true);
  writer.Write(content);
  return writer.Commit();
}

std::string WriteErrorText(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO);
}

bool ForceDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fs::path(path), ec);
  return fs::is_directory(fs::path(path), ec);
}

bool ForcePrivateDirectories(const std::string& path) {
  const std::string folder = ExcludeTrailingSlash(path);
  std::error_code ec;
  if (folder.empty()) return false;
  if (!fs::is_directory(fs::path(folder), ec)) {
    const std::string parent = fs::path(folder).parent_path().string();
    if (!parent.empty() && parent != folder && !fs::is_directory(fs::path(parent), ec))
      ForcePrivateDirectories(parent);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  TightenFolder(folder);
  return fs::is_directory(fs::path(folder), ec);
}

std::string KeepDamagedCopy(const std::string& path) {
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return {};
  for (int n = 0; n < 1000; ++n) {
    const std::string copy = path + ".bad" + (n ? std::to_string(n) : std::string());
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return {};
      // The same damage kept before: one copy is enough.
      if (ReadWholeFile(copy) == bytes) return copy;
      continue;
    }
    const bool ok = WriteAll(fd, *bytes) && ::fsync(fd) == 0;
    if (::close(fd) == 0 && ok) return copy;
    ::unlink(copy.c_str());
    return {};
  }
  return {};
}

bool IsHomeOrAbove(const std::string& path) {
  const std::string p = Canonical(path);
  const std::string home = Canonical(HomeFolder());
  if (p.empty() || p == "/") return true;
  return home == p || home.rfind(p + "/", 0) == 0;
}

bool IsRemovableTempFolder(const std::string& path) {
  const std::string p = ExcludeTrailingSlash(path);
  if (p.empty() || IsHomeOrAbove(p)) return false;
  const std::string name = fs::path(p).filename().string();
  return LowerCase(name).find("harvix") != std::string::npos;
}

bool RemoveTempFolder(const std::string& path) {
  if (!IsRemovableTempFolder(path)) return false;
  const fs::path p(ExcludeTrailingSlash(path));
  std::error_code ec;
  // A link named like our folder is removed as a link, never followed.
  if (fs::is_symlink(p, ec)) return fs::remove(p, ec);
  if (!fs::is_directory(fs::symlink_status(p, ec))) return false;
  fs::remove_all(p, ec);
  return !ec;
}

namespace {

constexpr const char* kUsersFile = ".harvix-users";

// Lock descriptors of the temp folders this process uses, by folder.
std::map<std::string, int>& UsedTempFolders() {
  static std::map<std::string, int> folders;
  return folders;
}
std::mutex& UsedTempFoldersMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void UseTempFolder(const std::string& path) {
  const std::string folder = IncludeTrailingSlash(path);
  std::lock_guard lock(UsedTempFoldersMutex());
  auto& used = UsedTempFolders();
  if (used.count(folder)) return;
  const int fd = ::open((folder + kUsersFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // Another process is removing the folder this very moment.
    ::close(fd);
    return;
  }
  used[folder] = fd;
}

bool TempFolderInUse(const std::string& path) {
  std::lock_guard lock(UsedTempFoldersMutex());
  const auto& used = UsedTempFolders();
  return !path.empty() && path.back() == '/' ? used.count(path) > 0 : used.count(path + '/') > 0;
}

bool RemoveTempFolderIfUnused(const std::string& path) {
  const std::string folder = IncludeTrailingSlash(path);
  if (!IsRemovableTempFolder(folder)) return false;
  std::lock_guard lock(UsedTempFoldersMutex());
  auto& used = UsedTempFolders();
  int fd = -1;
  if (const auto it = used.find(folder); it != used.end()) {
    fd = it->second;
    used.erase(it);
  } else {
    fd = ::open((folder + kUsersFile).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Someone else uses it: this process keeps using it too. (A failed
    // conversion may have dropped the shared lock; it is taken again.)
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) used[folder] = fd;
    else ::close(fd);
    return false;
  }
  const bool removed = RemoveTempFolder(folder);
  ::close(fd);
  return removed;
}

bool PrepareOwnTempFolder(const std::string& path) {
  const std::string p = ExcludeTrailingSlash(path);
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code ec;
    fs::create_directories(fs::path(p), ec);
  }
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}
