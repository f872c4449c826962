#include "app/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/folders.h"

namespace fs = std::filesystem;

namespace {

// The trash's Path key is a URL-escaped path: every byte outside the
// unreserved set and "/" is written as %XX.
std::string EscapePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string DeletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool MakePrivateFolder(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  if (ec) return false;
  ::chmod(path.c_str(), 0700);
  return true;
}

// A trash is usable when its files/ and info/ folders exist or can be made.
bool PrepareTrash(const std::string& trash) {
  return MakePrivateFolder(trash) && MakePrivateFolder(trash + "files") && MakePrivateFolder(trash + "info");
}

// Claims a name in info/ by creating its .trashinfo exclusively (the rule
// that keeps two deleting programs apart), then moves the item under that
// name. A failed move takes the claim back.
TrashResult MoveInto(const std::string& trash, const std::string& path, const std::string& infoPath) {
  TrashResult result;
  const std::string base = fs::path(ExcludeTrailingSlash(path)).filename().string();
  const std::string info = "[Trash Info]\nPath=" + EscapePath(infoPath) + "\nDeletionDate=" + DeletionDate() + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const std::string infoFile = trash + "info/" + name + ".trashinfo";
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      result.Error = std::strerror(errno);
      return result;
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    ::close(fd);
    const std::string target = trash + "files/" + name;
    struct stat existing{};
    if (written && ::lstat(target.c_str(), &existing) != 0 &&
        std::rename(ExcludeTrailingSlash(path).c_str(), target.c_str()) == 0) {
      result.Ok = true;
      result.TrashedAs = target;
      return result;
    }
    const int error = written ? errno : EIO;
    ::unlink(infoFile.c_str());
    if (written && ::lstat(target.c_str(), &existing) == 0) continue;  // a stray file holds the name
    result.Error = std::strerror(error);
    return result;
  }
  result.Error = "no free name in the trash";
  return result;
}

// The mount point of the file system that holds path.
std::string TopDirectory(const std::string& path) {
  struct stat own{};
  fs::path p = fs::absolute(ExcludeTrailingSlash(path)).parent_path();
  if (::stat(p.c_str(), &own) != 0) return "";
  while (p.has_parent_path() && p != p.root_path()) {
    struct stat up{};
    const fs::path parent = p.parent_path();
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != own.st_dev) break;
    p = parent;
  }
  return p.string();
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string root =
      data && *data == '/' ? IncludeTrailingSlash(data) : IncludeTrailingSlash(HomeFolder()) + ".local/share/";
  return root + "Trash/";
}

TrashResult MoveToTrash(const std::string& path) {
  TrashResult result;
  const std::string item = fs::absolute(ExcludeTrailingSlash(path)).lexically_normal().string();
  struct stat st{};
  if (::lstat(item.c_str(), &st) != 0) {
    result.Error = "cannot move " + path + " to the trash: " + std::strerror(errno);
    return result;
  }
  const std::string home = HomeTrashFolder();
  if (PrepareTrash(home)) {
    result = MoveInto(home, item, item);
    if (result.Ok || result.Error != std::strerror(EXDEV)) {
      if (!result.Ok) result.Error = "cannot move " + path + " to the trash: " + result.Error;
      return result;
    }
  }
  // Another file system: its own trash, with paths relative to its top.
  const std::string top = TopDirectory(item);
  if (!top.empty()) {
    const std::string trash = IncludeTrailingSlash(top) + ".Trash-" + std::to_string(::getuid()) + "/";
    if (PrepareTrash(trash)) {
      const std::string relative = fs::path(item).lexically_relative(top).string();
      result = MoveInto(trash, item, relative);
      if (result.Ok) return result;
    }
  }
  result.Ok = false;
  if (result.Error.empty()) result.Error = std::strerror(EXDEV);
  result.Error = "cannot move " + path + " to the trash: " + result.Error;
  return result;
}
