/*
 * Lists the skin folders and backs the skin dialog's preview and undo: TSkinChoice snapshots the
 * application's skin when made, Preview sets a new one and redraws through the callback, and
 * Restore sets the snapshot back.
 */
#include "viewer/skins.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/thxapp.h"

namespace fs = std::filesystem;

namespace {
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::vector<std::string> ListSkins(const std::string& skinsFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable folder sets ec in the constructor, so the loop never runs and the list
  // stays empty.
  for (fs::directory_iterator it(skinsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    // Names equal but for case fall back to their exact bytes, so "ABC" comes before "abc" and
    // ties never depend on folder order.
    return la != lb ? la < lb : a < b;
  });
  return names;
}

TSkinChoice::TSkinChoice(std::function<void()> apply)
    : apply_(std::move(apply)), remembered_(HXApp ? HXApp->Skin : std::string()) {}

void TSkinChoice::Preview(const std::string& name) {
  if (!HXApp || name.empty()) return;
  HXApp->SetSkin(name);
  if (apply_) apply_();
}

void TSkinChoice::Restore() {
  if (!HXApp) return;
  HXApp->SetSkin(remembered_);
  if (apply_) apply_();
}
