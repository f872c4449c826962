#pragma once
// The Tasks tree as the window shows it, without widgets: the tasks folder,
// its category folders and their task files, each folder listed once when it
// is first needed and read again on demand. A new listing is merged into the
// old one: rows that stayed keep their nodes (and so a view's expansion and
// selection), only rows that came or went are inserted or removed, and an
// observer hears of each change before and after it is made. Main thread
// only; TaskFolderReader lists folders on a thread of its own.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

struct TaskTreeEntry {
  std::string Name;  // the folder's or file's own name
  bool Folder = false;
  bool operator==(const TaskTreeEntry&) const = default;
};

// The tree's order: folders first, then task files, each by name without
// regard to letter case (Latin, Greek and Cyrillic letters fold), names that
// differ only in case by their bytes.
bool TaskTreeBefore(const TaskTreeEntry& a, const TaskTreeEntry& b);
int CompareNamesIgnoringCase(std::string_view a, std::string_view b);
// What a row shows: a task file its name without ".hxt".
std::string TaskTreeCaption(const TaskTreeEntry& entry);

// One folder's rows in the tree's order: its sub-folders and its task files
// (".hxt" in any case), hidden names (a leading dot) and every other file
// left out. Only entries whose kind the folder listing leaves open (links,
// some network file systems) are looked up one by one. On failure: no rows
// and the error.
struct TaskFolderListing {
  std::vector<TaskTreeEntry> Entries;
  std::error_code Error;
};
TaskFolderListing ListTaskFolder(const std::string& folder);

class TaskTree {
 public:
  struct Node {
    TaskTreeEntry Entry;
    Node* Parent = nullptr;
    std::vector<std::unique_ptr<Node>> Children;
    int Row = 0;            // place among the parent's children
    bool Listed = false;    // the folder has been read
    unsigned Changes = 0;   // bumped by every change to the children
  };
  // Told about every change to the rows, so that a view can follow. Rows
  // are the parent's children; a move's destination counts rows before the
  // move (the moved row included).
  struct Observer {
    virtual ~Observer() = default;
    virtual void BeforeRemove(Node* parent, int first, int last) = 0;
    virtual void AfterRemove() = 0;
    virtual void BeforeInsert(Node* parent, int first, int last) = 0;
    virtual void AfterInsert() = 0;
    virtual void BeforeMove(Node* parent, int from, int destination) = 0;
    virtual void AfterMove() = 0;
    virtual void Renamed(Node* node) = 0;
  };

  // root: the tasks folder, which is the tree's one top node.
  explicit TaskTree(const std::string& root);
  void SetObserver(Observer* observer) { observer_ = observer; }

  Node* Root() { return &root_; }
  const std::string& RootPath() const { return rootPath_; }
  std::string PathOf(const Node* node) const;
  // The node of a path at or below the root, null when the tree has none.
  // Listing: None looks only at what was read; Unlisted lists folders on the
  // way that were never read; All reads every folder on the way again, and
  // the folder found itself when it was read before.
  enum class Listing { None, Unlisted, All };
  Node* Find(const std::string& path, Listing listing);
  // Reads a folder now and merges its rows.
  void Reread(Node* folder);
  // Merges a new listing into a folder's rows.
  void Apply(Node* folder, const std::vector<TaskTreeEntry>& listing);
  // Every folder listed so far, each before the folders below it.
  std::vector<Node*> ListedFolders();

  // Renames a row in place. The name typed is trimmed; a task file keeps
  // its extension; an empty name, a slash, an unchanged name, a name already
  // taken and a file or folder holding the running task are refused (an
  // empty result). On success the new path, the row moved to its place in
  // the order, and the active-task list and current task told.
  std::string Rename(Node* node, const std::string& typed);

 private:
  void Renumber(Node* folder, int from);
  void RemoveGone(Node* folder, const std::vector<TaskTreeEntry>& listing);
  void InsertNew(Node* folder, const std::vector<TaskTreeEntry>& listing);
  void Resort(Node* node);

  std::string rootPath_;
  Node root_;
  Observer* observer_ = nullptr;
};

// Lists folders on a thread of its own, so that a slow file system holds no
// window: folders asked for are read in the order asked (one asked again
// while it waits is read once), and notify runs on the reading thread after
// each folder, for the owner to take the results on its own thread. The
// destructor waits for the folder being read.
class TaskFolderReader {
 public:
  struct Result {
    std::string Folder;
    TaskFolderListing Listing;
  };
  explicit TaskFolderReader(std::function<void()> notify);
  ~TaskFolderReader();
  TaskFolderReader(const TaskFolderReader&) = delete;
  TaskFolderReader& operator=(const TaskFolderReader&) = delete;

  void Request(const std::string& folder);
  std::vector<Result> Take();
  // Folders asked for whose results have not been taken yet.
  int Pending() const;

 private:
  void Run();

  std::function<void()> notify_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  std::vector<Result> done_;
  int reading_ = 0;
  bool stop_ = false;
  std::thread thread_;
};
