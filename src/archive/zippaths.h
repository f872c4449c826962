#pragma once
// Paths that need no normalising. The run's adds name thousands of files
// under the temp folder, already absolute and plain; taking each apart as a
// std::filesystem::path to normalise it cost more than writing its entry.
#include <string_view>

namespace hxzip {

// True when every "/"-separated part of parts is a name: not empty, "."
// or "..".
inline bool AllPartsNamed(std::string_view parts) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = parts.find('/', start);
    const std::string_view part = parts.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// True when the path is absolute and lexically normal as it is: no empty,
// "." or ".." component, at most one trailing "/". Such a path comes out of
// lexically_normal() unchanged.
inline bool IsPlainAbsolutePath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::string_view parts = path.substr(1);
  if (parts.empty()) return true;  // the root
  if (parts.back() == '/') parts.remove_suffix(1);
  return AllPartsNamed(parts);
}

// True when the path is relative and lexically normal as it is: not empty,
// no "/" at either end, no empty, "." or ".." component.
inline bool IsPlainRelativePath(std::string_view path) {
  return !path.empty() && path.front() != '/' && path.back() != '/' && AllPartsNamed(path);
}

// The plain absolute path without its trailing "/" (the root stays "/").
inline std::string_view WithoutTrailingSlashPlain(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace hxzip
