#pragma once
// Finds link values in the text of an HTML page without building a tree:
// either the value of one attribute in every tag of one name (tag mode), or
// every string between a pair of quote characters that looks like a link
// (quoted-string mode). It remembers where the value lies and can replace it
// in place, so one object both extracts and rewrites. One object serves one
// pass over one text. Positions count characters from 1 (0: none).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CharIndex;

class THXParser {
 public:
  std::string Text;
  // The marks of Text's tag and quote characters, when the owner has them:
  // searches for those read the index instead of the text. Any rewrite of
  // the text drops it.
  const CharIndex* Index = nullptr;
  std::string TagName;   // tag mode: the tag sought; quoted mode: the opening quote
  std::string TagEnd;    // tag mode: ">"; quoted mode: the closing quote
  std::string AttrName;  // tag mode: the attribute sought; empty in quoted mode
  std::size_t Pos = 1;
  std::size_t TagClose = 0;
  std::size_t TagStart = 0;
  std::size_t TagLimit = 0;
  std::size_t AttrPos = 0;
  std::string LastValue;
  std::size_t ValueStart = 0;
  std::size_t ValueEnd = 0;
  // 0 tag mode; 1 quoted strings inside SCRIPT elements only; 2 anywhere.
  std::uint8_t Mode = 0;

  // Where the last "<script" before the current value lies: a forward scan
  // that goes on from where the previous value left it keeps the SCRIPT test
  // of mode 1 linear in the page size.
  std::size_t ScriptScannedTo = 1;
  std::size_t LastScriptOpen = 0;
  // Where the SCRIPT element opened at ScriptCloseFor closes: every string
  // after one script asks the same, and without a closing tag the search
  // would run to the page's end for each. A rewrite forgets it.
  std::size_t ScriptCloseFor = 0;
  std::size_t ScriptCloseStart = 0;
  // The first ">" (and "<") at or after From, At 0 when there is none; From
  // 0: not searched. Every string of one tag asks for the same ">", and the
  // SCRIPT test passes each "<" once.
  struct NextFind {
    std::size_t From = 0;
    std::size_t At = 0;
  };
  NextFind NextGt, NextLt;
  // The ">" of the "<script" at ScriptOpenFor.
  std::size_t ScriptOpenFor = 0;
  std::size_t ScriptOpenEnd = 0;
  // Forgets what was found in the text, which the caller has rewritten.
  void TextReplaced();

  std::string NextLink();
  std::string NextTagValue();
  std::string NextQuotedValue();
  void ReplaceValue(const std::string& text);
  std::string LinkText() const;
};

// THXParser's tag-mode rules asked tag by tag of a text that is not
// rewritten meanwhile, so that one walk over a page can serve every row of
// the link table at once. Positions count from 1, as THXParser's do.

// Longest tag name TagNameIndex compares.
inline constexpr std::size_t kMaxTagName = 15;

// Index in names (upper case, at most kMaxTagName characters) of the name
// of the tag whose "<" is at lt, compared the way THXParser's tag search
// compares it; -1 when none.
int TagNameIndex(std::string_view text, std::size_t lt, std::span<const std::string_view> names);

// The names TagNameIndex compares, with the longest name of each first
// letter worked out once: a walk over a page asks for every tag.
class TagNameTable {
 public:
  constexpr explicit TagNameTable(std::span<const std::string_view> names) : names_(names) {
    for (const std::string_view name : names)
      if (!name.empty() && name.size() > longest_[static_cast<unsigned char>(name[0])])
        longest_[static_cast<unsigned char>(name[0])] = static_cast<std::uint8_t>(name.size());
  }
  std::span<const std::string_view> Names() const { return names_; }
  std::size_t Longest(char first) const { return longest_[static_cast<unsigned char>(first)]; }

 private:
  std::span<const std::string_view> names_;
  std::uint8_t longest_[256] = {};
};

int TagNameIndex(std::string_view text, std::size_t lt, const TagNameTable& names);

// The characters that may follow the "<" of a tag whose name TagNameIndex
// can find among names: the blanks and quotes it skips, and each name's
// first letter in either case. Any other one rules the tag out at once; a
// page's tags are mostly such ones ("</p>", "<div", "<td").
// What ends a tag's name, and (but the tab) what the tag search skips
// before it.
inline constexpr std::string_view kTagNameStops = "\t\n\r \"'=";

class TagStartSet {
 public:
  constexpr explicit TagStartSet(std::span<const std::string_view> names) {
    for (const char c : kTagNameStops) in_[static_cast<unsigned char>(c)] = true;
    for (const std::string_view name : names) {
      if (name.empty()) continue;
      const char c = name[0];
      in_[static_cast<unsigned char>(c)] = true;
      if (c >= 'A' && c <= 'Z') in_[static_cast<unsigned char>(c + 32)] = true;
    }
  }
  // lt: the position (from 1) of the "<", as TagNameIndex takes it.
  constexpr bool MayMatch(std::string_view text, std::size_t lt) const {
    return lt < text.size() && in_[static_cast<unsigned char>(text[lt])];
  }

 private:
  bool in_[256] = {};
};

// A finer test than TagStartSet's, by the first three characters after
// the "<" (ASCII case ignored): "<td>", "<tr>", "<p>" are ruled out when
// only TABLE, TRACK and PARAM are sought. Anything it cannot tell (a blank
// or quote that the tag search skips or reads into the name, text near
// the end) passes.
class TagPrefixSet {
 public:
  constexpr explicit TagPrefixSet(std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
      if (name.empty()) continue;
      // A name of one or two letters is followed by a stop, which the
      // test passes anyway.
      if (name.size() >= 3) Set(Key(name[0]), Key(name[1]), Key(name[2]));
    }
  }
  constexpr bool MayMatch(std::string_view text, std::size_t lt) const {
    if (lt + 3 > text.size()) return true;
    const char a = text[lt], b = text[lt + 1], c = text[lt + 2];
    if (Unsure(a) || Unsure(b) || Unsure(c)) return true;
    const unsigned key = Key(a) << 10 | Key(b) << 5 | Key(c);
    return (bits_[key >> 6] >> (key & 63)) & 1;
  }

 private:
  static constexpr unsigned Key(char c) { return static_cast<unsigned char>(c) & 31; }
  // A quote opens a stretch of the name; blanks and "=" are skipped before
  // it or end it.
  // Compared, not searched for in kTagNameStops: a search is a memchr call
  // for each of the three characters of every candidate tag.
  static constexpr bool Unsure(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '=';
  }
  constexpr void Set(unsigned a, unsigned b, unsigned c) {
    const unsigned key = a << 10 | b << 5 | c;
    bits_[key >> 6] |= std::uint64_t{1} << (key & 63);
  }
  std::uint64_t bits_[32 * 32 * 32 / 64] = {};
};

// An attribute is matched as a whole name among the tag's attributes, not
// as text inside another name or a value: <IMG LOWSRC="a.gif" SRC="b.gif">
// has b.gif for SRC. The META refresh's URL (inside CONTENT's value) and the
// PARAM row's NAME="MOVIE" VALUE are searched as text.
bool AttrSearchedAsText(std::string_view attr);
// Position (from 1) of the attribute's name in the tag at tagStart whose
// ">" is at tagClose; 0 when the tag has no such attribute.
std::size_t AttributeNameAt(std::string_view text, std::size_t tagStart, std::size_t tagClose,
                            std::string_view attr);

// Calls found(offset, url) for each candidate URL of a srcset value, in
// order; offset counts from 0 into value. A candidate's URL runs to the
// next blank (commas that end it belong to the list); its descriptor runs
// to the next comma.
template <class Found>
void ForEachSrcsetCandidate(std::string_view value, Found&& found) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t p = 0;
  while (p < value.size()) {
    while (p < value.size() && (blank(value[p]) || value[p] == ',')) ++p;
    const std::size_t start = p;
    while (p < value.size() && !blank(value[p])) ++p;
    std::size_t end = p;
    bool listEnds = false;
    while (end > start && value[end - 1] == ',') {
      --end;
      listEnds = true;
    }
    if (end > start) found(start, value.substr(start, end - start));
    if (listEnds) continue;
    while (p < value.size() && value[p] != ',') ++p;
  }
}

// AttributeNameAt for several names in one walk over the tag: found[i] is
// the position of attrs[i], or 0.
void AttributeNamesAt(std::string_view text, std::size_t tagStart, std::size_t tagClose,
                      std::span<const std::string_view> attrs, std::size_t* found);

struct TagValue {
  std::size_t ValueStart = 0;
  std::string_view Value;  // empty: none, or refused
};

// What NextTagValue yields for the tag at tagStart whose first ">" is at
// tagClose (0: none): the same value, at the same place.
TagValue TagValueAt(std::string_view text, std::size_t tagStart, std::size_t tagClose, std::string_view attr);

// TagValueAt once the attribute's name is found: valueStart is the
// position just behind it.
TagValue TagValueAfterName(std::string_view text, std::size_t tagClose, std::size_t valueStart);

// LinkText of the tag at tagStart (0: the text before the first tag).
std::string TagLinkText(std::string_view text, std::size_t tagStart);
