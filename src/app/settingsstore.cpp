/*
 * Keeps settings keys and their typed values in memory and mirrors them to a ".reg" text file.
 * Merge parses that text into keys_, SerializeLocked writes it back, and every change ends in
 * SaveLocked, which rewrites the whole file and bumps a process-wide generation counter. Public
 * methods take mutex_ and then call the unlocked helpers (FindKey, CreateKey, Merge,
 * SerializeLocked, SaveLocked), which must not lock again. Registry() creates one store for the
 * process on first use, and the ReadSetting/WriteSetting overloads are thin typed wrappers over
 * its Get and Put.
 */
#include "app/settingsstore.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/folders.h"
#include "url/textutil.h"

namespace {

// The first line SerializeLocked writes; Merge also accepts "REGEDIT4" in its place.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// The only hive read or written; its 17 characters are why Merge tests and cuts the key path at
// index 17.
constexpr const char* kHive = "HKEY_CURRENT_USER";

// Turns forward slashes into backslashes and strips backslashes at both ends, so "/Software/X/"
// and "\Software\X" both become "Software\X", the form kept in Key::Path.
std::string NormalizeKey(std::string key) {
  for (auto& c : key)
    if (c == '/') c = '\\';
  while (!key.empty() && key.front() == '\\') key.erase(0, 1);
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

// True only for a strict descendant: "Software\A\B" is below "Software\A", but "Software\AB" and
// "Software\A" itself are not; the prefix is compared ignoring case.
bool IsBelow(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         SameText(std::string_view(path).substr(0, parent.size()), parent);
}

// Escapes only backslash, quote, newline and carriage return; Unquote reverses exactly these, so a
// string round-trips through the file.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the quote.
std::optional<std::string> Unquote(const std::string& text, std::size_t& pos) {
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    // Any other escaped character is taken literally, so "\x" yields "x"; a backslash as the very
    // last character, like a missing closing quote, ends in nullopt.
    if (c == '\\' && pos + 1 < text.size()) {
      const char n = text[++pos];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

// Accepts only a whole trimmed decimal in int32 range: " 42 " gives 42, while "", "42x", "+1" and
// "3000000000" give nullopt.
std::optional<std::int32_t> ParseDecimal(const std::string& text) {
  std::int32_t v = 0;
  const std::string t = Trim(text);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

// Bumped by every SaveLocked of any store and by OpenRegistry; Generation() reads it.
std::atomic<std::uint64_t> generation{0};

// Function-local statics, so the store and its mutex exist from first use whatever the static
// initialization order.
std::unique_ptr<SettingsStore>& GlobalStore() {
  static std::unique_ptr<SettingsStore> store;
  return store;
}
std::mutex& GlobalMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {
  const auto text = ReadWholeFile(path_);
  // A missing or unreadable file leaves an empty store with no warning; the first successful save
  // writes the file.
  if (!text) return;
  const RegParseResult r = Merge(*text);
  if (r.Problems.empty()) return;
  // Keep the original aside: the next save would otherwise drop what we
  // could not read.
  const std::string copy = KeepDamagedCopy(path_);
  // Only the first problem is named in the warning; the rest of r.Problems goes no further.
  warning_ = "The settings file " + path_ + " is damaged (" + r.Problems.front() + "); what could be read was kept" +
             (copy.empty() ? ", but no copy could be saved" : " and a copy was saved as " + copy);
}

// Linear, case-insensitive search over keys_ after normalizing the argument, so "software/x" finds
// "Software\X".
SettingsStore::Key* SettingsStore::FindKey(const std::string& key) {
  const std::string k = NormalizeKey(key);
  for (auto& entry : keys_)
    if (SameText(entry.Path, k)) return &entry;
  return nullptr;
}

const SettingsStore::Key* SettingsStore::FindKey(const std::string& key) const {
  // The non-const FindKey only reads keys_, so the const version reuses it.
  return const_cast<SettingsStore*>(this)->FindKey(key);
}

SettingsStore::Key& SettingsStore::CreateKey(const std::string& key) {
  // An existing key keeps its first spelling; a new one is appended, so keys serialize in creation
  // order. push_back can move the vector and invalidate Key pointers taken earlier.
  if (Key* k = FindKey(key)) return *k;
  keys_.push_back(Key{NormalizeKey(key), {}});
  return keys_.back();
}

std::optional<RegValue> SettingsStore::Get(const std::string& key, const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (const Key* k = FindKey(key))
    for (const auto& v : k->Values)
      if (SameText(v.Name, name)) return v;
  return std::nullopt;
}

bool SettingsStore::KeyExists(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return FindKey(key) != nullptr;
}

std::vector<RegValue> SettingsStore::Values(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const Key* k = FindKey(key);
  return k ? k->Values : std::vector<RegValue>{};
}

bool SettingsStore::Put(const std::string& key, RegValue value) {
  std::lock_guard lock(mutex_);
  Key& k = CreateKey(key);
  bool replaced = false;
  for (auto& v : k.Values)
    if (SameText(v.Name, value.Name)) {
      // Keeps the stored name's spelling, so writing "width" over "Width" leaves "Width" in the
      // file.
      value.Name = v.Name;
      v = std::move(value);
      replaced = true;
      break;
    }
  if (!replaced) k.Values.push_back(std::move(value));
  // The result reports only the file write; the change in memory has already been made.
  return SaveLocked();
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name) {
  std::lock_guard lock(mutex_);
  Key* k = FindKey(key);
  // No such key means no change and no save; an absent value in an existing key still saves and
  // bumps the generation.
  if (!k) return true;
  std::erase_if(k->Values, [&](const RegValue& v) { return SameText(v.Name, name); });
  return SaveLocked();
}

bool SettingsStore::DeleteKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  const std::string k = NormalizeKey(key);
  const auto before = keys_.size();
  std::erase_if(keys_, [&](const Key& e) { return SameText(e.Path, k) || IsBelow(e.Path, k); });
  // Saves only when something was removed; a key that never existed returns true without touching
  // the file.
  return keys_.size() == before || SaveLocked();
}

std::string SettingsStore::WriteError() const {
  std::lock_guard lock(mutex_);
  return writeError_;
}

RegParseResult SettingsStore::Import(const std::string& regText) {
  std::lock_guard lock(mutex_);
  RegParseResult r = Merge(regText);
  // The save result is not part of the returned RegParseResult; a failed write shows only through
  // WriteError().
  SaveLocked();
  return r;
}

RegParseResult SettingsStore::Merge(const std::string& text) {
  RegParseResult r;
  Key* current = nullptr;  // null: outside any key, or in a hive we ignore
  bool headerSeen = false;
  std::size_t lineNo = 0, pos = 0;
  // Skips a UTF-8 byte order mark at the start of the text.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  auto problem = [&](const std::string& what) {
    r.Problems.push_back("line " + std::to_string(lineNo) + ": " + what);
  };
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    // Blank lines and ";" comments are skipped before the header check, so they may come before
    // the header.
    if (t.empty() || t[0] == ';') continue;
    if (!headerSeen) {
      headerSeen = true;
      if (t == kHeader || t == "REGEDIT4") continue;
      // A first line that is not a header is reported but still parsed below as a key or value.
      problem("missing header");
    }
    if (t[0] == '[') {
      // An unclosed key line also clears current, so each value after it reports "value outside a
      // key".
      if (t.back() != ']') { problem("unclosed key"); current = nullptr; continue; }
      std::string path = t.substr(1, t.size() - 2);
      const bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      current = nullptr;
      // "HKEY_CURRENT_USERX" is refused while "HKEY_CURRENT_USER" alone gives the empty key path;
      // values under a refused key each add a problem because current stays null.
      if (!StartsText(kHive, path) || (path.size() > 17 && path[17] != '\\')) {
        problem("key outside " + std::string(kHive));
        continue;
      }
      path = NormalizeKey(path.substr(17));
      if (remove) {
        // A "[-...]" line removes the key and every key below it, as DeleteKey does, without
        // creating it.
        std::erase_if(keys_, [&](const Key& e) { return SameText(e.Path, path) || IsBelow(e.Path, path); });
      } else {
        current = &CreateKey(path);
      }
      continue;
    }
    if (!current) { problem("value outside a key"); continue; }
    RegValue v;
    std::size_t p = 0;
    // "@" names the default value, stored with an empty Name and written back as "@".
    if (t[0] == '@') {
      p = 1;
    } else if (t[0] == '"') {
      auto name = Unquote(t, p);
      if (!name) { problem("unclosed value name"); continue; }
      v.Name = *name;
    } else {
      problem("not a value");
      continue;
    }
    while (p < t.size() && t[p] == ' ') ++p;
    if (p >= t.size() || t[p] != '=') { problem("missing '='"); continue; }
    std::string data = Trim(t.substr(p + 1));
    // A data part of "-" deletes that value from the current key; it is not counted in ValuesRead.
    if (data == "-") {
      std::erase_if(current->Values, [&](const RegValue& e) { return SameText(e.Name, v.Name); });
      continue;
    }
    if (!data.empty() && data[0] == '"') {
      std::size_t q = 0;
      auto s = Unquote(data, q);
      if (!s) { problem("unclosed string"); continue; }
      // Text after the closing quote is ignored, and the string is cut at an embedded NUL, as
      // WriteSetting does.
      v.Str = s->substr(0, s->find('\0'));
    } else if (StartsText("dword:", data)) {
      const std::string hex = data.substr(6);
      std::uint32_t u = 0;
      auto [e, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), u, 16);
      // One to eight hex digits: "dword:ffffffff" is read as unsigned and stored as Int -1, while
      // "dword:" alone or nine digits is bad.
      if (hex.empty() || hex.size() > 8 || ec != std::errc() || e != hex.data() + hex.size()) {
        problem("bad dword");
        continue;
      }
      v.IsInteger = true;
      v.Int = static_cast<std::int32_t>(u);
    } else {
      // Other types, such as "hex:" data, are reported and not kept.
      problem("unsupported value type");
      continue;
    }
    bool replaced = false;
    for (auto& e : current->Values)
      if (SameText(e.Name, v.Name)) { v.Name = e.Name; e = v; replaced = true; break; }
    if (!replaced) current->Values.push_back(v);
    // Counts stored values only; deletions and rejected lines are not counted.
    ++r.ValuesRead;
  }
  return r;
}

std::string SettingsStore::Serialize() const {
  std::lock_guard lock(mutex_);
  return SerializeLocked();
}

std::string SettingsStore::SerializeLocked() const {
  // Keys follow keys_ order, each after a blank line as "[HKEY_CURRENT_USER\path]"; Merge reads
  // this output back unchanged.
  std::string out = std::string(kHeader) + "\n";
  for (const auto& k : keys_) {
    out.append("\n[").append(kHive).append("\\").append(k.Path).append("]\n");
    for (const auto& v : k.Values) {
      out += v.Name.empty() ? "@" : Quote(v.Name);
      if (v.IsInteger) {
        char buf[16];
        // Eight lowercase hex digits of the bit pattern, so Int -1 is written as "dword:ffffffff".
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<std::uint32_t>(v.Int));
        out.append("=").append(buf).append("\n");
      } else {
        out.append("=").append(Quote(v.Str)).append("\n");
      }
    }
  }
  return out;
}

std::uint64_t SettingsStore::Generation() { return generation.load(); }

bool SettingsStore::SaveLocked() {
  // Counted before the write, so the generation also moves for an in-memory store and for a write
  // that fails.
  ++generation;
  // The file holds the proxy's password: it is private. A failed write
  // leaves the old file and keeps the value in memory for this run; the
  // caller reports it.
  if (path_.empty()) return true;
  if (WritePrivateFileAtomic(path_, SerializeLocked())) {
    writeError_.clear();
    return true;
  }
  // errno is read right after the failed write; WriteError() returns this text until the next
  // successful save.
  writeError_ = WriteErrorText(path_, errno);
  return false;
}

SettingsStore& Registry() {
  // Building the store under GlobalMutex means concurrent first calls create a single store; a
  // damaged file's warning goes to stderr once, when the file is opened.
  std::lock_guard lock(GlobalMutex());
  auto& store = GlobalStore();
  if (!store) {
    store = std::make_unique<SettingsStore>(ConfigFolder() + "registry.reg");
    if (!store->Warning().empty()) std::cerr << "harvix: " << store->Warning() << "\n";
  }
  return *store;
}

void OpenRegistry(const std::string& filePath) {
  std::lock_guard lock(GlobalMutex());
  // Replaces the process-wide store; the generation bump tells caches built from the previous
  // store to rebuild.
  GlobalStore() = std::make_unique<SettingsStore>(filePath);
  ++generation;
  if (!GlobalStore()->Warning().empty()) std::cerr << "harvix: " << GlobalStore()->Warning() << "\n";
}

std::int32_t ReadSetting(const std::string& key, const std::string& name, std::int32_t def) {
  const auto v = Registry().Get(key, name);
  if (!v) return def;
  if (v->IsInteger) return v->Int;
  // A string value that is not a whole decimal in range, such as "abc" or "", returns def.
  return ParseDecimal(v->Str).value_or(def);
}

bool ReadSetting(const std::string& key, const std::string& name, bool def) {
  // Any nonzero integer reads as true; a string such as "yes" is not a decimal and gives def.
  return ReadSetting(key, name, static_cast<std::int32_t>(def ? 1 : 0)) != 0;
}

std::string ReadSetting(const std::string& key, const std::string& name, const std::string& def) {
  const auto v = Registry().Get(key, name);
  if (!v) return def;
  // An integer reads as its decimal text: "dword:0000002a" gives "42".
  return v->IsInteger ? std::to_string(v->Int) : v->Str;
}

std::string ReadSetting(const std::string& key, const std::string& name, const char* def) {
  return ReadSetting(key, name, std::string(def));
}

bool WriteSetting(const std::string& key, const std::string& name, std::int32_t value) {
  return Registry().Put(key, RegValue{name, true, value, {}});
}

bool WriteSetting(const std::string& key, const std::string& name, bool value) {
  // Stored as dword 1 or 0.
  return WriteSetting(key, name, static_cast<std::int32_t>(value ? 1 : 0));
}

bool WriteSetting(const std::string& key, const std::string& name, const std::string& value) {
  // Cut at the first NUL, as Merge does when reading, so the stored value round-trips.
  return Registry().Put(key, RegValue{name, false, 0, value.substr(0, value.find('\0'))});
}

bool WriteSetting(const std::string& key, const std::string& name, const char* value) {
  return WriteSetting(key, name, std::string(value));
}
