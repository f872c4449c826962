/*
 * Keeps an INI file as its list of text lines, so a save rewrites only the lines an edit touched
 * and keeps comments, blank lines and faulty lines as they were. Every lookup scans those lines
 * again. FindSection finds the first header whose name matches ignoring case and takes the lines
 * up to the next header. FindKey finds the first key in that span, and RawValue trims and cuts its
 * value. Writes edit lines_ in place and set modified_ only when some text really changes, and
 * UpdateFile then writes Text() unless the load hit a read error.
 */
#include "tasks/inifile.h"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <limits>

#include "app/folders.h"
#include "app/frontend.h"
#include "url/textutil.h"

namespace {

// The UTF-8 byte-order mark: SetLines skips one at the very start of the text, and Text writes one
// back only in the case noted there.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// "[Name]" gives Name; anything else is not a section header. Views, not
// copies: saving a task with thousands of start URLs walks these often.
bool SectionName(const std::string& line, std::string_view& name) {
  // Trimmed first, so "  [Main]  " is a header; text after the first ']' is ignored, so "[Main] x"
  // gives "Main", "[]" gives an empty name and "[Main" is no header.
  const std::string_view t = TrimView(line);
  if (t.size() < 2 || t[0] != '[') return false;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return false;
  name = TrimView(t.substr(1, close - 1));
  return true;
}

// The key is the trimmed text before the first '='; "Depth = 3" gives "Depth", while "=3" and ";
// Depth=3" give no key.
bool KeyOf(const std::string& line, std::string_view& key) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = TrimView(std::string_view(line).substr(0, eq));
  return !key.empty() && key[0] != ';';
}

// A value is one line of text: line breaks inside it would split the file's
// structure, and a NUL (a page title may hold one) would make the file read
// as damaged.
std::string OneLine(const std::string& value) {
  std::string v = value;
  for (auto& c : v)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  return v;
}

}  // namespace

// An optional sign, then an optional "0x"/"0X", then digits that must run to the end of the
// trimmed text; "-" and "0x" alone, "12abc", or a second sign (from_chars reads unsigned) all
// fail.
bool ParseIniInteger(const std::string& raw, std::int64_t& value) {
  const std::string t = Trim(raw);
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '-' || t[p] == '+')) negative = t[p++] == '-';
  int base = 10;
  if (t.size() > p + 1 && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (p >= t.size()) return false;
  std::uint64_t u = 0;
  auto [end, ec] = std::from_chars(t.data() + p, t.data() + t.size(), u, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Up to eight hex digits are taken as a 32-bit pattern and sign-extended, so "0xFFFFFFFF" gives
  // -1; longer hex and decimal must fit int64, with one more allowed when negative, so
  // "-9223372036854775808" is read while "9223372036854775808" fails.
  if (base == 16 && t.size() - p <= 8) u = static_cast<std::uint64_t>(static_cast<std::int32_t>(u));
  else if (u > kMax + (negative ? 1 : 0)) return false;
  // Negated as unsigned: the smallest int64, which WriteInteger can write,
  // has no positive counterpart.
  value = static_cast<std::int64_t>(negative ? 0 - u : u);
  return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  // errno is cleared first so that a failed read which sets no errno is still recorded, as EIO. A
  // missing file or folder (ENOENT, ENOTDIR) leaves readError_ at 0, so the empty object may later
  // create the file.
  errno = 0;
  if (auto text = ReadWholeFile(path_)) SetLines(*text);
  else if (errno != ENOENT && errno != ENOTDIR) readError_ = errno != 0 ? errno : EIO;
}

IniFile IniFile::FromText(const std::string& text) {
  IniFile ini;
  ini.SetLines(text);
  return ini;
}

// Splits on '\n', drops one '\r' before each line end and keeps every line, faulty ones included,
// so Text gives the lines back unchanged.
void IniFile::SetLines(const std::string& text) {
  std::size_t pos = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  bool inSection = false;
  std::string_view name, key;
  auto problem = [&](const char* what) {
    // A binary file would give thousands; the first few say enough.
    if (problems_.size() < 20) problems_.push_back("line " + std::to_string(lines_.size()) + ": " + what);
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // Only the last line can lack its '\n'; that is reported below only when the line is a key
    // inside a section.
    const bool cut = end == std::string::npos;
    if (cut) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    pos = end + 1;
    const std::string& l = lines_.back();
    const std::string_view t = TrimView(l);
    // The order of checks matters: a line holding a NUL is reported as binary whatever else it is,
    // and blank and comment lines are never checked further. inSection is never cleared, so a key
    // is outside any section only before the first header.
    if (l.find('\0') != std::string::npos) problem("binary data");
    else if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    else if (SectionName(l, name)) inSection = true;
    else if (!KeyOf(l, key)) problem("not a section, a key or a comment");
    else if (!inSection) problem("a key outside any section");
    else if (cut) problem("cut short (no line end)");
  }
}

// Of repeated sections only the first is ever found, read or written; for the lines "[A]", "x=1",
// "[B]" the span of A is 0 to 2.
bool IniFile::FindSection(const std::string& section, Span& span) const {
  std::string_view name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!SectionName(lines_[i], name) || !SameText(name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
    span = {i, end};
    return true;
  }
  return false;
}

std::ptrdiff_t IniFile::FindKey(const Span& span, const std::string& key) const {
  std::string_view k;
  for (std::size_t i = span.Header + 1; i < span.End; ++i)
    if (KeyOf(lines_[i], k) && SameText(k, key)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// The returned pointer is only a found flag aimed at out. The value is everything after the first
// '=', trimmed, so "Url = a=b " gives "a=b"; a key with nothing after '=' gives an empty string,
// not a miss.
const std::string* IniFile::RawValue(const std::string& section, const std::string& key, std::string& out) const {
  Span span{};
  if (!FindSection(section, span)) return nullptr;
  const auto i = FindKey(span, key);
  if (i < 0) return nullptr;
  const std::string& line = lines_[static_cast<std::size_t>(i)];
  out = std::string(TrimView(std::string_view(line).substr(line.find('=') + 1)));
  if (out.size() > kMaxValue) out.resize(kMaxValue);
  return &out;
}

bool IniFile::SectionExists(const std::string& section) const {
  Span span{};
  return FindSection(section, span);
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string v;
  return RawValue(section, key, v) != nullptr;
}

// Every key line in file order, repeated names included, unlike the reads by name, which see only
// the first.
std::vector<std::string> IniFile::KeyNames(const std::string& section) const {
  std::vector<std::string> names;
  Span span{};
  if (!FindSection(section, span)) return names;
  std::string_view k;
  for (std::size_t i = span.Header + 1; i < span.End; ++i)
    if (KeyOf(lines_[i], k)) names.emplace_back(k);
  return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> out;
  Span span{};
  if (!FindSection(section, span)) return out;
  std::string_view k;
  for (std::size_t i = span.Header + 1; i < span.End; ++i) {
    if (!KeyOf(lines_[i], k)) continue;
    std::string value(TrimView(std::string_view(lines_[i]).substr(lines_[i].find('=') + 1)));
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    out.emplace_back(std::string(k), std::move(value));
  }
  return out;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  std::string v;
  return RawValue(section, key, v) ? v : def;
}

std::int64_t IniFile::ReadInt64(const std::string& section, const std::string& key, std::int64_t def) const {
  std::string v;
  std::int64_t n = 0;
  // A value ParseIniInteger refuses, such as "abc" or "12kb", gives def as if the key were
  // missing.
  return RawValue(section, key, v) && ParseIniInteger(v, n) ? n : def;
}

std::int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const {
  // def goes through ReadInt64 widened; anything outside int32 falls back to it, so "3000000000"
  // gives def while "0xFFFFFFFF" gives -1.
  const std::int64_t n = ReadInt64(section, key, def);
  return n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()
             ? def
             : static_cast<std::int32_t>(n);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// A new section goes to the end of the text after a blank line. An existing key keeps everything
// up to its '=', so "Depth = 3" written with 5 becomes "Depth =5" in its old spelling. A new key
// goes after the section's last non-blank line.
void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string v = OneLine(value);
  Span span{};
  if (!FindSection(section, span)) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + v);
    modified_ = true;
    return;
  }
  if (const auto i = FindKey(span, key); i >= 0) {
    std::string& line = lines_[static_cast<std::size_t>(i)];
    const std::string updated = line.substr(0, line.find('=') + 1) + v;
    if (updated != line) {
      line = updated;
      modified_ = true;
    }
    return;
  }
  // After the section's last non-blank line, so a blank line before the next
  // section stays where it was.
  std::size_t at = span.End;
  while (at > span.Header + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + v);
  modified_ = true;
}

void IniFile::WriteKeys(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values) {
  if (values.empty()) return;
  Span span{};
  if (!FindSection(section, span)) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
    lines_.push_back("[" + section + "]");
    for (const auto& [key, value] : values) lines_.push_back(key + "=" + OneLine(value));
    modified_ = true;
    return;
  }
  // One look at the section instead of one per key: task files may list
  // thousands of start URLs.
  std::unordered_map<std::string, std::size_t> known;
  std::string_view k;
  for (std::size_t i = span.Header + 1; i < span.End; ++i)
    if (KeyOf(lines_[i], k)) known.emplace(LowerCase(k), i);
  std::vector<std::string> added;
  for (const auto& [key, value] : values) {
    const std::string v = OneLine(value);
    if (const auto it = known.find(LowerCase(key)); it != known.end()) {
      std::string& line = lines_[it->second];
      std::string updated = line.substr(0, line.find('=') + 1) + v;
      if (updated != line) {
        line = std::move(updated);
        modified_ = true;
      }
    } else {
      added.push_back(key + "=" + v);
    }
  }
  if (added.empty()) return;
  std::size_t at = span.End;
  while (at > span.Header + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  modified_ = true;
}

// Rebuilds lines_ in one pass, moving kept lines into a new vector rather than erasing one by one;
// only key lines of the first section with the name are offered to doomed.
void IniFile::DeleteKeysIf(const std::string& section, const std::function<bool(std::string_view key)>& doomed) {
  Span span{};
  if (!FindSection(section, span)) return;
  std::string_view k;
  std::vector<std::string> kept;
  kept.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > span.Header && i < span.End && KeyOf(lines_[i], k) && doomed(k)) {
      modified_ = true;
      continue;
    }
    kept.push_back(std::move(lines_[i]));
  }
  lines_ = std::move(kept);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Removes only the first line of the key; a later repeat of it then becomes the one read.
void IniFile::DeleteKey(const std::string& section, const std::string& key) {
  Span span{};
  if (!FindSection(section, span)) return;
  if (const auto i = FindKey(span, key); i >= 0) {
    lines_.erase(lines_.begin() + i);
    modified_ = true;
  }
}

// Every line, the last included, ends with "\n" alone, so CRLF ends and a cut last line come back
// as plain, complete lines.
std::string IniFile::Text() const {
  std::string out;
  // The reader drops one leading byte-order mark; a first line that itself
  // starts with one (a file saved with two) needs a marker in front to keep it.
  if (!lines_.empty() && lines_.front().compare(0, 3, kByteOrderMark) == 0) out = kByteOrderMark;
  for (const auto& line : lines_) out += line + "\n";
  return out;
}

bool IniFile::UpdateFile() {
  if (!modified_) return true;
  // What could not be read would be lost by writing over it.
  if (readError_ != 0) {
    errno = readError_;
    return false;
  }
  // On failure modified_ stays set, so a later call tries again.
  if (!WritePrivateFileAtomic(path_, Text())) return false;
  modified_ = false;
  return true;
}

std::string ReportDamagedFile(const std::string& kind, const std::string& path,
                              const std::vector<std::string>& problems) {
  if (problems.empty()) return {};
  // The schedule thread loads every active task each second: one report
  // per state of the file, not one a second.
  static std::mutex mutex;
  static std::set<std::string> reported;
  // The state is the path plus size and modification time to the nanosecond, or the path alone
  // when stat fails; any change to the file gives a new state and a new report.
  struct stat st{};
  const bool known = ::stat(path.c_str(), &st) == 0;
  std::string state = path + "\n";
  if (known)
    state += std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec);
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(state).second) return {};
  }
  const std::string copy = KeepDamagedCopy(path);
  std::string text = "The " + kind + " " + path + " is damaged (" + problems.front() +
                     (problems.size() > 1 ? ", and " + std::to_string(problems.size() - 1) + " more" : "") +
                     "); what could be read was loaded";
  text += copy.empty() ? ", but no copy of it could be kept" : " and a copy was kept as " + copy;
  UI().ShowWarning(text);
  return text;
}
