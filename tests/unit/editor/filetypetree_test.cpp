/*
 * Tests FileTypeTree, which is filled from extension groups and a checked list and keeps each
 * category's tri-state mark in step with its extensions. The tests also cover toggling,
 * de-duplication of an extension listed twice, the guard on deleting built-in nodes, a rebuild
 * after a stored extension is removed, and SplitExtensions.
 */
#include "editor/filetypetree.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

// The "Empty" group at index 3 has no extensions, so the tests can check the NoImage state.
const std::vector<FileTypeGroup> kTable = {
    {"HTML", ".htm;.html;.asp;"}, {"Images", ".gif;.jpg;"}, {"Documents", ".docx;.doc;"}, {"Empty", ""}};

// A category is Checked when all its extensions are checked, Unchecked when none are, and Greyed
// when only some are. Extensions match ignoring case.
TEST(FileTypeTreeTest, CategoryStateFollowsItsExtensions) {
  struct Case {
    const char* name;
    std::vector<std::string> checked;
    FileTypeCheck html, images;
  } cases[] = {
      {"none checked", {}, FileTypeCheck::Unchecked, FileTypeCheck::Unchecked},
      {"all of HTML, ignoring case", {".HTM", ".html", ".Asp"}, FileTypeCheck::Checked, FileTypeCheck::Unchecked},
      {"some of each", {".htm", ".jpg"}, FileTypeCheck::Greyed, FileTypeCheck::Greyed},
  };
  // A new tree for each case, so marks from one case cannot carry into the next.
  for (const auto& c : cases) {
    FileTypeTree tree;
    tree.FillFileTypes(kTable, c.checked);
    EXPECT_EQ(tree.CategoryState(0), c.html) << c.name;
    EXPECT_EQ(tree.CategoryState(1), c.images) << c.name;
    // NoImage holds regardless of the checked list.
    EXPECT_EQ(tree.CategoryState(3), FileTypeCheck::NoImage) << c.name << ": a category without extensions";
  }
}

TEST(FileTypeTreeTest, ClicksToggleAndACategoryPassesItsStateOn) {
  FileTypeTree tree;
  tree.FillFileTypes(kTable, {".htm"});
  tree.ToggleCategory(0);  // greyed: all off
  EXPECT_EQ(tree.CategoryState(0), FileTypeCheck::Unchecked);
  tree.ToggleCategory(0);  // unchecked: all on
  EXPECT_EQ(tree.CategoryState(0), FileTypeCheck::Checked);
  tree.ToggleExtension(0, 1);  // one off again: the category is greyed
  EXPECT_EQ(tree.CategoryState(0), FileTypeCheck::Greyed);
  // Turns on ".doc", index 1 of the Documents group.
  tree.ToggleExtension(2, 1);
  // Checked extensions come out in table order, not in the order they were toggled.
  EXPECT_EQ(tree.CheckedFileTypes(), (std::vector<std::string>{".htm", ".asp", ".doc"}));
  tree.ToggleCategory(3);  // nothing to pass on
  EXPECT_EQ(tree.CategoryState(3), FileTypeCheck::NoImage);
}

// The second group's ".HTM" counts as checked through ".htm", so that group is Greyed beside the
// unchecked ".x". The checked list still names ".htm" only once.
TEST(FileTypeTreeTest, AnExtensionInTwoGroupsIsListedOnce) {
  FileTypeTree tree;
  tree.FillFileTypes({{"HTML", ".htm;"}, {"Old pages", ".HTM;.x;"}}, {".htm"});
  EXPECT_EQ(tree.CategoryState(1), FileTypeCheck::Greyed);
  EXPECT_EQ(tree.CheckedFileTypes(), (std::vector<std::string>{".htm"}));
}

// Both lists are compared exactly: "html" without its dot, and ".GIF" in capitals, are deletable.
TEST(FileTypeTreeTest, BuiltInPageAndImageTypesCannotBeDeleted) {
  for (const char* text : {"HTML", ".htm", ".html", ".shtm", ".shtml", ".asp", "Images", ".gif", ".jpg", ".jpeg"})
    EXPECT_FALSE(CanDeleteFileTypeNode(text)) << text;
  for (const char* text : {".doc", "Documents", "html", ".GIF", ".png", ""})
    EXPECT_TRUE(CanDeleteFileTypeNode(text)) << text << ": compared exactly";
}

// Here the groups come from those written into the sandbox, and FillFileTypes is given only a
// checked list.
TEST(FileTypeTreeTest, RebuildAfterDeletingAnExtensionKeepsTheOtherMarks) {
  HarvixSandbox box;
  WriteFileTypeGroup("HTML", ".htm;.html;");
  WriteFileTypeGroup("Documents", ".docx;.doc;");
  FileTypeTree tree;
  tree.FillFileTypes({".html", ".docx", ".doc"});
  RemoveFileTypeExtension("Documents", ".doc");
  // Rebuilding from the tree's own checked list drops ".doc", because the rebuilt Documents group
  // no longer offers it.
  tree.FillFileTypes(tree.CheckedFileTypes());
  // The Documents group is searched for by name, because its index among the groups is not
  // assumed.
  std::size_t documents = 0;
  while (documents < tree.Categories().size() && tree.Categories()[documents].Name != "Documents") ++documents;
  ASSERT_LT(documents, tree.Categories().size());
  ASSERT_EQ(tree.Categories()[documents].Extensions.size(), 1u);
  EXPECT_EQ(tree.Categories()[documents].Extensions[0].Text, ".docx");
  EXPECT_EQ(tree.CheckedFileTypes(), (std::vector<std::string>{".html", ".docx"}));
  EXPECT_EQ(tree.CategoryState(documents), FileTypeCheck::Checked);
}

// A trailing ";", a doubled ";", and an empty string all yield no empty extension.
TEST(FileTypeTreeTest, SplitExtensionsSkipsEmptyPieces) {
  EXPECT_EQ(SplitExtensions(".a;;.b;"), (std::vector<std::string>{".a", ".b"}));
  EXPECT_EQ(SplitExtensions(".a"), (std::vector<std::string>{".a"}));
  EXPECT_TRUE(SplitExtensions("").empty());
}

}  // namespace
