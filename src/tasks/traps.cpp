#include "tasks/traps.h"

#include <cstring>
#include <vector>

namespace {

// A run of segments longer than this is not looked for: loops made by
// relative links repeat a few folders, and a long path stays cheap to test.
constexpr std::size_t kLongestRun = 16;

// The part after "scheme://host" up to the query or fragment. Every new
// link of a page passes here: plain loops, since find_first_of on two
// characters searches the set once per character.
std::string_view PathOf(std::string_view url) {
  std::size_t start = 0;
  if (const auto sep = url.find("://"); sep != std::string_view::npos) {
    start = url.find('/', sep + 3);
    if (start == std::string_view::npos) return {};
  }
  // The first "?" or "#", each found with memchr.
  const std::string_view rest = url.substr(start);
  std::size_t end = rest.size();
  if (const void* q = std::memchr(rest.data(), '?', end)) end = static_cast<std::size_t>(static_cast<const char*>(q) - rest.data());
  if (const void* h = std::memchr(rest.data(), '#', end)) end = static_cast<std::size_t>(static_cast<const char*>(h) - rest.data());
  return rest.substr(0, end);
}

std::uint64_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

bool RepeatsSegments(std::string_view url) { return PathRepeatsSegments(PathOf(url)); }

bool PathRepeatsSegments(std::string_view path) {
  // Three copies need three segments. The usual path is split on the
  // stack as it is read; only a deeper one takes a vector.
  constexpr std::size_t kInline = 32;
  std::string_view inlineSegments[kInline];
  std::vector<std::string_view> many;
  std::string_view* segments = inlineSegments;
  std::size_t n = 0;
  for (std::size_t at = 0; at < path.size();) {
    const void* found = std::memchr(path.data() + at, '/', path.size() - at);
    const std::size_t slash =
        found == nullptr ? path.size() : static_cast<std::size_t>(static_cast<const char*>(found) - path.data());
    if (slash > at) {
      if (n == kInline && segments == inlineSegments) {
        many.assign(inlineSegments, inlineSegments + kInline);
        segments = nullptr;
      }
      if (segments == nullptr) many.push_back(path.substr(at, slash - at));
      else segments[n] = path.substr(at, slash - at);
      ++n;
    }
    at = slash + 1;
  }
  if (n < 3) return false;
  if (segments == nullptr) segments = many.data();
  for (std::size_t run = 1; run <= kLongestRun && run * 3 <= n; ++run) {
    // Counts, from each position, how many segments in a row equal the one
    // a run's length before: two whole runs of them make three copies.
    std::size_t same = 0;
    for (std::size_t i = run; i < n; ++i) {
      same = segments[i] == segments[i - run] ? same + 1 : 0;
      if (same >= 2 * run) return true;
    }
  }
  return false;
}

void TrapWatch::Clear() {
  queries_.clear();
  reported_.clear();
  refused_.clear();
  longReported_ = false;
}

bool TrapWatch::Admit(const std::string& url, std::string& warning) {
  warning.clear();
  const std::string_view path = PathOf(url);
  if (PathRepeatsSegments(path)) {
    refused_.insert(Hash(url));
    return false;
  }
  if (url.size() > kLongUrl && !longReported_) {
    longReported_ = true;
    warning = "possible endless site: " + std::string(path.substr(0, 80)) + (path.size() > 80 ? "..." : "") +
              " is linked by a URL of " + std::to_string(url.size()) + " characters; set a budget or a filter";
    return true;
  }
  const auto query = url.find('?');
  if (query == std::string::npos) return true;
  std::string key = url.substr(0, query);
  if (const auto hash = key.find('#'); hash != std::string::npos) key.resize(hash);
  if (reported_.count(key)) return true;
  auto& seen = queries_[key];
  seen.insert(Hash(std::string_view(url).substr(query)));
  if (seen.size() > kQueryVariants) {
    queries_.erase(key);
    reported_.insert(key);
    warning = "possible endless site: " + std::string(path) + " has 1,000 query variants; set a budget or a filter";
  }
  return true;
}
