// The zip window's commands on the manager: listing a folder and the pages,
// adding, extracting, deleting and browsing. Each command's library
// operation goes through RunWork, so that a window keeps turning while
// thousands of entries are worked on.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/frontend.h"
#include "app/language.h"
#include "app/thxapp.h"
#include "archive/zipmanager.h"
#include "tasks/filetypes.h"
#include "url/localfile.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// Takes the name part from its last dot on, dot included: "a.tar.gz" gives ".gz", and a name part
// without a dot gives an empty string.
std::string ExtensionOf(const std::string& name) {
  const std::string file = ZipEntryList::NamePart(name);
  const auto dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

// The fallback "./" ends in a slash because callers append entry names straight to the result.
std::string TempFolder() { return HXApp ? HXApp->TempFolder() : std::string("./"); }

}  // namespace

// True, after telling the user, only when the node's archive is the one RunningArchive reports;
// with no callback, no root or another archive it is false and the caller goes on.
bool TZipManager::RefuseWhileRunning(const ZipTreeNode* node, const std::string& what) {
  const ZipTreeNode* root = ArchiveRoot(const_cast<ZipTreeNode*>(node));
  const TZipObj* running = RunningArchive ? RunningArchive() : nullptr;
  if (!root || !running || root->Data != running) return false;
  UI().ShowMessage("The archive " + root->Text + " takes the files of the running download; it can be " + what +
                   " when the download has finished.");
  return true;
}

void TZipManager::ListFolder() {
  ListingMode = lmFolder;
  Rows.Clear();
  if (selected_ && selected_->Data) {
    MakeCurrent(*selected_->Data);
    std::vector<ZipFileStats> listed;
    // The callback holds listed by reference, so it is cleared right after RunWork, before listed
    // goes out of scope; entries ending in "/" are folders and get no row.
    Zip.OnListing = [&](const ZipFileStats& s) {
      Counted();
      if (!s.Name.empty() && s.Name.back() != '/') listed.push_back(s);
    };
    Zip.FilesToProcess = {NodeMask(selected_)};
    // Progress is measured against every entry of the archive, whatever the mask matches.
    RunWork("Listing", [this] { return Zip.List(); }, static_cast<long long>(selected_->Data->Entries.Count()));
    Zip.OnListing = nullptr;
    Rows.Add(std::move(listed));
    Rows.SortByEntryName();
  }
  ListingMode = lmNone;
  // Listeners hear of the change even when nothing was selected, so an emptied list is shown too.
  if (OnRowsChanged) OnRowsChanged();
  UI().ShowStatus(TotalsText());
}

void TZipManager::ListPages() {
  ListingMode = lmPages;
  Pages.clear();
  if (selected_ && selected_->Data) {
    std::vector<ZipFileStats> listed;
    Zip.OnListing = [&](const ZipFileStats& s) {
      Counted();
      listed.push_back(s);
    };
    Zip.FilesToProcess = {"*.*"};
    RunWork("Listing", [this] { return Zip.List(); }, static_cast<long long>(selected_->Data->Entries.Count()));
    Zip.OnListing = nullptr;
    // The file-type table is the main thread's: the pages are picked here,
    // each extension looked up once.
    std::map<std::string, bool> page;
    for (const ZipFileStats& s : listed) {
      if (s.Name.empty() || s.Name.back() == '/') continue;
      const std::string ext = LowerCase(ExtensionOf(s.Name));
      // The first name with an extension decides for every later name with it; the extension is
      // lower-cased first, so ".HTM" and ".htm" share one answer.
      auto known = page.find(ext);
      if (known == page.end())
        known = page.emplace(ext, FileTypeOfFile(ZipEntryList::NamePart(s.Name)) == "HTML").first;
      if (!known->second) continue;
      Pages.push_back({EntryText(ZipEntryList::NamePart(s.Name), s.Comment), s.Name, ExtensionOf(s.Name)});
    }
  }
  ListingMode = lmNone;
  if (OnPagesChanged) OnPagesChanged();
}

std::string TZipManager::TotalsText() {
  // The archive's own count only when the listing found no data.
  return Rows.TotalSize() > 0 ? Rows.TotalsText(0) : Rows.TotalsText(Zip.ZipFileName.empty() ? 0 : Zip.EntryCount());
}

// Replacing closes the archive's node before removing the file, and refuses while a download feeds
// it; a missing file is no error, since fs::remove sets no error code for it.
ZipTreeNode* TZipManager::ArchiveFromWizard(const std::string& path, bool existing, const std::string& replace) {
  const std::string p = BackslashesToSlashes(path);
  if (!replace.empty()) {
    if (ZipTreeNode* open = FindArchiveNode(p)) {
      if (RefuseWhileRunning(open, "replaced")) return nullptr;
      CloseArchiveNode(open);
    }
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) {
      UI().ShowError("Could not replace " + p + ": " + ec.message() + ".");
      return nullptr;
    }
  }
  std::error_code ec;
  // After a replace the file is gone and never opened; a new node is made only when no node has
  // the path.
  ZipTreeNode* node = existing || (replace.empty() && fs::is_regular_file(p, ec)) ? OpenArchive(p) : nullptr;
  if (!node) node = FindArchiveNode(p);
  if (!node) node = AddArchiveNode(p);
  // The selection moves only when it lies outside this archive.
  if (node && selected_ != node && ArchiveRoot(selected_) != node) Select(node);
  AddRecentZipFile(p);
  return node;
}

int TZipManager::AddFiles(const std::vector<std::string>& files, ZipAddMode mode) {
  ZipTreeNode* root = ArchiveRoot(selected_);
  if (!root || !root->Data || files.empty()) return 0;
  TZipObj& archive = *root->Data;
  ManualAdd = true;
  ZipOperation = zoAdding;
  MakeCurrent(archive);
  // With paths, an entry is the file's path without its leading "/".
  Zip.BaseFolder.assign(1, '/');
  Zip.FilesToProcess = files;
  // Recurse is read before the add runs, as it decides how the tree is refreshed afterwards.
  const bool recurse = Zip.Recurse;
  Batch batch;
  // batch_ points at a local only for the duration of RunWork and is cleared straight after, so
  // nothing keeps it past this call.
  batch_ = &batch;
  // A total of 0: how many files the add will collect is not known beforehand.
  const int code = RunWork("Adding", [this, mode] { return Zip.Add(mode); }, 0);
  batch_ = nullptr;
  Zip.BaseFolder.clear();
  const int result = CheckZipResult(code, "adding");
  // A result of 2 leaves the tree and the listing untouched.
  if (result == 2) return result;
  if (recurse) {
    // Folders came in with everything below them: the tree is rebuilt.
    const std::string path = archive.FileName;
    // Closing and reopening by path makes the tree match the archive as written; OpenArchive is
    // skipped when a node for the path is still found.
    CloseArchiveNode(root);
    if (!FindArchiveNode(path)) OpenArchive(path);
  } else {
    // A node for every entry the add wrote that has none yet (an entry that
    // was replaced keeps its node; a file that could not be read has none).
    const bool many = batch.WrittenNames.size() > 64;
    if (many) BeginBulk();
    for (const std::string& entry : batch.WrittenNames)
      if (!archive.Entries.Contains(entry)) AddEntryNode(archive, entry, "");
    if (many) EndBulk();
  }
  ListFolder();
  return result;
}

int TZipManager::Unzip(bool allFiles, const std::string& folder, bool usePaths, bool overwrite) {
  if (!selected_ || !selected_->Data) return 0;
  MakeCurrent(*selected_->Data);
  ZipOperation = zoExtracting;
  // "*.*" is every entry of the archive, with one mask instead of a name
  // for each.
  Zip.FilesToProcess = {allFiles ? std::string("*.*") : NodeMask(selected_)};
  Zip.ExtractDirectory = folder;
  Zip.UsePaths = usePaths;
  // Without overwrite, each existing file is asked about.
  Zip.Overwrite = overwrite ? ZipOverwrite::xowAlways : ZipOverwrite::xowAsk;
  // Progress counts all entries, except when a single entry node is extracted alone.
  const long long total = static_cast<long long>(allFiles || selected_->Kind != ZipNodeKind::Entry
                                                     ? selected_->Data->Entries.Count()
                                                     : 1);
  const int code = RunWork("Extracting", [this] { return Zip.Extract(); }, total);
  return CheckZipResult(code, "extracting");
}

// Works on whatever archive is current; BrowseEntry makes it current before calling. The status
// line names the mask whatever the result.
int TZipManager::ExtractEntry(const std::string& folder, const std::string& mask, ZipOverwrite overwrite) {
  ZipOperation = zoExtracting;
  Zip.FilesToProcess = {mask};
  Zip.ExtractDirectory = folder;
  Zip.UsePaths = true;
  Zip.Overwrite = overwrite;
  const int result = CheckZipResult(RunWork("Extracting", [this] { return Zip.Extract(); }, 1), "extracting");
  UI().ShowStatus("Unzipped: " + mask + ".");
  return result;
}

int TZipManager::DeleteRows(const std::vector<std::string>& entries) {
  ZipTreeNode* root = ArchiveRoot(selected_);
  if (!root || !root->Data || entries.empty()) return 0;
  MakeCurrent(*root->Data);
  ZipOperation = zoDeleting;
  // One operation for all rows: the archive is rewritten once.
  Zip.FilesToProcess = entries;
  const int result =
      CheckZipResult(RunWork("Deleting", [this] { return Zip.Delete(); }, static_cast<long long>(entries.size())),
                     "deleting");
  // Nodes are pruned only for names that still have one; a result of 2 leaves the tree as it was.
  if (result != 2) {
    std::vector<ZipTreeNode*> nodes;
    for (const std::string& entry : entries)
      if (ZipTreeNode* node = root->Data->Entries.Find(entry)) nodes.push_back(node);
    PruneNodes(nodes);
  }
  ListFolder();
  return result;
}

void TZipManager::DeleteSelectedNode() {
  ZipTreeNode* node = selected_;
  if (!node || !node->Data) return;
  // An archive node removes the file itself: after a Yes it goes to the Trash, and only then
  // leaves the recent list; a path that no longer exists is just closed, unasked.
  if (node->Kind == ZipNodeKind::Archive) {
    if (RefuseWhileRunning(node, "deleted")) return;
    const std::string path = node->Data->FileName;
    std::error_code ec;
    if (fs::exists(path, ec)) {
      if (UI().AskUser(LanguageString(700) + ": " + path + "\n\nMove it to the Trash?", MsgButtons::YesNo,
                       MsgAnswer::No) != MsgAnswer::Yes)
        return;
      std::string error;
      // A missing TrashFile counts as a failure, with no reason to show.
      if (!TrashFile || !TrashFile(path, error)) {
        UI().ShowError("Could not move " + path + " to the Trash" + (error.empty() ? "." : ": " + error + "."));
        return;
      }
      RemoveRecentZipFile(path);
    }
    CloseArchive();
    return;
  }
  const std::string question = node->Kind == ZipNodeKind::Folder
                                   ? LanguageString(701) + " " + node->Text + " " + LanguageString(702)
                                   : LanguageString(703) + " " + node->Text + "?";
  if (UI().AskUser(question, MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes) return;
  MakeCurrent(*node->Data);
  ZipOperation = zoDeleting;
  Zip.FilesToProcess = {NodeMask(node)};
  // A folder measures progress against the whole archive's count, an entry against 1.
  const long long total = node->Kind == ZipNodeKind::Folder ? static_cast<long long>(node->Data->Entries.Count()) : 1;
  const int result = CheckZipResult(RunWork("Deleting", [this] { return Zip.Delete(); }, total), "deleting");
  if (result != 2) PruneNode(node);
  ListFolder();
}

// The prefix to which entry names are appended: the archive's extract folder when set, otherwise
// the temp folder.
std::string TZipManager::BrowseFolder() const {
  if (!selected_ || !selected_->Data) return TempFolder();
  const TZipObj& archive = *selected_->Data;
  return archive.ExtractFolder.empty() ? TempFolder() : archive.ExtractFolder;
}

// With nothing selected, the downloads folder; from the tree only an entry node, otherwise only a
// non-empty page name, leads to a file, and then only when it exists after EnsureExtracted.
std::string TZipManager::SelectionFile(bool fromTree, const std::string& page) {
  if (!selected_) return HXApp ? HXApp->DownloadsFolder() : std::string();
  // Only an entry or a page has something to show; an archive of 100,000
  // entries is not extracted because its node was selected.
  const bool entry = fromTree && selected_->Kind == ZipNodeKind::Entry;
  if (!entry && (fromTree || page.empty())) return "";
  EnsureExtracted();
  std::error_code ec;
  const std::string file = BrowseFolder() + (entry ? NodeMask(selected_) : page);
  return fs::is_regular_file(file, ec) ? file : std::string();
}

// Example: "index" counts as a page, while "pic.png" counts only when FileTypeOfFile says HTML.
bool TZipManager::IsPageEntry(const std::string& entry) {
  // By the entry's name alone; a name without extension is a page, as a
  // URL without one is.
  return ExtensionOf(entry).empty() || FileTypeOfFile(ZipEntryList::NamePart(entry)) == "HTML";
}

std::string TZipManager::BrowseEntry(const std::string& entry) {
  if (!selected_ || !selected_->Data || entry.empty()) return "";
  TZipObj& archive = *selected_->Data;
  MakeCurrent(archive);
  // A page brings EnsureExtracted; any other entry, while the archive is not marked extracted, is
  // extracted alone over any file in its place.
  if (IsPageEntry(entry)) {
    EnsureExtracted();
  } else if (!archive.Extracted) {
    ExtractEntry(BrowseFolder(), entry, ZipOverwrite::xowAlways);
  }
  std::error_code ec;
  // The result is empty when no regular file stands at the folder plus the entry name.
  const std::string file = BrowseFolder() + entry;
  return fs::is_regular_file(file, ec) ? file : std::string();
}
