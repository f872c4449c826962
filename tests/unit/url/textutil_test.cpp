/*
 * Tests the text helpers the URL code builds on. These are case-insensitive search with '?' as a
 * wildcard and positions counted from 1, and literal case-insensitive replacement. They also
 * include removal of line structure and stray separator bytes, ASCII-only case comparison, and
 * stripping of terminal controls and escape sequences. FindLineStructure and SameText are checked
 * exhaustively against a plain byte-by-byte loop, at every length and position up to a few
 * eight-byte words. That covers both the eight-byte part and the leftover tail.
 */
#include "url/textutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Positions count from 1, and 0 means no match. start is where a match may begin, so a start past
// the last candidate returns 0, and start 0 is read as 1. Only A to Z fold, so '@' and '`' differ,
// and an empty pattern never matches.
TEST(ContainsTextTest, FindsThePatternIgnoringCaseWithQuestionMarkAsAnyCharacter) {
  struct Case { const char* name; std::string text, pattern; std::size_t start, expected; } cases[] = {
      {"wildcard and case", "Hello", "h?l", 1, 1},
      {"position from one", "Hello", "L", 1, 3},
      {"start on the match", "Hello", "l", 4, 4},
      {"start behind the last match", "Hello", "l", 5, 0},
      {"match at the very end", "Hello", "O", 5, 5},
      {"later match after start", "abcabc", "ABC", 2, 4},
      {"start zero counts as one", "Hello", "h", 0, 1},
      {"start beyond the text", "x", "x", 100, 0},
      {"pattern longer than text", "Hi", "Hello", 1, 0},
      {"only wildcards", "abc", "???", 1, 1},
      {"wildcards longer than text", "abc", "????", 1, 0},
      {"wildcard does not match a missing character", "abc", "c?", 1, 0},
      {"empty pattern finds nothing", "Hello", "", 1, 0},
      {"only A to Z fold", "a@[", "A`{", 1, 0},
      // A first character without another case is searched for with memchr.
      {"tag opening in another case", "<b><STYLE>", "<style", 1, 4},
      {"a first character that does not go on", "<<sty<style", "<style", 1, 6},
      {"start behind the only tag", "<style>x", "<style", 2, 0},
      {"start on the tag", "a<style", "<style", 2, 2},
      {"tag cut off by the end", "a<styl", "<style", 1, 0},
      {"digit first", "v1.2 and 1.3", "1.3", 1, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsTextAt(c.text, c.pattern, c.start), c.expected) << c.name;
}

// ContainsText only reports whether any match exists, with the same wildcard and case rules.
TEST(ContainsTextTest, AnswersWhetherThereIsAnyMatch) {
  struct Case { std::string text, pattern; bool expected; } cases[] = {
      {"Hello", "h?l", true},
      {"Hello", "hx", false},
      {"HTTP://h/", "http://", true},
      {"abc", "a?d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsText(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}

// The search resumes after each inserted replacement. So replacing "a" by "aa" in "aaa" gives six
// letters instead of looping forever, and matches never overlap: "aaaa" gives "bb". Here '?' is a
// literal character, unlike in ContainsTextAt.
TEST(ReplaceTextTest, ReplacesIgnoringCaseAndNeverSearchesTheReplacement) {
  struct Case { const char* name; std::string text, find, replacement; bool all; std::string expected; } cases[] = {
      {"every occurrence", "aXbxc", "x", "-", true, "a-b-c"},
      {"first occurrence only", "aXbxc", "x", "-", false, "a-bxc"},
      {"replacement holds the find text", "aaa", "a", "aa", true, "aaaaaa"},
      {"replacement holds it in another case", "abAB", "ab", "xABy", true, "xAByxABy"},
      {"occurrences do not overlap", "aaaa", "aa", "b", true, "bb"},
      {"the rest keeps its case", "Path/One", "one", "Two", true, "Path/Two"},
      {"entity in any case", "a&AMP;b&amp;c", "&amp;", "&", true, "a&b&c"},
      {"no occurrence", "MiXeD", "xyz", "q", true, "MiXeD"},
      {"empty find replaces nothing", "Hello", "", "x", true, "Hello"},
      {"question mark is literal here", "a?c", "?", "!", true, "a!c"},
      {"question mark is no wildcard here", "abc", "?", "!", true, "abc"},
      {"replacement at both ends", "xax", "X", "", true, "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceText(c.text, c.find, c.replacement, c.all), c.expected) << c.name;
}

// Tabs, CR, LF and any 0xB6 byte that is not part of a valid UTF-8 character are removed. Blanks
// and control characters are then trimmed from both ends, and inner spaces stay. Whether a 0xB6
// stands alone is judged on the input as given. So in "\xC3\t\xB6" the tab leaves 0xC3 without a
// second byte, and the 0xB6 is dropped.
TEST(CleanTextTest, DropsLineBreaksTabsAndLoneSeparatorsThenTrims) {
  struct Case { const char* name; std::string text, expected; } cases[] = {
      {"breaks, tabs, separator and blanks", "\t a\r\nb \xB6", "ab"},
      {"UTF-8 o-umlaut holds the byte B6", "sch\xC3\xB6n", "sch\xC3\xB6n"},
      {"separator between fields", "a\xB6" "b", "ab"},
      {"separator right behind a UTF-8 character", "\xC3\xB6\xB6", "\xC3\xB6"},
      {"a tab splits a character: the byte is alone", "\xC3\t\xB6", "\xC3"},
      {"control characters at both ends", " \x01x\x1F ", "x"},
      {"inner blanks stay", "a b", "a b"},
      {"only blanks", " \t\r\n ", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.text), c.expected) << c.name;
}

// Every length up to three words, each sought byte at every place, and a
// byte next to each (0x0D is CR but 0x0E and 0xB5 are nothing): the answer
// is the first place a plain walk finds.
TEST(FindLineStructureTest, FindsTheFirstBreakingByteAtEveryPlace) {
  // The plain answer: the index of the first tab, CR, LF or 0xB6 byte, or npos.
  const auto plain = [](std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\t' || text[i] == '\r' || text[i] == '\n' || static_cast<unsigned char>(text[i]) == 0xB6) return i;
    return std::string_view::npos;
  };
  // Lengths 0 to 24 cover every split into full eight-byte words and a tail. Each probe byte, near
  // misses included, is placed at every index.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string base(length, 'x');
    EXPECT_EQ(FindLineStructure(base), std::string_view::npos) << length;
    for (std::size_t at = 0; at < length; ++at)
      for (const char c : {'\t', '\r', '\n', '\xB6', '\x0E', '\xB5', '\x01', '\xFF', ' '}) {
        std::string text = base;
        text[at] = c;
        EXPECT_EQ(FindLineStructure(text), plain(text)) << "length " << length << ", at " << at << ", byte " << int(c);
        // A later LF must not win over an earlier breaking byte; when the placed byte breaks
        // nothing, the LF itself is the answer.
        if (at + 1 < length) {
          text[length - 1] = '\n';
          EXPECT_EQ(FindLineStructure(text), plain(text)) << "length " << length << ", at " << at << ", and a LF last";
        }
      }
  }
}

// 0xB6 counts as a separator only when no well-formed UTF-8 lead before it claims it. A lead must
// not be overlong, a surrogate or above U+10FFFF, and every byte between it and the 0xB6 must be a
// continuation. An index past the end, or a byte other than 0xB6, gives false.
TEST(CleanTextTest, SeparatorByteIsOneNotInsideAValidUtf8Character) {
  struct Case { const char* name; std::string text; std::size_t i; bool expected; } cases[] = {
      {"alone", "\xB6", 0, true},
      {"after ASCII", "a\xB6", 1, true},
      {"second byte of a two-byte character", "\xC3\xB6", 1, false},
      {"behind a complete two-byte character", "\xC3\xB6\xB6", 2, true},
      {"third byte of a three-byte character", "\xE2\x80\xB6", 2, false},
      {"fourth byte of a four-byte character", "\xF0\x9F\x98\xB6", 3, false},
      {"second byte of a four-byte character", "\xF0\xB6\x98\x80", 1, false},
      {"three-byte lead cut short", "\xE4\xB6", 1, true},
      {"Latin-1 letter before it", "caf\xE9\xB6x", 4, true},
      {"surrogate range is not UTF-8", "\xED\xB6\x80", 1, true},
      {"above U+10FFFF is not UTF-8", "\xF4\xB6\x80\x80", 1, true},
      {"overlong lead is not UTF-8", "\xC1\xB6", 1, true},
      {"a continuation byte is no lead", "\x80\xB6", 1, true},
      {"another byte", "\xC3\xB6", 0, false},
      {"beyond the text", "\xB6", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSeparatorByteAt(c.text, c.i), c.expected) << c.name;
}

// Letter case folds for "A" to "Z" only, eight bytes at a time and in the
// tail: every byte of every length is tried against its other case and
// against the byte 32 away that is no letter's other case.
TEST(SameTextTest, FoldsAsciiLettersOnlyAtEveryPlace) {
  // All 40 prefix lengths of one address, from 0 to 39, are tried. The case-swapped copy must
  // match, and changing any single byte to 'x', or an 'x' to 'y', must not.
  const std::string base = "http://www.Example.COM/a/B/page_01.HTML";
  for (std::size_t length = 0; length <= base.size(); ++length) {
    const std::string text = base.substr(0, length);
    std::string other = text;
    for (auto& c : other) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    EXPECT_TRUE(SameText(text, other)) << text;
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = text;
      changed[at] = changed[at] == 'x' ? 'y' : 'x';
      EXPECT_FALSE(SameText(text, changed)) << text << " at " << at;
    }
  }
  // Pairs that are 32 apart but are no letters, or that differ in length, must compare unequal.
  // Each is tried both in a short text and after eight letters, so the tail path is hit too.
  const std::pair<std::string, std::string> apart[] = {
      {"@", "`"}, {"[", "{"}, {"abcdefgh@", "ABCDEFGH`"}, {"12345678]", "12345678}"}, {"\xC0\xC9\xD0", "\xE0\xE9\xF0"},
      {"page.html", "page.htm"}, {"abcdefgh\xC0", "ABCDEFGH\xE0"}};
  for (const auto& [a, b] : apart) EXPECT_FALSE(SameText(a, b)) << a;
  // Identical non-ASCII bytes around a case-swapped run still compare equal.
  EXPECT_TRUE(SameText("\xC0" "abcdefgh\xE9", "\xC0" "ABCDEFGH\xE9"));
}

}  // namespace

namespace {

// TerminalSafe drops C0 controls except tab, DEL, and C1 controls both raw and in UTF-8 form. It
// also drops whole escape sequences: CSI through its final byte, OSC and DCS through BEL or ESC
// backslash, and two-byte escapes. An unterminated string swallows the rest of the text. LF
// becomes a space unless lines is true, so a field cannot start a new output line. Other bytes,
// UTF-8 or Latin-1, pass through unchanged.
TEST(TerminalSafeTest, RemovesEveryControlAndEscapeSequence) {
  struct Case { const char* name; std::string text; bool lines; std::string expected; } cases[] = {
      {"plain text", "Home page", false, "Home page"},
      {"UTF-8 kept", "Sch\xC3\xB6n \xE2\x82\xAC \xF0\x9F\x98\x80", false, "Sch\xC3\xB6n \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Latin-1 byte kept", "caf\xE9", false, "caf\xE9"},
      {"bell and backspace", "a\x07" "b\x08" "c", false, "abc"},
      {"CSI with parameters", "a\x1B[1;31mred\x1B[0m", false, "ared"},
      {"CSI clear screen", "\x1B[2Jx", false, "x"},
      {"OSC title ended by BEL", "\x1B]0;owned\x07title", false, "title"},
      {"OSC ended by ST", "\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\", false, "link"},
      {"DCS", "\x1BPq#0;2;0;0;0\x1B\\after", false, "after"},
      {"two-byte escape", "\x1B" "7x\x1B(B", false, "x"},
      {"unterminated OSC swallows the rest", "ok\x1B]0;never ends", false, "ok"},
      {"escape at the end", "end\x1B", false, "end"},
      {"one-byte CSI", "a\x9B" "31mb", false, "ab"},
      {"C1 CSI in UTF-8", "a\xC2\x9B" "31mb", false, "ab"},
      {"C1 NEL in UTF-8", "a\xC2\x85" "b", false, "ab"},
      {"DEL", "a\x7F" "b", false, "ab"},
      {"carriage return", "fake\rreal", false, "fakereal"},
      {"tab kept", "a\tb", false, "a\tb"},
      {"line feed in a field", "a\nharvix-cli: forged", false, "a harvix-cli: forged"},
      {"line feed in lines", "one\ntwo", true, "one\ntwo"},
      {"NUL", std::string("a\0b", 3), false, "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafe(c.text, c.lines), c.expected) << c.name;
}

}  // namespace
