/*
 * Looks up the texts of the selected language file, caching two parsed files. One is the selected
 * language, keyed by its name. The other is Native, keyed by the folder it was read from. A lookup
 * tries the selected file, then the shipped file of the same name in the resources folder, then
 * Native, so an older installed file still yields newer texts. ReloadLanguage empties both caches
 * so the next lookup opens the files again.
 */
#include "app/language.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/folders.h"
#include "app/thxapp.h"
#include "tasks/inifile.h"

namespace {
// A parsed file and the key it was loaded under; a null File means nothing is loaded yet.
struct Loaded {
  std::string Name;
  std::unique_ptr<IniFile> File;
};
Loaded& Current() {
  static Loaded loaded;
  return loaded;
}
// Keyed by the program folder it was read from.
Loaded& NativeSlot() {
  static Loaded native;
  return native;
}
}  // namespace

void ReloadLanguage() {
  // References returned earlier by Selected() or Native() point into these slots and are no longer
  // valid after this.
  Current() = Loaded{};
  NativeSlot() = Loaded{};
}


namespace {
// With no app object or an empty Language setting, "Native" is used.
std::string SelectedLanguage() { return HXApp && !HXApp->Language.empty() ? HXApp->Language : "Native"; }

std::string LanguageFolder() { return HXApp ? HXApp->ProgramFolder : ProgramFolder(); }

// The file of a language in the program folder, else the shipped one.
std::unique_ptr<IniFile> OpenLanguage(const std::string& name) {
  std::string path = LanguageFolder() + name + ".lng";
  // The read only tests whether the program folder's copy can be read; if it cannot, the resources
  // folder's copy is opened instead.
  if (!ReadWholeFile(path)) path = ResourcesFolder() + name + ".lng";
  return std::make_unique<IniFile>(path);
}

const IniFile& Selected() {
  const std::string name = SelectedLanguage();
  Loaded& cur = Current();
  // Switching the language, say from "Native" to "French", reopens the file on the next lookup.
  if (!cur.File || cur.Name != name) cur = Loaded{name, OpenLanguage(name)};
  return *cur.File;
}

const IniFile& Native() {
  Loaded& native = NativeSlot();
  // Keyed by folder, so a change of the app's ProgramFolder reloads Native.
  if (!native.File || native.Name != LanguageFolder()) native = Loaded{LanguageFolder(), OpenLanguage("Native")};
  return *native.File;
}

// A language file installed by an older version lacks newer texts; the
// shipped file of the same name may have them, and Native has them all.
std::string Lookup(const std::string& section, const std::string& key) {
  std::string text = Selected().ReadString(section, key, "");
  const std::string name = SelectedLanguage();
  // The shipped file is parsed again on every miss; it is not cached.
  if (text.empty()) text = IniFile(ResourcesFolder() + name + ".lng").ReadString(section, key, "");
  if (text.empty() && name != "Native") text = Native().ReadString(section, key, "");
  return text;
}
}  // namespace

std::string LanguageString(int number) {
  const std::string text = Lookup("Strings", std::to_string(number));
  return text.empty() ? "undefined language string" : text;
}

std::string WindowText(const std::string& window, const std::string& key) { return Lookup(window, key); }

std::vector<std::string> LanguageNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing or unreadable folder yields no names instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(LanguageFolder(), ec)) {
    const auto path = entry.path();
    std::string ext = path.extension().string();
    // Compared in lower case, so "French.LNG" counts and is listed as "French".
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext == ".lng" && entry.is_regular_file(ec)) names.push_back(path.stem().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Native sorts before every other name; the rest sort by bytes, so capitals come before small
    // letters.
    if ((a == "Native") != (b == "Native")) return a == "Native";
    return a < b;
  });
  // Native is always offered, even without a Native.lng in the folder; after the sort it can only
  // be at the front, so checking front() avoids listing it twice.
  if (names.empty() || names.front() != "Native") names.insert(names.begin(), "Native");
  return names;
}
