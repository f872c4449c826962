// The polite pace: at a pace above 0 a run starts at most one request per
// pace, whatever else happens in the run (pages parsed, transfers ending).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "cli/clirun.h"
#include "support/loopbackserver.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(PaceTest, APacedRunStartsOneRequestAPace) {
  TempDir dir;
  LoopbackServer site;
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  // Every page links the next ones, so pages are parsed all through the run.
  constexpr int kPages = 8;
  for (int i = 0; i < kPages; ++i) {
    const std::string target = i == 0 ? "/index.html" : "/p" + std::to_string(i) + ".html";
    std::string body = "<html>";
    for (int j = i + 1; j < kPages && j <= i + 2; ++j) body += "<a href=\"p" + std::to_string(j) + ".html\">n</a>";
    body += "</html>";
    site.Route(target, [&, body](const RecordedRequest&) {
      {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
      }
      ScriptedResponse r;
      r.Headers = {{"Content-Type", "text/html"}};
      r.Body = body;
      return r;
    });
  }
  const std::vector<std::string> env = SandboxEnv(dir.Path());
  constexpr int kPaceMs = 400;
  const auto r = RunCli({"get", site.BaseUrl() + "/index.html", "--pace", std::to_string(kPaceMs)}, env);
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::lock_guard lock(mutex);
  ASSERT_EQ(arrivals.size(), static_cast<std::size_t>(kPages));
  std::sort(arrivals.begin(), arrivals.end());
  // A dispatch step waits a whole pace after the one before; the slack is for
  // connections that take longer to reach the server than others.
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]);
    EXPECT_GE(gap.count(), kPaceMs * 6 / 10) << "request " << i;
  }
}

}  // namespace
