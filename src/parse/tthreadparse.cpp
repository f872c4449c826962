#include "parse/tthreadparse.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <unordered_map>
#include <tuple>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/mainqueue.h"
#include "app/thxapp.h"
#include "archive/taskarchive.h"
#include "engine/bodykind.h"
#include "engine/tthreaddownload.h"
#include "parse/cssscanner.h"
#include "parse/thxparser.h"
#include "tasks/downloadlist.h"
#include "tasks/filetypes.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

TThreadParse* ThreadParse = nullptr;

namespace fs = std::filesystem;

namespace {

struct LinkRow {
  const char* Tag;
  const char* Attr;
};

// The order matters: each scan runs over the text the previous one left.
// The rows after PARAM are the link forms of later HTML: every one adds
// links, none changes what an earlier row decides.
constexpr LinkRow kLinkTable[] = {
    {"SCRIPT", "SRC"},   {"LINK", "HREF"},      {"FRAME", "SRC"},  {"A", "HREF"},     {"IMG", "SRC"},
    {"INPUT", "SRC"},    {"META", "URL"},       {"BODY", "BACKGROUND"}, {"BGSOUND", "SRC"}, {"AREA", "HREF"},
    {"APPLET", "CODE"},  {"EMBED", "SRC"},      {"PARAM", "NAME=\"MOVIE\" VALUE"},
    {"IMG", "LOWSRC"},   {"IMG", "SRCSET"},     {"SOURCE", "SRC"}, {"SOURCE", "SRCSET"}, {"VIDEO", "SRC"},
    {"VIDEO", "POSTER"}, {"AUDIO", "SRC"},      {"TRACK", "SRC"},  {"IFRAME", "SRC"},  {"OBJECT", "DATA"},
    {"USE", "HREF"},     {"USE", "XLINK:HREF"}, {"IMAGE", "HREF"}, {"IMAGE", "XLINK:HREF"},
    {"TD", "BACKGROUND"}, {"TH", "BACKGROUND"}, {"TABLE", "BACKGROUND"},
};
constexpr std::size_t kRows = std::size(kLinkTable);

// A srcset lists candidates, each converted on its own.
bool IsSrcset(std::string_view attr) { return attr == "SRCSET"; }
// Frames of either kind are pages shown inside the page.
bool IsFrame(std::string_view tag) { return tag == "FRAME" || tag == "IFRAME"; }
// The attribute name the references of style sheets and style blocks are
// handled under.
constexpr std::string_view kCssAttr = "CSS";

int Pace() { return CurrentEnginePace(); }

bool Skipped(std::string_view value) {
  if (value.empty() || value[0] == '#' || value.find('\'') != std::string::npos) return true;
  // "mailto:" anywhere: a ":" with "mailto" before it, in any case.
  for (std::size_t colon = value.find(':'); colon != std::string_view::npos; colon = value.find(':', colon + 1))
    if (colon >= 6 && SameText(value.substr(colon - 6, 6), "mailto")) return true;
  return false;
}

bool Applies(const std::string& marker, bool page) {
  return marker.empty() || marker == "[AL]" || (marker == "[PL]" && page) || (marker == "[ML]" && !page);
}

// The link table's distinct tag names, as TagNameIndex takes them, and the
// rows of each name in the table's order.
struct RowNames {
  std::array<std::string_view, kRows> Names{};
  std::size_t Count = 0;
  std::array<std::array<std::uint8_t, kRows>, kRows> Rows{};
  std::array<std::uint8_t, kRows> RowCount{};
  // Each name's attributes in the order of its rows, and whether any of
  // them is searched as text.
  std::array<std::array<std::string_view, kRows>, kRows> AttrNames{};
  std::array<bool, kRows> Text{};
};
constexpr bool IsTextAttr(std::string_view attr) {
  return attr == "URL" || attr.find_first_of(" =\"") != std::string_view::npos;
}
constexpr RowNames kRowNames = [] {
  RowNames r;
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::string_view tag = kLinkTable[row].Tag;
    std::size_t name = 0;
    while (name < r.Count && r.Names[name] != tag) ++name;
    if (name == r.Count) r.Names[r.Count++] = tag;
    r.AttrNames[name][r.RowCount[name]] = kLinkTable[row].Attr;
    r.Text[name] = r.Text[name] || IsTextAttr(kLinkTable[row].Attr);
    r.Rows[name][r.RowCount[name]++] = static_cast<std::uint8_t>(row);
  }
  return r;
}();
constexpr std::span<const std::string_view> kRowTags(kRowNames.Names.data(), kRowNames.Count);

constexpr TagStartSet kRowStarts(kRowTags);
constexpr TagNameTable kRowTagTable(kRowTags);
constexpr TagPrefixSet kRowPrefixes(kRowTags);

// A loop, not find_first_of, which searches its set once per character.
bool HasMarkup(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '<' || c == '>'; });
}

// True when no tag but the one at tagStart encloses position at: the only
// "<" between the last ">" before it and it is the tag's own. A conversion
// there can then change no other tag's name, attributes or link text.
bool OnlyInItsTag(std::string_view text, std::size_t tagStart, std::size_t at) {
  for (std::size_t p = at - 1; p >= 1; --p) {
    const char c = text[p - 1];
    if (c == '>') return true;
    if (c == '<' && p != tagStart) return false;
  }
  return true;
}

bool EditBefore(const TThreadParse::Edit& a, const TThreadParse::Edit& b) { return a.At < b.At; }

// The text with the conversions written in; they never overlap.
std::string Applied(std::string_view text, std::vector<TThreadParse::Edit>& edits, std::string_view pending) {
  if (!std::is_sorted(edits.begin(), edits.end(), EditBefore)) std::sort(edits.begin(), edits.end(), EditBefore);
  std::size_t size = text.size();
  for (const auto& e : edits) size = size - e.Size + e.Length;
  std::string out;
  out.reserve(size);
  std::size_t from = 0;
  for (const auto& e : edits) {
    out.append(text.substr(from, e.At - 1 - from)).append(pending.substr(e.From, e.Length));
    from = e.At - 1 + e.Size;
  }
  out.append(text.substr(from));
  return out;
}

// Where position p (from 1, after every edit) lies once they are written in.
std::size_t Moved(std::size_t p, const std::vector<TThreadParse::Edit>& edits) {
  if (p == 0) return 0;
  std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(p);
  for (const auto& e : edits)
    if (e.At < p) moved += static_cast<std::ptrdiff_t>(e.Length) - static_cast<std::ptrdiff_t>(e.Size);
  return static_cast<std::size_t>(moved);
}

// Position (0-based) of the first match of an upper-case pattern starting
// with "<", ignoring case.
std::size_t FindTagText(std::string_view text, std::string_view pattern) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
    if (SameText(text.substr(at, pattern.size()), pattern)) return at;
  return std::string_view::npos;
}

}  // namespace

std::string FilterMarker(const std::string& entry, std::string* pattern) {
  std::string marker;
  if (entry.find("[AL]") != std::string::npos) marker = "[AL]";
  else if (entry.find("[PL]") != std::string::npos) marker = "[PL]";
  else if (entry.find("[RL]") != std::string::npos || entry.find("[ML]") != std::string::npos) marker = "[ML]";
  if (pattern) *pattern = marker.empty() ? entry : entry.substr(std::min<std::size_t>(4, entry.size()));
  return marker;
}

std::string ReadPageText(const std::string& bytes) {
  // A NUL is a byte like any other: what follows it, links included, stays.
  const std::string_view raw = bytes;
  std::string text;
  text.reserve(raw.size() + raw.size() / 32 + 2);
  // The next CR and the next LF are each searched for only once passed, so
  // a page of LF lines costs one search for CR in all.
  const std::size_t n = raw.size();
  const auto next = [&](char c, std::size_t at) { return std::min(raw.find(c, at), n); };
  std::size_t from = 0, cr = next('\r', 0), lf = next('\n', 0);
  for (std::size_t i = std::min(cr, lf); i < n; i = std::min(cr, lf)) {
    text.append(raw.substr(from, i - from)).append("\r\n");
    from = i + 1;
    if (raw[i] == '\r' && from < n && raw[from] == '\n') ++from;
    if (cr < from) cr = next('\r', from);
    if (lf < from) lf = next('\n', from);
  }
  text.append(raw.substr(from));
  // Read as lines and joined again: the last line gets its line break too.
  if (!raw.empty() && raw.back() != '\n' && raw.back() != '\r') text += "\r\n";
  return text;
}

TThreadParse::TThreadParse() : thread_([this](std::stop_token stop) { Run(stop); }) {
  DownloadCompleteHook = [this](THXTask& task) { PointDeadLinksOnline(task); };
}

TThreadParse::~TThreadParse() {
  DownloadCompleteHook = nullptr;
  thread_.request_stop();
  cv_.notify_all();
}

void TThreadParse::Start(THXTask* task) {
  Task = task;
  record_.Clear();
  completed_ = false;
  if (task) {
    const std::string path = task->LinkRecordFileName();
    const bool goesOn =
        task->RunMethod == rmResume || task->RunMethod == rmSmartUpdate || task->RunMethod == rmSmartRecovery;
    if (goesOn) {
      const LinkRecord::Loaded loaded = path.empty() ? LinkRecord::Loaded::Missing : record_.Read(path);
      // A task of a build that kept no record, or whose record is damaged:
      // what its earlier runs parsed is found in the downloads list.
      if (loaded == LinkRecord::Loaded::Missing || loaded == LinkRecord::Loaded::Damaged)
        record_.EarlierUnknown = true;
    }
    // Open until the run ends: a run that never ends (killed) leaves it so,
    // and the run that completes the task then reads every saved page.
    if (!path.empty()) record_.Write(path, false);
  }
  paused_.store(false);
  cv_.notify_all();
}

void TThreadParse::EndRun(THXTask& task) {
  if (&task != Task) return;
  const std::string path = task.LinkRecordFileName();
  // A completed download closed an empty record already.
  if (path.empty() || (completed_ && record_.Empty() && !record_.EarlierUnknown)) return;
  if (!record_.Write(path, true)) UI().ShowStatus("Cannot save " + path);
}

void TThreadParse::Pause() {
  paused_.store(true);
  cv_.notify_all();
}

void TThreadParse::Wake() {
  if (Pace() == 0 && !paused_.load()) {
    if (!parsePosted_.exchange(true))
      MainThread().post([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        parsePosted_.store(false);
        ParseTurn();
      });
    return;
  }
  woken_.store(true);
  cv_.notify_all();
}

void TThreadParse::ParseTurn() {
  // At pace 0 new links go out at once. At a pace the dispatcher's own
  // step takes them: a second step here would start two requests a pace.
  if (ParseWaiting() && ThreadDownload && Pace() == 0) ThreadDownload->Dispatch();
}

void TThreadParse::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, stop, [&] { return !paused_.load(); });
    }
    if (stop.stop_requested()) break;
    woken_.store(false);
    MainThread().sync([&] { ParseTurn(); }, stop);
    const int pace = Pace();
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, stop, std::chrono::milliseconds(pace > 0 ? pace : 100),
                 [&] { return paused_.load() || (pace == 0 && woken_.load()); });
  }
}

bool TThreadParse::ParseWaiting() {
  // The run may have ended (or another task become current) since this turn
  // was queued.
  if (paused_.load() || !HXApp || !HXApp->CurrentTask || HXApp->CurrentTask.get() != Task) return false;
  bool any = false;
  while (auto item = Task->NextPageToParse()) {
    ParsePage(std::move(item));
    any = true;
    if (Pace() > 0) break;
  }
  return any;
}

void TThreadParse::ParsePage(std::unique_ptr<THXQItem> item) {
  // A body that is not rewritten as a page is done as it lies on disk.
  const auto keepAsParsed = [&] {
    item->SetState(isParsed);
    item->Store();
    if (!Task->IntranetMode) {
      std::string file = item->GetLocalFile();
      Task->QueueForZip(std::move(file), std::move(item));
    }
  };
  // A style sheet whose name made it a page (site.css?v=3, style.php) is
  // scanned as what it is, and kept byte for byte otherwise. The server's
  // type decides; the name only when the type was not recorded.
  if (item->Body == BodyKind::StyleSheet ||
      (item->Body == BodyKind::Unknown && IsStyleSheetBody({}, item->Url))) {
    ParseStyleSheet(*item);
    keepAsParsed();
    return;
  }
  // A query URL is a page by its name ("?"), but one whose document names
  // another type (thumb.png?w=20) is saved under that type and kept byte
  // for byte: reading it as a page would change its line breaks.
  if (const URLParts parts = SplitURLView(item->Url);
      item->Body == BodyKind::Unknown && !parts.Query.empty() && QueryNameExtension(parts.Extension) != ".html") {
    keepAsParsed();
    return;
  }
  Item = std::move(item);
  BaseDir.clear();
  const std::string file = Item->GetLocalFile();
  UI().ShowStatus("Loading Page: " + file);
  const auto bytes = ReadWholeFile(file, &pageStatus_);
  if (!bytes) {
    Item->SetState(isError);
    Item->Store();
    Item.reset();
    return;
  }
  // Only HTML is rewritten: a body the server called anything else (an
  // image from a script, a page in UTF-16) stays byte for byte as it came.
  // An item saved before the kind was recorded is judged by its bytes.
  const BodyKind kind = Item->Body != BodyKind::Unknown ? Item->Body : ClassifyBody({}, *bytes);
  if (kind != BodyKind::Page) {
    FinishPage(file);
    Item.reset();
    return;
  }
  PageText = ReadPageText(*bytes);
  indexFresh_ = false;
  if (!PageText.empty()) {
    RemoveBase();
    const auto open = FindTagText(PageText, "<TITLE>");
    const auto close = FindTagText(PageText, "</TITLE>");
    if (open != std::string::npos && close != std::string::npos && close > open + 7) {
      const std::string title = CleanText(std::string_view(PageText).substr(open + 7, close - open - 7));
      if (!title.empty()) Item->Title = title;
    }
    if (Item->Level == 0) Task->StartPageTitle = Item->Title;
    pageDir_ = URLDirectory(Item->Url);
    pageLinker_ = std::make_unique<LocalLinker>(pageDir_, Task->HomeHost());
    NotePage();
    ResetFacts();
    const THXProfile& rules = Task->Profile;
    const std::string& startDir = Task->StartFolderUrl();
    siteRoot_ = URLUp(startDir, 0);
    // First, while the style blocks still hold what the site wrote: a
    // string scan that took a url("...") would have converted it.
    ParseStyles(startDir);
    if (rules.AggressiveParser != 2) {
      if (RowByRow)
        for (const auto& row : kLinkTable) ParsePass(row.Tag, ">", 0, startDir, row.Attr);
      else
        ParseLinkTable(startDir);
    }
    if (rules.AggressiveParser != 0) {
      for (const char* quote : {"'", "\""}) {
        if (RowByRow)
          ParsePass(quote, quote, rules.AggressiveParser, startDir, "");
        else
          ParseQuoted(quote, rules.AggressiveParser, startDir);
      }
    }
  }
  // An empty page is parsed with nothing in it, so the run goes on.
  SavePage();
}

bool TThreadParse::HandleCssRefs(std::string_view css, std::size_t at, const std::string& startDir) {
  bool any = false;
  for (const CssRef& ref : CssReferences(css)) {
    const std::string_view url = TrimView(ref.Url);
    // Fragments (an SVG filter's url(#f)) and data are the sheet's own.
    if (Skipped(url) || StartsText("data:", url) || StartsText("about:", url) || StartsText("javascript:", url))
      continue;
    static const LinkRole kStyleRole = RoleOf("STYLE", kCssAttr);
    const std::string* local = HandleLink(url, [] { return std::string(); }, {}, kStyleRole, startDir);
    if (!local) continue;
    // Escaped straight into the edits' text; taken back when it is what
    // the style already says.
    const std::size_t from = editText_.size();
    AppendCssEscapedLink(editText_, *local, ref.Quote);
    if (std::string_view(editText_).substr(from) == ref.Written) {
      editText_.resize(from);
      continue;
    }
    edits_.push_back({at + ref.Start + 1, ref.Written.size(), from, editText_.size() - from});
    any = true;
  }
  return any;
}

// The stretches of a page that hold CSS: its <style> elements and the
// values of the style attributes that hold a url(), in text order; empty
// when the page names nothing in CSS (one search each tells).
namespace {

// Position (from 1) of the first "url(" at or after position from, in any
// letter case; 0 when none. The "(" is looked for first: a page has far
// fewer of them than letters, and memchr passes the rest quickly.
std::size_t FindUrlOpen(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('(', from + 2); at != std::string_view::npos; at = text.find('(', at + 1))
    if ((text[at - 1] | 0x20) == 'l' && SameText(text.substr(at - 3, 3), "url")) return at - 2;
  return 0;
}

bool HasImport(std::string_view text) {
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1))
    if (at + 1 < text.size() && (text[at + 1] | 0x20) == 'i' && SameText(text.substr(at, 7), "@import")) return true;
  return false;
}

// ContainsTextAt for a pattern that starts with "<": only the tags are
// compared, found through the text's index when there is one.
std::size_t FindTagTextAt(std::string_view text, const CharIndex* index, std::string_view pattern, std::size_t start) {
  if (index == nullptr || index->Size() != text.size()) return ContainsTextAt(text, pattern, start);
  if (pattern.size() > text.size()) return 0;
  const char second = static_cast<char>(pattern[1] | 0x20);
  for (std::size_t lt = index->Next('<', start == 0 ? 0 : start - 1);
       lt != CharIndex::npos && lt + pattern.size() <= text.size(); lt = index->Next('<', lt + 1))
    if ((text[lt + 1] | 0x20) == second && SameText(text.substr(lt, pattern.size()), pattern)) return lt + 1;
  return 0;
}

}  // namespace

std::vector<StyleRange> StyleRanges(std::string_view text, const CharIndex* index) {
  std::vector<StyleRange> ranges;
  const std::size_t firstUrl = FindUrlOpen(text, 1);
  if (firstUrl == 0 && !HasImport(text)) return ranges;
  for (std::size_t open = FindTagTextAt(text, index, "<style", 1); open != 0;) {
    const std::size_t after = open - 1 + 6;
    if (after < text.size() && text[after] != '>' && !std::isspace(static_cast<unsigned char>(text[after]))) {
      open = FindTagTextAt(text, index, "<style", after + 1);
      continue;
    }
    const std::size_t gt = text.find('>', after);
    if (gt == std::string_view::npos) break;
    const std::size_t close = FindTagTextAt(text, index, "</style", gt + 2);
    const std::size_t end = close == 0 ? text.size() : close - 1;
    ranges.push_back({gt + 1, end});
    open = close == 0 ? 0 : FindTagTextAt(text, index, "<style", end + 1);
  }
  // The style attributes that hold a url(): the tag around each.
  // The elements are in text order and the url( openings come in text
  // order: the element that may hold one is found by going on from the
  // previous one.
  const std::size_t elements = ranges.size();
  std::size_t element = 0;
  for (std::size_t u = firstUrl; u != 0; u = FindUrlOpen(text, u + 4)) {
    const std::size_t p = u - 1;
    while (element < elements && ranges[element].To <= p) ++element;
    if (element < elements && p >= ranges[element].From) continue;
    const std::size_t lt = text.rfind('<', p);
    if (lt == std::string_view::npos) continue;
    const std::size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos || gt < p) continue;
    const std::size_t name = AttributeNameAt(text, lt + 1, gt + 1, "STYLE");
    if (name == 0) continue;
    std::size_t v = name - 1 + 5;
    while (v < gt && std::isspace(static_cast<unsigned char>(text[v]))) ++v;
    if (v >= gt || text[v] != '=') continue;
    ++v;
    while (v < gt && std::isspace(static_cast<unsigned char>(text[v]))) ++v;
    std::size_t end = v;
    if (v < gt && (text[v] == '"' || text[v] == '\'')) {
      const std::size_t close = text.find(text[v], v + 1);
      end = close == std::string_view::npos ? gt : std::min(close, gt);
      ++v;
    } else {
      while (end < gt && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    }
    if (p < v || p >= end) continue;
    if (ranges.size() == elements || ranges.back().From != v) ranges.push_back({v, end});
    u = end;
  }
  std::sort(ranges.begin(), ranges.end(), [](const StyleRange& a, const StyleRange& b) { return a.From < b.From; });
  return ranges;
}

void TThreadParse::ParseStyles(const std::string& startDir) {
  const std::string_view text = PageText;
  const std::vector<StyleRange> ranges = StyleRanges(text, &PageIndex());
  if (ranges.empty()) return;
  LinkCount = NewLinkCount = 0;
  ClearEdits();
  bool any = false;
  for (const StyleRange& r : ranges) any |= HandleCssRefs(text.substr(r.From, r.To - r.From), r.From, startDir);
  if (any) {
    PageText = Applied(PageText, edits_, editText_);
    indexFresh_ = false;
  }
  ClearEdits();
  ShowLinkCounts();
}

void TThreadParse::NotePage() { record_.NotePage(Item->Url, sheet_); }

void TThreadParse::NoteUnfollowed(const std::string& target) {
  NotePage();
  record_.NoteTarget(target);
}

void TThreadParse::PointDeadLinksOnline(THXTask& task) {
  if (&task != Task) return;
  LinkRecord noted = std::move(record_);
  record_.Clear();
  completed_ = true;
  RevisitPages(task, noted);
  // Every page now links as it is to stay: the task's next run starts from
  // a closed, empty record, not from the pages of this one.
  if (const std::string path = task.LinkRecordFileName(); !path.empty()) record_.Write(path, true);
}

void TThreadParse::RevisitPages(THXTask& task, const LinkRecord& noted) {
  if (noted.Empty() && !noted.EarlierUnknown) return;
  const std::string root = task.OutputFolder(), home = task.HomeHost();
  const bool zip = !task.IntranetMode;
  std::unordered_map<std::string, bool> fileThere;
  // In zip mode a file an earlier run saved may be only in the archive.
  const auto fetched = [&](const std::string& url) {
    const auto [at, fresh] = fileThere.try_emplace(url, false);
    if (fresh) {
      const std::string file = LocalFileName(root, URLDirectory(url), url, home);
      at->second = fs::is_regular_file(file) || (zip && TaskArchiveHolds(task, file));
    }
    return at->second;
  };
  // The items of the task that ended without a file: errors, and those
  // never fetched (the media a mapping run lists).
  std::vector<std::string> missing;
  const char sep = task.Downloads.Separator;
  for (std::size_t i = 1; i < task.Downloads.size(); i += 2) {
    const std::string_view state = DataField(task.Downloads[i], 0, sep);
    if (state != "3" && state != "0") continue;
    std::string url(task.Downloads[i - 1]);
    if (!fetched(url)) missing.push_back(std::move(url));
  }
  // Nearly every page of a good run has neither.
  if (missing.empty() && !noted.HasTargets()) return;
  // The pages to read, each once: a page two runs parsed (a resumed run
  // fetched it again) is read once, with the refused targets of both.
  // Judged: a page of an earlier run whose body was not recorded, read as
  // a page only when its bytes are HTML.
  struct Visit {
    std::string_view Page;
    bool Sheet = false, Judged = false;
    std::string Targets;  // "T " lines, as the record holds them
  };
  std::vector<Visit> visits;
  std::unordered_map<std::string_view, std::size_t> listed;
  noted.ForEach([&](std::string_view page, bool sheet, std::string_view targets) {
    if (missing.empty() && targets.empty()) return;
    const auto [at, fresh] = listed.try_emplace(page, visits.size());
    if (fresh) visits.push_back({page, sheet, false, {}});
    visits[at->second].Targets.append(targets);
  });
  // No record of the earlier runs: the task's saved pages and sheets, which
  // can only link to the items without a file (their refused targets are
  // not known).
  if (noted.EarlierUnknown && !missing.empty()) {
    for (std::size_t i = 1; i < task.Downloads.size(); i += 2) {
      const std::string_view line = task.Downloads[i], url = task.Downloads[i - 1];
      // Saved, updated, parsed or zipped: a file of the copy.
      const std::string_view state = DataField(line, 0, sep);
      if (state != "5" && state != "6" && state != "10" && state != "11") continue;
      if (listed.count(url)) continue;
      const BodyKind body = BodyKindOfField(DataField(line, 3, sep));
      const bool sheet = body == BodyKind::StyleSheet || (body == BodyKind::Unknown && IsStyleSheetBody({}, url));
      const bool page = !sheet && DataField(line, 2, sep) == kPageType &&
                        (body == BodyKind::Page || body == BodyKind::Unknown);
      if (!sheet && !page) continue;
      listed.emplace(url, visits.size());
      visits.push_back({url, sheet, body == BodyKind::Unknown && page, {}});
    }
  }
  if (zip) {
    // Pages of earlier runs whose files went with the temp folder are read
    // from the archive; a file in the temp folder is newer and stays.
    std::vector<std::string> absent;
    for (const Visit& v : visits) {
      const std::string url(v.Page);
      std::string file = LocalFileName(root, URLDirectory(url), url, home);
      if (!fs::is_regular_file(file)) absent.push_back(std::move(file));
    }
    ExtractFromTaskArchive(task, absent);
  }
  // Their local links from each folder, worked out once a folder.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> fromFolder;
  for (const Visit& page : visits) {
    // The page's local links to targets without a file, and their addresses.
    const std::string url(page.Page);
    const std::string folder = URLDirectory(url);
    const auto emplaced = fromFolder.try_emplace(folder);
    auto& known = emplaced.first->second;
    LocalLinker linker(folder, home);
    if (emplaced.second)
      for (const std::string& target : missing) known.emplace(linker.Link(target), target);
    std::unordered_map<std::string, std::string> own;
    for (std::size_t from = 0, end; (end = page.Targets.find('\n', from)) != std::string::npos; from = end + 1) {
      const std::string target = page.Targets.substr(from + 2, end - from - 2);
      if (!fetched(target)) own.emplace(linker.Link(target), target);
    }
    if (known.empty() && own.empty()) continue;
    const auto online = [&](const std::string& link) -> const std::string* {
      auto it = known.find(link);
      if (it != known.end()) return &it->second;
      it = own.find(link);
      return it == own.end() ? nullptr : &it->second;
    };
    const std::string file = LocalFileName(root, folder, url, home);
    struct stat status {};
    const auto bytes = ReadWholeFile(file, &status);
    if (!bytes) continue;
    const std::string_view text = *bytes;
    if (page.Judged && ClassifyBody({}, text) != BodyKind::Page) continue;
    ClearEdits();
    // at: from 1; link: the value as a browser reads it.
    const auto consider = [&](std::size_t at, std::string_view written, std::string_view link, char quote, bool css) {
      const std::size_t hash = link.find('#');
      const std::string* found = online(std::string(link.substr(0, hash)));
      if (!found) return;
      std::string address = *found;
      if (hash != std::string_view::npos) address.append(link.substr(hash));
      AddEdit(at, written.size(), css ? CssEscapedLink(address, quote) : address);
    };
    const auto cssIn = [&](std::size_t from, std::size_t to) {
      for (const CssRef& ref : CssReferences(text.substr(from, to - from)))
        consider(from + ref.Start + 1, ref.Written, ref.Url, ref.Quote, true);
    };
    if (page.Sheet) {
      cssIn(0, text.size());
    } else {
      for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
        const std::size_t at = lt + 1;
        if (!kRowStarts.MayMatch(text, at)) continue;
        const int name = TagNameIndex(text, at, kRowTagTable);
        if (name < 0) continue;
        const std::size_t gt = text.find('>', lt);
        if (gt == std::string_view::npos) break;
        for (std::size_t r = 0; r < kRowNames.RowCount[name]; ++r) {
          const LinkRow& row = kLinkTable[kRowNames.Rows[name][r]];
          const TagValue value = TagValueAt(text, at, gt + 1, row.Attr);
          if (value.Value.empty()) continue;
          if (IsSrcset(row.Attr))
            ForEachSrcsetCandidate(value.Value, [&](std::size_t offset, std::string_view candidate) {
              consider(value.ValueStart + offset, candidate, candidate, 0, false);
            });
          else
            consider(value.ValueStart, value.Value, value.Value, 0, false);
        }
      }
      for (const StyleRange& range : StyleRanges(text)) cssIn(range.From, range.To);
    }
    if (edits_.empty()) continue;
    std::sort(edits_.begin(), edits_.end(), EditBefore);
    edits_.erase(std::unique(edits_.begin(), edits_.end(),
                             [](const Edit& a, const Edit& b) { return a.At == b.At; }),
                 edits_.end());
    const bool written = WriteFileAtomic(file, Applied(text, edits_, editText_), false, &status);
    ClearEdits();
    if (!written) {
      UI().ShowStatus("Cannot save " + file);
      continue;
    }
    // In zip mode the archive's copy is replaced by the page as it is now.
    if (task.IntranetMode) continue;
    if (const auto at = task.Downloads.Find(page.Page); at >= 0) {
      auto item = task.GetItem(static_cast<std::size_t>(at));
      std::string path = item->GetLocalFile();
      task.QueueForZip(std::move(path), std::move(item));
    }
  }
}

void TThreadParse::ParseStyleSheet(THXQItem& sheet) {
  if (!Task || sheet.Task != Task) return;
  const std::string file = sheet.GetLocalFile();
  struct stat status {};
  const auto bytes = ReadWholeFile(file, &status);
  if (!bytes || bytes->empty()) return;
  // The pass works on Item: the sheet stands in for a page while it is
  // scanned (nothing else runs on the main thread meanwhile).
  std::unique_ptr<THXQItem> page = std::move(Item);
  Item = std::make_unique<THXQItem>(sheet);
  const std::string savedBase = std::move(BaseDir);
  BaseDir.clear();
  pageDir_ = URLDirectory(sheet.Url);
  pageLinker_ = std::make_unique<LocalLinker>(pageDir_, Task->HomeHost());
  ResetFacts();
  const std::string& startDir = Task->StartFolderUrl();
  siteRoot_ = URLUp(startDir, 0);
  LinkCount = NewLinkCount = 0;
  ClearEdits();
  sheet_ = true;
  NotePage();
  const bool changed = HandleCssRefs(*bytes, 0, startDir);
  sheet_ = false;
  if (changed) {
    const std::string text = Applied(*bytes, edits_, editText_);
    if (!WriteFileAtomic(file, text, false, &status)) UI().ShowStatus("Cannot save " + file);
  }
  ClearEdits();
  ShowLinkCounts();
  Item = std::move(page);
  BaseDir = savedBase;
}

void TThreadParse::RemoveBase() {
  // Only the first BASE tag counts; finding it by name first spares a copy
  // of the page for the (usual) page without one.
  static constexpr std::string_view kBase[] = {"BASE"};
  static constexpr TagStartSet kBaseStarts(kBase);
  const CharIndex& index = PageIndex();
  std::size_t at = 0;
  for (std::size_t lt = index.Next('<', 0); lt != CharIndex::npos && at == 0; lt = index.Next('<', lt + 1))
    if (kBaseStarts.MayMatch(PageText, lt + 1) && TagNameIndex(PageText, lt + 1, kBase) == 0) at = lt + 1;
  if (at == 0) return;
  indexFresh_ = false;
  THXParser base;
  base.Text = std::move(PageText);
  base.TagName = "BASE";
  base.TagEnd = ">";
  base.AttrName = "HREF";
  base.Pos = at;
  const std::string href = base.NextTagValue();
  PageText = std::move(base.Text);
  if (href.empty() || base.TagStart == 0 || base.TagLimit < base.TagStart) return;
  PageText.erase(base.TagStart - 1, base.TagLimit - base.TagStart + 1);
  BaseDir = URLDirectory(ResolveURL(href, URLDirectory(Item->Url)));
}

void TThreadParse::ParsePass(const std::string& tag, const std::string& close, int mode, const std::string& startDir,
                             const std::string& attr) {
  LinkCount = NewLinkCount = 0;
  THXParser scanner;
  scanner.Text = std::move(PageText);
  scanner.TagName = tag;
  scanner.TagEnd = close;
  scanner.AttrName = attr;
  scanner.Mode = static_cast<std::uint8_t>(mode);
  scanner.Pos = 1;
  scanner.TagClose = 0;
  do ScanStep(scanner, tag, attr, startDir);
  while (scanner.TagClose != 0 && scanner.Pos != 0);
  PageText = std::move(scanner.Text);
  indexFresh_ = false;
  ShowLinkCounts();
}

void TThreadParse::ScanStep(THXParser& scanner, const std::string& tag, const std::string& attr,
                            const std::string& startDir) {
  const std::string value = scanner.NextLink();
  if (IsSrcset(attr) && !value.empty()) {
    // Each candidate is replaced where it stands once the earlier ones are.
    const std::string title = scanner.LinkText();
    const std::size_t start = scanner.ValueStart;
    std::ptrdiff_t moved = 0;
    ForEachSrcsetCandidate(value, [&](std::size_t offset, std::string_view candidate) {
      if (Skipped(candidate)) return;
      const std::string* local = HandleLink(candidate, [&] { return title; }, {}, RoleOf(tag, attr), startDir);
      if (!local) return;
      scanner.LastValue.assign(candidate);
      scanner.ValueStart = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(start + offset) + moved);
      scanner.ReplaceValue(*local);
      moved += static_cast<std::ptrdiff_t>(local->size()) - static_cast<std::ptrdiff_t>(candidate.size());
    });
    return;
  }
  if (Skipped(value)) return;
  std::string codebase;
  if (tag == "APPLET") {
    THXParser lookup;
    lookup.Text = scanner.Text;
    lookup.TagName = "APPLET";
    lookup.TagEnd = ">";
    lookup.AttrName = "CODEBASE";
    lookup.Pos = scanner.TagStart;
    codebase = lookup.NextTagValue();
    if (lookup.TagStart != scanner.TagStart) codebase.clear();
  }
  // Taken before the value is rewritten, which may move the tag's end.
  const std::string title = scanner.LinkText();
  const std::string* local = HandleLink(value, [&] { return title; }, codebase, RoleOf(tag, attr), startDir);
  if (local) scanner.ReplaceValue(*local);
}

// Every row's tags are found in one walk over the page as it was before the
// first conversion, then handled row by row in the order of the table, as
// the scans one row at a time would meet them. Those scans read the page
// with the earlier rows' conversions written in; a conversion with no "<"
// or ">" in it, inside no tag but its own, changes nothing any other row
// reads (tag names, attributes within a tag, link texts), so the walk's
// finds stand. Any other conversion is written in at once and the rest of
// the table scanned row by row over the rewritten page.
void TThreadParse::ParseLinkTable(const std::string& startDir) {
  struct Find {
    std::size_t TagStart, TagClose;
    TagValue Value;
  };
  std::array<std::vector<Find>, kRows> finds;
  std::array<std::size_t, kRows> nextFrom{};
  std::array<bool, kRows> ended{};
  const std::string_view text = PageText;
  const CharIndex& index = PageIndex();
  // A row's scan goes on after the ">" of each tag it took, so a tag
  // inside one it took is not its own; one without ">" ends it.
  std::size_t close = 0;
  for (std::size_t lt = index.Next('<', 0); lt != CharIndex::npos; lt = index.Next('<', lt + 1)) {
    const std::size_t at = lt + 1;
    if (!kRowStarts.MayMatch(text, at) || !kRowPrefixes.MayMatch(text, at)) continue;
    const int name = TagNameIndex(text, at, kRowTagTable);
    if (name < 0) continue;
    // A tag of several rows has its attributes walked once for all.
    std::size_t names[kRows];
    bool walked = false;
    for (std::size_t r = 0; r < kRowNames.RowCount[name]; ++r) {
      const std::size_t row = kRowNames.Rows[name][r];
      if (ended[row] || at < nextFrom[row]) continue;
      if (close < at && close != std::string_view::npos) {
        const std::size_t gt = index.Next('>', lt);
        close = gt == std::string_view::npos ? gt : gt + 1;
      }
      if (close == std::string_view::npos) {
        ended[row] = true;
        continue;
      }
      nextFrom[row] = close + 1;
      TagValue value;
      if (!kRowNames.Text[name]) {
        if (!walked) {
          AttributeNamesAt(text, at, close,
                           std::span<const std::string_view>(kRowNames.AttrNames[name].data(), kRowNames.RowCount[name]),
                           names);
          walked = true;
        }
        if (names[r] != 0)
          value = TagValueAfterName(text, close, names[r] + kRowNames.AttrNames[name][r].size());
      } else {
        value = TagValueAt(text, at, close, kLinkTable[row].Attr);
      }
      if (!value.Value.empty()) finds[row].push_back({at, close, value});
    }
  }

  ClearEdits();
  for (std::size_t row = 0; row < kRows; ++row) {
    LinkCount = NewLinkCount = 0;
    // Each row's edits come in text order: merged row by row, they need no
    // sort when the page is written.
    const auto rowStart = static_cast<std::ptrdiff_t>(edits_.size());
    const std::string tag = kLinkTable[row].Tag, attr = kLinkTable[row].Attr;
    const bool applet = tag == "APPLET";
    const bool srcset = IsSrcset(attr);
    const LinkRole role = RoleOf(tag, attr);
    for (const Find& find : finds[row]) {
      std::string_view codebase;
      if (applet) codebase = TagValueAt(text, find.TagStart, find.TagClose, "CODEBASE").Value;
      bool rescan = false;
      const auto handle = [&](std::size_t offset, std::string_view value) {
        if (Skipped(value)) return;
        const std::string* local =
            HandleLink(value, [&] { return TagLinkText(text, find.TagStart); }, codebase, role, startDir);
        if (!local) return;
        const std::size_t at = find.Value.ValueStart + offset;
        AddEdit(at, value.size(), *local);
        rescan |= HasMarkup(value) || HasMarkup(*local) || !OnlyInItsTag(text, find.TagStart, at);
      };
      if (srcset) ForEachSrcsetCandidate(find.Value.Value, handle);
      else handle(0, find.Value.Value);
      if (!rescan) continue;
      THXParser scanner;
      scanner.Text = Applied(text, edits_, editText_);
      scanner.TagName = tag;
      scanner.TagEnd = ">";
      scanner.AttrName = attr;
      scanner.Pos = 1;
      scanner.TagClose = Moved(find.TagClose, edits_);
      ClearEdits();
      while (scanner.TagClose != 0 && scanner.Pos != 0) ScanStep(scanner, tag, attr, startDir);
      PageText = std::move(scanner.Text);
      indexFresh_ = false;
      ShowLinkCounts();
      for (std::size_t later = row + 1; later < kRows; ++later)
        ParsePass(kLinkTable[later].Tag, ">", 0, startDir, kLinkTable[later].Attr);
      return;
    }
    std::inplace_merge(edits_.begin(), edits_.begin() + rowStart, edits_.end(), EditBefore);
    ShowLinkCounts();
  }
  if (!edits_.empty()) {
    PageText = Applied(PageText, edits_, editText_);
    indexFresh_ = false;
  }
  ClearEdits();
}

// The same walk as ParsePass, the conversions written in at the end. A scan
// for quoted strings reads back only to test for a SCRIPT element ("<script",
// its ">", "/script" and the "<" before it) and, for the link text, the text
// before the first tag; a conversion without "<", ">" or "/script" behind
// that first tag leaves all of it as it was.
void TThreadParse::ParseQuoted(const std::string& quote, int mode, const std::string& startDir) {
  LinkCount = NewLinkCount = 0;
  THXParser scanner;
  scanner.Index = &PageIndex();
  scanner.Text = std::move(PageText);
  scanner.TagName = quote;
  scanner.TagEnd = quote;
  scanner.Mode = static_cast<std::uint8_t>(mode);
  scanner.Pos = 1;
  scanner.TagClose = 0;
  const std::size_t firstTag = scanner.Index->Next('<', 0);
  const LinkRole role = RoleOf(quote, "");
  std::optional<std::string> title;
  const auto linkText = [&] {
    if (!title) title = scanner.LinkText();
    return *title;
  };
  ClearEdits();
  do {
    const std::string value = scanner.NextLink();
    if (Skipped(value)) continue;
    const std::string* local = HandleLink(value, linkText, {}, role, startDir);
    if (!local) continue;
    AddEdit(scanner.ValueStart, value.size(), *local);
    if (!HasMarkup(*local) && !ContainsText(value, "/script") && !ContainsText(*local, "/script") &&
        (firstTag == std::string::npos || scanner.ValueStart > firstTag + 1))
      continue;
    scanner.Text = Applied(scanner.Text, edits_, editText_);
    scanner.TagClose = Moved(scanner.TagClose, edits_);
    scanner.TextReplaced();
    ClearEdits();
    while (scanner.TagClose != 0 && scanner.Pos != 0) ScanStep(scanner, quote, "", startDir);
    break;
  } while (scanner.TagClose != 0 && scanner.Pos != 0);
  // The index stays fresh only for the text it was made of.
  indexFresh_ = edits_.empty() && scanner.Index != nullptr;
  PageText = edits_.empty() ? std::move(scanner.Text) : Applied(scanner.Text, edits_, editText_);
  ClearEdits();
  ShowLinkCounts();
}

const CharIndex& TThreadParse::PageIndex() {
  if (!indexFresh_) {
    index_.Build(PageText);
    indexFresh_ = true;
  }
  return index_;
}

void TThreadParse::AddEdit(std::size_t at, std::size_t size, std::string_view text) {
  edits_.push_back({at, size, editText_.size(), text.size()});
  editText_.append(text);
}

void TThreadParse::ClearEdits() {
  edits_.clear();
  editText_.clear();
}

void TThreadParse::ShowLinkCounts() {
  if (LinkCount > 0)
    UI().ShowStatus("Parsing... Links: " + std::to_string(LinkCount) + "  New Links: " + std::to_string(NewLinkCount));
}

void TThreadParse::ResetFacts() {
  // The table keeps the size the page with the most links gave it (an index
  // page of a large site: thousands). Wiping it whole for every page would
  // cost each page that size; only the slots the last page took are
  // cleared, each found from its hash.
  const std::size_t mask = factSlots_.size() - 1;
  if (factsUsed_ * 8 < factSlots_.size()) {
    for (std::size_t i = 0; i < factsUsed_; ++i) {
      std::size_t slot = facts_[i].Hash & mask;
      while (factSlots_[slot] != i + 1) slot = (slot + 1) & mask;
      factSlots_[slot] = 0;
    }
  } else {
    std::fill(factSlots_.begin(), factSlots_.end(), 0);
  }
  factsUsed_ = 0;
}

std::pair<TThreadParse::LinkFacts*, bool> TThreadParse::FactsFor(std::string_view value) {
  const std::size_t hash = std::hash<std::string_view>{}(value);
  if (factSlots_.size() < 2 * (factsUsed_ + 1)) {
    factSlots_.assign(std::max<std::size_t>(64, 2 * factSlots_.size()), 0);
    for (std::size_t i = 0; i < factsUsed_; ++i) {
      std::size_t slot = facts_[i].Hash & (factSlots_.size() - 1);
      while (factSlots_[slot] != 0) slot = (slot + 1) & (factSlots_.size() - 1);
      factSlots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  std::size_t slot = hash & (factSlots_.size() - 1);
  for (; factSlots_[slot] != 0; slot = (slot + 1) & (factSlots_.size() - 1)) {
    LinkFacts& known = facts_[factSlots_[slot] - 1];
    if (known.Hash == hash && known.Value == value) return {&known, false};
  }
  if (factsUsed_ == facts_.size()) facts_.emplace_back();
  LinkFacts& facts = facts_[factsUsed_++];
  factSlots_[slot] = static_cast<std::uint32_t>(factsUsed_);
  facts.Value.assign(value);
  facts.Hash = hash;
  facts.Url.clear();
  facts.Cut.clear();
  facts.Fragment.clear();
  facts.Type.clear();
  facts.Page = false;
  for (auto& accepted : facts.Accepted) accepted.reset();
  facts.Known = -1;
  facts.Converted = false;
  facts.Noted = false;
  return {&facts, true};
}

TThreadParse::LinkRole TThreadParse::RoleOf(std::string_view tag, std::string_view attr) {
  LinkRole role;
  role.Source = attr == "SRC" || attr == "URL" || attr == "DATA";
  role.Css = attr == kCssAttr;
  role.Anchor = tag == "A";
  role.Frame = IsFrame(tag);
  return role;
}

// In line in its callers: the walk over a page's tags calls it for every
// link, and a call with the title's lambda cost more than its kept facts.
template <class Title>
inline const std::string* TThreadParse::HandleLink(std::string_view value, const Title& title, std::string_view codebase,
                                            const LinkRole& role, const std::string& startDir) {
  const std::string* base = &pageDir_;
  if (!BaseDir.empty() && !IsAbsoluteURL(std::string(value))) base = &BaseDir;
  // The folder a converted value is relative to: the page's own, or for an
  // applet's CODE the folder its CODEBASE names, which the saved page keeps.
  std::string appletBase, convertFrom;
  if (!codebase.empty()) {
    appletBase = ResolveURL(std::string(codebase), *base);
    convertFrom = ResolveURL(std::string(codebase), pageDir_);
    base = &appletBase;
  }
  // Within a page a value always resolves, and is judged, the same way (the
  // base and the rules stay); pages repeat their menus, images and scripts.
  // The reference works every occurrence out anew, so that the tests hold
  // the kept facts against it.
  LinkFacts single;
  LinkFacts* facts = &single;
  bool fresh = true;
  if (codebase.empty() && !RowByRow) std::tie(facts, fresh) = FactsFor(value);
  if (fresh) {
    // Cleaned in a buffer kept between values, resolved into the entry's
    // own string: a kept entry allocates nothing.
    cleaned_.assign(TrimView(value));
    std::replace(cleaned_.begin(), cleaned_.end(), '\\', '/');
    facts->TargetSplit = false;
    if (ResolveLinkInto(facts->Url, cleaned_, *base, &facts->Split)) {
      facts->Type = FileTypeOfParts(facts->Url, facts->Split);
      facts->Page = facts->Type == kPageType;
      const auto hash = facts->Url.find('#');
      facts->TargetSplit = hash == std::string::npos;
      if (hash != std::string::npos) {
        facts->Cut.assign(facts->Url, 0, hash);
        facts->Fragment.assign(facts->Url, hash);
      }
    }
  }
  if (facts->Url.empty()) return nullptr;
  // A page reached through a source (a frame, a refresh) belongs to the page
  // that holds it, not one level further down. What a style names belongs
  // to the page (or sheet) that holds it.
  const bool css = role.Css;
  const bool sameLevel = (facts->Page && role.Source) || css;
  // An anchor to another site whose type no group names is most likely a
  // page there ("show source", a project page): the page location judges
  // it, not the media one. Typed media keep the media rule.
  const bool asPage = !facts->Page && role.Anchor && facts->Type == kUnknownType &&
                      !std::string_view(facts->Url).starts_with(siteRoot_);
  std::optional<bool>& accepted = facts->Accepted[sameLevel ? 0 : asPage ? 2 : 1];
  if (!accepted)
    accepted = AcceptLink(facts->Url, startDir, sameLevel ? Item->Level : Item->Level + 1, facts->Type, asPage);
  const THXProfile& rules = Task->Profile;
  const auto place = [&] {
    if (facts->Known < 0) facts->Known = Task->Downloads.Find(facts->Target());
    return facts->Known;
  };
  const auto convert = [&](std::ptrdiff_t known) -> const std::string* {
    if (facts != &single) return &PageLink(*facts, known);
    scratchLink_.clear();
    ConvertLink(scratchLink_, *facts, known, codebase.empty() ? pageDir_ : convertFrom);
    return &scratchLink_;
  };
  const std::string* local = nullptr;
  if (*accepted) {
    // One look-up serves the conversion and the test for a new item: nothing
    // is stored between them.
    const auto known = place();
    if (rules.ConvertFollowedLinks == 1) local = convert(known);
    if (known < 0 && Task->AdmitLink(facts->Target())) {
      if (!newLink_) newLink_ = std::make_unique<THXQItem>(Task);
      THXQItem& link = *newLink_;
      // Only these fields are ever set on it; the others keep their
      // defaults from link to link.
      link.Task = Task;
      link.Url = facts->Target();
      link.BaseUrl = *base;
      link.Referrer = Item->Url;
      link.Type = facts->Type;
      link.Title = title();
      link.FromFrame.clear();
      if (role.Frame) link.FromFrame.push_back('Y');
      link.Level = css ? Item->Level : Item->Level + 1;
      link.Mark = !facts->Page && Item->Mark == mkMap ? static_cast<std::uint8_t>(mkUnmarked) : Item->Mark;
      link.State = isNone;
      // The look-up above found no item, and nothing was stored since.
      link.StoreNew();
      ++NewLinkCount;
    }
    ++LinkCount;
  } else if ((rules.ConvertUnfollowedLinks == 1 && facts->Url.find(siteRoot_) != std::string::npos) ||
             rules.ConvertUnfollowedLinks == 2) {
    local = convert(place());
    // A refused target is in the downloads list only when another page
    // followed it; the end of the run must know it by its address.
    if (!facts->Noted) {
      NoteUnfollowed(facts->Known >= 0 ? std::string(Task->Downloads[static_cast<std::size_t>(facts->Known)])
                                       : facts->Target());
      facts->Noted = facts != &single;
    }
  } else if (rules.ConvertUnfollowedLinks == kUnfollowedOnline) {
    // Offline, an unfollowed link can only work at its online address.
    scratchLink_ = facts->Url;
    local = &scratchLink_;
  }
  if (local && *local == value) local = nullptr;
  return local;
}

const std::string& TThreadParse::PageLink(LinkFacts& facts, std::ptrdiff_t known) {
  if (!facts.Converted || facts.ConvertedFor != known) {
    facts.Local.clear();
    ConvertLink(facts.Local, facts, known, pageDir_);
    facts.Converted = true;
    facts.ConvertedFor = known;
  }
  return facts.Local;
}

void TThreadParse::ConvertLink(std::string& out, const LinkFacts& facts, std::ptrdiff_t known,
                               const std::string& from) {
  // A URL known in other letter case is that item, saved under the name of
  // its first spelling; file names on Linux tell letter case apart.
  const std::string_view target = known >= 0 ? Task->Downloads[static_cast<std::size_t>(known)] : facts.Target();
  // The stored spelling is mostly the link's own, byte for byte.
  const URLParts* split = facts.TargetSplit && target == facts.Url ? &facts.Split : nullptr;
  if (from != pageDir_) LocalLinker(from, Task->HomeHost()).AppendLink(out, target, split);
  else pageLinker_->AppendLink(out, target, split);
  out += facts.Fragment;
}

bool TThreadParse::AcceptLink(const std::string& url, const std::string& startDir, int level,
                              const std::string& type, bool pageLocation) const {
  const THXProfile& rules = Task->Profile;
  const bool page = type == kPageType;
  const std::string_view scheme = URLScheme(url);
  if (!SameText(scheme, "http") && !SameText(scheme, "https")) return false;
  if (!rules.FileTypes.empty()) {
    const std::string ext = URLExtension(url);
    if (!ext.empty()) {
      bool listed = false;
      for (const auto& t : rules.FileTypes) listed |= SameText(t, ext);
      if (!listed) return false;
      // A selected script or style sheet is fetched wherever it lies.
      if (ext == ".js" || ext == ".css") return true;
    }
  }
  if (page && rules.Depth >= 0 && rules.Depth < level) return false;
  std::string pattern;
  for (const auto& entry : rules.UrlFiltersExclude) {
    const std::string marker = FilterMarker(entry, &pattern);
    if (Applies(marker, page) && ContainsText(url, pattern)) return false;
  }
  if (!rules.UrlFiltersInclude.empty()) {
    bool restricts = false;
    for (const auto& entry : rules.UrlFiltersInclude) {
      const std::string marker = FilterMarker(entry);
      restricts |= marker == "[AL]" || marker == (page ? "[PL]" : "[ML]");
    }
    if (restricts) {
      bool matched = false;
      for (const auto& entry : rules.UrlFiltersInclude) {
        const std::string marker = FilterMarker(entry, &pattern);
        matched |= Applies(marker, page) && ContainsText(url, pattern);
      }
      if (!matched) return false;
    }
  }
  switch (page || pageLocation ? rules.PageLocation : rules.ResourceLocation) {
    case 0: return url.rfind(startDir, 0) == 0;
    case 1: {
      // The site's root is worked out once for a start folder, not per link.
      if (startDir != rootOf_) {
        rootOf_ = startDir;
        root_ = URLUpView(startDir, 0);
      }
      return url.find(root_) != std::string::npos;
    }
    case 2: return true;
    default: return false;
  }
}

void TThreadParse::SavePage() {
  // The page's file as ParsePage read it.
  const std::string file = Item->LocalFile;
  UI().ShowStatus("Saving Changes: " + file);
  // In zip mode the page's bytes go on to the archive as they are written:
  // reading the page back for it would cost four system calls and a copy.
  WrittenFile written;
  const bool toZip = !Task->IntranetMode;
  // Pages are saved by the thousand and can be fetched again: no fsync each.
  if (!WriteFileAtomic(file, PageText, false, &pageStatus_, toZip ? &written.Status : nullptr)) {
    // Left Saved, the page would be taken up again every second. The
    // item's result keeps the reason for the run's list of failures.
    const std::string reason = std::strerror(errno);
    UI().ShowStatus("Cannot save " + file + ": " + reason);
    Item->Result = "Cannot save: " + reason;
    Item->SetState(isError);
    Item->Store();
  } else {
    if (toZip) written.Data = std::move(PageText);
    FinishPage(file, toZip ? &written : nullptr);
  }
  Item.reset();
  PageText.clear();
  UI().ShowStatus("");
}

void TThreadParse::FinishPage(const std::string& file, WrittenFile* written) {
  Item->SetState(isParsed);
  Item->Store();
  if (!Task->IntranetMode) Task->QueueForZip(file, std::move(Item), written);
}
