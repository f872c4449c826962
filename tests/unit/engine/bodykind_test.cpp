// What a body is, from its Content-Type and first bytes: the decision that
// keeps every body but HTML byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "engine/bodykind.h"
#include "engine/httpclient.h"

namespace {

using namespace std::string_literals;

// The type alone picks Page, StyleSheet or Other, and the first bytes can only turn a Page or a
// style sheet into Other, never the reverse. With an empty type the head decides alone, and an
// empty body of an HTML type stays a Page. A quoted UTF-16 charset or a byte-order mark also sends
// the body to Other.
TEST(ClassifyBodyTest, TheTypeDecidesAndTheFirstBytesOverruleOnlyTowardsKeeping) {
  struct Case {
    const char* name;
    std::string type, head;
    BodyKind kind;
  } cases[] = {
      {"html in any case, with parameters", "Text/HTML ; charset=iso-8859-1", "<p>", BodyKind::Page},
      {"xhtml", "application/xhtml+xml", "<?xml version=\"1.0\"?>", BodyKind::Page},
      {"style sheet", "text/css", "body{}", BodyKind::StyleSheet},
      {"other types whatever they hold", "text/plain", "<html>", BodyKind::Other},
      {"octet stream", "application/octet-stream", "<html>", BodyKind::Other},
      {"a PNG called html", "text/html", "\x89PNG\r\n\x1A\n"s, BodyKind::Other},
      {"a PDF called html", "text/html", "%PDF-1.7", BodyKind::Other},
      {"MP4 called html", "text/html", "\0\0\0\x18" "ftypmp42"s, BodyKind::Other},
      {"UTF-32 with its mark", "text/html", "\xFF\xFE\0\0<\0\0\0"s, BodyKind::Other},
      {"UTF-16 big-endian without a mark", "", "\0<\0h\0t"s, BodyKind::Other},
      {"UTF-16 by its quoted charset", "text/html; charset='utf-16'", "<html>", BodyKind::Other},
      {"UTF-16 style sheet", "text/css", "\xFE\xFF\0a"s, BodyKind::Other},
      {"UTF-8 mark then markup, untyped", "", "\xEF\xBB\xBF  <!DOCTYPE html>", BodyKind::Page},
      {"markup before a NUL, untyped", "", "<html>\0\x01"s, BodyKind::Page},
      {"control bytes without markup, untyped", "", "ab\x01\x02"s, BodyKind::Other},
      {"plain words, untyped", "", "hello\r\n", BodyKind::Page},
      {"empty body", "text/html", "", BodyKind::Page},
  };
  // Both sides are cast to char so that a mismatch prints as a character.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<char>(ClassifyBody(c.type, c.head)), static_cast<char>(c.kind)) << c.name;
}

// The 'a' run fills exactly kBodyHeadBytes bytes, so the control bytes after it fall outside the
// looked-at head and the body still reads as a Page.
TEST(ClassifyBodyTest, OnlyTheFirstBytesAreLookedAt) {
  const std::string late = std::string(kBodyHeadBytes, 'a') + "\x01\x02";
  EXPECT_EQ(ClassifyBody("", late), BodyKind::Page);
  // A single control byte placed first lies inside the head, and that one byte is enough to make
  // it Other.
  EXPECT_EQ(ClassifyBody("", "\x01" + late), BodyKind::Other);
}

// Every kind must survive a write to its field text and a read back.
TEST(BodyKindFieldTest, EveryKindReadsBackAndAnythingElseIsUnknown) {
  for (const BodyKind kind : {BodyKind::Unknown, BodyKind::Page, BodyKind::StyleSheet, BodyKind::Other})
    EXPECT_EQ(BodyKindOfField(BodyKindField(kind)), kind);
  // Unknown writes the empty string, so a field that was never set reads back as Unknown.
  EXPECT_EQ(BodyKindField(BodyKind::Unknown), "");
  // Reading is exact: a lower-case, doubled, foreign or blank-prefixed letter is not taken as any
  // kind.
  for (const char* field : {"", "h", "HH", "X", " H"}) EXPECT_EQ(BodyKindOfField(field), BodyKind::Unknown) << field;
}

}  // namespace

// Blanks, braces, the bar, double quotes and bytes above 0x7F are percent-encoded, and an existing
// valid escape such as %20 is kept, not encoded twice. A % not followed by two hex digits becomes
// %25: in "photo 100%.png" the ".p" after it is not hex, giving "%20100%25.png".
TEST(RequestURLTest, EncodesWhatAURLMayNotHoldLiterally) {
  const struct {
    const char* url;
    const char* wire;
  } cases[] = {
      {"http://h/a.html", "http://h/a.html"},
      {"http://h/my page.html", "http://h/my%20page.html"},
      {"http://h/a%20b.html", "http://h/a%20b.html"},
      {"http://h/photo 100%.png", "http://h/photo%20100%25.png"},
      {"http://h/50%", "http://h/50%25"},
      {"http://h/5%a", "http://h/5%25a"},
      {"http://h/q?a={1}|\"x\"", "http://h/q?a=%7B1%7D%7C%22x%22"},
      {"http://h/\xC3\xA9t\xC3\xA9.html", "http://h/%C3%A9t%C3%A9.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestURL(c.url), c.wire) << c.url;
}
