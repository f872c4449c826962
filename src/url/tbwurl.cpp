#include "url/tbwurl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "app/frontend.h"
#include "url/textutil.h"

namespace {

std::string ForwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Runs f on the split of url; only a URL with a backslash pays for a copy.
template <class F>
auto WithParts(std::string_view url, F&& f) {
  if (url.find('\\') == std::string_view::npos) return f(SplitURLView(url));
  const std::string slashed = ForwardSlashes(std::string(url));
  return f(SplitURLView(slashed));
}

// Length of the scheme with its "://" (either slash may be a backslash), or
// 0 when there is none.
std::size_t ProtocolLength(std::string_view url) {
  auto slash = [&](std::size_t i) { return i < url.size() && (url[i] == '/' || url[i] == '\\'); };
  for (auto i = url.find(':'); i != std::string_view::npos; i = url.find(':', i + 1))
    if (slash(i + 1) && slash(i + 2)) return i + 3;
  return 0;
}

// "&amp;" of any letter case becomes "&", the text read once from the left.
// True when the text changed.
bool DecodeAmpersands(std::string& url) {
  auto at = url.find('&');
  if (at == std::string::npos) return false;
  std::size_t out = at;
  while (at < url.size()) {
    const char c = url[at];
    if (c == '&' && url.size() - at >= 5 && StartsText("&amp;", std::string_view(url).substr(at, 5))) {
      url[out++] = '&';
      at += 5;
    } else {
      url[out++] = c;
      ++at;
    }
  }
  const bool changed = out != url.size();
  url.resize(out);
  return changed;
}

void Append(std::string& out, std::string_view a, std::string_view b) {
  out.reserve(a.size() + b.size() + 1);
  out.append(a).append(b);
}

// The absolute URL of the link, written over url (which must not be either
// argument's text).
void ResolveAgainst(std::string& url, std::string_view link, std::string_view baseDirectory) {
  url.clear();
  // Every scheme taken as it is starts with "f", "h" or "n".
  const char first = link.empty() ? '\0' : static_cast<char>(link[0] | 0x20);
  if (first == 'f' || first == 'h' || first == 'n')
    for (const char* scheme : {"HTTP://", "FILE://", "FTP://", "HTTPS://", "NEWS://"})
      if (StartsText(scheme, link)) {
        url.assign(link);
        return;
      }
  if (link.starts_with("//")) {
    const std::size_t protocol = ProtocolLength(baseDirectory);
    if (protocol == 0) url = "http://";
    else url.append(baseDirectory.substr(0, protocol - 3)).append("://");
    url.append(link.substr(2));
    return;
  }
  if (link.starts_with('/')) {
    Append(url, URLUpView(baseDirectory, 0), link.substr(1));
    return;
  }
  if (link.starts_with("../")) {
    std::size_t at = 0;
    int levels = 0;
    for (; link.substr(at, 3) == "../"; at += 3) ++levels;
    Append(url, URLUpView(baseDirectory, levels), link.substr(at));
    return;
  }
  Append(url, baseDirectory, link);
}

// A link copied out of HTML may still carry its line breaks and the
// entity-encoded ampersands of its query.
void TidyResolved(std::string& url) {
  // Each character looked for is found with memchr: a URL has few dots and
  // mostly none of the others.
  const char* const data = url.data();
  const std::size_t n = url.size();
  bool dots = false;
  for (const char* p = data; !dots && (p = static_cast<const char*>(std::memchr(p, '.', data + n - p))) != nullptr; ++p)
    dots = p > data && p[-1] == '/' && p + 1 < data + n && p[1] == '/';
  const bool breaks = std::memchr(data, '\n', n) != nullptr || std::memchr(data, '\r', n) != nullptr;
  const bool ampersands = std::memchr(data, '&', n) != nullptr;
  if (dots)
    for (auto at = url.find("/./"); at != std::string::npos; at = url.find("/./", at)) url.erase(at + 1, 2);
  if (breaks) std::erase_if(url, [](char c) { return c == '\n' || c == '\r'; });
  if (ampersands) DecodeAmpersands(url);
}

}  // namespace

URLParts SplitURLView(std::string_view url) {
  constexpr auto npos = std::string_view::npos;
  URLParts parts;
  std::size_t at = 0;
  if (const auto scheme = url.find("://"); scheme != npos) {
    parts.Protocol = url.substr(0, scheme + 3);
    at = scheme + 3;
  }
  // "user:password@" before the host is no part of it (nor of the port).
  // One walk over the authority finds the last "@" and the first ":" after
  // it; the host ends at that ":", or at the "/" or end that ends the walk.
  // Loops, not find_first_of: that searches its set once per byte.
  static constexpr auto kAuthorityMarks = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view("/?#@:")) marks[c] = true;
    return marks;
  }();
  std::size_t hostEnd = at, colon = npos;
  if (at != 0) {
    std::size_t i = at;
    for (; i < url.size(); ++i) {
      const char c = url[i];
      if (!kAuthorityMarks[static_cast<unsigned char>(c)]) continue;
      if (c == '@') {
        at = i + 1;
        colon = npos;
      } else if (c == ':') {
        if (colon == npos) colon = i;
      } else {
        break;
      }
    }
    hostEnd = colon != npos ? colon : i;
  }
  while (hostEnd < url.size() && url[hostEnd] != '/' && url[hostEnd] != ':') ++hostEnd;
  // "./page.html" is a relative link, not a host named ".".
  if (const auto host = url.substr(at, hostEnd - at); host != ".") parts.Host = host;
  at = hostEnd;
  if (at == url.size()) return parts;
  if (url[at] == ':') {
    const auto portEnd = std::min(url.find('/', at + 1), url.size());
    parts.Port = url.substr(at + 1, portEnd - at - 1);
    at = portEnd;
  }
  // The query starts at the first "?"; the document follows the last "/"
  // before it and ends at its first "#"; the extension starts at the
  // document's last "." unless a ":" follows that dot. Every link of every
  // page is split here, several times: each mark is found with memchr or
  // memrchr rather than by reading the URL a character at a time.
  const char* const data = url.data();
  const auto first = [&](char c, std::size_t from, std::size_t to) {
    if (from >= to) return npos;
    const void* p = std::memchr(data + from, c, to - from);
    return p == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(p) - data);
  };
  const auto last = [&](char c, std::size_t from, std::size_t to) {
    if (from >= to) return npos;
    const void* p = ::memrchr(data + from, c, to - from);
    return p == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(p) - data);
  };
  const std::size_t end = std::min(first('?', at, url.size()), url.size());
  const std::size_t slash = last('/', at, end);
  const std::size_t documentFrom = slash == npos ? at : slash + 1;
  const std::size_t hash = first('#', documentFrom, end);
  const std::size_t documentTo = hash == npos ? end : hash;
  const std::size_t dot = last('.', documentFrom, documentTo);
  const bool colonAfterDot = dot != npos && first(':', dot + 1, documentTo) != npos;
  if (end < url.size()) parts.Query = url.substr(end);
  const std::string_view rest = url.substr(at, end - at);
  const std::size_t documentAt = slash == npos ? 0 : slash - at + 1;
  std::string_view document = rest.substr(documentAt), path = rest.substr(0, documentAt);
  if (hash != npos) {
    parts.Anchor = url.substr(hash, end - hash);
    document = document.substr(0, hash - at - documentAt);
  }
  // From the last "." on; a ":" behind that dot separates names the way a
  // drive letter does, so the dot did not belong to the file name.
  if (dot != npos && !colonAfterDot) parts.Extension = url.substr(dot, at + documentAt + document.size() - dot);
  // Without an extension or a query, the last segment names a folder.
  if (parts.Extension.empty() && parts.Query.empty()) {
    path = rest.substr(0, documentAt + document.size());
    document = {};
  }
  parts.Document = document;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  parts.PathSlash = !path.empty() && path.back() != '/';
  parts.Path = path;
  return parts;
}

void TbwURL::SetURL(const std::string& url) {
  URL = url;
  WithParts(url, [this](const URLParts& p) {
    Protocol = p.Protocol;
    Host = p.Host;
    Port = p.Port;
    Path = p.Path;
    if (p.PathSlash) Path += '/';
    Document = p.Document;
    Extension = p.Extension;
    Query = p.Query;
    Anchor = p.Anchor;
  });
}

// The split's first step alone: the parse pass asks this of every link.
std::string_view URLScheme(std::string_view url) {
  const std::size_t length = ProtocolLength(url);
  return length == 0 ? std::string_view() : url.substr(0, length - 3);
}

std::string URLProtocol(const std::string& url) {
  const std::size_t length = ProtocolLength(url);
  if (length == 0) return {};
  std::string protocol;
  protocol.reserve(length);
  return protocol.append(url, 0, length - 3).append("://");
}
std::string URLHost(const std::string& url) {
  return WithParts(url, [](const URLParts& p) { return std::string(p.Host); });
}
std::string URLPath(const std::string& url) {
  return WithParts(url, [](const URLParts& p) {
    std::string path(p.Path);
    if (p.PathSlash) path += '/';
    return path;
  });
}
std::string URLQuery(const std::string& url) {
  return WithParts(url, [](const URLParts& p) { return std::string(p.Query); });
}
std::string URLAnchor(const std::string& url) {
  return WithParts(url, [](const URLParts& p) { return std::string(p.Anchor); });
}

std::string URLDocument(const std::string& url) {
  return WithParts(url, [](const URLParts& p) {
    std::string document;
    Append(document, p.Document, p.Query);
    return document;
  });
}

std::string URLExtension(const std::string& url) {
  // Whatever a script's name ends in, what it sends back is a page.
  if (Contains(url, "?")) return ".html";
  // Without a "?" there is no query, and the document's extension is the
  // split's own.
  return WithParts(url, [](const URLParts& p) { return LowerCase(p.Extension); });
}

std::string URLSiteName(const std::string& url) {
  const std::string text = ForwardSlashes(url);
  if (const auto www = text.find("www."); www != std::string::npos) {
    const std::string rest = text.substr(www + 4);
    const auto dot = rest.find('.');
    return dot == std::string::npos ? std::string() : rest.substr(0, dot);
  }
  std::string host = URLHost(text);
  if (const auto dot = host.find('.'); dot != std::string::npos) host[dot] = '_';
  return host.substr(0, host.find('.'));
}

bool NormalizeURL(std::string& url) { return NormalizeURL(url, nullptr); }

std::string URLSiteKey(const URLParts& parts) {
  std::string key(parts.Host);
  const bool https = SameText(parts.Protocol, "https://");
  if (!parts.Port.empty() && parts.Port != (https ? "443" : "80")) key.append(":").append(parts.Port);
  return key;
}

std::string URLSiteKey(const std::string& url) { return URLSiteKey(SplitURLView(ForwardSlashes(url))); }

bool NormalizeURL(std::string& url, URLParts* split) {
  // Mostly there is no backslash: one memchr tells.
  if (std::memchr(url.data(), '\\', url.size()) != nullptr) std::replace(url.begin(), url.end(), '\\', '/');
  if (ProtocolLength(url) == 0) url.insert(0, url.size() > 1 && url[1] == ':' ? "file://" : "http://");
  // One split serves the host, scheme and document tests: every link of
  // every page comes through here.
  const URLParts parts = SplitURLView(url);
  // A local file has no host; anything else without one cannot be fetched.
  if (parts.Host.empty() && parts.Protocol != "file://") return false;
  // Without a "?" the query is empty and the extension is the split's own.
  // A folder's "/" goes before its fragment: "a#x" is the folder "a/" at "#x".
  // Only a name without an extension is looked at for its "#".
  bool folder = false;
  std::size_t body = url.size();
  if (parts.Extension.empty() && !Contains(url, "?")) {
    body = std::min(url.find('#'), url.size());
    folder = body == 0 || url[body - 1] != '/';
  }
  if (folder) url.insert(body, 1, '/');
  const bool decoded = DecodeAmpersands(url);
  // The split stands for the final text unless that changed after it.
  if (split) *split = folder || decoded ? SplitURLView(url) : parts;
  return true;
}

std::string URLDirectory(const std::string& url) {
  const auto query = url.find('?');
  const std::size_t end = query == std::string::npos ? url.size() : query;
  std::size_t protocolLength = ProtocolLength(url);
  if (protocolLength == 0) protocolLength = 7;
  // The slashes of "://" never end a directory.
  for (std::size_t i = end; i > protocolLength; --i)
    if (url[i - 1] == '/') return url.substr(0, i);
  std::string directory;
  Append(directory, url, "/");
  return directory;
}

std::string_view URLUpView(std::string_view url, int levels) {
  // A "/" at position 8 or before belongs to "http://" or "https://".
  constexpr std::size_t kFirst = 8;
  const std::ptrdiff_t count = kFirst < url.size() ? std::count(url.begin() + kFirst, url.end(), '/') : 0;
  if (count == 0) return url;
  // The folder "levels" up is the prefix through the slash that many
  // before the last; too many or none at all give the root.
  const std::ptrdiff_t wanted = levels > 0 && levels < count ? count - levels - 1 : 0;
  std::size_t at = url.find('/', kFirst);
  for (std::ptrdiff_t k = 0; k < wanted; ++k) at = url.find('/', at + 1);
  return url.substr(0, at + 1);
}

std::string URLUp(const std::string& url, int levels) { return std::string(URLUpView(url, levels)); }

std::string ResolveURL(const std::string& link, const std::string& baseDirectory) {
  std::string url;
  ResolveAgainst(url, link, baseDirectory);
  TidyResolved(url);
  return url;
}

bool ResolveLinkInto(std::string& url, std::string_view link, std::string_view baseDirectory, URLParts* split) {
  ResolveAgainst(url, link, baseDirectory);
  TidyResolved(url);
  if (NormalizeURL(url, split)) return true;
  url.clear();
  return false;
}

std::string ResolveLink(const std::string& link, const std::string& baseDirectory) {
  std::string url;
  ResolveLinkInto(url, link, baseDirectory);
  return url;
}

std::string StripAnchor(const std::string& url) { return url.substr(0, url.find('#')); }

bool IsAbsoluteURL(const std::string& link) {
  return StartsText("http:", link) || StartsText("https:", link) || StartsText("ftp:", link);
}

bool ValidateStartURL(std::string& url) {
  static const std::string invalid = "Invalid URL.";
  std::string normal = url;
  if (!NormalizeURL(normal)) {
    UI().AskUser(invalid, MsgButtons::Ok, MsgAnswer::Ok);
    return false;
  }
  if (!ContainsText(normal, "http://") && !ContainsText(normal, "https://")) {
    UI().AskUser(invalid + "\nNOTE: file:// && ftp:// not supported in this version of Harvix.", MsgButtons::Ok,
                 MsgAnswer::Ok);
    return false;
  }
  url = normal;
  return true;
}

namespace {

// The "user:password@" part of an absolute URL: where it starts (after
// "://") and its length with the "@"; length 0 when there is none.
std::pair<std::size_t, std::size_t> UserInfoSpan(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {0, 0};
  const std::size_t from = scheme + 3;
  std::size_t length = 0;
  for (std::size_t i = from; i < url.size() && url[i] != '/' && url[i] != '\\' && url[i] != '?' && url[i] != '#'; ++i)
    if (url[i] == '@') length = i + 1 - from;
  return {from, length};
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool TakeUserInfo(std::string& url, std::string& user, std::string& password) {
  const auto [from, length] = UserInfoSpan(url);
  if (length == 0) return false;
  const std::string_view info = std::string_view(url).substr(from, length - 1);
  const auto colon = info.find(':');
  user = PercentDecoded(info.substr(0, colon));
  password = colon == std::string_view::npos ? std::string() : PercentDecoded(info.substr(colon + 1));
  url.erase(from, length);
  return true;
}

std::string MaskedURL(std::string_view url) {
  const auto [from, length] = UserInfoSpan(url);
  std::string out(url);
  if (length == 0) return out;
  const std::string_view info = url.substr(from, length - 1);
  const auto colon = info.find(':');
  if (colon != std::string_view::npos) out.replace(from + colon + 1, length - 1 - colon - 1, "(set)");
  return out;
}
