/*
 * Checks the viewer's location helpers: when a shown address and a stored location count as the
 * same page, how a local path becomes a file URL and back, which pages are kept out of the address
 * box, and how the address list grows. SameLocation is checked over a table of pairs. FileUrl and
 * LocalPathOf are checked as a round trip. IsTaskListPage and IsProgramPage each judge one
 * address, and AddToAddressList edits a caller-owned vector and reports whether it added.
 */
#include "viewer/browselocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Paths compare case-sensitively, and a fragment or query keeps two addresses apart. A file URL
// with no host or with localhost matches its percent-decoded path, and one trailing slash is
// ignored. Another host never matches, and two empty strings match only each other.
TEST(BrowseLocation, APathAndItsFileUrlAreTheSameLocation) {
  const struct {
    const char* Shown;
    const char* Location;
    bool Same;
  } cases[] = {
      {"http://example.com/a.html", "http://example.com/a.html", true},
      {"http://example.com/a.html", "http://example.com/A.html", false},
      {"http://example.com/a.html", "http://example.com/a.html#top", false},
      {"file:///home/u/site/index.html", "/home/u/site/index.html", true},
      {"/home/u/site/index.html", "file:///home/u/site/index.html", true},
      {"file://localhost/home/u/a.html", "/home/u/a.html", true},
      {"file:///home/u/My%20Intranet/a%23b.html", "/home/u/My Intranet/a#b.html", true},
      {"file:///home/u/%C2%BFqu%C3%A9.html", "/home/u/¿qué.html", true},
      {"file:///home/u/site/", "/home/u/site", true},
      {"file:///home/u/site", "/home/u/site/", true},
      {"file:///home/u/a.html#part", "/home/u/a.html", false},
      {"file:///home/u/a.html?data=x", "file:///home/u/a.html?data=y", false},
      {"file:///home/u/a.html", "/home/u/b.html", false},
      {"file://otherhost/home/u/a.html", "/home/u/a.html", false},
      {"file:///home/u/A.html", "/home/u/a.html", false},
      {"", "", true},
      {"", "/home/u/a.html", false},
  };
  // Streaming the pair names the failing case, which the loop alone would not.
  for (const auto& c : cases) EXPECT_EQ(SameLocation(c.Shown, c.Location), c.Same) << c.Shown << " / " << c.Location;
}

TEST(BrowseLocation, FileUrlEncodesWhatAUrlCannotCarry) {
  // Space, '#', '?' and '%' are escaped, and non-ASCII text is escaped byte by byte as UTF-8. So
  // "100%" becomes "100%25" and is not read back as an escape.
  EXPECT_EQ(FileUrl("/home/u/My Intranet/a#b?.html"), "file:///home/u/My%20Intranet/a%23b%3F.html");
  EXPECT_EQ(FileUrl("/t/100%.html"), "file:///t/100%25.html");
  EXPECT_EQ(FileUrl("/t/¿.html"), "file:///t/%C2%BF.html");
  // Decoding must give back each path exactly, a literal percent sign included.
  for (const std::string path : {"/home/u/My Intranet/a#b?.html", "/t/100%.html", "/t/¿ ü.html"})
    EXPECT_EQ(LocalPathOf(FileUrl(path)), path) << path;
  // Anything that is not a file URL yields an empty path.
  EXPECT_EQ(LocalPathOf("http://example.com/a"), "");
  EXPECT_EQ(LocalPathOf("about:blank"), "");
}

TEST(BrowseLocation, TaskListPagesLeaveTheAddressBox) {
  // The file name matches regardless of letter case or a trailing query. A name that only begins
  // with "task" does not match, and a web address never does.
  EXPECT_TRUE(IsTaskListPage("file:///p/Skins/Default/tasks.htm"));
  EXPECT_TRUE(IsTaskListPage("file:///p/Skins/Default/TASK_DETAILS.HTM?x"));
  EXPECT_FALSE(IsTaskListPage("file:///p/Skins/Default/task_page_thumbs.htm"));
  EXPECT_FALSE(IsTaskListPage("http://example.com/index.html"));
}

TEST(BrowseLocation, TheProgramsOwnPagesLeaveTheAddressBox) {
  const std::string temp = "/tmp/Harvix-u/";
  // A page counts only when its file lies in the given temp folder, whether it comes as a file
  // URL, with a bare trailing '#', or as a plain path.
  EXPECT_TRUE(IsProgramPage("file:///tmp/Harvix-u/harvix.htm", temp));
  EXPECT_TRUE(IsProgramPage("file:///tmp/Harvix-u/harvix.htm#", temp));
  EXPECT_TRUE(IsProgramPage("/tmp/Harvix-u/harvix_about.htm", temp));
  // The same names elsewhere are pages like any other.
  EXPECT_FALSE(IsProgramPage("file:///home/u/site/harvix.htm", temp));
  EXPECT_FALSE(IsProgramPage("file:///tmp/Harvix-u/other.htm", temp));
  EXPECT_FALSE(IsProgramPage("http://example.com/harvix.htm", temp));
}

TEST(BrowseLocation, TheAddressListTakesEachAddressOnceAtTheTop) {
  std::vector<std::string> list;
  // Addresses compare ignoring case, and a new one goes to the front. A duplicate returns false
  // and is not moved, so after a, b, a/x the order is a/x, b, a.
  EXPECT_TRUE(AddToAddressList(list, "http://a/"));
  EXPECT_TRUE(AddToAddressList(list, "http://b/"));
  EXPECT_FALSE(AddToAddressList(list, "HTTP://A/"));
  EXPECT_FALSE(AddToAddressList(list, "http://b/"));
  EXPECT_TRUE(AddToAddressList(list, "http://a/x"));
  EXPECT_EQ(list, (std::vector<std::string>{"http://a/x", "http://b/", "http://a/"}));
}
