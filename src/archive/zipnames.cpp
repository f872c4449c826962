/*
 * Expands what an add is given into a sorted, duplicate-free list of files with their entry names,
 * and matches archive entry names against user masks. CollectFiles makes the base absolute and
 * feeds each item to a Collector. For a plain relative item, the Collector stats it against a
 * base-folder descriptor opened once. Any other item is normalised, and masks and folders are
 * expanded through Walk. Regular files reach Add, which names them with EntryNameFor, while
 * failures go to the skipped list. EntrySelector splits masks into exact lower-case names, found
 * by one set look-up, and wildcard masks, tried in turn.
 */
#include "archive/zipnames.h"

#include "archive/zippaths.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace hxzip {

namespace {

// Only ASCII letters are lowered; every other byte, UTF-8 included, compares as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool FnMatch(std::string_view text, std::string_view mask) {
  const std::string t(text), m(mask);
  // FNM_CASEFOLD makes the match ignore case; without FNM_PATHNAME a "*" also spans "/", which
  // Matches relies on for masks with wildcards in a folder part.
  return ::fnmatch(m.c_str(), t.c_str(), FNM_CASEFOLD) == 0;
}

// Without the trailing "/" a path can carry, except for the root itself.
fs::path WithoutTrailingSlash(fs::path p) {
  // Plain paths skip lexically_normal, which would leave them unchanged at more cost: "/tmp/a/"
  // becomes "/tmp/a".
  if (IsPlainAbsolutePath(p.native())) return fs::path(WithoutTrailingSlashPlain(p.native()));
  p = p.lexically_normal();
  // A normalised "/tmp/a/" keeps an empty file name, so its parent_path "/tmp/a" is taken; "/" has
  // no relative path and stays.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

class Collector {
 public:
  Collector(fs::path base, bool usePaths, bool recurse)
      : base_(std::move(base)), baseText_(base_.string()), usePaths_(usePaths), recurse_(recurse) {
    plainBase_ = IsPlainAbsolutePath(baseText_);
    // The root becomes "" so that joining base, "/" and a name gives "/x", not "//x".
    if (baseText_ == "/") baseText_.clear();
  }
  ~Collector() {
    if (baseFd_ >= 0) ::close(baseFd_);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  void Item(const std::string& item) {
    // PlainItem handles a plain item completely; everything else falls through to normalising
    // here.
    if (PlainItem(item)) return;
    fs::path p(item);
    if (p.is_relative()) p = base_ / p;
    p = WithoutTrailingSlash(p);
    const std::string last = p.filename().string();
    if (HasWildcard(last)) {
      if (HasWildcard(p.parent_path().string())) {
        out_.skipped.emplace_back(item, "wildcards are allowed in the file name only");
        return;
      }
      // given is true, so a mask in a missing folder matches nothing without a report.
      Walk(p.parent_path(), last, true);
      return;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      out_.skipped.emplace_back(item, std::generic_category().message(errno));
    } else if (S_ISDIR(st.st_mode)) {
      // A folder named outright is taken whole, as if "*" were its mask.
      Walk(p, "*", true);
    } else if (S_ISREG(st.st_mode)) {
      Add(p.string(), st);
    } else {
      out_.skipped.emplace_back(item, "not a regular file");
    }
  }

  CollectedFiles Take() { return std::move(out_); }

 private:
  // A plain relative path below a plain base, as a run's adds give them by
  // the thousand: the file and name Item gives, without taking the path
  // apart, and looked up from the base's folder rather than from the root.
  // False for anything else, which Item handles as always.
  bool PlainItem(const std::string& item) {
    if (!plainBase_ || HasWildcard(item) || !IsPlainRelativePath(item)) return false;
    if (baseFd_ == -1) {
      // O_PATH opens the folder for look-ups only; fstatat against it spares resolving the base's
      // parts again for each item.
      baseFd_ = ::open(baseText_.empty() ? "/" : baseText_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (baseFd_ < 0) baseFd_ = -2;  // stat by the full path then
    }
    std::string full;
    full.reserve(baseText_.size() + 1 + item.size());
    full.append(baseText_).append(1, '/').append(item);
    struct stat st {};
    // Both calls follow symbolic links, so a link to a file is added as that file.
    const int rc = baseFd_ >= 0 ? ::fstatat(baseFd_, item.c_str(), &st, 0) : ::stat(full.c_str(), &st);
    if (rc != 0) {
      out_.skipped.emplace_back(item, std::generic_category().message(errno));
    } else if (S_ISDIR(st.st_mode)) {
      Walk(full, "*", true);
    } else if (S_ISREG(st.st_mode)) {
      Add(std::move(full), st);
    } else {
      out_.skipped.emplace_back(item, "not a regular file");
    }
    return true;
  }

  void Walk(const fs::path& folder, const std::string& mask, bool given) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      // A mask in a folder that is not there simply matches nothing.
      if (!(given && ec == std::errc::no_such_file_or_directory))
        out_.skipped.emplace_back(folder.string(), ec.message());
      return;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
      if (ec) break;
    }
    // Names are sorted bytewise because directory_iterator gives no order, and the add needs a
    // stable one.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const fs::path full = folder / name;
      struct stat st {};
      if (::stat(full.c_str(), &st) != 0) {
        // A dangling link is no file to add.
        struct stat link {};
        if (::lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) continue;
        out_.skipped.emplace_back(full.string(), std::generic_category().message(errno));
        continue;
      }
      if (S_ISREG(st.st_mode)) {
        // The mask filters files only; subfolders are walked whatever their names.
        if (MatchesNameMask(name, mask)) Add(full.string(), st);
      } else if (S_ISDIR(st.st_mode) && recurse_) {
        struct stat link {};
        // lstat shows whether the folder is itself a link; links to folders are not entered, so a
        // loop of links cannot trap the walk.
        if (::lstat(full.c_str(), &link) == 0 && !S_ISLNK(link.st_mode)) Walk(full, mask, false);
      }
    }
  }

  void Add(std::string full, const struct stat& st) {
    // The same full path, given twice or reached by both a mask and a folder walk, is added once.
    if (seen_.count(full)) return;
    SourceFile f;
    // The root is stored as "", so it is turned back into "/" for EntryNameFor.
    f.name = EntryNameFor(full, baseText_.empty() ? "/" : baseText_, usePaths_);
    seen_.insert(full);
    f.path = std::move(full);
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.modified = st.st_mtime;
    // For example, tv_sec 10 and tv_nsec 5 give 10000000005.
    f.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.mode = st.st_mode;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    out_.files.push_back(std::move(f));
  }

  fs::path base_;
  std::string baseText_;  // "" for the root, so that base + "/" + name is right
  bool plainBase_ = false;
  int baseFd_ = -1;  // opened by the first plain item; -2 when that failed
  bool usePaths_;
  bool recurse_;
  CollectedFiles out_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool MatchesNameMask(std::string_view name, std::string_view mask) {
  // "*.*" is taken as every name, even one without a dot, which fnmatch would not match.
  if (mask == "*.*" || mask == "*") return true;
  return FnMatch(name, mask);
}

EntrySelector::EntrySelector(std::vector<std::string> masks) {
  for (auto& m : masks) {
    // Backslashes become "/", so "a\b" selects the entry "a/b"; masks left empty are ignored and
    // do not count towards any_.
    std::replace(m.begin(), m.end(), '\\', '/');
    if (m.empty()) continue;
    any_ = true;
    if (HasWildcard(m)) {
      masks_.push_back(std::move(m));
    } else {
      // Lower-cased here so that Matches needs one hash look-up per entry.
      std::transform(m.begin(), m.end(), m.begin(), Lower);
      names_.insert(std::move(m));
    }
  }
}

bool EntrySelector::Matches(std::string_view entry) const {
  // With no non-empty mask every entry is selected.
  if (!any_) return true;
  if (!names_.empty()) {
    std::string lower(entry);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    if (names_.count(lower)) return true;
  }
  for (const auto& mask : masks_) {
    const auto slash = mask.rfind('/');
    const std::string_view folder = slash == std::string::npos ? "" : std::string_view(mask).substr(0, slash + 1);
    const std::string_view pattern = std::string_view(mask).substr(folder.size());
    if (HasWildcard(folder)) {
      if (FnMatch(entry, mask)) return true;
      continue;
    }
    if (!StartsIgnoringCase(entry, folder)) continue;
    std::string_view rest = entry.substr(folder.size());
    // A folder entry "a/b/" is judged by its name "b".
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // An entry without a name is still an entry: "everything" lists it.
    if (rest.empty()) {
      const bool everything = pattern == "*" || pattern == "*.*";
      // Only an entry made of slashes alone, such as "/", under a top-level "*" or "*.*".
      if (everything && folder.empty() && entry.find_first_not_of('/') == std::string_view::npos) return true;
      continue;
    }
    const auto lastSlash = rest.rfind('/');
    if (MatchesNameMask(lastSlash == std::string_view::npos ? rest : rest.substr(lastSlash + 1), pattern)) return true;
  }
  return false;
}

std::string EntryNameFor(const std::string& absolutePath, const std::string& absoluteBase, bool usePaths) {
  // Plain paths take a string-only path: "/tmp/run/a/b.txt" under "/tmp/run" gives "a/b.txt".
  if (usePaths && IsPlainAbsolutePath(absolutePath) && IsPlainAbsolutePath(absoluteBase)) {
    const std::string_view path = WithoutTrailingSlashPlain(absolutePath);
    std::string_view base = WithoutTrailingSlashPlain(absoluteBase);
    if (base == "/") base = "";
    // The "/" check keeps "/tmp/runx" from counting as below "/tmp/run"; the size check requires a
    // name after it.
    if (path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/')
      return std::string(path.substr(base.size() + 1));
  }
  const fs::path path = WithoutTrailingSlash(absolutePath);
  if (!usePaths) return path.filename().string();
  const fs::path relative = path.lexically_relative(WithoutTrailingSlash(absoluteBase));
  // A path outside the base (starting with "..") or equal to it falls through to the absolute
  // form.
  if (!relative.empty() && *relative.begin() != ".." && relative != ".") return relative.generic_string();
  // "/etc/hosts" becomes "etc/hosts".
  return path.relative_path().generic_string();
}

CollectedFiles CollectFiles(const std::vector<std::string>& items, const std::string& base, bool usePaths,
                            bool recurse) {
  std::error_code ec;
  fs::path root = base.empty() ? fs::current_path(ec) : fs::path(base);
  // A relative base is made absolute against the current folder.
  if (root.is_relative()) root = fs::absolute(root, ec);
  Collector collector(WithoutTrailingSlash(root), usePaths, recurse);
  for (const auto& item : items)
    if (!item.empty()) collector.Item(item);
  return collector.Take();
}

}  // namespace hxzip
