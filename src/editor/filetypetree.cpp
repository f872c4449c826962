/*
 * Builds a two-level checklist of file types. Each group from a table has a semicolon-separated
 * extension list, which becomes a category with one checkable extension per entry. A category's
 * state is derived from its extensions each time it is asked for, and toggling a category sets all
 * of its extensions at once. CheckedFileTypes collects the checked extensions, keeping one of each
 * under case-insensitive comparison. CanDeleteFileTypeNode refuses a fixed set of built-in group
 * and extension names.
 */
#include "editor/filetypetree.h"

#include <algorithm>

#include "url/textutil.h"

// Empty pieces are dropped: ".gif;;.jpg;" gives ".gif" and ".jpg". The loop runs until start
// passes the end, because min() turns "no more ';'" into the text's end.
std::vector<std::string> SplitExtensions(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// All categories are replaced. An extension starts checked when it matches any entry of checked,
// ignoring letter case.
void FileTypeTree::FillFileTypes(const std::vector<FileTypeGroup>& table, const std::vector<std::string>& checked) {
  categories_.clear();
  for (const FileTypeGroup& group : table) {
    FileTypeCategory category{group.Name, {}};
    for (std::string& ext : SplitExtensions(group.Extensions)) {
      const bool on =
          std::any_of(checked.begin(), checked.end(), [&](const std::string& c) { return SameText(c, ext); });
      category.Extensions.push_back({std::move(ext), on});
    }
    categories_.push_back(std::move(category));
  }
}

void FileTypeTree::FillFileTypes(const std::vector<std::string>& checked) { FillFileTypes(ReadFileTypes(), checked); }

// at() throws for a bad index. A category with no extensions gets no check image. Otherwise, 2 of
// 3 checked gives Greyed, 3 of 3 gives Checked and 0 gives Unchecked.
FileTypeCheck FileTypeTree::CategoryState(std::size_t category) const {
  const auto& exts = categories_.at(category).Extensions;
  if (exts.empty()) return FileTypeCheck::NoImage;
  const auto on = std::count_if(exts.begin(), exts.end(), [](const FileTypeExtension& e) { return e.Checked; });
  if (on == 0) return FileTypeCheck::Unchecked;
  return static_cast<std::size_t>(on) == exts.size() ? FileTypeCheck::Checked : FileTypeCheck::Greyed;
}

void FileTypeTree::ToggleCategory(std::size_t category) {
  // Only a fully unchecked category becomes all checked; a Greyed or Checked category becomes all
  // unchecked.
  const bool on = CategoryState(category) == FileTypeCheck::Unchecked;
  for (auto& ext : categories_.at(category).Extensions) ext.Checked = on;
}

void FileTypeTree::ToggleExtension(std::size_t category, std::size_t extension) {
  auto& ext = categories_.at(category).Extensions.at(extension);
  ext.Checked = !ext.Checked;
}

std::vector<std::string> FileTypeTree::CheckedFileTypes() const {
  std::vector<std::string> out;
  for (const auto& category : categories_)
    for (const auto& ext : category.Extensions)
      // An extension listed in two groups is one file type.
      if (ext.Checked &&
          std::none_of(out.begin(), out.end(), [&](const std::string& o) { return SameText(o, ext.Text); }))
        out.push_back(ext.Text);
  return out;
}

bool CanDeleteFileTypeNode(const std::string& text) {
  static const char* const builtIn[] = {"HTML", ".htm", ".html", ".shtm", ".shtml", ".asp",
                                        "Images", ".gif", ".jpg", ".jpeg"};
  // The comparison is exact and case-sensitive, so ".HTM" or "html" is not protected.
  return std::none_of(std::begin(builtIn), std::end(builtIn), [&](const char* b) { return text == b; });
}
