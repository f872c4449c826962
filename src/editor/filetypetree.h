#pragma once
// The file-type tree of the task editor without its window: one category per
// group of the file-type table, in the table's order, each with the
// extensions of its text. Extensions carry a check mark; a category's state
// is worked out from its extensions. Main thread only.
#include <cstddef>
#include <string>
#include <vector>

#include "tasks/filetypes.h"

enum class FileTypeCheck { NoImage, Unchecked, Checked, Greyed };

struct FileTypeExtension {
  std::string Text;
  bool Checked = false;
};

struct FileTypeCategory {
  std::string Name;
  std::vector<FileTypeExtension> Extensions;
};

class FileTypeTree {
 public:
  // Rebuilds the tree from the table; an extension is checked when the list
  // holds it (ignoring case).
  void FillFileTypes(const std::vector<FileTypeGroup>& table, const std::vector<std::string>& checked);
  // From the settings store's table.
  void FillFileTypes(const std::vector<std::string>& checked);

  const std::vector<FileTypeCategory>& Categories() const { return categories_; }
  FileTypeCheck CategoryState(std::size_t category) const;
  // A click on a check image: unchecked becomes checked, checked or greyed
  // unchecked; a category passes its new state to all its extensions.
  void ToggleCategory(std::size_t category);
  void ToggleExtension(std::size_t category, std::size_t extension);
  // The checked extensions in tree order.
  std::vector<std::string> CheckedFileTypes() const;

 private:
  std::vector<FileTypeCategory> categories_;
};

// The extensions of a group's text, cut at each ";" (empty pieces left out).
std::vector<std::string> SplitExtensions(const std::string& text);
// The built-in page and image types may not be deleted (compared exactly).
bool CanDeleteFileTypeNode(const std::string& text);
