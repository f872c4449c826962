// harvix-cli get against an https site on loopback whose certificate the test
// made itself: the failure names the certificate, and trusting that one
// certificate (by fingerprint or by file) for that host lets the mirror
// complete, while any other fingerprint still fails.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>

#include "cli/clirun.h"
#include "engine/httpclient.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace {

// The SHA-256 of the PEM certificate's DER form, "AB:CD:...".
std::string FingerprintOfPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  std::string out;
  if (cert && X509_digest(cert, EVP_sha256(), md, &n) == 1) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < n; ++i) {
      if (i) out += ':';
      out += kHex[md[i] >> 4];
      out += kHex[md[i] & 15];
    }
  }
  X509_free(cert);
  return out;
}

class CertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Cli({"settings", "Engine Pace", "0"}).Code, 0);
    ScriptedResponse index, other;
    index.Headers = other.Headers = {{"Content-Type", "text/html"}};
    index.Body = "<html><a href=\"other.html\">other</a></html>";
    other.Body = "<html>other</html>";
    site.Route("/index.html", index);
    site.Route("/other.html", other);
    fingerprint = FingerprintOfPem(site.CaCertificatePem());
    ASSERT_EQ(fingerprint.size(), 95u);
  }
  CliResult Cli(const std::vector<std::string>& args) { return RunCli(args, env); }
  // A site on a port of its own has its own folder: "localhost¦PORT".
  std::string Mirror() const {
    return dir.Path() + "home/My Intranet/localhost\xC2\xA6" + std::to_string(site.Port()) + "/";
  }

  TempDir dir;
  LoopbackServer site{LoopbackServer::Tls::On};
  std::string fingerprint;
  std::vector<std::string> env = SandboxEnv(dir.Path(), {"HARVIX_CA_FILE="});
};

TEST_F(CertificateTest, TheFailureNamesTheCertificateAndOnlyItsFingerprintIsTrusted) {
  const std::string start = site.BaseUrl() + "/index.html";
  const std::string refused = "Failed: " + start + " (certificate not trusted: self-signed (SHA-256 " + fingerprint + "))";
  const auto plain = Cli({"get", start});
  EXPECT_EQ(plain.Code, 1) << plain.Err;
  EXPECT_NE(plain.Err.find(refused), std::string::npos) << plain.Err;

  // Another certificate's fingerprint is no trust in this one.
  std::string other = fingerprint;
  other.back() = other.back() == '0' ? '1' : '0';
  const auto wrong = Cli({"get", start, "--trust-certificate", other});
  EXPECT_EQ(wrong.Code, 1) << wrong.Err;
  EXPECT_NE(wrong.Err.find(refused), std::string::npos) << wrong.Err;
  EXPECT_EQ(site.RequestCount("/index.html"), 0);

  // Written as a viewer shows it or as plain hex, any case.
  std::string plainHex;
  for (const char c : fingerprint)
    if (c != ':') plainHex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto trusted = Cli({"get", start, "--trust-certificate", plainHex});
  EXPECT_EQ(trusted.Code, 0) << trusted.Err;
  EXPECT_EQ(ReadTextFile(Mirror() + "other.html"), "<html>other</html>\r\n");
  EXPECT_EQ(site.RequestCount("/other.html"), 1);
  EXPECT_EQ(Cli({"get", start, "--trust-certificate", "12:34"}).Code, 2);
}

TEST_F(CertificateTest, TheTrustIsForTheStartSiteOnly) {
  // The same server and certificate under another host name: not trusted.
  const std::string far = "https://127.0.0.1:" + std::to_string(site.Port()) + "/far.gif";
  ScriptedResponse page, image;
  page.Headers = {{"Content-Type", "text/html"}};
  page.Body = "<html><img src=\"" + far + "\"></html>";
  image.Body = "GIF89a";
  site.Route("/mixed.html", page);
  site.Route("/far.gif", image);
  const auto r = Cli({"get", site.BaseUrl() + "/mixed.html", "--trust-certificate", fingerprint});
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_EQ(site.RequestCount("/mixed.html"), 1);
  EXPECT_EQ(site.RequestCount("/far.gif"), 0);
  EXPECT_NE(r.Err.find("Failed: " + far + " (certificate not trusted: self-signed (SHA-256 " + fingerprint + "))"),
            std::string::npos)
      << r.Err;
}

TEST_F(CertificateTest, ACaFileTrustsTheSiteAndIsKeptWithTheTask) {
  const std::string pem = dir.Path() + "site.pem";
  WriteTextFile(pem, site.CaCertificatePem());
  const auto r = Cli({"get", site.BaseUrl() + "/index.html", "--ca-file", pem});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(site.RequestCount("/other.html"), 1);
  const std::string task = ReadTextFile(dir.Path() + "program/Tasks/General/localhost.hxt");
  EXPECT_NE(task.find("CA File=" + pem), std::string::npos) << task;
  EXPECT_NE(task.find("Trusted Host=localhost"), std::string::npos) << task;
  EXPECT_EQ(Cli({"get", site.BaseUrl() + "/index.html", "--ca-file", dir.Path() + "none.pem"}).Code, 2);
}

TEST_F(CertificateTest, TheFingerprintIsReadWithoutTrustingTheSite) {
  std::string error;
  const std::string hex = ServerCertificateFingerprint(site.BaseUrl() + "/index.html", error);
  EXPECT_EQ(ShowFingerprint(hex), fingerprint) << error;
  EXPECT_EQ(site.RequestCount("/index.html"), 0);  // nothing was sent
  EXPECT_EQ(ServerCertificateFingerprint(site.BaseUrl().replace(0, 5, "http"), error), "");
  EXPECT_EQ(NormalFingerprint(fingerprint), hex);
}

// The site's own authority is trusted (a CA file), so what fails is the
// certificate itself; its pinned fingerprint still stands for it, as the
// user vouched for exactly this certificate on this host.
TEST(CertificateProblemTest, ExpiredAndMisnamedCertificatesSayWhyAndAPinAcceptsThem) {
  struct Case { LoopbackServer::Tls tls; const char* reason; } cases[] = {
      {LoopbackServer::Tls::Expired, "certificate expired"},
      {LoopbackServer::Tls::OtherName, "host name mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    LoopbackServer site(c.tls);
    ScriptedResponse page;
    page.Body = "<html>page</html>";
    site.Route("/index.html", page);
    const std::vector<std::string> env{"HARVIX_CONFIG_DIR=" + dir.Path() + "config",
                                       "HARVIX_HOME=" + dir.Path() + "program", "HOME=" + dir.Path() + "home",
                                       "https_proxy=", "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY=", "HARVIX_CA_FILE="};
    const std::string pem = dir.Path() + "site.pem";
    WriteTextFile(pem, site.CaCertificatePem());
    const std::string start = site.BaseUrl() + "/index.html";
    const auto refused = RunCli({"get", start, "--pace", "0", "--ca-file", pem}, env);
    EXPECT_EQ(refused.Code, 1) << refused.Err;
    EXPECT_NE(refused.Err.find("Failed: " + start + " (" + c.reason + " (SHA-256 "), std::string::npos)
        << refused.Err;
    const auto pinned =
        RunCli({"get", start, "--pace", "0", "--trust-certificate", FingerprintOfPem(site.CaCertificatePem())}, env);
    EXPECT_EQ(pinned.Code, 0) << pinned.Err;
    EXPECT_EQ(site.RequestCount("/index.html"), 1);
  }
}

}  // namespace
