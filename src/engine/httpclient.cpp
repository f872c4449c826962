#include "engine/httpclient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/folders.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// libcurl's global state and the cookie jar that every slot of the process
// shares: a cookie set on one connection is sent by all of them.
class CurlGlobal {
 public:
  static CurlGlobal& Get() {
    static CurlGlobal global;
    return global;
  }
  CURLSH* Share() const { return share_; }

 private:
  CurlGlobal() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlGlobal*>(self)->locks_[data % kLocks].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlGlobal*>(self)->locks_[data % kLocks].unlock();
  }
  static constexpr int kLocks = 8;
  std::mutex locks_[kLocks];
  CURLSH* share_ = nullptr;
};

std::string TrimLine(const char* data, std::size_t n) {
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

int StatusCodeOf(const std::string& statusLine) {
  const auto sp = statusLine.find(' ');
  if (sp == std::string::npos) return 0;
  int code = 0;
  for (std::size_t i = sp + 1; i < statusLine.size() && i < sp + 4; ++i) {
    if (statusLine[i] < '0' || statusLine[i] > '9') return 0;
    code = code * 10 + (statusLine[i] - '0');
  }
  return code;
}

// Files sent compressed by name: a server that marks them with a
// Content-Encoding means the file itself, not a coding for the transfer.
bool NamesCompressedFile(const std::string& url) {
  const std::string ext = LowerCase(URLExtension(url));
  return ext == ".gz" || ext == ".tgz" || ext == ".svgz" || ext == ".z" || ext == ".taz";
}

bool KeptInRequest(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
         c != '{' && c != '|' && c != '}';
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A "%" that does not start an escape ("photo 100%.png") would be read by
// the server as a broken one.
bool KeptAt(const std::string& url, std::size_t i) {
  const auto c = static_cast<unsigned char>(url[i]);
  if (c != '%') return KeptInRequest(c);
  return i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2]);
}

}  // namespace

std::string RequestURL(const std::string& url) {
  std::size_t i = 0;
  while (i < url.size() && KeptAt(url, i)) ++i;
  if (i == url.size()) return url;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = url.substr(0, i);
  for (; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (KeptAt(url, i)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int CreateFreshFile(const std::string& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), kFlags, 0644);
  return fd;
}

bool IsLoopbackHost(const std::string& host) {
  if (SameText(host, "localhost")) return true;
  std::string h = host;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

struct THttpClient::Transfer {
  const HttpRequest* Request = nullptr;
  std::string TempFile;
  FILE* File = nullptr;
  bool Started = false;
  bool LocalFileFailed = false;
  bool Stalled = false, TooLarge = false;
  // The size limit, for a 2xx body (an error page's size is no reason).
  std::int64_t Limit = 0;
  int WriteErrno = 0;
  std::int64_t Bytes = 0;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string ContentType;
  // The body's first bytes, which tell what it is when the type does not.
  std::string Head;
  // The stall rule's window: when it began and the bytes counted then.
  std::chrono::steady_clock::time_point WindowStart;
  std::int64_t WindowBytes = 0;
  char Error[CURL_ERROR_SIZE] = {};
};

THttpClient::THttpClient() { curl_ = curl_easy_init(); }

THttpClient::~THttpClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::size_t THttpClient::HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  Transfer& t = *client->current_;
  const std::string line = TrimLine(data, size * count);
  if (StartsText("HTTP/", line)) {
    // A new response (after a redirect or an authentication round): only
    // the final one's headers count.
    client->statusLine_ = line;
    t.Headers.clear();
    if (client->OnStatus) client->OnStatus(2, "Response received: " + line);
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    t.Headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * count;
}

bool THttpClient::StartBody(Transfer& t) {
  t.Started = true;
  const int code = StatusCodeOf(statusLine_);
  if (code >= 200 && code <= 299) t.Limit = t.Request->MaxBytes;
  for (const auto& [field, value] : t.Headers) {
    if (SameText(field, "Content-Type")) t.ContentType = value;
    // The length is known before the first byte: a body over the limit is
    // refused before anything is written.
    if (t.Limit > 0 && SameText(field, "Content-Length")) {
      const std::string v = Trim(value);
      if (!v.empty() && v.size() < 19 && v.find_first_not_of("0123456789") == std::string::npos &&
          std::stoll(v) > t.Limit) {
        t.TooLarge = true;
        return false;
      }
    }
  }
  if (OnHeader)
    for (const auto& [field, value] : t.Headers) OnHeader(field, value);
  if (OnStartTransfer) OnStartTransfer();
  const int fd = CreateFreshFile(t.TempFile);
  t.File = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && !t.File) ::close(fd);
  if (!t.File) {
    t.WriteErrno = errno;
    t.LocalFileFailed = true;
  }
  return t.File != nullptr;
}

std::size_t THttpClient::WriteCallback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<THttpClient*>(self);
  Transfer& t = *client->current_;
  const std::size_t n = size * count;
  if (!t.Started && !client->StartBody(t)) return 0;
  if (t.Limit > 0 && t.Bytes + static_cast<std::int64_t>(n) > t.Limit) {
    t.TooLarge = true;
    return 0;
  }
  if (t.Head.size() < kBodyHeadBytes) t.Head.append(data, std::min(n, kBodyHeadBytes - t.Head.size()));
  if (std::fwrite(data, 1, n, t.File) != n) {
    t.WriteErrno = errno;
    t.LocalFileFailed = true;
    return 0;
  }
  t.Bytes += static_cast<std::int64_t>(n);
  if (client->OnTransfer) client->OnTransfer(t.Bytes);
  return n;
}

int THttpClient::ProgressCallback(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  auto* client = static_cast<THttpClient*>(self);
  if (client->abort_.load()) return 1;
  // Each window of StallSeconds must bring its share of bytes, so a server
  // that trickles (or sends a burst now and then) cannot hold a slot for
  // ever; curl's own low-speed rule resets at every burst.
  Transfer& t = *client->current_;
  const HttpRequest& r = *t.Request;
  if (r.StallSeconds <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  const auto window = std::chrono::seconds(r.StallSeconds);
  if (now - t.WindowStart < window) return 0;
  if (t.Bytes - t.WindowBytes < static_cast<std::int64_t>(r.StallBytesPerSecond) * r.StallSeconds) {
    t.Stalled = true;
    return 1;
  }
  t.WindowStart = now;
  t.WindowBytes = t.Bytes;
  return 0;
}

HttpOutcome THttpClient::Get(const HttpRequest& request) {
  statusLine_.clear();
  Transfer t;
  t.Request = &request;
  t.TempFile = TempNameBeside(request.LocalFile, kPartSuffix);
  t.WindowStart = std::chrono::steady_clock::now();
  current_ = &t;
  HttpOutcome outcome = Perform(t, request);
  current_ = nullptr;
  if (t.File) std::fclose(t.File);
  std::error_code ec;
  if (outcome.Ok && t.Started) {
    fs::rename(t.TempFile, request.LocalFile, ec);
    if (ec) outcome = {false, kErrLocalFile, "Cannot write " + request.LocalFile + ": " + ec.message()};
  }
  if (t.Started) fs::remove(t.TempFile, ec);
  return outcome;
}

HttpOutcome THttpClient::Perform(Transfer& t, const HttpRequest& r) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return {false, CURLE_FAILED_INIT, "The HTTP client could not start"};
  std::error_code ec;
  const bool haveCopy = fs::is_regular_file(r.LocalFile, ec);
  const std::string host = URLHost(r.URL);
  if (r.Offline && !IsLoopbackHost(host)) {
    if (!haveCopy) return {false, kErrOffline, "Working offline: " + r.URL + " is not on this computer"};
    // The earlier copy stands in for the page.
    if (OnStartTransfer) OnStartTransfer();
    if (OnTransfer) OnTransfer(static_cast<std::int64_t>(fs::file_size(r.LocalFile, ec)));
    if (OnEndTransfer) OnEndTransfer();
    return {true, 0, {}};
  }

  // Reset keeps the live connections, the DNS cache and the shared cookies.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_SHARE, CurlGlobal::Get().Share());
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
  const std::string wire = RequestURL(r.URL);
  curl_easy_setopt(c, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.Error);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, r.ConnectTimeoutSeconds);
  // Nothing asks for a compressed body, but one the server sends anyway is
  // stored decoded: the Accept-Encoding header curl would add is taken out.
  // A file that is itself compressed (.gz, .svgz) is kept as sent.
  struct curl_slist* headers = nullptr;
  if (!NamesCompressedFile(r.URL)) {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    headers = curl_slist_append(headers, "Accept-Encoding:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  }
  if (!r.UserAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, r.UserAgent.c_str());
  if (!r.User.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(c, CURLOPT_USERNAME, r.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.Password.c_str());
  }
  if (!r.Proxy.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, r.Proxy.c_str());
    if (!r.ProxyUserPassword.empty()) curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, r.ProxyUserPassword.c_str());
  }
  if (!r.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.CaFile.c_str());
  if (r.UseCache && haveCopy) {
    curl_off_t since = r.LastModified.empty() ? -1 : curl_getdate(r.LastModified.c_str(), nullptr);
    if (since < 0) {
      struct stat st {};
      since = ::stat(r.LocalFile.c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    curl_easy_setopt(c, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
    curl_easy_setopt(c, CURLOPT_TIMEVALUE_LARGE, since);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  if (OnStatus) OnStatus(1, "Connecting to " + host);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  if (rc == CURLE_GOT_NOTHING && OnStatus)
    OnStatus(3, "Successfully closed: the server closed the connection without answering");
  if (rc != CURLE_OK) {
    if (t.LocalFileFailed)
      return {false, kErrLocalFile, "Cannot write " + t.TempFile + ": " + std::strerror(t.WriteErrno)};
    if (t.TooLarge)
      return {false, kErrTooLarge, "Larger than the maximum file size of " + std::to_string(r.MaxBytes) + " bytes"};
    if (t.Stalled)
      return {false, kErrStalled,
              "Stalled: less than " + std::to_string(r.StallBytesPerSecond * r.StallSeconds) + " bytes in " +
                  std::to_string(r.StallSeconds) + " s"};
    return {false, rc, t.Error[0] ? std::string(t.Error) : std::string(curl_easy_strerror(rc))};
  }
  const int code = StatusCodeOf(statusLine_);
  if (code == 304 && r.UseCache && haveCopy) {
    // Unchanged since our copy: the copy is the transfer.
    if (OnStartTransfer) OnStartTransfer();
    if (OnTransfer) OnTransfer(static_cast<std::int64_t>(fs::file_size(r.LocalFile, ec)));
    if (OnEndTransfer) OnEndTransfer();
    return {true, 0, {}};
  }
  if (!t.Started && !StartBody(t)) {
    if (t.TooLarge)
      return {false, kErrTooLarge, "Larger than the maximum file size of " + std::to_string(r.MaxBytes) + " bytes"};
    return {false, kErrLocalFile, "Cannot write " + t.TempFile + ": " + std::strerror(t.WriteErrno)};
  }
  if (std::fflush(t.File) != 0)
    return {false, kErrLocalFile, "Cannot write " + t.TempFile + ": " + std::strerror(errno)};
  if (OnEndTransfer) OnEndTransfer();
  if (code < 200 || code > 299) return {false, kErrStatus, statusLine_.empty() ? "No valid response" : statusLine_};
  return {true, 0, {}, ClassifyBody(t.ContentType, t.Head)};
}
