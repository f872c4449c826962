#include "support/loopbackserver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Used both in the challenge and in the digest HA1, so the realm a client echoes must equal this
// exact text.
constexpr const char* kRealm = "harvix-test";
// A request head longer than this is a broken client, not a test case.
constexpr size_t kMaxHeadSize = 64 * 1024;

// ---- Text ------------------------------------------------------------------

std::string lowerCase(std::string_view text) {
  // The cast to unsigned char matters: passing a negative char to tolower is undefined behaviour.
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool sameNoCase(std::string_view a, std::string_view b) {
  // The size test first skips both lowercase copies whenever the lengths already differ.
  return a.size() == b.size() && lowerCase(a) == lowerCase(b);
}

// Only spaces and tabs are stripped; CR and LF stay, since callers have already split on CRLF.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Case-insensitive; the first match wins, and an absent header returns an empty string, the same
// as one present with an empty value.
std::string findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (sameNoCase(key, name)) return value;
  return "";
}

// Unlike findHeader, this tells an absent header from one whose value is empty.
bool hasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& header : headers)
    if (sameNoCase(header.first, name)) return true;
  return false;
}

// Splits "Scheme rest" of an Authorization header.
std::pair<std::string_view, std::string_view> splitScheme(std::string_view value) {
  // For example "Basic dXNlcjpwdw==" gives {"Basic", "dXNlcjpwdw=="}; a value without a space
  // becomes the scheme with an empty rest.
  value = trimmed(value);
  size_t space = value.find(' ');
  if (space == std::string_view::npos) return {value, {}};
  return {value.substr(0, space), trimmed(value.substr(space + 1))};
}

// Reads one value of a parameter list, quoted (with backslash escapes) or bare.
std::string readParamValue(std::string_view text, size_t& i) {
  std::string value;
  // i points at the opening quote; a backslash takes the next character literally, so "x\"y" reads
  // as x"y.
  if (i < text.size() && text[i] == '"') {
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i];
    }
    // Steps past the closing quote; the caller's loop then skips the comma that follows.
    ++i;
    return value;
  }
  // A bare value runs to the next comma or the end of the text.
  size_t end = std::min(text.find(',', i), text.size());
  value = trimmed(text.substr(i, end - i));
  i = end;
  return value;
}

// Parses `key=value, key="value"` pairs; keys in lower case.
std::map<std::string, std::string> parseAuthParams(std::string_view text) {
  // A repeated key keeps its last value; parsing stops at the first segment with no '=' after it.
  std::map<std::string, std::string> params;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    size_t equals = text.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string key = lowerCase(trimmed(text.substr(i, equals - i)));
    i = equals + 1;
    while (i < text.size() && text[i] == ' ') ++i;
    params[key] = readParamValue(text, i);
  }
  return params;
}

// ---- Hashes and randomness -------------------------------------------------

std::string toHex(const unsigned char* data, size_t size) {
  // Lowercase hex, two characters per byte; digest comparisons elsewhere still ignore case.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest fills size with the digest length, 16 bytes for MD5, so the result is 32 hex
  // characters.
  if (!EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr))
    throw std::runtime_error("MD5 is not available");
  return toHex(digest, size);
}

std::string base64(std::string_view text) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a NUL: for 7 input bytes
  // that is 4*3 = 12 plus 1, then the resize drops the NUL by keeping the returned 12.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(size));
  return out;
}

// Returns 2*byteCount hex characters; the server's 16-byte nonce becomes 32 characters.
std::string randomHex(size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes");
  return toHex(bytes.data(), bytes.size());
}

// ---- TLS identity ----------------------------------------------------------

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  // Lets unique_ptr release OpenSSL objects through their own free functions.
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using ContextPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX, SSL_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

void require(bool ok, const char* what) {
  // Every setup failure surfaces as a runtime_error naming the step that failed.
  if (!ok) throw std::runtime_error(std::string("LoopbackServer: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is passed as both issuer and subject, which the "hash" key identifier and
  // self-signing need.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "certificate extension");
  bool added = X509_add_ext(cert, extension, -1) == 1;
  // Freed before require runs, so a failed add does not leak the extension.
  X509_EXTENSION_free(extension);
  require(added, "certificate extension");
}

// Expired gives a window that ended a day ago; OtherName names elsewhere.test so host checks fail;
// every other mode names localhost and 127.0.0.1.
CertPtr makeSelfSignedCertificate(EVP_PKEY* key, LoopbackServer::Tls mode) {
  using Tls = LoopbackServer::Tls;
  CertPtr cert(X509_new());
  require(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), X509_VERSION_3);
  // Clients may cache certificates by issuer and serial; a random serial keeps
  // the servers of one test run apart.
  int64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Masking with INT64_MAX clears the sign bit, so the serial is never negative.
  ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), serial & INT64_MAX);
  // Valid from an hour back, so that a clock slightly behind still accepts it.
  const long day = 24 * 3600;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), mode == Tls::Expired ? -2 * day : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), mode == Tls::Expired ? -day : 7 * day);
  const char* host = mode == Tls::OtherName ? "elsewhere.test" : "localhost";
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(host), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate self-issued.
  X509_set_issuer_name(cert.get(), name);
  // Its own trust anchor, hence CA:TRUE and keyCertSign; clients match the
  // host against the subjectAltName, not the CN.
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert.get(), NID_subject_alt_name,
               mode == Tls::OtherName ? "DNS:elsewhere.test" : "DNS:localhost,IP:127.0.0.1");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last: any change to the certificate after it would void the signature.
  require(X509_sign(cert.get(), key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

std::string certificatePem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The PEM text lives in a memory BIO.
  require(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The BIO's data is not NUL-terminated, so the reported size bounds the copy.
  return std::string(data, static_cast<size_t>(size));
}

// context stays null when TLS is off; BaseUrl reads that to choose the scheme.
struct TlsIdentity {
  ContextPtr context;
  std::string certificatePem;
};

TlsIdentity makeTlsIdentity(LoopbackServer::Tls mode) {
  // P-256 instead of RSA: key generation is instant, so TLS tests stay fast.
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  require(key != nullptr, "EC key generation");
  CertPtr cert = makeSelfSignedCertificate(key.get(), mode);
  ContextPtr context(SSL_CTX_new(TLS_server_method()));
  require(context != nullptr, "SSL_CTX_new");
  // Connections offering less than TLS 1.2 fail the handshake.
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  require(SSL_CTX_use_certificate(context.get(), cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(context.get(), key.get()) == 1,
          "certificate and key");
  return {std::move(context), certificatePem(cert.get())};
}

// ---- One connection --------------------------------------------------------

// A peer that stops reading must not kill the test process: with SIGPIPE
// blocked in the server's threads a write to a dead socket only fails.
void blockBrokenPipeSignal() {
  // The mask is per thread, so each server thread calls this itself; SSL_write has no MSG_NOSIGNAL
  // equivalent.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// An accepted socket, maybe wrapped in TLS; it does not close the socket.
// Every wait also ends when the server's stop pipe turns readable, which it
// stays once written, so one write wakes all connections.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls, int stopFd) : fd_(fd), tls_(tls), stopFd_(stopFd) {}
  // SSL_free on a null pointer does nothing, which covers plain connections and failed handshakes.
  ~Connection() { SSL_free(ssl_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Plain connections need no handshake. SSL_accept blocks without watching the stop pipe; a
  // stalled handshake ends when the destructor's shutdown() makes it fail.
  bool Handshake() {
    if (!tls_) return true;
    ssl_ = SSL_new(tls_);
    return ssl_ && SSL_set_fd(ssl_, fd_) == 1 && SSL_accept(ssl_) == 1;
  }

  bool Send(std::string_view data) {
    // Loops because send and SSL_write may take only part of the data; any error or zero return
    // gives false.
    while (!data.empty()) {
      ssize_t sent = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                          : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Appends what arrives; false once the peer closed, on an error or on stop.
  bool Receive(std::string& buffer) {
    // Bytes OpenSSL already decrypted never make the socket readable again.
    bool buffered = ssl_ && SSL_pending(ssl_) > 0;
    // Blocks with no deadline until the socket or the stop pipe is readable.
    if (!buffered && wait(std::nullopt, true) != Wake::Socket) return false;
    char chunk[16384];
    // 16 KiB matches the largest TLS record, so one SSL_read can return a full record.
    ssize_t got = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
  }

  // false if the server stops meanwhile.
  bool Pause(milliseconds time) {
    // A zero or negative time returns true at once; otherwise only the stop pipe is polled, so
    // this is a sleep that stop cuts short.
    return time <= milliseconds(0) || wait(Clock::now() + time, false) == Wake::Timeout;
  }

  // Any sign from the peer ends it: a client in the middle of a response
  // only speaks again to close.
  void AwaitPeerOrStop() { wait(std::nullopt, true); }

  // A TLS peer reading to the end of the connection needs close_notify to
  // tell a complete body from a cut one.
  void FinishCleanly() {
    // Sends close_notify without waiting for the peer's reply.
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  enum class Wake { Socket, Stop, Timeout };

  // Without a deadline poll waits forever; with one, the remaining time rounds up to whole
  // milliseconds so it never wakes early, e.g. 1.2 ms left polls for 2 ms, and it is clamped to
  // 0..INT_MAX.
  Wake wait(std::optional<Clock::time_point> deadline, bool watchSocket) {
    for (;;) {
      int timeout = -1;
      if (deadline) {
        auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
      }
      // The stop pipe comes first, so a count of 1 polls it alone.
      pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
      int ready = poll(fds, watchSocket ? 2 : 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      // Stop wins even when the socket is ready too; a poll error other than EINTR counts as stop.
      if (ready < 0 || fds[0].revents) return Wake::Stop;
      if (ready == 0) return Wake::Timeout;
      // POLLHUP or POLLERR on the socket also land here, so the following read sees the close or
      // error.
      return Wake::Socket;
    }
  }

  int fd_;
  SSL_CTX* tls_;
  int stopFd_;
  SSL* ssl_ = nullptr;
};

// ---- Requests --------------------------------------------------------------

std::optional<RecordedRequest> parseHead(std::string_view head) {
  // Method runs to the first space, Target between the first and last space, Version after the
  // last: "GET /a b HTTP/1.1" gives Target "/a b".
  size_t lineEnd = std::min(head.find("\r\n"), head.size());
  std::string_view line = head.substr(0, lineEnd);
  size_t first = line.find(' '), last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  RecordedRequest request;
  request.Method = line.substr(0, first);
  request.Target = line.substr(first + 1, last - first - 1);
  request.Version = line.substr(last + 1);
  if (request.Target.empty() || request.Version.rfind("HTTP/", 0) != 0) return std::nullopt;
  // head stops before the blank line, so the last field ends at head.size(); with no fields start
  // is past the end and the loop does not run.
  for (size_t start = lineEnd + 2; start < head.size();) {
    size_t end = std::min(head.find("\r\n", start), head.size());
    std::string_view field = head.substr(start, end - start);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Names keep the client's spelling; only values are trimmed.
    request.Headers.emplace_back(field.substr(0, colon), trimmed(field.substr(colon + 1)));
    start = end + 2;
  }
  return request;
}

bool readBody(Connection& conn, std::string& buffer, RecordedRequest& request) {
  // Uploads of unknown length are not needed by a downloader's tests.
  if (!request.Header("Transfer-Encoding").empty()) return false;
  std::string length = request.Header("Content-Length");
  size_t size = 0;
  if (!length.empty()) {
    // The whole value must be digits: "12abc" or "-1" fails; an absent header means no body.
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), size);
    if (error != std::errc() || end != length.data() + length.size()) return false;
  }
  // 100 Continue goes out only when a body is expected and the client asked for it.
  if (size > 0 && sameNoCase(request.Header("Expect"), "100-continue") &&
      !conn.Send("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  // Some body bytes may already have arrived with the head; bytes past the body stay in the buffer
  // as the next pipelined request.
  while (buffer.size() < size)
    if (!conn.Receive(buffer)) return false;
  request.Body = buffer.substr(0, size);
  buffer.erase(0, size);
  return true;
}

// Takes the next request off the connection; bytes after it stay in the
// buffer for the next call. Nothing when the client closed or sent garbage.
std::optional<RecordedRequest> readRequest(Connection& conn, std::string& buffer) {
  size_t headEnd;
  // The size limit is checked before each read, so the buffer can grow by up to one chunk past
  // kMaxHeadSize before giving up.
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
    if (buffer.size() > kMaxHeadSize || !conn.Receive(buffer)) return std::nullopt;
  std::optional<RecordedRequest> request = parseHead(std::string_view(buffer).substr(0, headEnd));
  // The head and its blank line are removed even when parsing failed, though the connection is
  // then given up.
  buffer.erase(0, headEnd + 4);
  if (!request || !readBody(conn, buffer, *request)) return std::nullopt;
  return request;
}

bool clientAsksToClose(const RecordedRequest& request) {
  std::string connection = lowerCase(request.Header("Connection"));
  // HTTP/1.0 closes unless keep-alive is named; later versions stay open unless "close" appears
  // anywhere in the header.
  if (request.Version == "HTTP/1.0") return connection.find("keep-alive") == std::string::npos;
  return connection.find("close") != std::string::npos;
}

// ---- Responses -------------------------------------------------------------

enum class Ending { KeepOpen, Close, Abort };

bool scriptCloses(const ScriptedResponse& response) {
  // Without a true Content-Length the client can only find the body's end at the close, and an
  // override may not match the body, so such responses never reuse the connection.
  return response.CloseAfter || !response.AddContentLength ||
         response.ContentLengthOverride.has_value();
}

// Scripted headers go out in order; an override Content-Length replaces the computed one.
std::string composeHead(const ScriptedResponse& response, bool closeAfter) {
  std::string head = response.StatusLine + "\r\n";
  for (const auto& [name, value] : response.Headers) head += name + ": " + value + "\r\n";
  if (response.ContentLengthOverride)
    head += "Content-Length: " + *response.ContentLengthOverride + "\r\n";
  else if (response.AddContentLength)
    head += "Content-Length: " + std::to_string(response.Body.size()) + "\r\n";
  // A script that sets its own Connection header keeps it unchanged.
  if (closeAfter && !hasHeader(response.Headers, "Connection")) head += "Connection: close\r\n";
  return head + "\r\n";
}

// DropWithoutAnswer sends nothing; a stop during DelayBeforeHeaders also aborts.
Ending play(Connection& conn, const ScriptedResponse& response, bool headOnly, bool closeAfter) {
  if (response.DropWithoutAnswer || !conn.Pause(response.DelayBeforeHeaders)) return Ending::Abort;
  // HEAD sends no body, yet composeHead still reports the full body's Content-Length.
  std::string_view body = headOnly ? std::string_view() : std::string_view(response.Body);
  bool splits = response.CloseMidBody || response.StallMidBodyForever ||
                response.DelayMidBody > milliseconds(0);
  // A split sends the first half then the rest: an 11-byte body goes as 5 then 6 bytes.
  size_t firstPart = splits ? body.size() / 2 : body.size();
  if (response.TrickleBytes > 0 && !splits) {
    if (!conn.Send(composeHead(response, closeAfter))) return Ending::Abort;
    // No pause before the first piece: 10 bytes with TrickleBytes 4 go as 4, 4 and 2 with two
    // pauses between.
    for (size_t at = 0; at < body.size(); at += response.TrickleBytes)
      if ((at > 0 && !conn.Pause(response.TrickleEvery)) || !conn.Send(body.substr(at, response.TrickleBytes)))
        return Ending::Abort;
    return closeAfter ? Ending::Close : Ending::KeepOpen;
  }
  if (!conn.Send(composeHead(response, closeAfter)) || !conn.Send(body.substr(0, firstPart)))
    return Ending::Abort;
  // Ends without close_notify, so a TLS client can tell the body was cut.
  if (response.CloseMidBody) return Ending::Abort;
  if (response.StallMidBodyForever) {
    // Holds the half-sent response until the client speaks or closes, or the server stops.
    conn.AwaitPeerOrStop();
    return Ending::Abort;
  }
  if (!conn.Pause(response.DelayMidBody) || !conn.Send(body.substr(firstPart))) return Ending::Abort;
  return closeAfter ? Ending::Close : Ending::KeepOpen;
}

// A text/plain answer with the given status line and body; other fields keep their defaults.
ScriptedResponse plainAnswer(std::string statusLine, std::string body) {
  ScriptedResponse response;
  response.StatusLine = std::move(statusLine);
  response.Headers = {{"Content-Type", "text/plain"}};
  response.Body = std::move(body);
  return response;
}

// prefix is matched against the start of the request target; digest selects Digest over Basic.
struct AuthRule {
  std::string prefix, user, password;
  bool digest = false;
};

bool basicMatches(const AuthRule& rule, const std::string& authorization) {
  auto [scheme, credentials] = splitScheme(authorization);
  // The scheme matches in any case; the credentials must equal the base64 of "user:password"
  // exactly.
  return sameNoCase(scheme, "Basic") && credentials == base64(rule.user + ":" + rule.password);
}

}  // namespace

// Same lookup as findHeader: case-insensitive, first match, empty when absent.
std::string RecordedRequest::Header(std::string_view name) const {
  return findHeader(Headers, name);
}

// ---- The server ------------------------------------------------------------

struct LoopbackServer::Impl {
  explicit Impl(Tls mode);
  ~Impl();

  void openSockets();
  void closeDescriptors();
  void acceptLoop();
  int admit(int fd);
  void serve(int fd, int number);
  void converse(Connection& conn, int number);
  ScriptedResponse respond(const RecordedRequest& request);
  std::optional<ScriptedResponse> checkAuth(const RecordedRequest& request) const;
  bool digestMatches(const AuthRule& rule, const RecordedRequest& request) const;
  ScriptedResponse challenge(const AuthRule& rule) const;

  // A worker marks itself done so the accept thread can join it early; a
  // list keeps the flag's address stable while others come and go.
  struct Worker {
    std::atomic<bool> done{false};
    std::jthread thread;
  };

  TlsIdentity tls;
  // Made once per server, so every digest challenge carries the same nonce and opaque, and
  // digestMatches demands them back.
  const std::string nonce = randomHex(16);
  const std::string opaque = randomHex(8);
  // -1 marks a descriptor not open; closeDescriptors relies on it.
  int listenFd = -1, stopRead = -1, stopWrite = -1, port = 0;
  // Read without the lock between requests in converse; admit reads it under the lock the
  // destructor takes.
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;  // guards everything below it
  std::map<std::string, Handler> routes;
  std::map<std::string, Handler> prefixRoutes;
  std::vector<AuthRule> authRules;
  std::vector<RecordedRequest> requests;
  std::set<int> liveSockets;
  // Starts at 0 and is incremented before use, so connection numbers begin at 1 and admit can use
  // 0 to mean refused.
  int connections = 0;

  std::list<Worker> workers;  // the accept thread's, then the destructor's
  std::jthread acceptor;
};

LoopbackServer::Impl::Impl(Tls mode) {
  // Built before any socket exists; a failure here throws with nothing to close.
  if (mode != Tls::Off) tls = makeTlsIdentity(mode);
  try {
    openSockets();
  } catch (...) {
    // A constructor that throws gets no destructor call, so descriptors opened so far must be
    // closed here.
    closeDescriptors();
    throw;
  }
  // Started last, once every descriptor the thread polls is open.
  acceptor = std::jthread([this] { acceptLoop(); });
}

void LoopbackServer::Impl::openSockets() {
  int pipeFds[2];
  require(pipe2(pipeFds, O_CLOEXEC) == 0, "pipe2");
  stopRead = pipeFds[0];
  stopWrite = pipeFds[1];
  listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listenFd >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  require(bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  require(listen(listenFd, 64) == 0, "listen");
  socklen_t size = sizeof address;
  require(getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
  port = ntohs(address.sin_port);
}

void LoopbackServer::Impl::closeDescriptors() {
  for (int* fd : {&listenFd, &stopRead, &stopWrite})
    if (*fd >= 0) close(*fd), *fd = -1;
}

// Order matters: the flag stops new connections from being admitted, the
// pipe wakes every wait, shutdown() ends reads and writes blocked inside the
// kernel or OpenSSL; only then can every thread be joined.
LoopbackServer::Impl::~Impl() {
  stopping = true;
  // The result is ignored: the pipe only has to turn readable.
  [[maybe_unused]] ssize_t written = write(stopWrite, "x", 1);
  {
    std::lock_guard lock(mutex);
    for (int fd : liveSockets) shutdown(fd, SHUT_RDWR);
  }
  // The accept thread must be joined before workers is touched, since only it adds to the list.
  if (acceptor.joinable()) acceptor.join();
  // Destroying each jthread joins its worker.
  workers.clear();
  // Closed last, because every thread polls the stop pipe until it ends.
  closeDescriptors();
}

void LoopbackServer::Impl::acceptLoop() {
  blockBrokenPipeSignal();
  for (;;) {
    pollfd fds[2] = {{stopRead, POLLIN, 0}, {listenFd, POLLIN, 0}};
    // After EINTR both revents stay zero, so the loop polls again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop keeps listening.
    if (fd < 0) continue;
    int number = admit(fd);
    if (number == 0) {
      close(fd);
      return;
    }
    // Reaps finished workers: done is set as a thread's last step, so destroying its jthread joins
    // at once.
    workers.remove_if([](const Worker& w) { return w.done.load(); });
    Worker& worker = workers.emplace_back();
    // The reference to the list element stays valid for as long as the thread runs.
    worker.thread = std::jthread([this, fd, number, &worker] {
      serve(fd, number);
      worker.done = true;
    });
  }
}

// Registers the socket so that the destructor can shut it down; 0 once the
// server is stopping (checked under the lock the destructor takes).
int LoopbackServer::Impl::admit(int fd) {
  std::lock_guard lock(mutex);
  if (stopping) return 0;
  liveSockets.insert(fd);
  // A response sent in two writes must not wait for the client's delayed ACK.
  int on = 1;
  // The result is ignored; a response still goes out, only perhaps later.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return ++connections;
}

void LoopbackServer::Impl::serve(int fd, int number) {
  blockBrokenPipeSignal();
  {
    // Scoped so the SSL object is freed before the socket is closed.
    Connection conn(fd, tls.context.get(), stopRead);
    if (conn.Handshake()) converse(conn, number);
  }
  // Forgotten before closed: the destructor must never shut down a number
  // the system has already handed to someone else.
  std::lock_guard lock(mutex);
  // Erasing and closing under one lock means the destructor's shutdown loop never sees a closed
  // descriptor.
  liveSockets.erase(fd);
  close(fd);
}

void LoopbackServer::Impl::converse(Connection& conn, int number) {
  std::string buffer;
  // Stopping is noticed between requests; waits within one request end through the stop pipe.
  while (!stopping) {
    std::optional<RecordedRequest> request = readRequest(conn, buffer);
    if (!request) return;
    request->ConnectionNumber = number;
    {
      std::lock_guard lock(mutex);
      // Recorded before the response is chosen, so a handler can already see this request through
      // Requests().
      requests.push_back(*request);
    }
    ScriptedResponse response = respond(*request);
    bool closeAfter = scriptCloses(response) || clientAsksToClose(*request);
    // Only an exact "HEAD" method suppresses the body.
    Ending ending = play(conn, response, request->Method == "HEAD", closeAfter);
    // Only a scripted close gets close_notify; an Abort leaves the TLS stream unterminated.
    if (ending == Ending::Close) conn.FinishCleanly();
    if (ending != Ending::KeepOpen) return;
  }
}

ScriptedResponse LoopbackServer::Impl::respond(const RecordedRequest& request) {
  // Auth runs first, so a refused request never reaches a handler.
  if (std::optional<ScriptedResponse> refusal = checkAuth(request)) return *refusal;
  Handler handler;
  {
    std::lock_guard lock(mutex);
    // An exact target match beats every prefix route.
    auto found = routes.find(request.Target);
    if (found != routes.end()) {
      // The handler is copied under the lock, so a Route call replacing it meanwhile does not
      // affect this call.
      handler = found->second;
    } else {
      // The longest prefix sorts last among those that match.
      for (const auto& [prefix, h] : prefixRoutes)
        if (request.Target.compare(0, prefix.size(), prefix) == 0) handler = h;
    }
  }
  if (!handler) return plainAnswer("HTTP/1.1 404 Not Found", "Not found\n");
  // Called without the lock, so that a handler may inspect the server.
  try {
    return handler(request);
  } catch (const std::exception& e) {
    // A handler's std::exception becomes a 500 whose body is the exception's message.
    return plainAnswer("HTTP/1.1 500 Internal Server Error", std::string(e.what()) + "\n");
  }
}

std::optional<ScriptedResponse> LoopbackServer::Impl::checkAuth(const RecordedRequest& request) const {
  std::optional<AuthRule> rule;
  {
    std::lock_guard lock(mutex);
    // The longest matching prefix wins; with >=, a later rule of equal length replaces an earlier
    // one, so a repeated prefix keeps its newest credentials. An empty prefix matches every
    // target.
    for (const AuthRule& candidate : authRules)
      if (request.Target.rfind(candidate.prefix, 0) == 0 &&
          (!rule || candidate.prefix.size() >= rule->prefix.size()))
        rule = candidate;
  }
  // Targets no rule covers need no credentials.
  if (!rule) return std::nullopt;
  bool granted = rule->digest ? digestMatches(*rule, request)
                              : basicMatches(*rule, request.Header("Authorization"));
  if (granted) return std::nullopt;
  return challenge(*rule);
}

bool LoopbackServer::Impl::digestMatches(const AuthRule& rule, const RecordedRequest& request) const {
  std::string authorization = request.Header("Authorization");  // the views below point into it
  auto [scheme, rest] = splitScheme(authorization);
  if (!sameNoCase(scheme, "Digest")) return false;
  // operator[] adds missing keys with empty values, so an absent parameter compares as "".
  std::map<std::string, std::string> p = parseAuthParams(rest);
  std::string algorithm = p["algorithm"];
  // Every echoed field must match the challenge and the request target exactly; algorithm may be
  // absent or MD5 in any case.
  if (p["username"] != rule.user || p["realm"] != kRealm || p["nonce"] != nonce ||
      p["opaque"] != opaque || p["uri"] != request.Target || p["qop"] != "auth" ||
      p["nc"].empty() || p["cnonce"].empty() || !(algorithm.empty() || sameNoCase(algorithm, "MD5")))
    return false;
  std::string ha1 = md5Hex(rule.user + ":" + kRealm + ":" + rule.password);
  std::string ha2 = md5Hex(request.Method + ":" + p["uri"]);
  // The qop=auth form of RFC 2617: MD5 of HA1:nonce:nc:cnonce:auth:HA2.
  std::string expected = md5Hex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
  // Case-insensitive, because clients may send the hex digest in upper case.
  return sameNoCase(p["response"], expected);
}

ScriptedResponse LoopbackServer::Impl::challenge(const AuthRule& rule) const {
  ScriptedResponse response = plainAnswer("HTTP/1.1 401 Unauthorized", "Unauthorized\n");
  std::string realm = std::string("realm=\"") + kRealm + "\"";
  // The digest challenge offers only qop auth with MD5, matching what digestMatches accepts.
  std::string value = rule.digest ? "Digest " + realm + ", qop=\"auth\", algorithm=MD5, nonce=\"" +
                                        nonce + "\", opaque=\"" + opaque + "\""
                                  : "Basic " + realm;
  response.Headers.emplace_back("WWW-Authenticate", value);
  return response;
}

// ---- Public face -----------------------------------------------------------

LoopbackServer::LoopbackServer(Tls tls) : impl_(std::make_unique<Impl>(tls)) {}
// Destroying impl_ runs the stop sequence and joins every thread before returning.
LoopbackServer::~LoopbackServer() = default;

int LoopbackServer::Port() const { return impl_->port; }

std::string LoopbackServer::BaseUrl() const {
  // With TLS the host is localhost, a name the certificate's subjectAltName lists; plain HTTP uses
  // the address directly.
  std::string origin = impl_->tls.context ? "https://localhost:" : "http://127.0.0.1:";
  return origin + std::to_string(impl_->port);
}

// Empty when TLS is off.
std::string LoopbackServer::CaCertificatePem() const { return impl_->tls.certificatePem; }

void LoopbackServer::Route(const std::string& target, ScriptedResponse response) {
  // The handler returns the same scripted response for every request to this target.
  Route(target, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void LoopbackServer::Route(const std::string& target, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A second route for the same target replaces the first.
  impl_->routes[target] = std::move(handler);
}

void LoopbackServer::RoutePrefix(const std::string& prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Prefixes are keys, so registering one again replaces its handler.
  impl_->prefixRoutes[prefix] = std::move(handler);
}

void LoopbackServer::RequireBasicAuth(const std::string& targetPrefix, const std::string& user,
                                      const std::string& password) {
  std::lock_guard lock(impl_->mutex);
  // Rules are appended; checkAuth picks the longest matching prefix.
  impl_->authRules.push_back({targetPrefix, user, password, false});
}

void LoopbackServer::RequireDigestAuth(const std::string& targetPrefix, const std::string& user,
                                       const std::string& password) {
  std::lock_guard lock(impl_->mutex);
  impl_->authRules.push_back({targetPrefix, user, password, true});
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a snapshot; later requests do not appear in it.
  return impl_->requests;
}

int LoopbackServer::RequestCount(const std::string& target) const {
  std::lock_guard lock(impl_->mutex);
  int count = 0;
  // Targets compare exactly, query string included.
  for (const RecordedRequest& request : impl_->requests) count += request.Target == target;
  return count;
}

int LoopbackServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mutex);
  // Counts every admitted connection, including those whose TLS handshake failed.
  return impl_->connections;
}
