#pragma once
// Skins: folders of images below the program's "Skins/" folder. A file
// missing from a skin comes from the Default skin (SkinPage); the skin dialog
// previews a choice at once and puts the old one back when cancelled.
#include <functional>
#include <string>
#include <vector>

// The names of the subfolders of skinsFolder in alphabetical order (ignoring
// letter case); empty when the folder does not exist.
std::vector<std::string> ListSkins(const std::string& skinsFolder);

// The skin dialog's choice. It remembers the skin it started with; every
// preview stores the "Skin" setting and applies it; Restore puts the
// remembered skin back (setting and look).
class TSkinChoice {
 public:
  // apply: shows the current "Skin" setting (the main window's LoadSkin).
  explicit TSkinChoice(std::function<void()> apply);
  const std::string& Remembered() const { return remembered_; }
  void Preview(const std::string& name);
  void Restore();

 private:
  std::function<void()> apply_;
  std::string remembered_;
};
