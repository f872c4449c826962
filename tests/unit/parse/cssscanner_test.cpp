// The style-sheet scanner: which references it finds, where they stand and
// what they name.
#include "parse/cssscanner.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Quote is 0 for an unquoted reference, otherwise the quote character that enclosed it.
struct Found {
  std::string Url;
  bool Import;
  char Quote;
};

// Besides collecting each reference in source order, the text at Start must match Written exactly.
// This is what lets a caller rewrite a link by replacing that stretch.
std::vector<Found> Scan(std::string_view css) {
  std::vector<Found> found;
  for (const CssRef& ref : CssReferences(css)) {
    found.push_back({ref.Url, ref.Import, ref.Quote});
    // A reference stands where it says: rewriting that stretch rewrites it.
    EXPECT_EQ(css.substr(ref.Start, ref.Written.size()), ref.Written) << css;
  }
  return found;
}

// Equality and PrintTo let EXPECT_EQ compare vectors of Found and print them readably when they
// differ.
bool operator==(const Found& a, const Found& b) {
  return a.Url == b.Url && a.Import == b.Import && a.Quote == b.Quote;
}

void PrintTo(const Found& f, std::ostream* os) { *os << f.Url << (f.Import ? " (import)" : "") << " quote " << f.Quote; }

// Url holds the decoded link while Written keeps the raw text, so escapes and line continuations
// are resolved only in Url. Comments and strings hide any url( inside them, and url( counts only
// as a whole name. A bad unquoted url, with a quote or blank inside, or a string broken by a line
// end is dropped and scanning resumes after it. An empty url() gives nothing but url('') gives an
// empty reference, and an @import needs the whole keyword followed by a string or url().
TEST(CssScannerTest, FindsEveryFormOfReference) {
  struct Case { const char* name; std::string css; std::vector<Found> refs; } cases[] = {
      {"unquoted url", "a{background:url(img/a.png)}", {{"img/a.png", false, 0}}},
      {"double-quoted url", "a{background:url(\"img/a.png\")}", {{"img/a.png", false, '"'}}},
      {"single-quoted url", "a{background:url('img/a.png')}", {{"img/a.png", false, '\''}}},
      {"blanks inside the parentheses", "a{background:url(  'a.png'  )}", {{"a.png", false, '\''}}},
      {"blanks around an unquoted url", "a{background:url(\n a.png\t)}", {{"a.png", false, 0}}},
      {"upper-case URL", "a{background:URL(a.png)}", {{"a.png", false, 0}}},
      {"import of a bare string", "@import \"base.css\";", {{"base.css", true, '"'}}},
      {"import in apostrophes with a media list", "@import 'print.css' print;", {{"print.css", true, '\''}}},
      {"import with url()", "@import url(theme.css) screen;", {{"theme.css", true, 0}}},
      {"import with a quoted url()", "@IMPORT url(\"theme.css\");", {{"theme.css", true, '"'}}},
      {"import after a comment", "@import/* x */'a.css';", {{"a.css", true, '\''}}},
      {"font-face src list",
       "@font-face{font-family:F;src:url(f.eot?#iefix) format(\"embedded-opentype\"),"
       "url('f.woff2') format('woff2'), url(f.woff) format(\"woff\")}",
       {{"f.eot?#iefix", false, 0}, {"f.woff2", false, '\''}, {"f.woff", false, 0}}},
      {"several in one declaration", "a{background:url(a.png),url(b.png)}", {{"a.png", false, 0}, {"b.png", false, 0}}},
      {"comment hides a url", "/* url(old.png) */a{background:url(new.png)}", {{"new.png", false, 0}}},
      {"unclosed comment hides the rest", "a{} /* url(a.png)", {}},
      {"string holds a url", "a:after{content:\"url(x.png)\"}b{background:url(y.png)}", {{"y.png", false, 0}}},
      {"parentheses in a quoted url", "a{background:url(\"a(1).png\")}", {{"a(1).png", false, '"'}}},
      {"escaped parentheses in an unquoted url", "a{background:url(a\\(1\\).png)}", {{"a(1).png", false, 0}}},
      {"escaped quote in a string", "a{background:url('it\\'s.png')}", {{"it's.png", false, '\''}}},
      {"hex escape ends at a blank", "a{background:url(\\61 .png)}", {{"a.png", false, 0}}},
      {"line continuation in a string", "a{background:url('a\\\nb.png')}", {{"ab.png", false, '\''}}},
      {"url as the end of a longer name", "a{background:myurl(a.png)}", {}},
      {"unquoted url with a quote inside is bad", "a{background:url(a\"b.png)}c{background:url(c.png)}",
       {{"c.png", false, 0}}},
      {"unquoted url with a blank inside is bad", "a{background:url(a b.png)}c{background:url(c.png)}",
       {{"c.png", false, 0}}},
      {"string broken by a line end", "a{background:url('a.png\n')}b{background:url(b.png)}", {{"b.png", false, 0}}},
      {"empty url", "a{background:url()}", {}},
      {"empty string", "a{background:url('')}", {{"", false, '\''}}},
      {"import name inside a longer word", "@imports 'a.css';", {}},
      {"import without a string", "@import;", {}},
      {"unclosed url at the end", "a{background:url(a.png", {}},
      {"data url", "a{background:url(data:image/png;base64,iVBO)}", {{"data:image/png;base64,iVBO", false, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.css), c.refs) << c.name;
}

// Escaping depends on the quote: unquoted links escape parentheses and apostrophes, while a quoted
// link escapes only its own quote, so an apostrophe passes untouched inside double quotes.
TEST(CssScannerTest, EscapedLinksReadBackAsTheLink) {
  struct Case { const char* link; char quote; const char* written; } cases[] = {
      {"../img/a.png", 0, "../img/a.png"},
      {"a(1).png", 0, "a\\(1\\).png"},
      {"it's.png", 0, "it\\'s.png"},
      {"it's.png", '\'', "it\\'s.png"},
      {"it's.png", '"', "it's.png"},
      {"say\"hi.png", '"', "say\\\"hi.png"},
  };
  // The escaped link is written into a sheet, scanned back, and must yield exactly one reference
  // naming the original link.
  for (const auto& c : cases) {
    EXPECT_EQ(CssEscapedLink(c.link, c.quote), c.written) << c.link;
    const std::string open = c.quote ? std::string(1, c.quote) : std::string();
    const std::string css = "a{background:url(" + open + CssEscapedLink(c.link, c.quote) + open + ")}";
    const auto refs = CssReferences(css);
    ASSERT_EQ(refs.size(), 1u) << css;
    EXPECT_EQ(refs[0].Url, c.link) << css;
  }
}

// The fixed seed makes the 3000 rounds repeat identically. Each round joins 0 to 19 of the tokens
// the scanner treats specially, and the scan must end and keep every reference where it stands.
TEST(CssScannerTest, RandomTextEndsAndKeepsReferencesWhereTheyStand) {
  std::mt19937 random(14);
  const std::string pieces[] = {"url(", ")", "'", "\"", "\\", "/*", "*/", "@import", " ", "\n", "a.png", "(", ";"};
  for (int round = 0; round < 3000; ++round) {
    std::string css;
    for (int i = random() % 20; i > 0; --i) css += pieces[random() % std::size(pieces)];
    for (const CssRef& ref : CssReferences(css)) {
      // This is asserted before substr, which would throw if Start lay past the end of the text.
      ASSERT_LE(ref.Start + ref.Written.size(), css.size()) << css;
      EXPECT_EQ(css.substr(ref.Start, ref.Written.size()), ref.Written) << css;
    }
  }
}

// A given type decides, in any case and with parameters. Only with no type does the name count:
// the path must end in .css, in any case, before any query or fragment. A trailing slash, a longer
// extension, a bare "css" or ".css.php" do not count.
TEST(StyleSheetBodyTest, TheContentTypeDecidesAndTheNameOnlyWithoutOne) {
  struct Case { const char* type; const char* url; bool sheet; } cases[] = {
      {"text/css", "http://h/style", true},
      {"Text/CSS; charset=utf-8", "http://h/s.php?x=1", true},
      {"text/html", "http://h/site.css", false},
      {"text/plain", "http://h/site.css", false},
      {"", "http://h/site.css", true},
      {"", "http://h/site.CSS?v=3", true},
      {"", "http://h/site.css#x", true},
      {"", "http://h/site.css/", false},
      {"", "http://h/site.cssx", false},
      {"", "http://h/css", false},
      {"", "http://h/a.css.php", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStyleSheetBody(c.type, c.url), c.sheet) << c.type << " " << c.url;
}

}  // namespace
