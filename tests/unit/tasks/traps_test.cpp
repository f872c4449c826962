// The trap rules: which paths are a link loop, and when a sign of an endless
// site is reported.
#include "tasks/traps.h"

#include <gtest/gtest.h>

namespace {

TEST(RepeatsSegmentsTest, ThreeCopiesOfARunInARowAreALoop) {
  struct Case { const char* url; bool loop; } cases[] = {
      {"http://h/a/b/a/b/a/b/", true},
      {"http://h/a/b/a/b/a/b/page.html", true},
      {"http://h/x/x/x/p.html", true},
      {"http://h/top/c/d/e/c/d/e/c/d/e/index.html", true},
      {"http://h/a/b/a/b/", false},              // twice is a site's own layout
      {"http://h/a/b/c/a/b/c/a/b/", false},      // the third copy is not whole
      {"http://h/a/b/x/a/b/y/a/b/", false},      // not in a row
      {"http://h/x/x/p.html?x/x/x", false},      // the query is no path
      {"http://h/", false},
      {"http://x/x/x", false},                   // the host is no segment
      {"http://h/a//a//a/", true},               // empty segments do not hide it
  };
  for (const auto& c : cases) EXPECT_EQ(RepeatsSegments(c.url), c.loop) << c.url;
  // Deeper than the segments held on the stack: the rest go to the heap.
  std::string deep = "http://h", loop = "http://h";
  for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i);
  for (int i = 0; i < 36; ++i) loop += "/l" + std::to_string(i);
  loop += "/x/y/x/y/x/y/p.html";
  EXPECT_FALSE(RepeatsSegments(deep));
  EXPECT_TRUE(RepeatsSegments(loop));
  EXPECT_TRUE(RepeatsSegments(deep + "/z/z/z"));
}

TEST(TrapWatchTest, QueryVariantsAreReportedOncePerPathAndNothingIsRefused) {
  TrapWatch watch;
  std::string warning;
  int warnings = 0;
  for (int m = 1; m <= 3000; ++m) {
    EXPECT_TRUE(watch.Admit("http://h/cal.html?m=" + std::to_string(m), warning));
    if (!warning.empty()) {
      ++warnings;
      EXPECT_EQ(m, 1001);
      EXPECT_EQ(warning, "possible endless site: /cal.html has 1,000 query variants; set a budget or a filter");
    }
    // Another path's few variants say nothing.
    EXPECT_TRUE(watch.Admit("http://h/list.php?p=" + std::to_string(m % 10), warning));
    EXPECT_TRUE(warning.empty());
  }
  EXPECT_EQ(warnings, 1);
  // The same query again is no new variant.
  TrapWatch again;
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(again.Admit("http://h/a.html?same", warning) && warning.empty());
}

TEST(TrapWatchTest, ALongURLIsReportedOnceAndLoopsAreRefusedAndCounted) {
  TrapWatch watch;
  std::string warning;
  EXPECT_TRUE(watch.Admit("http://h/p.html?" + std::string(TrapWatch::kLongUrl - 16, 'q'), warning));
  EXPECT_TRUE(warning.empty());
  EXPECT_TRUE(watch.Admit("http://h/p.html?" + std::string(TrapWatch::kLongUrl, 'q'), warning));
  EXPECT_NE(warning.find("possible endless site: /p.html is linked by a URL of 2016 characters"), std::string::npos)
      << warning;
  EXPECT_TRUE(watch.Admit("http://h/p.html?" + std::string(TrapWatch::kLongUrl, 'r'), warning));
  EXPECT_TRUE(warning.empty());

  EXPECT_FALSE(watch.Admit("http://h/a/b/a/b/a/b/", warning));
  EXPECT_FALSE(watch.Admit("http://h/a/b/a/b/a/b/", warning));  // seen from another page
  EXPECT_FALSE(watch.Admit("http://h/x/x/x/", warning));
  EXPECT_EQ(watch.LoopsRefused(), 2);
  watch.Clear();
  EXPECT_EQ(watch.LoopsRefused(), 0);
}

}  // namespace
