#pragma once
// The zip manager's model: the open archives with their folder and entry
// nodes, the archive operations the task pipeline and the windows use, and
// the classification of the compression component's results. The zip window
// only draws this tree and forwards the user's commands. Main thread only.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/zipcomponent.h"
#include "archive/ziplist.h"

class TZipObj;

enum class ZipNodeKind { Archive, Folder, Entry };

struct ZipTreeNode {
  ZipNodeKind Kind = ZipNodeKind::Entry;
  std::string Text;
  // What the icon is chosen by: the extension with its dot ("" for folders).
  std::string IconKey;
  TZipObj* Data = nullptr;
  ZipTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<ZipTreeNode>> Children;
  // Where the archive's Folders or Entries list holds the node.
  std::size_t ListSlot = static_cast<std::size_t>(-1);
};

// A list of names, each with its node, searched without regard to letter
// case like the string lists the archive records are. Removing a node is
// constant time, so that deleting thousands of entries of a large archive
// does not walk the list once per entry.
class NodeList {
 public:
  void Add(const std::string& key, ZipTreeNode* node);
  ZipTreeNode* Find(const std::string& key) const;
  bool Contains(const std::string& key) const { return Find(key) != nullptr; }
  void RemoveNode(const ZipTreeNode* node);
  std::size_t Count() const { return count_; }
  // The keys in the order they were added.
  std::vector<std::string> Keys() const;

 private:
  // Looked up without a lower-case copy of the key: every file of a
  // zip-mode run is looked up here, on the main thread.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Removed items leave a null node behind until the list is compacted.
  std::vector<std::pair<std::string, ZipTreeNode*>> items_;
  std::unordered_map<std::string, std::size_t, KeyHash, KeyEqual> index_;  // key, any case -> position
  std::size_t count_ = 0;
  void Compact();
};

// One open archive.
class TZipObj {
 public:
  std::string FileName;
  NodeList Folders;  // "a/b/" -> its node; "" -> the archive's own node
  NodeList Entries;  // "a/b/x.htm" -> its node
  bool Extracted = false;
  // Where the entries were extracted: the temp folder, or a folder of their
  // own while a zip-mode run writes into the temp folder.
  std::string ExtractFolder;
  // The zip-mode runs started before that extraction (TZipManager's
  // ZipRunsStarted then): a later run may have written over files in the
  // temp folder.
  unsigned ExtractRunCount = 0;
};

struct PendingCommentInfo {
  std::string FileName;
  std::string Comment;
};

// zoDeleting is ours: a delete keeps the timer and the tree waiting too.
enum ZipOperationKind { zoIdle = 0, zoOpening = 1, zoAdding = 2, zoUpdating = 3, zoDeleting = 4, zoExtracting = 5 };
enum ListingModeKind { lmNone = 0, lmArchive = 1, lmFolder = 2, lmPages = 4 };

// One row of the entry list.
using ZipListRow = ZipFileStats;

// A status line from any thread: shown at once on the main thread, posted
// from another at most once every 50 ms unless it ends something (a line
// per file would flood the main thread's queue with lines no one can read).
class StatusReporter {
 public:
  void operator()(const std::string& text, int position, bool always = false);

 private:
  std::chrono::steady_clock::time_point last_{};
};

class TZipManager {
 public:
  TZipManager();
  ~TZipManager();
  TZipManager(const TZipManager&) = delete;
  TZipManager& operator=(const TZipManager&) = delete;

  TZipComponent Zip;
  // Set by a front end with an event loop: while a command's library
  // operation runs on a worker thread, it keeps the main thread turning
  // (the queue, repaints, a progress window whose Cancel calls Cancel) and
  // returns once Done is true. Unset, operations run on the caller's thread.
  struct Work {
    std::string Title;
    std::function<bool()> Done;
    std::function<int()> Percent;  // -1 while unknown
    std::function<void()> Cancel;
  };
  std::function<void(const Work&)> WaitHook;
  // Moves a file to the Trash; false with the reason when that failed.
  std::function<bool(const std::string& path, std::string& error)> TrashFile;

  int ZipOperation = zoIdle;
  int ListingMode = lmNone;
  bool SelectionLocked = false;
  bool ManualAdd = true;
  PendingCommentInfo PendingComment;
  long long OpeningCount = 0;

  // What the window draws. Called after the change.
  std::function<void(ZipTreeNode*)> OnNodeAdded;
  std::function<void(ZipTreeNode*)> OnNodeDeleting;  // before it goes
  std::function<void()> OnNodeDeleted;                // once it is gone
  std::function<void(ZipTreeNode*)> OnNodeChanged;
  std::function<void(ZipTreeNode*)> OnSelectionChanged;
  std::function<void(const ZipListRow&)> OnRowListed;
  // Many nodes change at once (an archive listed, many entries pruned): the
  // per-node calls are left out between true and false.
  std::function<void(bool begin)> OnTreeBulk;
  std::function<void()> OnRowsChanged;
  std::function<void()> OnPagesChanged;

  // The entry list: the rows of the last listing.
  ZipEntryList Rows;
  // The page tree: one row per page of the current archive.
  struct PageRow {
    std::string Text;   // file name, and the comment
    std::string Entry;  // the page's path inside the archive
    std::string IconKey;
  };
  std::vector<PageRow> Pages;

  const std::vector<std::unique_ptr<ZipTreeNode>>& Archives() const { return roots_; }
  ZipTreeNode* Selected() const { return selected_; }
  // The guarded selection change of the tree: false when refused.
  bool Select(ZipTreeNode* node);
  static ZipTreeNode* ArchiveRoot(ZipTreeNode* node);

  ZipTreeNode* OpenArchive(const std::string& path);
  ZipTreeNode* AddArchiveNode(const std::string& path);
  void AddFolderNodes(TZipObj& archive, const std::string& folder);
  // Adds finished files of a run (path, comment) to the archive of the
  // given node (the task's own, whatever the user selected meanwhile) in
  // one add, on the calling thread, as the run's archive writer would; for
  // each, whether it got in.
  std::vector<bool> AddTaskFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                 ZipTreeNode* archiveNode);
  // The result of such an add made by the archive writer, taken in on the
  // main thread: the code is classified as any add's, and each file whose
  // entry was written gets its node (the comment in its text). For each
  // file, whether it got in.
  std::vector<bool> TakeTaskFiles(ZipTreeNode* archiveNode, int code, const std::vector<std::string>& entries,
                                  const std::vector<bool>& written, const std::vector<std::string>& comments);
  bool RenameArchive(ZipTreeNode* node, const std::string& newName);
  void CloseArchive();
  // Closes the archive of one node (used when a task ends and by CloseArchive).
  void CloseArchiveNode(ZipTreeNode* root);
  void EnsureExtracted();
  int CheckZipResult(int code, const std::string& verb);
  ZipTreeNode* FindArchiveNode(const std::string& path) const;
  ZipTreeNode* FindEntryNode(const std::string& entry) const;
  // Deletes a node with its subtree, keeping its archive's lists right.
  void DeleteNode(ZipTreeNode* node);
  // Deletes the entries of a mask and the node that showed them, with every
  // folder left empty above it.
  int DeleteEntries(const std::string& mask, ZipTreeNode* node);
  void PruneNode(ZipTreeNode* node);
  // The mask of a node for the component: "*.*", "a/b/*.*" or "a/b/x.htm".
  static std::string NodeMask(const ZipTreeNode* node);
  // The name shown for an entry: its file name, and its comment after three
  // blanks in parentheses.
  static std::string EntryText(const std::string& fileName, const std::string& comment);
  // The entry name of a file below the temp folder (the relative path), or
  // the path itself for a file outside it.
  static std::string EntryNameBelow(const std::string& folder, const std::string& path);

  // True while a zip-mode run writes its files into the temp folder, so that
  // other archives are extracted elsewhere for browsing.
  std::function<const TZipObj*()> RunningArchive;
  // How many zip-mode runs started in this process.
  unsigned ZipRunsStarted = 0;

  // The window's commands (zipcommands.cpp). Each refuses nothing itself
  // beyond what it says; the window asks Busy() first.
  bool Busy() const { return ZipOperation != zoIdle || ListingMode != lmNone; }
  // True (after telling the user) when the node's archive is the running
  // zip-mode task's, which may be neither closed nor deleted.
  bool RefuseWhileRunning(const ZipTreeNode* node, const std::string& what);
  // The rows of the selected node (mode 2), then the totals.
  void ListFolder();
  // The pages of the current archive (mode 4).
  void ListPages();
  std::string TotalsText();
  // The archive the zip wizard chose: an existing one is opened (also one
  // typed by hand that exists); a "New Zip File" choice of an existing file
  // (replace) is moved aside only now, when the wizard was finished. Null
  // when refused (the running task's archive) or the old file stays.
  ZipTreeNode* ArchiveFromWizard(const std::string& path, bool existing, const std::string& replace);
  // Adds files and folders to the selected archive, in the wizard's mode and
  // with the component's Compression, UsePaths and Recurse.
  int AddFiles(const std::vector<std::string>& files, ZipAddMode mode);
  // Extracts every entry or those of the selected node.
  int Unzip(bool allFiles, const std::string& folder, bool usePaths, bool overwrite);
  int ExtractEntry(const std::string& folder, const std::string& mask, ZipOverwrite overwrite);
  // Deletes the entries of the list's selected rows, with one operation.
  int DeleteRows(const std::vector<std::string>& entries);
  // Delete with the tree focused: an archive goes to the Trash and is
  // closed, a folder or entry is deleted after the user's Yes.
  void DeleteSelectedNode();
  // Where the entries of the selected archive are extracted for browsing.
  std::string BrowseFolder() const;
  // The file that showing the selection shows ("" for none): the downloads
  // folder without a selection; the selected entry, or the given page,
  // after the archive was extracted once.
  std::string SelectionFile(bool fromTree, const std::string& page);
  // The extracted file of an entry for the Browse command: a page makes the
  // whole archive present, anything else only itself. "" when it failed.
  std::string BrowseEntry(const std::string& entry);
  static bool IsPageEntry(const std::string& entry);
  // Runs one library operation through WaitHook; total is the number of
  // steps the percentage counts (0: unknown).
  int RunWork(const std::string& title, const std::function<int()>& work, long long total);

 private:
  // A user's add of several files: the entries the component finished
  // writing.
  struct Batch {
    std::set<std::string> Written;  // lower case
    std::vector<std::string> WrittenNames;
  };
  Batch* batch_ = nullptr;
  // Progress of the operation in RunWork, counted by the events.
  std::atomic<long long> workDone_{0}, workTotal_{0};
  std::atomic<bool> cancelled_{false};
  void Counted();
  bool bulk_ = false;
  // The status line from either thread.
  StatusReporter Report;
  void BeginBulk();
  void EndBulk();
  void PruneNodes(const std::vector<ZipTreeNode*>& nodes);
  std::vector<std::unique_ptr<TZipObj>> archives_;
  std::vector<std::unique_ptr<ZipTreeNode>> roots_;
  ZipTreeNode* selected_ = nullptr;
  ZipTreeNode* AddNode(ZipTreeNode* parent, ZipNodeKind kind, const std::string& text, const std::string& icon);
  void AddEntryNode(TZipObj& archive, const std::string& entry, const std::string& comment);
  void ListArchive(ZipTreeNode* root);
  void MakeCurrent(const TZipObj& archive);
  void Forget(ZipTreeNode* node);
};

// The zip manager of the process, made on first use ("shows the window").
TZipManager& ZipManager();
// Whether it exists, without making it.
TZipManager* ExistingZipManager();
void FreeZipManager();

// The zip-file history ("Recent ZIP files"), most recent first.
std::vector<std::string> RecentZipFiles();
void AddRecentZipFile(const std::string& path);
void RemoveRecentZipFile(const std::string& path);
