#pragma once
// The pages and style sheets whose links the runs of a task converted since
// its download last completed, each with the refused targets it converted
// all the same. At completion their links to files that never came are
// pointed at the online address; a run that stops before that keeps the
// record beside the task file, so that the run that completes the task also
// revisits the pages of the runs before it.
//
// The record is one text, kept in memory as it is on disk (a 100,000-page
// run holds about its URLs' bytes, no object a page):
//   HARVIX CONVERTED LINKS 1
//   P <page URL>         a page
//   S <style sheet URL>  a style sheet
//   T <target URL>       a refused target of the page or sheet above
//   A                    earlier pages are not listed: all are revisited
//   END                  the run that wrote the record closed it
// A record without its END was left by a run that did not end (killed, or
// the machine went down): the pages that run parsed are not all listed.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class LinkRecord {
 public:
  // A page or sheet noted after the last one noted; the same URL again
  // (the page a scan of its style blocks noted already) adds nothing.
  void NotePage(std::string_view url, bool sheet);
  // A refused target the last noted page's links were converted to.
  void NoteTarget(std::string_view target);
  bool Empty() const { return text_.empty(); }
  bool HasTargets() const { return targets_; }
  void Clear();
  // Every noted page in order, with its targets, each ended by a line feed.
  // A page noted twice comes twice.
  void ForEach(const std::function<void(std::string_view page, bool sheet, std::string_view targets)>& visit) const;

  // The pages of earlier runs are not all listed: every saved page and
  // sheet of the task must be revisited.
  bool EarlierUnknown = false;

  enum class Loaded { Missing, Damaged, Open, Closed };
  // Replaces the record with the file's. A damaged file (not this format,
  // a line of no kind, a target before any page, text after END) leaves
  // the record empty; an open one sets EarlierUnknown.
  Loaded Read(const std::string& path);
  // Private and atomic; closed adds the END line.
  bool Write(const std::string& path, bool closed) const;

 private:
  std::string text_;
  // Where the last noted page's line starts in text_.
  std::size_t last_ = std::string::npos;
  bool targets_ = false;
};
