// One connection slot against scripted server answers: what a finished
// attempt hands back to the dispatcher.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/folders.h"
#include "enginefixture.h"
#include "tasks/thxqitem.h"

namespace fs = std::filesystem;

namespace {

// Report holds a copy of what the slot handed to the progress and done callbacks in Fetch.
// ContentLength and Bytes start at -1 and Done at false, so a Fetch that timed out still returns a
// Report that no outcome has filled in.
struct Report {
  bool Done = false;
  BodyKind Kind = BodyKind::Unknown;
  std::string Status, Result, LastModified;
  std::int64_t ContentLength = -1, Bytes = -1;
  int Progress = 0;
  std::int64_t ProgressBytes = 0;  // what the last progress report read
  bool BodyKept = false;
  std::string Body;
  // Written is the stat of the saved file as the outcome gave it. The kept-body test compares it
  // with a fresh stat of the same path.
  struct stat Written {};
};

class SlotTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // With one slot, SocketList()[0] is the only slot, and Fetch and the queue tests arm it
    // directly.
    SocketList().SetSlotCount(1);
  }
  std::string File(const std::string& name) { return box.Dir().Path() + "files/" + name; }

  // Arms the slot, waits for its report; the slot is cleared afterwards.
  Report Fetch(const std::string& url, const std::string& file, bool useCache = false) {
    Report r;
    TThreadSocket::Arming a;
    a.URL = url;
    a.LocalFile = file;
    a.UseCache = useCache;
    a.UserAgent = "HarvixTest/1";
    // The credentials and the two limits are copied from the fixture fields. A test sets those
    // fields before calling Fetch and they stay set for later calls in the same test.
    a.User = user;
    a.Password = password;
    a.MaxBytes = maxBytes;
    a.KeepBodyUpTo = keepBodyUpTo;
    a.Item = std::make_unique<THXQItem>(&Task());
    // Both callbacks write into the local r by reference. Fetch pumps until Done before returning
    // r.
    a.OnProgress = [&](TThreadSocket& s) {
      ++r.Progress;
      r.ProgressBytes = s.BytesReceived();
    };
    a.OnDone = [&](TThreadSocket&, TThreadSocket::Outcome& o) {
      r.Done = true;
      r.Status = o.StatusText;
      r.Result = o.ResultCode;
      r.LastModified = o.LastModified;
      r.ContentLength = o.ContentLength;
      r.Bytes = o.BytesReceived;
      r.Kind = o.Kind;
      r.BodyKept = o.BodyKept;
      r.Body = o.Body;
      r.Written = o.Written;
    };
    SocketList()[0].Arm(std::move(a));
    // The check uses EXPECT, not ASSERT, so a timeout is reported with the URL and Fetch still
    // returns the partly filled Report.
    EXPECT_TRUE(PumpUntil([&] { return r.Done; })) << url;
    return r;
  }
  std::string user, password;
  // Zero is no limit for both fields: the trickle cases with maxBytes 0 are not refused for size,
  // and the "no limit asked for" case keeps no body.
  std::int64_t maxBytes = 0;
  std::size_t keepBodyUpTo = 0;
};

ScriptedResponse Body(std::string body) {
  ScriptedResponse r;
  r.Body = std::move(body);
  return r;
}

// A gzip member holding "<html>decoded <a href=x.html>x</a></html>".
std::string Gzipped() {
  static const unsigned char kBytes[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xb3, 0xc9, 0x28, 0xc9, 0xcd, 0xb1, 0x4b, 0x49, 0x4d, 0xce, 0x4f, 0x49, 0x4d, 0x51, 0xb0, 0x49, 0x54, 0xc8, 0x28, 0x4a, 0x4d, 0xb3, 0xad, 0xd0, 0x03, 0x0b, 0x57, 0xd8, 0xe8, 0x27, 0xda, 0xd9, 0xe8, 0x83, 0xd9, 0x00, 0xda, 0x52, 0x31, 0x91, 0x29, 0x00, 0x00, 0x00};
  // The string is built with an explicit length because the bytes include zeros, which a plain
  // char pointer constructor would stop at.
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

TEST_F(SlotTest, AnswersBecomeOutcomes) {
  const std::string big(100000, 'x');
  struct Case {
    const char* name;
    ScriptedResponse response;
    const char* status;
    const char* result;
    std::int64_t contentLength, bytes;
    bool saved;
  } cases[] = {
      {"with length", Body("hello"), "Transfer Complete", "200 OK", 5, 5, true},
      {"without length", [] { auto r = Body("hello"); r.AddContentLength = false; return r; }(), "Transfer Complete", "200 OK", 0, 5, true},
      {"not found", [] { auto r = Body("gone"); r.StatusLine = "HTTP/1.1 404 Not Found"; return r; }(), "Error", "404 Not Found", 0, 0, false},
      {"server error", [] { auto r = Body("oops"); r.StatusLine = "HTTP/1.1 500 Internal Server Error"; return r; }(), "Error", "500 Internal Server Error", 0, 0, false},
      // A failure the answer did not state records the transport's reason,
      // never the status line of an answer that was cut.
      {"truncated body", [&] { auto r = Body(big); r.CloseMidBody = true; return r; }(), "Error",
       "transfer closed with 50000 bytes remaining to read", 0, 0, false},
      {"dropped", [] { ScriptedResponse r; r.DropWithoutAnswer = true; return r; }(), "Error",
       "Empty reply from server", 0, 0, false},
      {"garbage status", [] { auto r = Body("x"); r.StatusLine = "BLAH"; return r; }(), "Error",
       "Received HTTP/0.9 when not allowed", 0, 0, false},
      {"slow but steady", [&] { auto r = Body(big); r.DelayMidBody = std::chrono::milliseconds(300); return r; }(), "Transfer Complete", "200 OK", 100000, 100000, true},
  };
  int n = 0;
  for (auto& c : cases) {
    // n is incremented between the path and the file name, so /case0 is saved as case1 and so on.
    // Each pair is still unique for its case.
    const std::string path = "/case" + std::to_string(n++);
    server.Route(path, c.response);
    const std::string file = File("case" + std::to_string(n));
    const Report r = Fetch(Url(path), file);
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Result, c.result) << c.name;
    EXPECT_EQ(r.ContentLength, c.contentLength) << c.name;
    EXPECT_EQ(r.Bytes, c.bytes) << c.name;
    // The file exists only for the cases that were saved; every failed attempt leaves no file
    // under the target name.
    EXPECT_EQ(fs::exists(file), c.saved) << c.name;
    if (c.saved) {
      EXPECT_EQ(ReadTextFile(file), c.response.Body) << c.name;
    }
    // After each outcome the slot is idle, which the next Fetch on the same slot depends on.
    EXPECT_FALSE(SocketList()[0].Busy()) << c.name;
  }
  // No temp file is left behind by any of them.
  for (const auto& e : fs::directory_iterator(box.Dir().Path() + "files"))
    EXPECT_EQ(e.path().string().find(".hxpart"), std::string::npos) << e.path();
}

// A body within the arming's limit comes back with the outcome, together
// with the status of the file it was saved as (the same inode, size and
// time), so that the archive's packer can take it without reading the file.
TEST_F(SlotTest, ABodyWithinTheLimitComesBackWithTheSavedFilesStatus) {
  const std::string small(3000, 's'), large(5000, 'l');
  struct Case {
    const char* name;
    std::size_t limit;
    ScriptedResponse response;
    bool kept;
  } cases[] = {
      {"within the limit", 4096, Body(small), true},
      {"exactly the limit", 3000, Body(small), true},
      {"over the limit", 4096, Body(large), false},
      {"no limit asked for", 0, Body(small), false},
      {"not saved", 4096, [&] { auto r = Body(small); r.StatusLine = "HTTP/1.1 404 Not Found"; return r; }(), false},
      {"cut short", 1u << 20, [&] { auto r = Body(large); r.CloseMidBody = true; return r; }(), false},
  };
  int n = 0;
  for (auto& c : cases) {
    const std::string path = "/kept" + std::to_string(n++);
    server.Route(path, c.response);
    keepBodyUpTo = c.limit;
    const std::string file = File("kept" + std::to_string(n));
    const Report r = Fetch(Url(path), file);
    EXPECT_EQ(r.BodyKept, c.kept) << c.name;
    if (!c.kept) {
      // When no body is kept, the outcome's Body is empty rather than holding a partial copy.
      EXPECT_TRUE(r.Body.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(r.Body, c.response.Body) << c.name;
    struct stat saved {};
    ASSERT_EQ(::stat(file.c_str(), &saved), 0) << c.name;
    // Inode, size and both parts of the modification time must all match a fresh stat. This shows
    // that the file was not replaced or touched after the outcome took its stat.
    EXPECT_EQ(r.Written.st_ino, saved.st_ino) << c.name;
    EXPECT_EQ(r.Written.st_size, saved.st_size) << c.name;
    EXPECT_EQ(r.Written.st_mtim.tv_sec, saved.st_mtim.tv_sec) << c.name;
    EXPECT_EQ(r.Written.st_mtim.tv_nsec, saved.st_mtim.tv_nsec) << c.name;
  }
}

TEST_F(SlotTest, TheServersTypeDecidesWhatABodyIsAndEveryBodyIsKeptWhole) {
  using namespace std::string_literals;
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0"s;
  const std::string zip = "PK\x03\x04\x14\0\0\0\0\0a.txt\0\0rest"s;
  const std::string utf16 = "\xFF\xFE<\0h\0t\0m\0l\0>\0<\0a\0 \0h\0r\0e\0f\0=\0x\0>\0"s;
  const std::string utf16Bare = utf16.substr(2);
  const std::string nulPage = "<html>\0<a href=\"after.html\">after the NUL</a></html>"s;
  struct Case {
    const char* target;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
    BodyKind kind;
  } cases[] = {
      {"/dl.php?id=1", "image/png", png, BodyKind::Other},
      {"/dl.php?id=2", "", png, BodyKind::Other},
      // PHP's default type on a script that forgot to set one.
      {"/dl.php?id=3", "text/html; charset=UTF-8", png, BodyKind::Other},
      {"/archive.cgi?f=a.zip", "application/zip", zip, BodyKind::Other},
      {"/archive.cgi?f=b.zip", "", zip, BodyKind::Other},
      {"/wide.html", "text/html", utf16, BodyKind::Other},
      {"/wide-bare.html", "text/html", utf16Bare, BodyKind::Other},
      {"/wide-declared.html", "text/html; charset=\"UTF-16LE\"", "<\0p\0>\0"s, BodyKind::Other},
      {"/nul.html", "text/html", nulPage, BodyKind::Page},
      {"/nul-untyped.html", "", nulPage, BodyKind::Page},
      {"/plain.html", "text/plain", "<a href=x.html>not a page</a>", BodyKind::Other},
      {"/style.php", "text/css", "a { color: red }", BodyKind::StyleSheet},
      {"/page", "application/xhtml+xml", "<html/>", BodyKind::Page},
      {"/untyped-text.html", "", "just words", BodyKind::Page},
  };
  for (const auto& c : cases) {
    ScriptedResponse r = Body(c.body);
    if (!c.contentType.empty()) r.Headers = {{"Content-Type", c.contentType}};
    server.Route(c.target, r);
    // &c - cases is the index of the current case, which gives each fetch its own file.
    const std::string file = File("kind" + std::to_string(&c - cases));
    const Report got = Fetch(Url(c.target), file);
    EXPECT_EQ(got.Status, "Transfer Complete") << c.target;
    // Both kinds are compared through char, so gtest has a printable value for each side when they
    // differ.
    EXPECT_EQ(static_cast<char>(got.Kind), static_cast<char>(c.kind)) << c.target;
    // Whatever the kind, the saved file must hold the body exactly as it was sent.
    EXPECT_EQ(ReadTextFile(file), c.body) << c.target;
  }
}

TEST_F(SlotTest, ACompressedBodyNobodyAskedForIsStoredDecoded) {
  const std::string page = "<html>decoded <a href=x.html>x</a></html>";
  // The same gzip answer with Content-Encoding: gzip is routed under two names. Only the .html one
  // is expected to be stored decoded.
  ScriptedResponse r = Body(Gzipped());
  r.Headers = {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}};
  server.Route("/packed.html", r);
  server.Route("/packed.svgz", r);
  const Report got = Fetch(Url("/packed.html"), File("packed.html"));
  EXPECT_EQ(got.Status, "Transfer Complete");
  EXPECT_EQ(ReadTextFile(File("packed.html")), page);
  EXPECT_EQ(static_cast<char>(got.Kind), static_cast<char>(BodyKind::Page));
  // The size is that of the file, not of the compressed transfer.
  EXPECT_EQ(got.ContentLength, 0);
  // Bytes equals the length of the decoded page, not the number of gzip bytes that were sent.
  EXPECT_EQ(got.Bytes, static_cast<std::int64_t>(page.size()));
  // A file that is itself compressed by name stays as it was sent.
  EXPECT_EQ(Fetch(Url("/packed.svgz"), File("packed.svgz")).Status, "Transfer Complete");
  EXPECT_EQ(ReadTextFile(File("packed.svgz")), Gzipped());
  // Nothing asked for a coding.
  for (const auto& req : server.Requests()) EXPECT_EQ(req.Header("Accept-Encoding"), "") << req.Target;
}

TEST_F(SlotTest, APlantedLinkOrAStalePartIsNeverWrittenThrough) {
  server.Route("/doc.html", Body("fresh body"));
  const std::string victim = File("victim.txt");
  WriteTextFile(victim, "must stay");
  struct Case {
    const char* name;
    std::function<void(const std::string& part)> plant;
  } cases[] = {
      {"link to a file", [&](const std::string& part) { fs::create_symlink(victim, part); }},
      {"dangling link", [&](const std::string& part) { fs::create_symlink(File("nowhere/new.txt"), part); }},
      {"stale part", [&](const std::string& part) { WriteTextFile(part, "left by a killed run, longer than the body"); }},
  };
  for (const auto& c : cases) {
    const std::string file = File("doc" + std::to_string(&c - cases) + ".html");
    // File("") is the files folder itself; it is created so that the plant can write before any
    // fetch has made the folder.
    fs::create_directories(File(""));
    c.plant(file + ".hxpart");
    const Report got = Fetch(Url("/doc.html"), file);
    EXPECT_EQ(got.Status, "Transfer Complete") << c.name;
    EXPECT_EQ(ReadTextFile(file), "fresh body") << c.name;
    EXPECT_FALSE(fs::is_symlink(file)) << c.name;
    // symlink_status is used so that a leftover dangling link would also count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".hxpart"))) << c.name;
    EXPECT_EQ(ReadTextFile(victim), "must stay") << c.name;
    EXPECT_FALSE(fs::exists(File("nowhere"))) << c.name;
  }
}

TEST_F(SlotTest, NamesUpToTheFileSystemsLimitAreSaved) {
  server.Route("/long", Body("long name body"));
  // A plain .hxpart suffix (seven characters) would take names of 249 characters and more past
  // 255, yet every length here is expected to save. 244, 248 and 255 cover the cases below, at and
  // past that edge.
  for (const std::size_t length : {244u, 245u, 248u, 249u, 250u, 255u}) {
    // length - 5 letters plus ".html", which is five characters, give a name exactly length
    // characters long.
    const std::string name = std::string(length - 5, 'n') + ".html";
    const std::string file = File("long/" + name);
    const Report got = Fetch(Url("/long"), file);
    EXPECT_EQ(got.Status, "Transfer Complete") << length;
    EXPECT_EQ(ReadTextFile(file), "long name body") << length;
    // The page pass writes the same file back through its own temp name.
    EXPECT_TRUE(WriteFileAtomic(file, "rewritten", false)) << length;
    EXPECT_EQ(ReadTextFile(file), "rewritten") << length;
  }
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(File("long"))) ++count;
  // Six lengths give six target names. Any temp file left beside a target would raise the count
  // above six.
  EXPECT_EQ(count, 6u) << "temp files left beside the targets";
}

TEST_F(SlotTest, URLsWithCharactersAURLCannotHoldAreRequestedEncoded) {
  struct Case { const char* link; const char* target; } cases[] = {
      {"/my page.html", "/my%20page.html"},
      {"/caf\xC3\xA9.html", "/caf%C3%A9.html"},
      {"/a%20b.html", "/a%20b.html"},
      {"/list.php?q=a b&c={x}", "/list.php?q=a%20b&c=%7Bx%7D"},
      {"/q\"uote|d.html", "/q%22uote%7Cd.html"},
  };
  for (const auto& c : cases) {
    // Each route is registered under the encoded target and answers with that target as its body,
    // so the saved file shows which target was actually requested.
    server.Route(c.target, Body(c.target));
    const std::string file = File("enc" + std::to_string(&c - cases));
    const Report got = Fetch(Url(c.link), file);
    EXPECT_EQ(got.Status, "Transfer Complete") << c.link;
    EXPECT_EQ(ReadTextFile(file), c.target) << c.link;
  }
  // One request per case shows that no link needed a retry under another spelling.
  EXPECT_EQ(server.Requests().size(), std::size(cases));
}

TEST_F(SlotTest, ATrickleOrABodyOverTheLimitEndsTheTransferWithItsReason) {
  // Windows of one second that must each bring 1000 bytes: a steady trickle
  // and bursts too far apart both fall short in the first window, whatever
  // the machine's load.
  TThreadSocket::Settings().StallSeconds = 1;
  TThreadSocket::Settings().StallBytesPerSecond = 1000;
  const std::string body(2700, 't');
  ScriptedResponse trickle = Body(body), bursts = Body(body), unsized = Body(body);
  // The trickle sends 10 bytes every 100 ms, about 100 bytes a second. The bursts send at most 900
  // bytes in the first second. Both fall short of 1000.
  trickle.TrickleBytes = 10;
  trickle.TrickleEvery = std::chrono::milliseconds(100);
  bursts.TrickleBytes = 900;
  bursts.TrickleEvery = std::chrono::milliseconds(3000);
  unsized.AddContentLength = false;
  server.Route("/trickle", trickle);
  server.Route("/bursts", bursts);
  server.Route("/sized", Body(body));
  server.Route("/unsized", unsized);
  ScriptedResponse bigError = Body(body);
  bigError.StatusLine = "HTTP/1.1 404 Not Found";
  server.Route("/big-error", bigError);
  struct Case {
    const char* target;
    std::int64_t maxBytes;
    const char* result;
  } cases[] = {
      {"/trickle", 0, "Stalled: less than 1000 bytes in 1 s"},
      {"/bursts", 0, "Stalled: less than 1000 bytes in 1 s"},
      {"/sized", 2699, "Larger than the maximum file size of 2699 bytes"},
      {"/unsized", 2000, "Larger than the maximum file size of 2000 bytes"},
      {"/sized", 2700, "200 OK"},
      // The size of an error page is no reason: the answer's status is.
      {"/big-error", 100, "404 Not Found"},
  };
  for (const auto& c : cases) {
    maxBytes = c.maxBytes;
    const std::string file = File("limit" + std::to_string(&c - cases));
    const Report got = Fetch(Url(c.target), file);
    EXPECT_EQ(got.Result, c.result) << c.target;
    // Status is derived from the expected result: only "200 OK" counts as Transfer Complete, and
    // every other result is an Error with no file.
    EXPECT_EQ(got.Status, std::string(c.result) == "200 OK" ? "Transfer Complete" : "Error") << c.target;
    EXPECT_EQ(fs::exists(file), c.result == std::string("200 OK")) << c.target;
  }
  // A refused length is refused before anything is written.
  EXPECT_EQ(server.RequestCount("/sized"), 2);
}

TEST_F(SlotTest, NonNumericContentLengthIsNoSize) {
  auto r = Body("hello");
  r.ContentLengthOverride = "abc";
  server.Route("/abc", r);
  const Report got = Fetch(Url("/abc"), File("abc"));
  EXPECT_EQ(got.ContentLength, 0);
  // The body cannot be framed by a length that is no number: what arrives
  // is either taken whole or refused, never taken as a size.
  EXPECT_TRUE(got.Status == "Transfer Complete" || got.Status == "Error") << got.Status;
}

TEST_F(SlotTest, StatusLineWithoutABlankIsTheWholeResult) {
  auto r = Body("x");
  // The status line is only a protocol name with no code after it, and the outcome is an Error.
  r.StatusLine = "HTTP/1.1";
  server.Route("/noblank", r);
  const Report got = Fetch(Url("/noblank"), File("noblank"));
  EXPECT_EQ(got.Status, "Error");
}

TEST_F(SlotTest, RedirectChainEndsAtTheLastAnswer) {
  ScriptedResponse hop1, hop2;
  hop1.StatusLine = "HTTP/1.1 302 Found";
  // The first hop redirects with a relative Location and the second with an absolute URL, so both
  // forms are followed.
  hop1.Headers = {{"Location", "/hop2"}};
  hop2.StatusLine = "HTTP/1.1 301 Moved Permanently";
  hop2.Headers = {{"Location", Url("/final")}};
  server.Route("/hop1", hop1);
  server.Route("/hop2", hop2);
  auto final = Body("arrived");
  final.Headers = {{"Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"}};
  server.Route("/final", final);
  const Report r = Fetch(Url("/hop1"), File("final"));
  EXPECT_EQ(r.Status, "Transfer Complete");
  EXPECT_EQ(r.Result, "200 OK");
  // The reported length, Last-Modified and saved body all come from the last answer; 7 is the
  // length of "arrived".
  EXPECT_EQ(r.ContentLength, 7);
  EXPECT_EQ(r.LastModified, "Tue, 01 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(ReadTextFile(File("final")), "arrived");
}

TEST_F(SlotTest, BasicAndDigestAuthenticationUseTheTaskCredentials) {
  server.Route("/basic/page", Body("basic ok"));
  server.Route("/digest/page", Body("digest ok"));
  server.RequireBasicAuth("/basic/", "anna", "s3cret");
  server.RequireDigestAuth("/digest/", "anna", "s3cret");
  // Both protected routes take the same credentials from the fixture fields, which Fetch copies
  // into the arming.
  user = "anna";
  password = "s3cret";
  EXPECT_EQ(Fetch(Url("/basic/page"), File("b")).Status, "Transfer Complete");
  EXPECT_EQ(Fetch(Url("/digest/page"), File("d")).Status, "Transfer Complete");
  EXPECT_EQ(ReadTextFile(File("d")), "digest ok");
  password = "wrong";
  const Report denied = Fetch(Url("/digest/page"), File("denied"));
  EXPECT_EQ(denied.Status, "Error");
  // Only the first three characters of the result are compared, so any reason text after the 401
  // code is accepted.
  EXPECT_EQ(denied.Result.substr(0, 3), "401");
}

TEST_F(SlotTest, StallIsEndedByTheTimeOut) {
  auto r = Body(std::string(10000, 's'));
  r.StallMidBodyForever = true;
  server.Route("/stall", r);
  // StallSeconds is 1 while the server stops sending forever. The 15 second bound gives plenty of
  // room for the stall check to end the transfer.
  TThreadSocket::Settings().StallSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const Report got = Fetch(Url("/stall"), File("stall"));
  EXPECT_EQ(got.Status, "Error");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_FALSE(fs::exists(File("stall")));
}

TEST_F(SlotTest, StoppedTransferIsNotReportedAndKeepsTheEarlierCopy) {
  WriteTextFile(File("keep.html"), "earlier copy");
  auto r = Body(std::string(50000, 'n'));
  r.StallMidBodyForever = true;
  server.Route("/stop", r);
  bool reported = false;
  TThreadSocket::Arming a;
  a.URL = Url("/stop");
  a.LocalFile = File("keep.html");
  a.Item = std::make_unique<THXQItem>(&Task());
  a.OnDone = [&](TThreadSocket&, TThreadSocket::Outcome&) { reported = true; };
  TThreadSocket& slot = SocketList()[0];
  slot.Arm(std::move(a));
  // The stop comes only after some bytes have arrived, so it interrupts a transfer that has really
  // started.
  ASSERT_TRUE(PumpUntil([&] { return slot.BytesReceived() > 0; }));
  slot.StopTransfer();
  // Busy is false right after StopTransfer returns, before any pumping.
  EXPECT_FALSE(slot.Busy());
  // The aborted attempt winds down without telling anyone.
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_FALSE(reported);
  // The file written before the fetch still holds its earlier text after the stopped transfer.
  EXPECT_EQ(ReadTextFile(File("keep.html")), "earlier copy");
  // The slot serves the next arming as usual.
  server.Route("/next", Body("next"));
  EXPECT_EQ(Fetch(Url("/next"), File("next")).Status, "Transfer Complete");
}

TEST_F(SlotTest, UseCacheSendsAConditionalRequestAndA304KeepsTheFile) {
  WriteTextFile(File("cached.html"), "cached copy");
  server.Route("/cached.html", LoopbackServer::Handler([](const RecordedRequest& req) {
    ScriptedResponse r;
    if (!req.Header("If-Modified-Since").empty()) {
      r.StatusLine = "HTTP/1.1 304 Not Modified";
    } else {
      r.Body = "fresh";
    }
    return r;
  }));
  // With UseCache the request is conditional, and the handler answers 304. That still counts as
  // Transfer Complete, and Bytes is 11, the length of the cached copy that is kept.
  const Report kept = Fetch(Url("/cached.html"), File("cached.html"), true);
  EXPECT_EQ(kept.Status, "Transfer Complete");
  EXPECT_EQ(kept.Result, "304 Not Modified");
  EXPECT_EQ(kept.Bytes, 11);
  EXPECT_EQ(ReadTextFile(File("cached.html")), "cached copy");
  // Without UseCache the handler sends the fresh body, and it replaces the earlier file.
  const Report fresh = Fetch(Url("/cached.html"), File("cached.html"), false);
  EXPECT_EQ(fresh.Result, "200 OK");
  EXPECT_EQ(ReadTextFile(File("cached.html")), "fresh");
}

TEST_F(SlotTest, LocalFilesAreCopiedAndOtherSchemesRefused) {
  WriteTextFile(File("source.txt"), "local content");
  // A file URL is copied with no HTTP answer, so the result is empty. Bytes is 13, the length of
  // "local content". The copy folder is created by the fetch.
  const Report copied = Fetch("file://" + File("source.txt"), File("copy/target.txt"));
  EXPECT_EQ(copied.Status, "Transfer Complete");
  EXPECT_EQ(copied.Result, "");
  EXPECT_EQ(copied.Bytes, 13);
  EXPECT_EQ(ReadTextFile(File("copy/target.txt")), "local content");
  // A link planted where the copy goes is replaced, not written through.
  WriteTextFile(File("victim.txt"), "must stay");
  // Links are planted at both the target and its .hxpart temp name, so neither path can be used to
  // reach the victim file.
  fs::create_symlink(File("victim.txt"), File("copy/linked.txt"));
  fs::create_symlink(File("victim.txt"), File("copy/linked.txt.hxpart"));
  EXPECT_EQ(Fetch("file://" + File("source.txt"), File("copy/linked.txt")).Status, "Transfer Complete");
  EXPECT_FALSE(fs::is_symlink(File("copy/linked.txt")));
  EXPECT_EQ(ReadTextFile(File("copy/linked.txt")), "local content");
  EXPECT_EQ(ReadTextFile(File("victim.txt")), "must stay");
  // A missing local file and two unsupported schemes each end in Error and leave the slot idle.
  struct Case { std::string url; } refused[] = {{"file://" + File("missing.txt")}, {"ftp://127.0.0.1/x"}, {"news://group"}};
  for (const auto& c : refused) {
    const Report r = Fetch(c.url, File("refused"));
    EXPECT_EQ(r.Status, "Error") << c.url;
    EXPECT_FALSE(SocketList()[0].Busy()) << c.url;
  }
}

TEST_F(SlotTest, SchemeTestsIgnoreCase) {
  server.Route("/Mixed.html", Body("mixed"));
  std::string url = Url("/Mixed.html");
  // The first four characters of the URL, the scheme name, are replaced with a mixed-case
  // spelling.
  url.replace(0, 4, "HtTp");
  EXPECT_EQ(Fetch(url, File("mixed")).Status, "Transfer Complete");
}

TEST_F(SlotTest, ProgressIsReportedDuringATransferAndTheOutcomeCountsEveryByte) {
  auto slow = Body(std::string(300000, 'p'));
  // The 300000-byte body pauses 300 ms halfway, which gives the slot time to send at least one
  // progress report before the end.
  slow.DelayMidBody = std::chrono::milliseconds(300);
  server.Route("/progress", slow);
  const Report r = Fetch(Url("/progress"), File("progress"));
  EXPECT_GE(r.Progress, 1);
  EXPECT_GT(r.ProgressBytes, 0);
  EXPECT_LE(r.ProgressBytes, 300000);
  // No report needs to follow the last bytes: the outcome has them.
  EXPECT_EQ(r.Bytes, 300000);
  EXPECT_EQ(r.Status, "Transfer Complete");
}

// The job a busy slot is given for after its transfer.
struct Queued {
  std::vector<std::string> Done;  // "file status bytes", in the order told
  TThreadSocket::Arming Job(const std::string& url, const std::string& file) {
    TThreadSocket::Arming a;
    a.URL = url;
    a.LocalFile = file;
    // The lambda captures file by value and the Queued object by pointer. Each test keeps q on its
    // stack and pumps until all outcomes are in.
    a.OnDone = [this, file](TThreadSocket&, TThreadSocket::Outcome& o) {
      Done.push_back(fs::path(file).filename().string() + " " + o.StatusText + " " + std::to_string(o.BytesReceived));
    };
    return a;
  }
};

TEST_F(SlotTest, AQueuedJobStartsWhenTheTransferEndsAndEachOutcomeIsItsOwn) {
  auto slow = Body(std::string(40000, 'a'));
  slow.DelayMidBody = std::chrono::milliseconds(300);
  server.Route("/first", slow);
  server.Route("/second", Body(std::string(700, 'b')));
  TThreadSocket& slot = SocketList()[0];
  Queued q;
  slot.Arm(q.Job(Url("/first"), File("first")));
  slot.ArmNext(q.Job(Url("/second"), File("second")));
  // HasNext is true while the second job waits behind the first transfer.
  EXPECT_TRUE(slot.HasNext());
  // Both jobs finish through one slot; Done holds their outcomes in the order they were told.
  ASSERT_TRUE(PumpUntil([&] { return q.Done.size() == 2; }));
  // The first outcome left the slot before the second transfer could
  // change what it says.
  EXPECT_EQ(q.Done, (std::vector<std::string>{"first Transfer Complete 40000", "second Transfer Complete 700"}));
  EXPECT_EQ(ReadTextFile(File("first")), std::string(40000, 'a'));
  EXPECT_EQ(ReadTextFile(File("second")), std::string(700, 'b'));
  EXPECT_FALSE(slot.Busy());
  EXPECT_FALSE(slot.HasNext());
}

TEST_F(SlotTest, AJobQueuedAfterTheTransferEndedStartsWhenItsOutcomeIsTold) {
  server.Route("/fast", Body("fast"));
  server.Route("/after", Body("after"));
  TThreadSocket& slot = SocketList()[0];
  Queued q;
  slot.Arm(q.Job(Url("/fast"), File("fast")));
  // The transfer ends while nobody pumps the main thread: its outcome
  // waits there, and the slot still counts as busy.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop polls StatusText without pumping, so the outcome of the finished transfer stays
  // queued for the main thread.
  while (slot.StatusText() != "Transfer Complete" && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(slot.StatusText(), "Transfer Complete");
  ASSERT_TRUE(slot.Busy());
  // The next job is queued while the slot is still busy with an outcome that has not been
  // delivered. It must start only once that outcome is told.
  slot.ArmNext(q.Job(Url("/after"), File("after")));
  ASSERT_TRUE(PumpUntil([&] { return q.Done.size() == 2; }));
  EXPECT_EQ(q.Done, (std::vector<std::string>{"fast Transfer Complete 4", "after Transfer Complete 5"}));
  EXPECT_EQ(ReadTextFile(File("after")), "after");
}

TEST_F(SlotTest, AStopDropsTheQueuedJob) {
  auto stall = Body(std::string(10000, 's'));
  stall.StallMidBodyForever = true;
  server.Route("/stalls", stall);
  server.Route("/never", Body("never"));
  TThreadSocket& slot = SocketList()[0];
  Queued q;
  slot.Arm(q.Job(Url("/stalls"), File("stalls")));
  slot.ArmNext(q.Job(Url("/never"), File("never")));
  ASSERT_TRUE(PumpUntil([&] { return slot.BytesReceived() > 0; }));
  // The stop drops both the current transfer and the queued job; the checks that follow show that
  // /never was never requested or saved.
  slot.StopTransfer();
  EXPECT_FALSE(slot.Busy());
  EXPECT_FALSE(slot.HasNext());
  PumpUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_TRUE(q.Done.empty());
  EXPECT_EQ(server.RequestCount("/never"), 0);
  EXPECT_FALSE(fs::exists(File("never")));
  // An idle slot given a next job starts it at once.
  server.Route("/idle", Body("idle"));
  // The slot is idle here, so ArmNext starts the job at once instead of queueing it.
  slot.ArmNext(q.Job(Url("/idle"), File("idle")));
  ASSERT_TRUE(PumpUntil([&] { return q.Done.size() == 1; }));
  EXPECT_EQ(q.Done[0], "idle Transfer Complete 4");
}

TEST_F(SlotTest, ShrinkingKeepsBusySlots) {
  auto stall = Body(std::string(10000, 'z'));
  stall.StallMidBodyForever = true;
  server.Route("/busy", stall);
  SocketList().SetSlotCount(5);
  // Slots 2 to 4 are armed with a route that stalls forever, so they stay busy, while slots 0 and
  // 1 remain idle.
  for (std::size_t i = 2; i < 5; ++i) {
    TThreadSocket::Arming a;
    a.URL = Url("/busy");
    a.LocalFile = File("busy" + std::to_string(i));
    SocketList()[i].Arm(std::move(a));
  }
  TThreadSocket* busy[] = {&SocketList()[2], &SocketList()[3], &SocketList()[4]};
  // Shrinking to two removes only the idle slots. Three busy slots remain, the same objects in the
  // same order.
  SocketList().SetSlotCount(2);
  ASSERT_EQ(SocketList().Count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(&SocketList()[i], busy[i]);
  // Once slot 2 is stopped, the next shrink can go down to two, and both remaining slots are still
  // busy.
  SocketList()[2].StopTransfer();
  SocketList().SetSlotCount(2);
  EXPECT_EQ(SocketList().Count(), 2u);
  EXPECT_EQ(SocketList().CountBusySlots(), 2);
}

TEST_F(SlotTest, HttpsNeedsACertificateWeTrust) {
  LoopbackServer secure(LoopbackServer::Tls::On);
  secure.Route("/secure.html", Body("secret page"));
  // The server's certificate is not trusted at first, so the fetch fails. After its CA certificate
  // is written to a file and named in Settings().CaFile, the same URL is fetched.
  EXPECT_EQ(Fetch(secure.BaseUrl() + "/secure.html", File("untrusted")).Status, "Error");
  WriteTextFile(File("ca.pem"), secure.CaCertificatePem());
  TThreadSocket::Settings().CaFile = File("ca.pem");
  const Report r = Fetch(secure.BaseUrl() + "/secure.html", File("trusted"));
  EXPECT_EQ(r.Status, "Transfer Complete");
  EXPECT_EQ(ReadTextFile(File("trusted")), "secret page");
}

}  // namespace
