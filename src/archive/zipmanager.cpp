/*
 * Keeps the open archives as a tree of nodes and drives one shared zip component for listing,
 * extracting, deleting and renaming. Each archive object holds two NodeLists, folders by path with
 * "" for the root and entries by name, that map keys to nodes. Long work goes through RunWork,
 * which moves it to a worker thread while the main thread keeps its queue turning. The component's
 * events update counters and the status line from any thread, and touch manager state only on the
 * main thread. Tree changes reach views through the On callbacks, held back during bulk changes.
 */
#include "archive/zipmanager.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "app/frontend.h"
#include "app/language.h"
#include "app/mainqueue.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "archive/zippaths.h"
#include "archive/zipwriter.h"
#include "tasks/downloadlist.h"
#include "url/localfile.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

std::string FileNamePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Extension(const std::string& name) {
  const std::string file = FileNamePart(name);
  const auto dot = file.rfind('.');
  return dot == std::string::npos ? std::string() : file.substr(dot);
}

constexpr const char* kRecentZipKey = "\\Software\\Brindlewood\\Harvix\\Recent ZIP files";
constexpr const char* kCommentMarker = "   (";

}  // namespace

// ---------------------------------------------------------------------------

std::size_t NodeList::KeyHash::operator()(std::string_view key) const {
  // Hash and equality both ignore letter case, so "A/b.txt" and "a/B.TXT" are one key.
  return static_cast<std::size_t>(CaseInsensitiveHash(key));
}

bool NodeList::KeyEqual::operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }

void NodeList::Add(const std::string& key, ZipTreeNode* node) {
  // try_emplace keeps the first slot for a key already present; Find then returns the node added
  // first.
  index_.try_emplace(key, items_.size());
  // The slot lets RemoveNode find the node without a search.
  node->ListSlot = items_.size();
  items_.emplace_back(key, node);
  ++count_;
}

ZipTreeNode* NodeList::Find(const std::string& key) const {
  const auto it = index_.find(std::string_view(key));
  return it == index_.end() ? nullptr : items_[it->second].second;
}

void NodeList::RemoveNode(const ZipTreeNode* node) {
  // A node is in one list at most: the slot says where, if it is this one.
  const std::size_t at = node->ListSlot;
  // A node in the other list, or already removed, fails this test and leaves the list unchanged.
  if (at >= items_.size() || items_[at].second != node) return;
  const auto key = index_.find(std::string_view(items_[at].first));
  // The index entry goes only when it points to this slot, so a duplicate key's index to another
  // node stays.
  if (key != index_.end() && key->second == at) index_.erase(key);
  items_[at].second = nullptr;
  --count_;
  // Example: 100 slots with 49 live nodes are packed down to 49; lists of 64 slots or fewer never
  // compact.
  if (items_.size() > 64 && count_ < items_.size() / 2) Compact();
}

std::vector<std::string> NodeList::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(count_);
  for (const auto& [key, node] : items_)
    if (node) keys.push_back(key);
  return keys;
}

void NodeList::Compact() {
  std::erase_if(items_, [](const auto& item) { return item.second == nullptr; });
  index_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    index_.try_emplace(items_[i].first, i);
    // After the erase every slot holds a node, so each node's slot is updated to its new place.
    items_[i].second->ListSlot = i;
  }
}

// ---------------------------------------------------------------------------

TZipManager::TZipManager() {
  // Settings are read once here, with compression 6 and stored paths when nothing was saved.
  Zip.Compression = ReadSetting(kSettingsKey, "Compression", 6);
  Zip.UsePaths = ReadSetting(kSettingsKey, "Use Paths", true);
  Zip.Overwrite = ZipOverwrite::xowAsk;
  Zip.UseTempFile = false;
  // The events may come from a worker (RunWork): only the main thread
  // touches the manager's state and the windows.
  Zip.OnAdding = [this](const ZipFileStats& s) {
    Counted();
    if (MainThread().isMainThread()) ZipOperation = zoAdding;
    Report("Adding: " + s.Name, -1);
  };
  Zip.OnUpdating = [this](const ZipFileStats& s) {
    Counted();
    if (MainThread().isMainThread()) ZipOperation = zoUpdating;
    Report("Updating: " + s.Name, -1);
  };
  Zip.OnExtracting = [this](const ZipFileStats& s) {
    Counted();
    if (MainThread().isMainThread()) ZipOperation = zoExtracting;
    Report("Extracting \"" + s.Name + "\".", -1);
  };
  Zip.OnDeleting = [this](const std::string& entry) {
    Counted();
    Report("Deleting: " + entry, -1);
  };
  Zip.OnStatus = [this](const ZipFileStats& s) {
    if (cancelled_) Zip.Abort();
    // A name is recorded once, whatever its letter case, in the order the component finished them.
    if (s.Done && batch_ && batch_->Written.insert(LowerCase(s.Name)).second) batch_->WrittenNames.push_back(s.Name);
    if (s.Done) Report("Ready", -1, true);
    else Report("Ready", s.Percent);
  };
  Zip.OnFileComment = [this](const std::string&) {
    // The files of a user's add carry no comment.
    if (batch_) return std::string();
    // Cut to 255 bytes, the most an entry comment holds.
    return PendingComment.Comment.substr(0, 255);
  };
  Zip.OnReplace = [](const std::string& existing, const std::string& incoming) {
    const auto ask = [&] {
      const MsgAnswer a = UI().AskUser("Replace File : " + existing + "\r" + "With File: " + incoming,
                                       MsgButtons::YesNoCancelAll, MsgAnswer::No);
      switch (a) {
        case MsgAnswer::Yes: return ZipReplaceReply::Yes;
        case MsgAnswer::Cancel: return ZipReplaceReply::Cancel;
        case MsgAnswer::All: return ZipReplaceReply::All;
        default: return ZipReplaceReply::No;
      }
    };
    // On a worker the question goes to the main thread with sync, which returns only when the user
    // has answered.
    if (MainThread().isMainThread()) return ask();
    ZipReplaceReply reply = ZipReplaceReply::No;
    MainThread().sync([&] { reply = ask(); });
    return reply;
  };
  Zip.OnSkipping = [this](const std::string& name, const std::string& reason) {
    Report("Skipped " + name + ": " + reason, -1, true);
  };
}

void TZipManager::Counted() {
  ++workDone_;
  // Each operation clears the component's abort request when it starts: a
  // Cancel given before that is raised again at the first step.
  if (cancelled_) Zip.Abort();
}

void StatusReporter::operator()(const std::string& text, int position, bool always) {
  if (MainThread().isMainThread()) {
    UI().ShowStatus(text, position);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // Off the main thread at most one status is posted per 50 ms; final and error messages pass with
  // always set.
  if (!always && now - last_ < std::chrono::milliseconds(50)) return;
  last_ = now;
  MainThread().post([text, position] { UI().ShowStatus(text, position); });
}

int TZipManager::RunWork(const std::string& title, const std::function<int()>& work, long long total) {
  workDone_ = 0;
  workTotal_ = total;
  cancelled_ = false;
  // Without a wait hook, or when called from a worker, the work runs right here on the calling
  // thread.
  if (!WaitHook || !MainThread().isMainThread()) return work();
  std::atomic<bool> done{false};
  int result = 0;
  std::jthread worker([&] {
    result = work();
    done = true;
    // Wakes a main thread that waits for its queue.
    MainThread().post([] {});
  });
  Work w;
  w.Title = title;
  w.Done = [&done] { return done.load(); };
  w.Percent = [this] {
    const long long all = workTotal_;
    // Example: 250 steps of 1000 give 25; an unknown total gives -1.
    return all > 0 ? static_cast<int>(std::min<long long>(100, workDone_ * 100 / all)) : -1;
  };
  w.Cancel = [this] {
    cancelled_ = true;
    Zip.Abort();
  };
  WaitHook(w);
  // The worker may still wait inside a sync call: the queue keeps turning
  // until it is done, never a bare join.
  while (!done) {
    MainThread().processPending();
    MainThread().waitForWork(std::chrono::milliseconds(10));
  }
  worker.join();
  // Runs the status messages the worker posted last, before the result is used.
  MainThread().processPending();
  return result;
}

void TZipManager::BeginBulk() {
  // Nested begin calls collapse into one bulk change; the first EndBulk ends it.
  if (bulk_) return;
  bulk_ = true;
  if (OnTreeBulk) OnTreeBulk(true);
}

void TZipManager::EndBulk() {
  if (!bulk_) return;
  bulk_ = false;
  if (OnTreeBulk) OnTreeBulk(false);
}

TZipManager::~TZipManager() = default;

ZipTreeNode* TZipManager::ArchiveRoot(ZipTreeNode* node) {
  while (node && node->Parent) node = node->Parent;
  return node;
}

bool TZipManager::Select(ZipTreeNode* node) {
  if (ZipOperation != zoIdle || ListingMode != lmNone) return false;
  if (node == selected_) return true;
  // With the selection locked, a node of another archive is refused.
  if (SelectionLocked && node && selected_ && ArchiveRoot(node) != ArchiveRoot(selected_)) return false;
  selected_ = node;
  // Names are compared without case; the component is switched only to an archive it is not
  // already on.
  if (node && node->Data && LowerCase(node->Data->FileName) != LowerCase(Zip.ZipFileName)) MakeCurrent(*node->Data);
  if (OnSelectionChanged) OnSelectionChanged(node);
  return true;
}

void TZipManager::MakeCurrent(const TZipObj& archive) { Zip.ZipFileName = archive.FileName; }

ZipTreeNode* TZipManager::AddNode(ZipTreeNode* parent, ZipNodeKind kind, const std::string& text,
                                  const std::string& icon) {
  auto node = std::make_unique<ZipTreeNode>();
  node->Kind = kind;
  node->Text = text;
  node->IconKey = icon;
  node->Parent = parent;
  // Every node shares its parent's archive object, so any node leads to its archive's lists.
  node->Data = parent ? parent->Data : nullptr;
  ZipTreeNode* raw = node.get();
  if (parent) parent->Children.push_back(std::move(node));
  else roots_.push_back(std::move(node));
  // During a bulk change the view is not told of each node; it rebuilds when the bulk ends.
  if (OnNodeAdded && !bulk_) OnNodeAdded(raw);
  return raw;
}

ZipTreeNode* TZipManager::FindArchiveNode(const std::string& path) const {
  const std::string p = BackslashesToSlashes(path);
  for (const auto& root : roots_)
    if (root->Data && root->Data->FileName == p) return root.get();
  return nullptr;
}

ZipTreeNode* TZipManager::FindEntryNode(const std::string& entry) const {
  if (!selected_ || !selected_->Data) return nullptr;
  // Looks only in the selected node's archive; entry keys use forward slashes.
  return selected_->Data->Entries.Find(BackslashesToSlashes(entry));
}

ZipTreeNode* TZipManager::AddArchiveNode(const std::string& path) {
  const std::string p = BackslashesToSlashes(path);
  std::error_code ec;
  const fs::path folder = fs::path(p).parent_path();
  // Creates the folder the archive will live in, so a new archive can be written there; a failure
  // is ignored here.
  if (!folder.empty()) fs::create_directories(folder, ec);
  auto obj = std::make_unique<TZipObj>();
  obj->FileName = p;
  Zip.ZipFileName = p;
  TZipObj* raw = obj.get();
  archives_.push_back(std::move(obj));
  auto node = std::make_unique<ZipTreeNode>();
  node->Kind = ZipNodeKind::Archive;
  node->Text = FileNamePart(p);
  node->IconKey = Extension(p);
  node->Data = raw;
  ZipTreeNode* root = node.get();
  roots_.push_back(std::move(node));
  // The root is the folder "", the parent of top-level entries and folders.
  raw->Folders.Add("", root);
  if (OnNodeAdded) OnNodeAdded(root);
  selected_ = root;
  if (OnSelectionChanged) OnSelectionChanged(root);
  return root;
}

void TZipManager::AddFolderNodes(TZipObj& archive, const std::string& folder) {
  std::string f = BackslashesToSlashes(folder);
  if (f.empty() || archive.Folders.Contains(f)) return;
  if (f.back() != '/') f += '/';
  ZipTreeNode* parent = archive.Folders.Find("");
  if (!parent) return;
  // Example: "a/b/" visits "a/" then "a/b/", adding each folder node not yet known under the one
  // before.
  for (std::size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1)) {
    const std::string prefix = f.substr(0, slash + 1);
    if (ZipTreeNode* known = archive.Folders.Find(prefix)) {
      parent = known;
      continue;
    }
    const std::string name = FileNamePart(prefix.substr(0, prefix.size() - 1));
    parent = AddNode(parent, ZipNodeKind::Folder, name, "");
    archive.Folders.Add(prefix, parent);
  }
}

std::string TZipManager::EntryText(const std::string& fileName, const std::string& comment) {
  return comment.empty() ? fileName : fileName + kCommentMarker + comment + ")";
}

void TZipManager::AddEntryNode(TZipObj& archive, const std::string& entry, const std::string& comment) {
  const std::string folder = FolderPart(entry);
  AddFolderNodes(archive, folder);
  ZipTreeNode* parent = archive.Folders.Find(folder);
  // Falls back to the root when the folder nodes could not be made.
  if (!parent) parent = archive.Folders.Find("");
  const std::string name = FileNamePart(entry);
  ZipTreeNode* node = AddNode(parent, ZipNodeKind::Entry, EntryText(name, comment), Extension(name));
  archive.Entries.Add(entry, node);
}

void TZipManager::ListArchive(ZipTreeNode* root) {
  TZipObj& archive = *root->Data;
  ListingMode = lmArchive;
  MakeCurrent(archive);
  // Listed off the main thread when a window waits for it; the nodes are
  // made on the main thread afterwards, in one change of the tree.
  std::vector<ZipFileStats> listed;
  // Capped at 1,048,576 records so a wrong entry count cannot reserve too much memory.
  listed.reserve(static_cast<std::size_t>(std::min<long long>(OpeningCount, 1 << 20)));
  const std::string opening = LanguageString(699);
  Zip.OnListing = [&](const ZipFileStats& s) {
    listed.push_back(s);
    Counted();
    if (ZipOperation == zoOpening && OpeningCount > 0)
      Report(opening, static_cast<int>(static_cast<long long>(listed.size()) * 100 / OpeningCount));
  };
  Zip.FilesToProcess = {"*.*"};
  RunWork(opening, [this] { return Zip.List(); }, OpeningCount);
  Zip.OnListing = nullptr;
  const bool many = listed.size() > 64;
  if (many) BeginBulk();
  // Entries of one folder come together: its node is looked up once.
  std::string lastFolder = "\n";
  ZipTreeNode* lastParent = nullptr;
  for (const ZipFileStats& s : listed) {
    if (s.Name.empty()) continue;
    if (s.Name.back() == '/') {
      AddFolderNodes(archive, s.Name);
    } else if (!archive.Entries.Contains(s.Name)) {
      const std::string folder = FolderPart(s.Name);
      if (folder != lastFolder || !lastParent) {
        AddFolderNodes(archive, folder);
        lastParent = archive.Folders.Find(folder);
        if (!lastParent) lastParent = archive.Folders.Find("");
        lastFolder = folder;
      }
      const std::string name = FileNamePart(s.Name);
      archive.Entries.Add(s.Name, AddNode(lastParent, ZipNodeKind::Entry, EntryText(name, s.Comment), Extension(name)));
    }
    if (OnRowListed) OnRowListed(s);
  }
  if (many) EndBulk();
  // The whole listing is also the list of the archive's own node.
  std::erase_if(listed, [](const ZipFileStats& s) { return s.Name.empty() || s.Name.back() == '/'; });
  Rows.Clear();
  Rows.Add(std::move(listed));
  // Stable sort by name, which the case-folding compare groups by folder.
  Rows.SortByEntryName();
  ListingMode = lmNone;
  if (OnRowsChanged) OnRowsChanged();
}

ZipTreeNode* TZipManager::OpenArchive(const std::string& path) {
  const std::string p = BackslashesToSlashes(path);
  // An archive already open is only reselected, not listed again.
  if (ZipTreeNode* known = FindArchiveNode(p)) {
    selected_ = known;
    MakeCurrent(*known->Data);
    if (OnSelectionChanged) OnSelectionChanged(known);
    return known;
  }
  UI().ShowStatus(LanguageString(704) + " " + FileNamePart(p));
  // Opening already: the selection of the new node lists nothing yet.
  ZipOperation = zoOpening;
  ZipTreeNode* root = AddArchiveNode(p);
  AddRecentZipFile(p);
  // The archive's own count, made 0 when unknown, gives ListArchive its percent and reserve size.
  OpeningCount = std::max(0LL, Zip.EntryCount());
  ListArchive(root);
  ZipOperation = zoIdle;
  UI().ShowStatus(TotalsText());
  return root;
}

std::string TZipManager::EntryNameBelow(const std::string& folder, const std::string& path) {
  auto full = [](const std::string& p) {
    if (p.find('\\') == std::string::npos && hxzip::IsPlainAbsolutePath(p))
      return std::string(hxzip::WithoutTrailingSlashPlain(p));
    std::string s = fs::absolute(fs::path(BackslashesToSlashes(p))).lexically_normal().string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  const std::string f = full(folder), p = full(path);
  if (SameText(p, f)) return "";
  // The "/" check keeps a folder "/home/u" from matching "/home/u2/x"; "/home/u/a/b.txt" gives
  // "a/b.txt".
  if (p.size() > f.size() && SameText(std::string_view(p).substr(0, f.size()), f) && p[f.size()] == '/')
    return p.substr(f.size() + 1);
  if (f == "/") return p.substr(1);
  // A path outside the folder keeps its full absolute form.
  return p;
}

std::vector<bool> TZipManager::AddTaskFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                            ZipTreeNode* archiveNode) {
  ZipTreeNode* root = ArchiveRoot(archiveNode);
  // Without an archive or files, every file is reported as not added.
  if (!root || !root->Data || files.empty()) return std::vector<bool>(files.size(), false);
  ZipBatch batch;
  batch.Archive = root->Data->FileName;
  batch.BaseFolder = HXApp ? HXApp->TempFolder() : std::string();
  batch.Compression = Zip.Compression;
  batch.StoredExtensions = Zip.StoredExtensions;
  batch.Files = files;
  std::vector<std::string> comments;
  for (const auto& file : files) comments.push_back(file.second);
  ZipOperation = zoAdding;
  // A component of its own: the user's stays on the archive the user chose.
  TZipComponent writer;
  const ZipBatchResult result = WriteZipBatch(writer, batch);
  return TakeTaskFiles(root, result.Code, result.Entries, result.Written, comments);
}

std::vector<bool> TZipManager::TakeTaskFiles(ZipTreeNode* archiveNode, int code,
                                             const std::vector<std::string>& entries,
                                             const std::vector<bool>& written,
                                             const std::vector<std::string>& comments) {
  std::vector<bool> added(entries.size(), false);
  // A file that could not be read is only "skipped" for the component, but
  // for the run it is a file that did not get in.
  if (CheckZipResult(code, "adding") == 2) return added;
  ZipTreeNode* root = ArchiveRoot(archiveNode);
  TZipObj* archive = root ? root->Data : nullptr;
  for (std::size_t i = 0; i < entries.size() && i < written.size(); ++i) {
    added[i] = written[i];
    // Only written files get a node, and only when no node has their name yet.
    if (added[i] && archive && !archive->Entries.Contains(entries[i]))
      AddEntryNode(*archive, entries[i], i < comments.size() ? comments[i] : std::string());
  }
  return added;
}

bool TZipManager::RenameArchive(ZipTreeNode* node, const std::string& newName) {
  ZipTreeNode* root = ArchiveRoot(node);
  if (!root || !root->Data) return false;
  TZipObj& archive = *root->Data;
  const std::string old = BackslashesToSlashes(archive.FileName);
  const std::string target = UniqueFileName(FolderPart(old) + newName);
  std::error_code ec;
  // A "/" in the name would move the archive into another folder.
  if (newName.empty() || newName.find('/') != std::string::npos) ec = std::make_error_code(std::errc::invalid_argument);
  else fs::rename(old, target, ec);
  // Any failure, the refused names included, shows the same message and changes nothing.
  if (ec) {
    UI().ShowError("Unable to rename file to: " + target + "\n" +
                   "A file may not contain any of the following characters: " + "\n" + "\\/:*?\"<>|");
    return false;
  }
  root->Text = FileNamePart(target);
  if (OnNodeChanged) OnNodeChanged(root);
  Zip.ZipFileName = target;
  archive.FileName = target;
  // The recent-files list drops the old name and puts the new one first.
  RemoveRecentZipFile(old);
  AddRecentZipFile(target);
  return true;
}

void TZipManager::Forget(ZipTreeNode* node) {
  // Children first, so the whole subtree leaves the lists and the selection before any node is
  // freed.
  for (auto& child : node->Children) Forget(child.get());
  if (node->Data) {
    node->Data->Folders.RemoveNode(node);
    // Both lists are asked; RemoveNode's slot check makes only the owning one act.
    node->Data->Entries.RemoveNode(node);
  }
  if (selected_ == node) selected_ = nullptr;
}

void TZipManager::DeleteNode(ZipTreeNode* node) {
  if (!node) return;
  // The view hears of the node while it still exists.
  if (OnNodeDeleting && !bulk_) OnNodeDeleting(node);
  Forget(node);
  auto& siblings = node->Parent ? node->Parent->Children : roots_;
  const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == node; });
  // Erasing the owning pointer frees the node and its whole subtree.
  if (it != siblings.end()) siblings.erase(it);
  if (OnNodeDeleting && !bulk_ && OnNodeDeleted) OnNodeDeleted();
}

void TZipManager::CloseArchiveNode(ZipTreeNode* root) {
  root = ArchiveRoot(root);
  if (!root) return;
  TZipObj* archive = root->Data;
  // The running zip-mode task adds to this archive's nodes.
  if (RunningArchive && archive && RunningArchive() == archive) return;
  if (archive && Zip.ZipFileName == archive->FileName) Zip.ZipFileName.clear();
  const bool hadSelection = selected_ != nullptr;
  DeleteNode(root);
  // The archive object goes after its nodes, which point to it until DeleteNode frees them.
  archives_.erase(std::remove_if(archives_.begin(), archives_.end(), [&](const auto& p) { return p.get() == archive; }),
                  archives_.end());
  if (hadSelection && !selected_ && OnSelectionChanged) OnSelectionChanged(nullptr);
}

void TZipManager::CloseArchive() {
  if (!selected_ || RefuseWhileRunning(selected_, "closed")) return;
  CloseArchiveNode(selected_);
}

void TZipManager::EnsureExtracted() {
  if (!selected_ || !selected_->Data) return;
  TZipObj& archive = *selected_->Data;
  std::error_code ec;
  const std::string temp = HXApp ? HXApp->TempFolder() : std::string("./");
  const TZipObj* running = RunningArchive ? RunningArchive() : nullptr;
  // Files extracted into the temp folder before a zip-mode run started may
  // have been written over by that run: they are extracted again.
  const bool inTemp = archive.ExtractFolder.empty() || archive.ExtractFolder == temp;
  // Example: extracted to the temp folder during run 3, with run 4 started since on another
  // archive: the files count as stale.
  const bool stale = archive.Extracted && inTemp && running != &archive && archive.ExtractRunCount != ZipRunsStarted;
  if (!fs::is_regular_file(Zip.ZipFileName, ec) || (archive.Extracted && !stale) || SelectionLocked) return;
  std::string folder = temp;
  // A zip-mode run writes its files into the temp folder; another archive
  // extracted there would overwrite them.
  if (running && running != &archive) {
    const std::size_t hash = std::hash<std::string>{}(archive.FileName);
    char tag[20];
    // The low 32 bits of the hash as 8 hex digits keep two archives with the same base name in
    // different folders apart.
    std::snprintf(tag, sizeof tag, "%08zx", hash & 0xffffffffu);
    folder += "_zips/" + FileNameWithoutExt(archive.FileName) + "_" + tag + "/";
  }
  ZipOperation = zoExtracting;
  // Every entry of the archive: one mask rather than a name for each, which
  // would be weighed against every entry.
  Zip.FilesToProcess = {"*.*"};
  Zip.ExtractDirectory = folder;
  Zip.UsePaths = true;
  Zip.Overwrite = ZipOverwrite::xowAlways;
  const int code = RunWork("Extracting", [this] { return Zip.Extract(); },
                           static_cast<long long>(archive.Entries.Count()));
  // Warnings still mark the archive as extracted; only result 2 leaves it for another try.
  if (CheckZipResult(code, "extracting") != 2) {
    archive.Extracted = true;
    archive.ExtractFolder = folder;
    archive.ExtractRunCount = ZipRunsStarted;
    UI().ShowStatus("All files extracted successfully.");
  }
}

int TZipManager::CheckZipResult(int code, const std::string& verb) {
  struct Row {
    int Code, Result;
    bool Error;
    const char* Text;
  };
  static const Row kRows[] = {
      {10, 1, false, nullptr},
      {30, 1, false, nullptr},
      {140, 1, false, nullptr},
      {40, 1, false, "Some files were skipped while %."},
      {50, 1, false, "The Zip file is empty."},
      {100, 2, true, "Could not find the archive file."},
      {110, 2, true, "The archive file is corrupted. Try using the Fix option on it."},
      {160, 2, true, "The archive file is corrupted. Try using the Fix option on it."},
      {120, 2, true, "Ran out of memory while %."},
      {150, 2, true, "Disk full while %."},
      {180, 2, true,
       "Another application is currently performing a similar task. Wait until the other application has completed "
       "its operation."},
      {190, 2, true, nullptr},
      {200, 2, true, "Test failed - Errors in the archive."},
      {210, 2, true, "No files ended up being tested in the archive."},
      {240, 2, true, "The XCDZIP32.DLL or the XCDUNZ32.DLL file could not be found."},
      {280, 2, true, "Problem with the temporary file."},
      {350, 2, true, "Attempt to remove parent directory."},
      {370, 2, true, "Names repeated in archive after discarding pathnames."},
      {380, 2, true, "Could not update the Zip archive date. Archive only contains directories or is empty."},
      {400, 2, true, "Could not access the Zip file or one of the files to process."},
      {410, 2, true, "Attempt to work with a multiple-disk Zip archive, but not in multidisk mode."},
      {420, 2, true, "Wrong disk was inserted too many times."},
  };
  int result = 0;
  // Zero and negative codes give 0 and show nothing.
  if (code > 0) {
    const Row* row = nullptr;
    for (const Row& r : kRows)
      if (r.Code == code) row = &r;
    // A code not in the table is an error with this general message.
    const Row fallback{code, 2, true, "An error occured while % the specified files."};
    if (!row) row = &fallback;
    result = row->Result;
    if (row->Text) {
      std::string text = row->Text;
      // The first "%" takes the verb: code 150 while adding shows "Disk full while adding.".
      if (const auto at = text.find('%'); at != std::string::npos) text.replace(at, 1, verb);
      if (row->Error) UI().ShowError(text);
      else UI().ShowMessage(text);
    }
  }
  ZipOperation = zoIdle;
  return result;
}

std::string TZipManager::NodeMask(const ZipTreeNode* node) {
  if (!node) return "";
  if (node->Kind == ZipNodeKind::Archive) return "*.*";
  std::string path;
  for (const ZipTreeNode* p = node->Parent; p && p->Kind != ZipNodeKind::Archive; p = p->Parent) path = p->Text + "/" + path;
  if (node->Kind == ZipNodeKind::Folder) return path + node->Text + "/*.*";
  const auto marker = node->Text.find(kCommentMarker);
  // Strips the comment that EntryText appended to the node's text.
  return path + (marker == std::string::npos ? node->Text : node->Text.substr(0, marker));
}

int TZipManager::DeleteEntries(const std::string& mask, ZipTreeNode* node) {
  ZipOperation = zoDeleting;
  Zip.FilesToProcess = {mask};
  const int result = CheckZipResult(Zip.Delete(), "deleting");
  // A failed delete leaves the entries in the archive, so their nodes stay.
  if (node && result != 2) PruneNode(node);
  return result;
}

void TZipManager::PruneNode(ZipTreeNode* node) {
  // An archive root is never pruned; closing removes it.
  if (!node || node->Kind == ZipNodeKind::Archive) return;
  PruneNodes({node});
}

void TZipManager::PruneNodes(const std::vector<ZipTreeNode*>& nodes) {
  const bool hadSelection = selected_ != nullptr;
  const bool many = nodes.size() > 64;
  if (many) BeginBulk();
  // Siblings are taken out together, one pass over each parent's children.
  std::map<ZipTreeNode*, std::set<const ZipTreeNode*>> byParent;
  ZipTreeNode* firstParent = nullptr;
  for (ZipTreeNode* node : nodes) {
    // Roots and nodes without a parent are skipped; null entries too.
    if (!node || node->Kind == ZipNodeKind::Archive || !node->Parent) continue;
    if (!firstParent) firstParent = node->Parent;
    byParent[node->Parent].insert(node);
  }
  // Where the selection goes when it was on a pruned node: the nearest
  // folder above it that is left, found by its path once all is done.
  ZipTreeNode* root = ArchiveRoot(firstParent);
  // Taken before any deletion, because the parent itself may go when it is left empty.
  std::string folder = firstParent && firstParent->Kind == ZipNodeKind::Folder ? NodeMask(firstParent) : "";
  if (!folder.empty()) folder.resize(folder.size() - 3);  // "a/b/*.*" -> "a/b/"
  for (auto& entry : byParent) {
    // Named, not bound: a lambda below takes gone, which clang 14 refuses
    // for a structured binding.
    ZipTreeNode* parent = entry.first;
    auto& gone = entry.second;
    if (many) {
      // In bulk, each parent's children are filtered in one pass instead of one search per deleted
      // node.
      for (const ZipTreeNode* node : gone) Forget(const_cast<ZipTreeNode*>(node));
      std::erase_if(parent->Children, [&](const auto& child) { return gone.count(child.get()) > 0; });
    } else {
      for (const ZipTreeNode* node : gone) DeleteNode(const_cast<ZipTreeNode*>(node));
    }
    ZipTreeNode* p = parent;
    // Folders left empty are removed one level at a time up to the archive root.
    while (p->Kind != ZipNodeKind::Archive && p->Children.empty()) {
      ZipTreeNode* up = p->Parent;
      DeleteNode(p);
      p = up;
    }
  }
  if (many) EndBulk();
  if (hadSelection && !selected_ && root && root->Data) {
    ZipTreeNode* fallback = nullptr;
    // Example: "a/b/" gone leaves "a/b", whose folder part "a/" is tried next, then "" for the
    // root.
    while (!(fallback = root->Data->Folders.Find(folder)) && !folder.empty()) {
      folder.pop_back();
      folder = FolderPart(folder);
    }
    selected_ = fallback ? fallback : root;
    if (OnSelectionChanged) OnSelectionChanged(selected_);
  }
}

// ---------------------------------------------------------------------------

namespace {
std::unique_ptr<TZipManager> g_manager;
}

TZipManager& ZipManager() {
  // Made on first use; ExistingZipManager never creates one.
  if (!g_manager) g_manager = std::make_unique<TZipManager>();
  return *g_manager;
}

TZipManager* ExistingZipManager() { return g_manager.get(); }

void FreeZipManager() { g_manager.reset(); }

std::vector<std::string> RecentZipFiles() {
  std::vector<std::string> files;
  for (const RegValue& v : Registry().Values(kRecentZipKey))
    if (!v.IsInteger && !v.Str.empty()) files.push_back(v.Str);
  return files;
}

namespace {
void SaveRecentZipFiles(const std::vector<std::string>& files) {
  // At least 1 name is kept, and 10 when the app object does not exist.
  const std::size_t max = static_cast<std::size_t>(std::max(1, HXApp ? HXApp->MaxFileHistory : 10));
  // The key is cleared first, so names past the new end do not remain.
  Registry().DeleteKey(kRecentZipKey);
  for (std::size_t i = 0; i < files.size() && i < max; ++i) {
    RegValue v;
    v.Name = 'F';
    v.Name += std::to_string(i);
    v.Str = files[i];
    Registry().Put(kRecentZipKey, v);
  }
}
}  // namespace

void AddRecentZipFile(const std::string& path) {
  std::vector<std::string> files = RecentZipFiles();
  // Compared with its exact case: the path moves to the front without a second copy.
  std::erase(files, path);
  files.insert(files.begin(), path);
  SaveRecentZipFiles(files);
}

void RemoveRecentZipFile(const std::string& path) {
  std::vector<std::string> files = RecentZipFiles();
  // Nothing is written when the path was not in the list.
  if (std::erase(files, path) > 0) SaveRecentZipFiles(files);
}
