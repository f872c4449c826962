/*
 * Moves a path into the home Trash. The Trash folder comes from XDG_DATA_HOME or HOME. A name is
 * reserved by exclusively creating its info file, which holds the escaped original path and local
 * deletion time. The file is then renamed into files/, or copied and removed when it lies on
 * another file system. Whenever the move fails the info file is deleted again, so no entry is left
 * without a file.
 */
#include "app/trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The path as a URL path: every byte outside the unreserved set and "/"
// escaped, as the Trash's info files want it.
std::string EscapedPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each escaped byte becomes % and two uppercase hex digits; for example a space (0x20)
      // becomes "%20". Bytes above 0x7F are escaped in the default C locale.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  // Local time with no time-zone suffix, as the DeletionDate line takes it.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

// Creates the info file under a free name; its name without ".trashinfo".
std::string ReserveName(const std::string& trash, const std::string& leaf, const std::string& info, int& error) {
  const fs::path p(leaf);
  const std::string stem = p.stem().string(), ext = p.extension().string();
  for (int n = 1; n < 10000; ++n) {
    // The first try uses the leaf unchanged; later tries insert a counter, for example
    // "report.pdf" becomes "report.2.pdf". O_EXCL makes creating the file the reservation itself,
    // so two processes cannot take the same name.
    const std::string name = n == 1 ? leaf : stem + "." + std::to_string(n) + ext;
    const std::string file = trash + "info/" + name + ".trashinfo";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = errno;
      return "";
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    error = written ? 0 : errno;
    ::close(fd);
    if (!written) {
      ::unlink(file.c_str());
      // A partly written info file is removed, and error keeps the write's errno.
      return "";
    }
    std::error_code ec;
    // An entry already in files/ without an info file would be overwritten by the rename, so its
    // name is given up and the next number tried.
    if (fs::exists(trash + "files/" + name, ec)) {
      ::unlink(file.c_str());
      continue;
    }
    return name;
  }
  // After 9999 taken names the move is refused as if the name still existed.
  error = EEXIST;
  return "";
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset; with HOME also unset the base becomes "/.local/share".
  std::string base = data && *data ? data : "";
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.local/share";
  }
  if (base.back() != '/') base += '/';
  return base + "Trash/";
}

bool MoveToTrash(const std::string& path, std::string& error) {
  std::error_code ec;
  // Made absolute and normalised so Path= records a full path. symlink_status makes a dangling
  // link count as existing, and the link itself is trashed rather than its target.
  const fs::path full = fs::absolute(path, ec).lexically_normal();
  if (!fs::exists(fs::symlink_status(full, ec))) {
    error = "the file does not exist";
    return false;
  }
  const std::string trash = HomeTrashFolder();
  // Failures here are ignored; they surface when ReserveName cannot create the info file.
  fs::create_directories(trash + "files", ec);
  fs::create_directories(trash + "info", ec);
  fs::permissions(trash, fs::perms::owner_all, ec);
  const std::string info = "[Trash Info]\nPath=" + EscapedPath(full.string()) + "\nDeletionDate=" + Now() + "\n";
  int err = 0;
  const std::string name = ReserveName(trash, full.filename().string(), info, err);
  if (name.empty()) {
    error = std::strerror(err);
    return false;
  }
  const std::string target = trash + "files/" + name;
  fs::rename(full, target, ec);
  if (ec == std::errc::cross_device_link) {
    // Another file system: a copy in the Trash, then the original goes.
    ec.clear();
    // copy_symlinks keeps links as links. If copying or removing the original fails, whatever
    // reached the Trash is deleted so that the file exists in one place only.
    fs::copy(full, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::remove_all(full, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove_all(target, ignored);
    }
  }
  if (ec) {
    ::unlink((trash + "info/" + name + ".trashinfo").c_str());
    // The reserved info file was removed just above, so the Trash holds nothing for a failed move.
    error = ec.message();
    return false;
  }
  return true;
}
