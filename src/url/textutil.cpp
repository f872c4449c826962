#include "url/textutil.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string LowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Eight bytes at a time; words spelt alike, the usual case, are passed
  // without folding.
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y && LowerAsciiWord(x) != LowerAsciiWord(y)) return false;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i] && Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view TrimView(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && Blank(text[b])) ++b;
  while (e > b && Blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

namespace {
bool SameLetter(char x, char y) { return Lower(x) == Lower(y); }

bool MatchesAt(std::string_view text, std::size_t at, std::string_view pattern) {
  for (std::size_t k = 0; k < pattern.size(); ++k)
    if (pattern[k] != '?' && !SameLetter(text[at + k], pattern[k])) return false;
  return true;
}

// Length of the well-formed UTF-8 multi-byte character that starts at
// text[at], or 0. The narrowed second-byte ranges keep overlong forms and
// surrogates out, so a Latin-1 text is not mistaken for UTF-8 too easily.
std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}
}  // namespace

std::size_t ContainsTextAt(std::string_view text, std::string_view pattern, std::size_t start) {
  // An empty pattern finds nothing, as a search for "" did in the old files.
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  const std::size_t last = text.size() - pattern.size();
  std::size_t at = start == 0 ? 0 : start - 1;
  if (pattern[0] == '?') {
    for (; at <= last; ++at)
      if (MatchesAt(text, at, pattern)) return at + 1;
    return 0;
  }
  // Only where the first character matches, in either case, is the rest
  // compared: the scan passes every other byte with two comparisons, or
  // with memchr when the first character has no other case ("<style").
  const char lower = Lower(pattern[0]), upper = Upper(lower);
  if (lower == upper) {
    const char* const data = text.data();
    while (at <= last) {
      const void* hit = std::memchr(data + at, lower, last - at + 1);
      if (hit == nullptr) return 0;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      if (MatchesAt(text, at, pattern)) return at + 1;
      ++at;
    }
    return 0;
  }
  for (; at <= last; ++at) {
    const char c = text[at];
    if ((c == lower || c == upper) && MatchesAt(text, at, pattern)) return at + 1;
  }
  return 0;
}

bool ContainsText(std::string_view text, std::string_view pattern) { return ContainsTextAt(text, pattern) != 0; }

std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement, bool all) {
  if (find.empty()) return std::string(text);
  // Searching the original text, never the output, is what keeps a
  // replacement that contains the find text from being replaced again.
  std::string out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto hit = std::search(text.begin() + from, text.end(), find.begin(), find.end(), SameLetter);
    if (hit == text.end()) break;
    const auto at = static_cast<std::size_t>(hit - text.begin());
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + find.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

bool IsSeparatorByteAt(std::string_view text, std::size_t i) {
  if (i >= text.size() || static_cast<unsigned char>(text[i]) != 0xB6) return false;
  for (std::size_t back = 1; back <= 3 && back <= i; ++back)
    if (Utf8CharLength(text, i - back) > back) return false;
  return true;
}

std::size_t FindLineStructure(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // The high bit of every byte below 0x0E (tab, LF and CR among them) or
  // equal to 0xB6 is set, and at times that of a byte above one of those:
  // each flagged byte is then looked at.
  const auto flagged = [](std::uint64_t x) {
    const std::uint64_t b6 = x ^ (0xB6 * kOnes);
    return (((x - 0x0E * kOnes) & ~x) | ((b6 - kOnes) & ~b6)) & kHigh;
  };
  const auto firstIn = [&](std::size_t at, std::uint64_t marks) {
    for (; marks != 0; marks &= marks - 1) {
      const std::size_t k = at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      if (k >= text.size()) break;
      const char c = text[k];
      if (c == '\t' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) == 0xB6) return k;
    }
    return std::string_view::npos;
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    if (const std::uint64_t marks = flagged(x); marks != 0)
      if (const std::size_t k = firstIn(i, marks); k != std::string_view::npos) return k;
  }
  if (i == text.size()) return std::string_view::npos;
  // The last bytes padded with blanks, which are none of those sought.
  std::uint64_t x = 0x2020202020202020ull;
  std::memcpy(&x, text.data() + i, text.size() - i);
  return firstIn(i, flagged(x));
}

std::string CleanText(std::string_view text) {
  // Most texts hold none of the characters taken out: trimmed, and done.
  std::size_t i = FindLineStructure(text);
  if (i == std::string_view::npos) return Trim(text);
  std::string kept(text.substr(0, i));
  kept.reserve(text.size());
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\t' ||
        (static_cast<unsigned char>(c) == 0xB6 && IsSeparatorByteAt(text, i)))
      continue;
    kept += c;
  }
  const std::string_view trimmed = TrimView(kept);
  if (trimmed.size() == kept.size()) return kept;
  return std::string(trimmed);
}

namespace {

// Length of the UTF-8 character at text[i] when it is valid and not a
// C1 control; 0 for a stray byte.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c == 0xC2 && b(i + 1) < 0xA0) return 0;  // U+0080 to U+009F
  if (n == 3 && ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90))) return 0;
  return n;
}

// One past the end of a control sequence whose introducer is kind (CSI,
// OSC, DCS, SOS, PM, APC or another C1 control) and whose body starts at k.
std::size_t SequenceEnd(std::string_view text, unsigned char kind, std::size_t k) {
  const auto at = [&](std::size_t n) { return n < text.size() ? static_cast<unsigned char>(text[n]) : 0u; };
  if (kind == 0x9B) {
    while (at(k) >= 0x20 && at(k) <= 0x3F) ++k;  // parameters and intermediates
    return at(k) >= 0x40 && at(k) <= 0x7E ? k + 1 : k;
  }
  if (kind == 0x9D || kind == 0x90 || kind == 0x98 || kind == 0x9E || kind == 0x9F) {
    // A string command runs to BEL or ST (ESC \), or to the text's end.
    for (; k < text.size(); ++k) {
      if (at(k) == 0x07 || at(k) == 0x9C) return k + 1;
      if (at(k) == 0x1B) return at(k + 1) == '\\' ? k + 2 : k;
    }
  }
  return k;
}

// The same for a sequence that starts with ESC at text[i].
std::size_t EscapeEnd(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t n) { return n < text.size() ? static_cast<unsigned char>(text[n]) : 0u; };
  const unsigned char next = at(i + 1);
  if (next == '[') return SequenceEnd(text, 0x9B, i + 2);
  if (next == ']') return SequenceEnd(text, 0x9D, i + 2);
  if (next == 'P' || next == 'X' || next == '^' || next == '_') return SequenceEnd(text, 0x90, i + 2);
  // ESC, intermediates, one final byte.
  std::size_t k = i + 1;
  while (at(k) >= 0x20 && at(k) <= 0x2F) ++k;
  return at(k) >= 0x30 && at(k) <= 0x7E ? k + 1 : k;
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += text[i++];
    } else if (c == '\t' || (c == '\n' && lines)) {
      out += text[i++];
    } else if (c == '\n') {
      out += ' ';
      ++i;
    } else if (c == 0x1B) {
      i = EscapeEnd(text, i);
    } else if (c < 0x80) {
      ++i;  // the other C0 controls and DEL
    } else if (const std::size_t n = Utf8Length(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // A C1 control written in UTF-8 starts the same sequence as the byte.
      i = SequenceEnd(text, static_cast<unsigned char>(text[i + 1]), i + 2);
    } else if (c < 0xA0) {
      i = SequenceEnd(text, c, i + 1);
    } else {
      // A byte of another encoding (Latin-1 text): printable there, kept.
      out += text[i++];
    }
  }
  return out;
}
