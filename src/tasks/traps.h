#pragma once
// Signs that a site never ends, watched while a run adds links. A path with
// ever new query strings (a calendar) or ever longer URLs is only reported,
// once: it may be a real site. A path that repeats the same run of segments
// three times over is the mark of a relative link resolved against itself
// and is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// True when the URL's path holds the same run of segments three times in a
// row ("/a/b/a/b/a/b/", "/x/x/x/p.html").
bool RepeatsSegments(std::string_view url);
// The same test of a path already taken out of its URL (what follows the
// host, up to the query or fragment).
bool PathRepeatsSegments(std::string_view path);

class TrapWatch {
 public:
  static constexpr std::size_t kQueryVariants = 1000;
  static constexpr std::size_t kLongUrl = 2000;

  void Clear();
  // A new link the run is about to queue: false when it is refused. A
  // warning to report is left in warning (else it is cleared).
  bool Admit(const std::string& url, std::string& warning);
  // Distinct links refused this run.
  int LoopsRefused() const { return static_cast<int>(refused_.size()); }

 private:
  // Per host and path, the hashes of the query strings seen; dropped once
  // the path was reported.
  std::unordered_map<std::string, std::unordered_set<std::uint64_t>> queries_;
  std::unordered_set<std::string> reported_;
  std::unordered_set<std::uint64_t> refused_;
  bool longReported_ = false;
};
