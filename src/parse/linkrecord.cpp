#include "parse/linkrecord.h"

#include "app/folders.h"

namespace {

constexpr std::string_view kHeader = "HARVIX CONVERTED LINKS 1\n";
constexpr std::string_view kAll = "A\n";
constexpr std::string_view kEnd = "END\n";

// A line with its line feed.
bool IsPageLine(std::string_view line) { return line.size() > 3 && (line[0] == 'P' || line[0] == 'S') && line[1] == ' '; }

}  // namespace

void LinkRecord::NotePage(std::string_view url, bool sheet) {
  if (last_ != std::string::npos) {
    const std::string_view line = std::string_view(text_).substr(last_, text_.find('\n', last_) - last_);
    if (line.size() == url.size() + 2 && line[0] == (sheet ? 'S' : 'P') && line.substr(2) == url) return;
  }
  last_ = text_.size();
  text_.append(sheet ? "S " : "P ").append(url) += '\n';
}

void LinkRecord::NoteTarget(std::string_view target) {
  text_.append("T ").append(target) += '\n';
  targets_ = true;
}

void LinkRecord::Clear() {
  text_.clear();
  last_ = std::string::npos;
  targets_ = false;
  EarlierUnknown = false;
}

void LinkRecord::ForEach(
    const std::function<void(std::string_view page, bool sheet, std::string_view targets)>& visit) const {
  const std::string_view text = text_;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view page = text.substr(at + 2, end - at - 2);
    const bool sheet = text[at] == 'S';
    // Its targets: the "T " lines up to the next page, handed over as one
    // stretch with the kind marks left in (the caller skips them).
    const std::size_t first = end + 1;
    std::size_t next = first;
    while (next < text.size() && text[next] == 'T') next = text.find('\n', next) + 1;
    visit(page, sheet, text.substr(first, next - first));
    at = next;
  }
}

LinkRecord::Loaded LinkRecord::Read(const std::string& path) {
  Clear();
  const auto bytes = ReadWholeFile(path);
  if (!bytes) return Loaded::Missing;
  const std::string_view text = *bytes;
  if (text.substr(0, kHeader.size()) != kHeader) return Loaded::Damaged;
  bool closed = false, all = false, page = false, targets = false;
  std::size_t lastPage = std::string::npos;
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = kHeader.size(); at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // A last line without its line feed was cut short.
    if (end == std::string_view::npos || closed) return Loaded::Damaged;
    const std::string_view line = text.substr(at, end + 1 - at);
    if (line == kEnd) {
      closed = true;
    } else if (line == kAll) {
      all = true;
    } else if (IsPageLine(line)) {
      page = true;
      lastPage = kept.size();
      kept.append(line);
    } else if (line.size() > 3 && line[0] == 'T' && line[1] == ' ' && page) {
      targets = true;
      kept.append(line);
    } else {
      return Loaded::Damaged;
    }
    at = end + 1;
  }
  text_ = std::move(kept);
  last_ = lastPage;
  targets_ = targets;
  EarlierUnknown = all || !closed;
  return closed ? Loaded::Closed : Loaded::Open;
}

bool LinkRecord::Write(const std::string& path, bool closed) const {
  // Not durable: a record lost to a crash of the machine reads as damaged,
  // and every saved page is revisited instead.
  AtomicFileWriter writer(path, true);
  writer.Write(kHeader);
  writer.Write(text_);
  if (EarlierUnknown) writer.Write(kAll);
  if (closed) writer.Write(kEnd);
  return writer.Commit(false);
}
