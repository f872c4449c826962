/*
 * Converts between local paths and "file:" URLs and decides when a location is the one the pane
 * already shows. LocalFormOf is the shared core: it maps a bare path or a "file:" URL to a decoded
 * path plus the URL's query and fragment, and LocalPathOf, SameLocation and IsProgramPage all read
 * through it. FileUrl goes the other way, percent-encoding each byte outside a fixed set. The
 * address list keeps the newest entry first and holds no two entries that differ only in letter
 * case.
 */
#include "viewer/browselocation.h"

#include <algorithm>
#include <cctype>

#include "url/textutil.h"

namespace {

// The bytes FileUrl copies as they are: letters, digits, the unreserved marks, the sub-delimiters,
// ":", "@" and "/". Everything else is encoded, including "%", "#", "?", space and every byte
// above 0x7F.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
         c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as it is: "%2G" stays "%2G", while "%41"
    // becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%C3" gives 12 * 16 + 3 = 195, a single byte; multi-byte characters come out as their
        // separate bytes.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string FileUrl(const std::string& path) {
  const char* digits = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High nibble, then low nibble: a space (0x20) becomes "%20".
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

namespace {

struct LocalForm {
  std::string Path;    // empty when the location is not local
  std::string Suffix;  // a URL's query and fragment
};

LocalForm LocalFormOf(const std::string& location) {
  // A bare path is taken as it is, with no decoding and no suffix, so a "?" or "#" in it stays
  // part of the name.
  if (!location.empty() && location.front() == '/') return {location, ""};
  if (!StartsWithNoCase(location, "file:")) return {};
  std::string rest = location.substr(5);
  // file:///path, file://localhost/path and file:/path all name /path.
  if (rest.rfind("//", 0) == 0) {
    rest.erase(0, 2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    const std::string host = rest.substr(0, slash);
    // Only an empty host or "localhost" in any letter case counts as local. The length test turns
    // the prefix check into a whole-word match.
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) return {};
    rest.erase(0, slash);
  }
  // A query or a fragment is not part of the file's name.
  const std::size_t end = rest.find_first_of("?#");
  if (end == std::string::npos) return {PercentDecode(rest), ""};
  return {PercentDecode(rest.substr(0, end)), rest.substr(end)};
}

}  // namespace

std::string LocalPathOf(const std::string& location) { return LocalFormOf(location).Path; }

bool SameLocation(const std::string& shown, const std::string& location) {
  if (shown == location) return true;
  const LocalForm a = LocalFormOf(shown), b = LocalFormOf(location);
  return !a.Path.empty() && !b.Path.empty() && a.Suffix == b.Suffix &&
         WithoutTrailingSlash(a.Path) == WithoutTrailingSlash(b.Path);
}

bool IsTaskListPage(const std::string& location) {
  // The names may appear anywhere in the location.
  return ContainsText(location, "tasks.htm") || ContainsText(location, "task_details.htm");
}

bool IsProgramPage(const std::string& location, const std::string& tempFolder) {
  const std::string path = LocalPathOf(location);
  // The file name is appended to tempFolder as it is, so a match needs the folder text to end with
  // its separator. An empty folder never matches.
  return !tempFolder.empty() && (path == tempFolder + "harvix.htm" || path == tempFolder + "harvix_about.htm");
}

bool AddToAddressList(std::vector<std::string>& list, const std::string& location) {
  const bool held = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    // Equal size plus a case-blind prefix amounts to a whole-text comparison that ignores case.
    return entry.size() == location.size() && StartsWithNoCase(entry, location);
  });
  if (held) return false;
  list.insert(list.begin(), location);
  return true;
}
