#pragma once
// Paths that need no normalising. The run's adds name thousands of files
// under the temp folder, already absolute and plain; taking each apart as a
// std::filesystem::path to normalise it cost more than writing its entry.
#include <string_view>

namespace hxzip {

// True when the path is absolute and lexically normal as it is: no empty,
// "." or ".." component, at most one trailing "/". Such a path comes out of
// lexically_normal() unchanged.
inline bool IsPlainAbsolutePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // An empty component is "//" (the last one, after a trailing "/", is
    // the end of the path).
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// True when the path is relative and lexically normal as it is: not empty,
// no "/" at either end, no empty, "." or ".." component.
inline bool IsPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The plain absolute path without its trailing "/" (the root stays "/").
inline std::string_view WithoutTrailingSlashPlain(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace hxzip
