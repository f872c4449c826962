/*
 * Keeps the zip wizard's and extraction dialog's state and steps apart from any dialog. Load seeds
 * the fields from the settings store, the two Choose calls and ValidateFileName shape the archive
 * name, AddFile and RemoveFiles keep a sorted list of paths, and Finish hands the choices to a
 * TZipComponent and writes them back. ChooseNew records its name in newChoice_ and ReplaceOnFinish
 * compares that with the final FileName, so ValidateFileName carries an added ".zip" into
 * newChoice_ too. Rows and HasFolder ask the file system on every call.
 */
#include "archive/zipwizard.h"

#include <algorithm>
#include <filesystem>

#include "app/settingsstore.h"
#include "archive/zipcomponent.h"
#include "url/localfile.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// An empty folder stays empty rather than becoming "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // With the error_code overload, a missing or unreadable path counts as not a folder instead of
  // throwing.
  return fs::is_directory(path, ec);
}

}  // namespace

void ZipWizardModel::Load(const std::string& currentArchive) {
  // Stored values out of range are pulled back in: an Action of 7 becomes 2, and a Compression of
  // 12 becomes 9.
  AddMode = std::clamp(ReadSetting(kSettingsKey, "Action", 0), 0, 2);
  UsePaths = ReadSetting(kSettingsKey, "Use Paths", false);
  Compression = std::clamp(ReadSetting(kSettingsKey, "Compression", 0), 0, 9);
  DialogFolder = WithSlash(BackslashesToSlashes(ReadSetting(kSettingsKey, "Zip Folder", "")));
  std::string defaultName = DialogFolder;
  if (defaultName.empty()) {
    std::error_code ec;
    // If the working folder cannot be read, the path is empty and the default name stays empty.
    defaultName = WithSlash(fs::current_path(ec).string());
  }
  FileName = currentArchive.empty() ? defaultName : BackslashesToSlashes(currentArchive);
}

void ZipWizardModel::ChooseNew(const std::string& path) {
  FileName = path;
  newChoice_ = path;
  ExistingArchive = false;
  // A new archive is forced to mode 0 (add and replace), and the mode choice is disabled.
  AddMode = 0;
  modesEnabled_ = false;
}

void ZipWizardModel::ChooseExisting(const std::string& path) {
  FileName = path;
  newChoice_.clear();
  ExistingArchive = true;
  modesEnabled_ = true;
}

std::string ZipWizardModel::ReplaceOnFinish() const {
  std::error_code ec;
  // After ChooseNew("/a/b.zip"), this returns "/a/b.zip" only while FileName is still that and the
  // file exists. If the name is edited to "/a/c.zip", or the file is absent, it returns empty.
  return !newChoice_.empty() && newChoice_ == FileName && fs::exists(FileName, ec) ? FileName : std::string();
}

bool ZipWizardModel::ValidateFileName() {
  const fs::path p(FileName);
  const std::string leaf = p.filename().string();
  // "archive" and "archive." have no extension; "a.b.zip" has one.
  const bool hasExtension = leaf.find('.') != std::string::npos && leaf.back() != '.';
  // "archive.zip" with no folder, or "/tmp/.zip", is invalid.
  const bool valid = !p.parent_path().empty() && !leaf.empty() && leaf.front() != '.';
  if (!leaf.empty() && !hasExtension) {
    // Appended even when the name is invalid: "name" becomes "name.zip" and still returns false.
    FileName += ".zip";
    // The "New" choice follows the name it was made for.
    if (!newChoice_.empty() && newChoice_ + ".zip" == FileName) newChoice_ = FileName;
  }
  return valid;
}

void ZipWizardModel::AddFile(const std::string& path) {
  std::string p = BackslashesToSlashes(path);
  // Drops a trailing slash so "dir/" and "dir" are one entry; a lone "/" is kept.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto at = std::lower_bound(files_.begin(), files_.end(), p);
  // The binary search keeps files_ sorted; a path already listed is not added again.
  if (at == files_.end() || *at != p) files_.insert(at, p);
  // Adding a folder turns Recurse on; removing it later does not turn it off.
  if (IsFolder(p)) Recurse = true;
}

void ZipWizardModel::RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // Paths are not converted here, so they must match the listed slash spelling.
    std::erase(files_, p);
  }
}

std::vector<ZipWizardModel::Row> ZipWizardModel::Rows() const {
  std::vector<Row> rows;
  for (const std::string& f : files_) {
    if (IsFolder(f)) {
      rows.push_back({"", WithSlash(f), f});
    } else {
      const fs::path p(f);
      // A file "/a/b.txt" gives the row {"b.txt", "/a/", "/a/b.txt"}.
      rows.push_back({p.filename().string(), WithSlash(p.parent_path().string()), f});
    }
  }
  return rows;
}

bool ZipWizardModel::HasFolder() const { return std::any_of(files_.begin(), files_.end(), IsFolder); }

std::string ZipWizardModel::Caption() const {
  if (files_.empty()) return "File Zip Wizard";
  return "File Zip Wizard - " + std::to_string(files_.size()) + (files_.size() == 1 ? " file dropped." : " files dropped.");
}

void ZipWizardModel::Finish(TZipComponent& zip) {
  zip.Compression = Compression;
  WriteSetting(kSettingsKey, "Compression", Compression);
  zip.UsePaths = UsePaths;
  WriteSetting(kSettingsKey, "Use Paths", UsePaths);
  zip.Recurse = Recurse;
  // Recurse is set on the component but not remembered; AddMode is remembered but not set on the
  // component here.
  WriteSetting(kSettingsKey, "Action", AddMode);
}

void ZipExtractModel::Load() {
  UsePaths = ReadSetting(kSettingsKey, "Extract Use Paths", false);
  Overwrite = ReadSetting(kSettingsKey, "Extract Overwrite", false);
  Folder = ReadSetting(kSettingsKey, "Unzip Folder", "");
}

void ZipExtractModel::Save() const {
  WriteSetting(kSettingsKey, "Extract Use Paths", UsePaths);
  WriteSetting(kSettingsKey, "Extract Overwrite", Overwrite);
  // The folder is only remembered when the "Last Unzip Folder" setting is true; it defaults to
  // false.
  if (ReadSetting(kSettingsKey, "Last Unzip Folder", false)) WriteSetting(kSettingsKey, "Unzip Folder", Folder);
}
