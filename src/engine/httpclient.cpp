#include "engine/httpclient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <cctype>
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

// What the TLS handshake of one transfer checks beyond curl's own rules, and
// what it saw. Reached from OpenSSL's verify callback through the SSL_CTX.
struct TlsCheck {
  CURL* Handle = nullptr;
  const SiteTrust* Trust = nullptr;
  // curl's own name check is off (a pinned site): OpenSSL checks the name.
  bool CheckName = false;
  // Reading a fingerprint: nothing is trusted, the handshake always fails.
  bool ReadOnly = false;
  std::string Seen;  // the presented certificate's fingerprint
};

int TlsCheckIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string HexOf(const unsigned char* bytes, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string CertificateSha256(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (!cert || X509_digest(cert, EVP_sha256(), md, &n) != 1) return {};
  return HexOf(md, n);
}

// The host the connection being made is for: a redirect may have led
// elsewhere since the transfer began.
std::string ConnectingHost(CURL* handle) {
  char* url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url);
  return url ? URLHost(url) : std::string();
}

int VerifyCallback(int ok, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl ? static_cast<TlsCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsCheckIndex())) : nullptr;
  if (!check) return ok;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (check->Seen.empty()) check->Seen = CertificateSha256(leaf);
  if (check->ReadOnly) return 0;
  // The pin stands for the whole chain and the name: the user said this
  // certificate is this site's. Only the pinned host gets it.
  const SiteTrust* trust = check->Trust;
  if (trust && !trust->Sha256.empty() && check->Seen == trust->Sha256 &&
      SameText(ConnectingHost(check->Handle), trust->Host)) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  return ok;
}

CURLcode SslContextCallback(CURL*, void* sslContext, void* data) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  auto* check = static_cast<TlsCheck*>(data);
  // A new connection (a redirect may lead to another host): what it shows
  // is recorded afresh.
  check->Seen.clear();
  SSL_CTX_set_ex_data(ctx, TlsCheckIndex(), check);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &VerifyCallback);
  if (check->CheckName) {
    // curl's own check is off for this transfer: the name is checked in the
    // chain's verification, where only the pin can overrule it.
    std::string host = ConnectingHost(check->Handle);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  }
  return CURLE_OK;
}

// Why a certificate was refused, in words; empty when the failure was not
// the certificate's.
std::string CertificateProblem(CURL* c, CURLcode rc, const char* error, const TlsCheck& check) {
  if (rc != CURLE_PEER_FAILED_VERIFICATION) return {};
  long result = X509_V_OK;
  curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &result);
  std::string reason;
  switch (result) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: reason = "certificate not trusted: self-signed"; break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: reason = "certificate not trusted: unknown issuer"; break;
    case X509_V_ERR_CERT_HAS_EXPIRED: reason = "certificate expired"; break;
    case X509_V_ERR_CERT_NOT_YET_VALID: reason = "certificate not yet valid"; break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: reason = "host name mismatch"; break;
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED: {
      // curl's own name check failed after the chain was verified (the
      // result is then the one curl starts with, not OpenSSL's).
      const std::string text = LowerCase(error ? error : "");
      reason = text.find("subject name") != std::string::npos || text.find("host name") != std::string::npos
                   ? "host name mismatch"
                   : "certificate not trusted";
      break;
    }
    default:
      reason = std::string("certificate not trusted: ") + X509_verify_cert_error_string(result);
      break;
  }
  // The fingerprint is what a user compares and trusts.
  if (!check.Seen.empty()) reason += " (SHA-256 " + ShowFingerprint(check.Seen) + ")";
  return reason;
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
  int Fd = -1;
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
  // The whole body while it stays within the request's KeepBodyUpTo.
  std::string Kept;
  bool KeepOff = false;
  // The stall rule's window: when it began and the bytes counted then.
  std::chrono::steady_clock::time_point WindowStart;
  std::int64_t WindowBytes = 0;
  char Error[CURL_ERROR_SIZE] = {};
  TlsCheck Tls;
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
  t.Fd = CreateFreshFile(t.TempFile);
  // The folder is made only when it is missing: most files go into one
  // that an earlier file of the site made.
  if (t.Fd < 0 && errno == ENOENT) {
    std::error_code ec;
    fs::create_directories(fs::path(t.TempFile).parent_path(), ec);
    t.Fd = CreateFreshFile(t.TempFile);
  }
  if (t.Fd < 0) {
    t.WriteErrno = errno;
    t.LocalFileFailed = true;
  }
  return t.Fd >= 0;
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
  if (!t.KeepOff) {
    if (t.Kept.size() + n <= t.Request->KeepBodyUpTo) {
      t.Kept.append(data, n);
    } else {
      t.KeepOff = true;
      std::string().swap(t.Kept);
    }
  }
  // curl hands the body over in pieces of up to 16 KB: each is written as
  // it comes, without a second buffer.
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(t.Fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t.WriteErrno = w < 0 ? errno : EIO;
      t.LocalFileFailed = true;
      return 0;
    }
    done += static_cast<std::size_t>(w);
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
  // The file keeps its inode, size and time through the rename.
  if (outcome.Ok && t.Fd >= 0 && request.KeepBodyUpTo > 0 && !t.KeepOff && ::fstat(t.Fd, &outcome.Written) == 0) {
    outcome.BodyKept = true;
    outcome.Body = std::move(t.Kept);
  }
  if (t.Fd >= 0 && ::close(t.Fd) != 0 && outcome.Ok)
    outcome = {false, kErrLocalFile, "Cannot write " + t.TempFile + ": " + std::strerror(errno)};
  // The part is removed only when it did not become the file; a stop that
  // came first keeps it from becoming the file.
  bool partLeft = t.Fd >= 0;
  if (outcome.Ok && t.Fd >= 0 && OnCommit && !OnCommit()) {
    outcome = {false, CURLE_ABORTED_BY_CALLBACK, "Transfer stopped"};
  } else if (outcome.Ok && t.Fd >= 0) {
    if (::rename(t.TempFile.c_str(), request.LocalFile.c_str()) == 0)
      partLeft = false;
    else
      outcome = {false, kErrLocalFile, "Cannot write " + request.LocalFile + ": " + std::strerror(errno)};
  }
  if (partLeft) ::unlink(t.TempFile.c_str());
  if (!outcome.Ok) {
    outcome.BodyKept = false;
    outcome.Body.clear();
  }
  return outcome;
}

HttpOutcome THttpClient::Perform(Transfer& t, const HttpRequest& r) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return {false, CURLE_FAILED_INIT, "The HTTP client could not start"};
  std::error_code ec;
  // An earlier copy matters only offline or to a conditional request: no
  // look at the disk for the others.
  const bool haveCopy = (r.Offline || r.UseCache) && fs::is_regular_file(r.LocalFile, ec);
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
  const bool trustedSite = !r.Trust.Host.empty() && SameText(host, r.Trust.Host);
  if (trustedSite && !r.Trust.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.Trust.CaFile.c_str());
  else if (!r.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.CaFile.c_str());
  t.Tls.Handle = c;
  t.Tls.Trust = &r.Trust;
  if (trustedSite && !r.Trust.Sha256.empty()) {
    t.Tls.CheckName = true;
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    // A connection accepted by one pin never serves a request of another
    // (curl would reuse it: its own settings are the same).
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &SslContextCallback);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t.Tls);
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
    if (std::string problem = CertificateProblem(c, rc, t.Error, t.Tls); !problem.empty())
      return {false, kErrCertificate, problem};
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
  if (OnEndTransfer) OnEndTransfer();
  if (code < 200 || code > 299) return {false, kErrStatus, statusLine_.empty() ? "No valid response" : statusLine_};
  return {true, 0, {}, ClassifyBody(t.ContentType, t.Head)};
}

std::string NormalFingerprint(std::string_view text) {
  std::string hex;
  for (const char ch : text) {
    if (ch == ':' || ch == ' ') continue;
    const char lower = static_cast<char>(ch | 0x20);
    if (!((ch >= '0' && ch <= '9') || (lower >= 'a' && lower <= 'f'))) return {};
    hex += ch >= '0' && ch <= '9' ? ch : lower;
  }
  return hex.size() == 64 ? hex : std::string();
}

std::string ShowFingerprint(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i) out += ':';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    if (i + 1 < hex.size()) out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i + 1])));
  }
  return out;
}

std::string ServerCertificateFingerprint(const std::string& url, std::string& error) {
  if (!StartsText("https://", url)) {
    error = "Not an https URL";
    return {};
  }
  CurlGlobal::Get();
  CURL* c = curl_easy_init();
  if (!c) {
    error = "The HTTP client could not start";
    return {};
  }
  TlsCheck check;
  check.Handle = c;
  check.ReadOnly = true;
  char text[CURL_ERROR_SIZE] = {};
  const std::string wire = RequestURL(url);
  curl_easy_setopt(c, CURLOPT_URL, wire.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, text);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // The handshake is always refused once the certificate was read: nothing
  // is sent to a server that is not trusted yet.
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &SslContextCallback);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &check);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_cleanup(c);
  if (check.Seen.empty()) error = text[0] ? std::string(text) : std::string(curl_easy_strerror(rc));
  return check.Seen;
}
