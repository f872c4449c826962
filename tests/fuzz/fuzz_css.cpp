// Style sheets come from any server, so the CSS scanner must walk any
// bytes: it must end, never read outside the text, report every reference
// where it stands, and a reference rewritten with CssEscapedLink must read
// back as the link written, with the sheet's other references unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "parse/cssscanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string link = in.ConsumeRandomLengthString(24);
  const std::string css = in.ConsumeRemainingBytesAsString();
  const auto refs = CssReferences(css);
  std::size_t last = 0;
  for (const CssRef& ref : refs) {
    Require(ref.Start <= css.size() && ref.Written.size() <= css.size() - ref.Start, "a reference outside the text");
    Require(css.compare(ref.Start, ref.Written.size(), ref.Written) == 0, "a reference not where it says");
    Require(ref.Start >= last, "references out of text order");
    last = ref.Start + ref.Written.size();
  }
  if (refs.empty() || link.empty()) return 0;
  // The first reference rewritten: it names the link, the others stay.
  const CssRef& first = refs.front();
  const std::string rewritten = css.substr(0, first.Start) + CssEscapedLink(link, first.Quote) +
                                css.substr(first.Start + first.Written.size());
  const auto again = CssReferences(rewritten);
  Require(again.size() == refs.size(), "a rewrite changed the number of references");
  Require(again.front().Url == link, "a rewritten reference reads back otherwise");
  for (std::size_t i = 1; i < refs.size(); ++i) Require(again[i].Url == refs[i].Url, "a rewrite changed another reference");
  return 0;
}
