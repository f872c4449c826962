#include "parse/cssscanner.h"

#include <array>

#include "url/textutil.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads the escape whose "\" is at p, appending what it stands for; returns
// the position behind it. An escaped line break inside a string is a line
// continuation and stands for nothing.
std::size_t ReadEscape(std::string_view css, std::size_t p, std::string& out) {
  ++p;
  if (p >= css.size()) return p;
  if (HexValue(css[p]) >= 0) {
    unsigned long cp = 0;
    std::size_t digits = 0;
    for (; p < css.size() && digits < 6 && HexValue(css[p]) >= 0; ++p, ++digits) cp = cp * 16 + HexValue(css[p]);
    if (p < css.size() && css[p] == '\r' && p + 1 < css.size() && css[p + 1] == '\n') p += 2;
    else if (p < css.size() && IsBlank(css[p])) ++p;
    AppendUtf8(out, cp);
    return p;
  }
  if (css[p] == '\n' || css[p] == '\f') return p + 1;
  if (css[p] == '\r') return p + 1 < css.size() && css[p + 1] == '\n' ? p + 2 : p + 1;
  out += css[p];
  return p + 1;
}

std::size_t SkipComment(std::string_view css, std::size_t p) {
  const std::size_t end = css.find("*/", p + 2);
  return end == std::string_view::npos ? css.size() : end + 2;
}

std::size_t SkipBlanksAndComments(std::string_view css, std::size_t p) {
  for (;;) {
    while (p < css.size() && IsBlank(css[p])) ++p;
    if (p + 1 < css.size() && css[p] == '/' && css[p + 1] == '*') p = SkipComment(css, p);
    else return p;
  }
}

// A string whose opening quote is at p: its text and read value. Returns the
// position behind the closing quote; an unescaped line break or the end of
// the text ends it too (a bad string is then no reference: ok false).
std::size_t ReadString(std::string_view css, std::size_t p, std::string& value, bool& ok) {
  const char quote = css[p++];
  value.clear();
  ok = false;
  while (p < css.size()) {
    // A run of plain characters is taken whole.
    std::size_t run = p;
    while (run < css.size() && css[run] != quote && css[run] != '\n' && css[run] != '\r' && css[run] != '\f' &&
           css[run] != '\\')
      ++run;
    value.append(css.substr(p, run - p));
    p = run;
    if (p == css.size()) break;
    const char c = css[p];
    if (c == quote) {
      ok = true;
      return p + 1;
    }
    if (c == '\n' || c == '\r' || c == '\f') return p;
    p = ReadEscape(css, p, value);
  }
  return p;
}

bool StartsWithText(std::string_view css, std::size_t p, std::string_view lower) {
  return p + lower.size() <= css.size() && SameText(css.substr(p, lower.size()), lower);
}

// The url( whose "(" is just before p: the reference, if well formed, and
// the position behind its ")" (or where a bad one ends).
std::size_t ReadUrl(std::string_view css, std::size_t p, bool import, std::vector<CssRef>& refs) {
  while (p < css.size() && IsBlank(css[p])) ++p;
  CssRef ref;
  ref.Import = import;
  if (p < css.size() && (css[p] == '"' || css[p] == '\'')) {
    bool ok = false;
    const std::size_t open = p;
    p = ReadString(css, p, ref.Url, ok);
    if (!ok) {
      // A bad string: the rest of the url() goes with it.
      const std::size_t close = css.find(')', p);
      return close == std::string_view::npos ? css.size() : close + 1;
    }
    ref.Quote = css[open];
    ref.Start = open + 1;
    ref.Written = css.substr(open + 1, p - open - 2);
    p = SkipBlanksAndComments(css, p);
    // Anything but ")" makes it a bad url: no reference.
    if (p < css.size() && css[p] == ')') {
      refs.push_back(std::move(ref));
      return p + 1;
    }
    const std::size_t close = css.find(')', p);
    return close == std::string_view::npos ? css.size() : close + 1;
  }
  const std::size_t start = p;
  while (p < css.size()) {
    // A run of plain characters is taken whole.
    std::size_t run = p;
    while (run < css.size() && css[run] != ')' && !IsBlank(css[run]) && css[run] != '"' && css[run] != '\'' &&
           css[run] != '(' && css[run] != '\\')
      ++run;
    ref.Url.append(css.substr(p, run - p));
    p = run;
    if (p == css.size()) break;
    const char c = css[p];
    if (c == ')' || IsBlank(c)) break;
    if (c == '"' || c == '\'' || c == '(') {
      // A bad url: it is consumed up to its ")".
      const std::size_t close = css.find(')', p);
      return close == std::string_view::npos ? css.size() : close + 1;
    }
    p = ReadEscape(css, p, ref.Url);
  }
  const std::size_t end = p;
  while (p < css.size() && IsBlank(css[p])) ++p;
  if (p >= css.size() || css[p] != ')') {
    const std::size_t close = css.find(')', p);
    return close == std::string_view::npos ? css.size() : close + 1;
  }
  if (end > start) {
    ref.Start = start;
    ref.Written = css.substr(start, end - start);
    refs.push_back(std::move(ref));
  }
  return p + 1;
}

}  // namespace

// The characters that may start a comment, string, escape, url( or
// @import: every other one is passed at once.
constexpr auto kCssStops = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : std::string_view("/\"'\\uU@")) stops[c] = true;
  return stops;
}();

std::vector<CssRef> CssReferences(std::string_view css) {
  std::vector<CssRef> refs;
  std::string scratch;
  std::size_t p = 0;
  while (p < css.size()) {
    while (p < css.size() && !kCssStops[static_cast<unsigned char>(css[p])]) ++p;
    if (p == css.size()) break;
    const char c = css[p];
    if (c == '/' && p + 1 < css.size() && css[p + 1] == '*') {
      p = SkipComment(css, p);
    } else if (c == '"' || c == '\'') {
      bool ok = false;
      p = ReadString(css, p, scratch, ok);
    } else if (c == '\\') {
      p = ReadEscape(css, p, scratch);
      scratch.clear();
    } else if ((c == 'u' || c == 'U') && (p == 0 || !IsNameChar(css[p - 1])) && StartsWithText(css, p, "url(")) {
      p = ReadUrl(css, p + 4, false, refs);
    } else if (c == '@' && StartsWithText(css, p, "@import") &&
               (p + 7 >= css.size() || !IsNameChar(css[p + 7]))) {
      p = SkipBlanksAndComments(css, p + 7);
      if (p < css.size() && (css[p] == '"' || css[p] == '\'')) {
        CssRef ref;
        bool ok = false;
        const std::size_t open = p;
        p = ReadString(css, p, ref.Url, ok);
        if (ok) {
          ref.Quote = css[open];
          ref.Start = open + 1;
          ref.Written = css.substr(open + 1, p - open - 2);
          ref.Import = true;
          refs.push_back(std::move(ref));
        }
      } else if (StartsWithText(css, p, "url(")) {
        p = ReadUrl(css, p + 4, true, refs);
      }
    } else {
      ++p;
    }
  }
  return refs;
}

std::string CssEscapedLink(std::string_view link, char quote) {
  std::string out;
  AppendCssEscapedLink(out, link, quote);
  return out;
}

void AppendCssEscapedLink(std::string& out, std::string_view link, char quote) {
  // A run of characters that need no escape is copied whole.
  const auto plain = [quote](char c) {
    return quote != 0 ? c != quote && c != '\\' && c != '\n' && c != '\r' && c != '\f'
                      : c != '"' && c != '\'' && c != '(' && c != ')' && c != '\\' && !IsBlank(c);
  };
  std::size_t run = 0;
  while (run < link.size() && plain(link[run])) ++run;
  out.append(link.substr(0, run));
  if (run == link.size()) return;
  out.reserve(out.size() + link.size() - run + 4);
  for (const char c : link.substr(run)) {
    const bool escape = quote != 0 ? c == quote || c == '\\' || c == '\n' || c == '\r' || c == '\f'
                                   : c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\' || IsBlank(c);
    if (!escape) {
      out += c;
    } else if (c == '\n' || c == '\r' || c == '\f' || c == '\t') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += '\\';
      out += kHex[static_cast<unsigned char>(c) >> 4 & 15];
      out += kHex[c & 15];
      out += ' ';
    } else {
      out += '\\';
      out += c;
    }
  }
}

bool IsStyleSheetBody(std::string_view contentType, std::string_view url) {
  const std::string_view type = TrimView(contentType.substr(0, contentType.find(';')));
  if (!type.empty()) return SameText(type, "text/css");
  std::string_view document = url.substr(0, url.find_first_of("?#"));
  document = document.substr(document.rfind('/') == std::string_view::npos ? 0 : document.rfind('/') + 1);
  return document.size() > 4 && SameText(document.substr(document.size() - 4), ".css");
}
