#pragma once
// The HTTP(S) client of one connection slot, over one reused libcurl easy
// handle (connections stay open between transfers). Get runs a whole GET
// synchronously in the calling thread and writes the body to a temp file
// beside LocalFile, renamed over it only when the transfer completed, so a
// failed or aborted transfer never destroys an earlier copy. Abort may be
// called from any thread. Events fire in the calling thread, in this order:
// OnStatus (any time), OnHeader (per header of the final response),
// OnStartTransfer, OnTransfer (per chunk, cumulative bytes), OnEndTransfer.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/bodykind.h"

// The trust a task gives its own site: requests to Host accept the
// certificate whose SHA-256 fingerprint is Sha256 (64 hex digits), whatever
// signed it and whatever name it bears, and with CaFile trust what that file
// vouches for instead of the system's store. Every other host is verified as
// always.
struct SiteTrust {
  std::string Host, Sha256, CaFile;
};

struct HttpRequest {
  std::string URL;
  std::string LocalFile;
  bool UseCache = false;
  // Time to send in If-Modified-Since when UseCache finds a local copy;
  // empty: the local file's own time.
  std::string LastModified;
  std::string UserAgent;  // empty: no User-Agent header
  std::string User, Password;
  std::string Proxy;           // "host:port"; empty: the environment's proxy, if any
  std::string ProxyUserPassword;
  std::string CaFile;          // extra trust anchors; empty: the system's
  long ConnectTimeoutSeconds = 30;
  // A transfer that moves fewer than StallBytesPerSecond x StallSeconds
  // bytes in any StallSeconds window (from the request on) is ended.
  long StallSeconds = 60;
  long StallBytesPerSecond = 100;
  // Bodies larger than this are refused (0: no limit).
  std::int64_t MaxBytes = 0;
  // A body of at most this many bytes also comes back in the outcome, with
  // the saved file's status (0: never): what it goes on to need not read
  // the file again.
  std::size_t KeepBodyUpTo = 0;
  bool Offline = false;        // no network requests except to this machine
  SiteTrust Trust;
};

struct HttpOutcome {
  bool Ok = false;            // the body (or a 304's local copy) is in LocalFile
  int ErrorNumber = 0;        // ours or curl's; 0 when Ok
  std::string Description;    // why it failed
  // What the saved body is; Unknown when no body was saved (a 304, offline).
  BodyKind Kind = BodyKind::Unknown;
  // With KeepBodyUpTo: the saved body and the file's status as it was
  // written, when the body was within the limit; BodyKept says so.
  bool BodyKept = false;
  std::string Body{};
  struct stat Written {};
};

// Our own failure numbers, beside curl's (which are below 1000).
enum : int { kErrLocalFile = 1001, kErrStatus = 1002, kErrOffline = 1003, kErrStalled = 1004, kErrTooLarge = 1005, kErrCertificate = 1006 };

class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  std::function<void(int code, const std::string& description)> OnStatus;
  std::function<void(const std::string& field, const std::string& value)> OnHeader;
  std::function<void()> OnStartTransfer;
  std::function<void(std::int64_t bytes)> OnTransfer;
  std::function<void()> OnEndTransfer;
  // Asked, in the calling thread, just before a completed body replaces
  // LocalFile: false drops the body (the earlier copy stays and the Get
  // fails as stopped). A stop that comes later no longer undoes the copy.
  std::function<bool()> OnCommit;

  HttpOutcome Get(const HttpRequest& request);
  // Ends a Get in progress (it then fails); harmless when none runs.
  void Abort() { abort_.store(true); }
  // Readies the client for the next Get after an Abort.
  void ClearAbort() { abort_.store(false); }
  // The status line of the final response, or empty when none arrived.
  const std::string& StatusLine() const { return statusLine_; }

 private:
  struct Transfer;
  static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self);
  static int ProgressCallback(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
  HttpOutcome Perform(Transfer& t, const HttpRequest& request);
  bool StartBody(Transfer& t);

  void* curl_ = nullptr;
  std::atomic<bool> abort_{false};
  std::string statusLine_;
  Transfer* current_ = nullptr;
};

// A SHA-256 fingerprint as 64 lower-case hex digits ("AB:CD:..." or plain
// hex, any case); empty when the text is not one.
std::string NormalFingerprint(std::string_view text);
// 64 hex digits as "AB:CD:...", the way a certificate viewer shows them.
std::string ShowFingerprint(const std::string& hex);
// Connects to the host of an https URL and reads the certificate it
// presents, trusting nothing: its SHA-256 fingerprint (normal form), or
// empty with error set. For the task editor's "Trust this site's
// certificate", which shows the fingerprint before the user agrees.
std::string ServerCertificateFingerprint(const std::string& url, std::string& error);

// True for 127.0.0.0/8, ::1 and "localhost": reachable while offline.
bool IsLoopbackHost(const std::string& host);

// The URL as it goes on the wire: bytes a URL may not hold literally (space,
// control characters, non-ASCII, and " < > \\ ^ ` { | }) percent-encoded;
// a "%" that starts no escape as "%25"; everything else as it is.
std::string RequestURL(const std::string& url);

// Opens a new file for writing that is not there yet, never through a link
// (O_EXCL | O_NOFOLLOW). An entry already at that name (a part left by a
// killed run, or a planted link) is removed first, never followed. -1 on
// failure, errno set.
int CreateFreshFile(const std::string& path);
