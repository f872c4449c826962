#pragma once
// Finds the references of a style sheet: every url(...) (quoted or not) and
// every @import (a bare string or a url()), in the sheet's own text, in a
// page's <style> element or in a style="..." attribute. Comments and
// strings are passed over, so "url(x)" written inside a string or a
// comment is no reference; escapes are read as CSS reads them. The scanner
// builds no tree and reads every byte once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CssRef {
  // Where the reference is written (from 0): the text between the quotes
  // of a string, or between "url(" and ")" without the blanks around it.
  std::size_t Start = 0;
  std::string_view Written;
  // The URL it names: Written with its escapes read.
  std::string Url;
  // The quote around it, or 0 for an unquoted url().
  char Quote = 0;
  bool Import = false;
};

std::vector<CssRef> CssReferences(std::string_view css);

// Text to write in place of a reference: a link with what would end it
// escaped (the quote, or blanks, quotes and parentheses of an unquoted url()).
std::string CssEscapedLink(std::string_view link, char quote);
// The same, appended to out.
void AppendCssEscapedLink(std::string& out, std::string_view link, char quote);

// True when a saved body is a style sheet: its Content-Type is text/css, or
// no type is known and the URL's document ends in ".css" (a query after it
// does not count).
bool IsStyleSheetBody(std::string_view contentType, std::string_view url);
