/*
 * Lists task folders from disk and keeps an in-memory tree of them, merging each new listing into
 * the rows already there. ListTaskFolder reads one folder into a sorted listing. Find walks a
 * path, and Reread or Apply passes a listing to RemoveGone and then InsertNew, which tell the
 * observer before and after each change and keep Row and Changes current. Rename changes the disk
 * first, then the node, then moves the row through Resort. TaskFolderReader runs ListTaskFolder on
 * its own thread: Request fills a queue, Take drains it, and both share one mutex.
 */
#include "schedule/tasktree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "app/thxapp.h"
#include "schedule/tasksmodel.h"
#include "tasks/thxtask.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTaskExtension = ".hxt";

// The next character of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
char32_t NextChar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the number of continuation bytes. For "é" (C3 A9), 0xC3 gives one and
  // keeps 0xC3 & 0x1F = 0x03, and the loop makes (0x03 << 6) | 0x29 = 0xE9. A continuation byte,
  // or a lead byte of 0xF8 and above, counts as one character.
  int more = b >= 0xF8 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the text is not decoded, so the loop never reads past the
  // last byte.
  if (i + more >= s.size()) more = 0;
  char32_t c = more == 0 ? b : b & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    const auto n = static_cast<unsigned char>(s[i + k]);
    // A broken sequence yields its lead byte alone and advances by one, so the next call starts at
    // the byte that broke it.
    if ((n & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += 1 + more;
  return c;
}

// Small letters for the capitals of the scripts task names are written in.
char32_t Fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // Latin-1 capitals move up by 32, except 0xD7, which is left as it is: 0xC9 becomes 0xE9.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Capital and small letter are neighbours here. Capitals sit on even code points, except in
    // the two ranges where they sit on odd ones: 0x100 gives 0x101, and 0x139 gives 0x13A. Small
    // letters come back unchanged.
    return oddCapitals ? (c % 2 == 1 ? c + 1 : c) : (c % 2 == 0 ? c + 1 : c);
  }
  // Greek capitals from 0x391 move up by 32, skipping 0x3A2. Cyrillic 0x410–0x42F move by 32 and
  // 0x400–0x40F by 80, so 0x401 becomes 0x451.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool IsTaskFileName(std::string_view name) {
  // A name that is only the extension is not a task file, since its caption would be empty.
  return name.size() > kTaskExtension.size() && EndsText(kTaskExtension, name);
}

std::string Normal(const std::string& path) {
  // Trailing slashes are stripped so that "/tasks/" and "/tasks" give the same path for Find and
  // the watcher; a lone "/" is kept.
  std::string p = fs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

int CompareNamesIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = Fold(NextChar(a, i)), y = Fold(NextChar(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name is a prefix of the other, the shorter comes first: "abc" against "ABCd" gives
  // -1.
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

bool TaskTreeBefore(const TaskTreeEntry& a, const TaskTreeEntry& b) {
  if (a.Folder != b.Folder) return a.Folder;
  const int c = CompareNamesIgnoringCase(a.Name, b.Name);
  // Names equal but for case fall back to byte order, "Abc" before "abc". Two different entries
  // then never compare equal, which keeps is_sorted and lower_bound in the merge exact.
  return c != 0 ? c < 0 : a.Name < b.Name;
}

std::string TaskTreeCaption(const TaskTreeEntry& entry) {
  if (entry.Folder || !IsTaskFileName(entry.Name)) return entry.Name;
  // "Daily.hxt" shows as "Daily"; a folder keeps its whole name even if it ends in the extension.
  return entry.Name.substr(0, entry.Name.size() - kTaskExtension.size());
}

TaskFolderListing ListTaskFolder(const std::string& folder) {
  TaskFolderListing out;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    out.Error = std::error_code(errno, std::generic_category());
    return out;
  }
  // readdir returns null both at the end and on failure, and only a set errno tells them apart, so
  // errno is cleared before each call.
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool isDir = e->d_type == DT_DIR, isFile = e->d_type == DT_REG;
    // A link or a file system that does not say: the one look-up needed.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      const std::string path = folder + "/" + std::string(name);
      // When stat fails, as for a broken link, neither kind is set and the entry is dropped.
      if (stat(path.c_str(), &st) == 0) {
        isDir = S_ISDIR(st.st_mode);
        isFile = S_ISREG(st.st_mode);
      }
    }
    if (isDir || (isFile && IsTaskFileName(name))) out.Entries.push_back({std::string(name), isDir});
    // stat above may have set errno, which would otherwise be taken for a read error.
    errno = 0;
  }
  // A failure part-way keeps the entries read so far along with the error.
  if (errno != 0) out.Error = std::error_code(errno, std::generic_category());
  closedir(dir);
  std::sort(out.Entries.begin(), out.Entries.end(), TaskTreeBefore);
  return out;
}

// ---- TaskTree -----------------------------------------------------------------

TaskTree::TaskTree(const std::string& root) : rootPath_(Normal(root)) {
  root_.Entry = {fs::path(rootPath_).filename().string(), true};
}

std::string TaskTree::PathOf(const Node* node) const {
  std::vector<const Node*> chain;
  // Collects the nodes from this one up to, but not including, the root; a null node gives the
  // root path.
  for (; node && node != &root_; node = node->Parent) chain.push_back(node);
  std::string path = rootPath_;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->Entry.Name;
  return path;
}

TaskTree::Node* TaskTree::Find(const std::string& path, Listing listing) {
  const bool reread = listing == Listing::All;
  const std::string p = Normal(path);
  // Comparing with the trailing slash keeps "/tasks2" from passing as a path below "/tasks".
  if (p != rootPath_ && p.compare(0, rootPath_.size() + 1, rootPath_ + "/") != 0) return nullptr;
  Node* node = &root_;
  // One name per pass: for root "/t" and path "/t/a/b.hxt" the names are "a" and "b.hxt". For the
  // root path itself the loop does not run and the root is returned.
  for (std::size_t at = rootPath_.size() + 1; at < p.size() + 1;) {
    const std::size_t end = std::min(p.find('/', at), p.size());
    const std::string name = p.substr(at, end - at);
    at = end + 1;
    // Each folder on the way is read, when the mode asks for it, before its child is looked for,
    // so a child made since the last read is found.
    if (reread || (listing == Listing::Unlisted && !node->Listed)) Reread(node);
    auto it = std::find_if(node->Children.begin(), node->Children.end(),
                           [&name](const std::unique_ptr<Node>& n) { return n->Entry.Name == name; });
    if (it == node->Children.end()) return nullptr;
    node = it->get();
  }
  // The found folder is re-read only when its rows were already shown, so an unopened folder stays
  // unlisted.
  if (reread && node->Entry.Folder && (node->Listed || node == &root_)) Reread(node);
  return node;
}

void TaskTree::Reread(Node* folder) {
  // A folder that cannot be read shows nothing, as one that is gone.
  Apply(folder, ListTaskFolder(PathOf(folder)).Entries);
}

void TaskTree::Apply(Node* folder, const std::vector<TaskTreeEntry>& listing) {
  folder->Listed = true;
  // RemoveGone binary-searches the listing and InsertNew walks it alongside the rows, so both need
  // the tree's order; an unsorted listing is sorted into a copy.
  if (!std::is_sorted(listing.begin(), listing.end(), TaskTreeBefore)) {
    std::vector<TaskTreeEntry> sorted = listing;
    std::sort(sorted.begin(), sorted.end(), TaskTreeBefore);
    RemoveGone(folder, sorted);
    InsertNew(folder, sorted);
    return;
  }
  RemoveGone(folder, listing);
  InsertNew(folder, listing);
}

void TaskTree::Renumber(Node* folder, int from) {
  for (std::size_t i = static_cast<std::size_t>(from); i < folder->Children.size(); ++i)
    folder->Children[i]->Row = static_cast<int>(i);
}

// Both the rows and the listing are in the tree's order: what the listing
// lacks goes, in runs of neighbouring rows, from the last row up so that the
// rows still to look at keep their places.
void TaskTree::RemoveGone(Node* folder, const std::vector<TaskTreeEntry>& listing) {
  auto& kids = folder->Children;
  // All keep flags are found before anything is erased, so the indices they compare stay valid.
  std::vector<bool> keep(kids.size());
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const auto it = std::lower_bound(listing.begin(), listing.end(), kids[i]->Entry, TaskTreeBefore);
    // An entry whose kind changed, such as a file that became a folder, fails this test; it is
    // removed here and inserted anew.
    keep[i] = it != listing.end() && *it == kids[i]->Entry;
  }
  for (int i = static_cast<int>(kids.size()) - 1; i >= 0; --i) {
    if (keep[static_cast<std::size_t>(i)]) continue;
    const int last = i;
    while (i > 0 && !keep[static_cast<std::size_t>(i - 1)]) --i;
    if (observer_) observer_->BeforeRemove(folder, i, last);
    // The nodes outlive the removal: a view may still look at them until it
    // has heard that they are gone.
    std::vector<std::unique_ptr<Node>> gone(std::make_move_iterator(kids.begin() + i),
                                            std::make_move_iterator(kids.begin() + last + 1));
    kids.erase(kids.begin() + i, kids.begin() + last + 1);
    Renumber(folder, i);
    // Moving the count lets a listing asked for before this change be recognised as stale.
    ++folder->Changes;
    if (observer_) observer_->AfterRemove();
  }
}

// What is left of the rows is a part of the listing in the same order: the
// listing's other entries go in between, in runs.
void TaskTree::InsertNew(Node* folder, const std::vector<TaskTreeEntry>& listing) {
  auto& kids = folder->Children;
  std::size_t k = 0, j = 0;
  while (j < listing.size()) {
    // After RemoveGone the rows are a subsequence of the listing, so a match consumes one of each.
    if (k < kids.size() && kids[k]->Entry == listing[j]) {
      ++k;
      ++j;
      continue;
    }
    const std::size_t start = j;
    while (j < listing.size() && !(k < kids.size() && kids[k]->Entry == listing[j])) ++j;
    const int first = static_cast<int>(k), count = static_cast<int>(j - start);
    if (observer_) observer_->BeforeInsert(folder, first, first + count - 1);
    std::vector<std::unique_ptr<Node>> made;
    made.reserve(static_cast<std::size_t>(count));
    for (std::size_t n = start; n < j; ++n) {
      auto node = std::make_unique<Node>();
      node->Entry = listing[n];
      node->Parent = folder;
      made.push_back(std::move(node));
    }
    kids.insert(kids.begin() + first, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    Renumber(folder, first);
    ++folder->Changes;
    if (observer_) observer_->AfterInsert();
    // Skips the rows just made, so k points again at the row the run went before.
    k += static_cast<std::size_t>(count);
  }
}

std::vector<TaskTree::Node*> TaskTree::ListedFolders() {
  std::vector<Node*> out;
  // Depth-first from the root. Children are pushed in reverse so they pop in row order, giving
  // each folder before those below it.
  std::vector<Node*> stack{&root_};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    // An unlisted folder has no rows, so nothing below it is visited.
    if (!node->Listed) continue;
    out.push_back(node);
    for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
      if ((*it)->Entry.Folder) stack.push_back(it->get());
  }
  return out;
}

std::string TaskTree::Rename(Node* node, const std::string& typed) {
  if (!node || node == &root_) return {};
  std::string name = Trim(typed);
  // A leading dot would hide the row; a slash would move it elsewhere.
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return {};
  // A task file renamed without the extension gets it back: "Weekly" becomes "Weekly.hxt".
  if (!node->Entry.Folder && !IsTaskFileName(name)) name += kTaskExtension;
  if (name == node->Entry.Name) return {};
  const std::string oldPath = PathOf(node), newPath = PathOf(node->Parent) + "/" + name;
  std::error_code ec;
  // symlink_status sees a link itself, even a broken one, so no existing name is overwritten.
  if (fs::exists(fs::symlink_status(newPath, ec))) return {};
  if (HoldsActiveTask(oldPath, HXApp ? HXApp->CurrentTask.get() : nullptr)) return {};
  // The disk is renamed first; the node changes only once that has worked.
  fs::rename(oldPath, newPath, ec);
  if (ec) return {};
  node->Entry.Name = name;
  // Bumping the parent's count makes any listing of it already in flight stale.
  ++node->Parent->Changes;
  // The view hears of the new name at the row's old place, before Resort moves it.
  if (observer_) observer_->Renamed(node);
  Resort(node);
  TaskPathRenamed(oldPath, newPath);
  return newPath;
}

void TaskTree::Resort(Node* node) {
  Node* parent = node->Parent;
  auto& kids = parent->Children;
  const int from = node->Row;
  int to = 0;  // its place among the others
  for (const auto& other : kids)
    if (other.get() != node && TaskTreeBefore(other->Entry, node->Entry)) ++to;
  if (to == from) return;
  // Qt counts a move's destination in rows before the move, so moving down needs one more. With
  // rows [a, b, c, d] and a renamed to z, from is 0, to is 3 and the destination is 4.
  if (observer_) observer_->BeforeMove(parent, from, to > from ? to + 1 : to);
  std::unique_ptr<Node> moved = std::move(kids[static_cast<std::size_t>(from)]);
  kids.erase(kids.begin() + from);
  kids.insert(kids.begin() + to, std::move(moved));
  Renumber(parent, std::min(from, to));
  if (observer_) observer_->AfterMove();
}

// ---- TaskFolderReader -----------------------------------------------------------

TaskFolderReader::TaskFolderReader(std::function<void()> notify)
    : notify_(std::move(notify)), thread_([this] { Run(); }) {}

TaskFolderReader::~TaskFolderReader() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Clearing the queue drops folders not yet read. The folder being read finishes, and Run then
    // sees stop_ and returns without storing the result or calling notify_.
    stop_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  // join waits for that read, so notify_ is never called once the destructor returns.
  thread_.join();
}

void TaskFolderReader::Request(const std::string& folder) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only waiting folders are checked, so a folder being read right now can be asked for again
    // and is read a second time.
    if (std::find(waiting_.begin(), waiting_.end(), folder) != waiting_.end()) return;
    waiting_.push_back(folder);
  }
  wake_.notify_one();
}

std::vector<TaskFolderReader::Result> TaskFolderReader::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(done_, {});
}

int TaskFolderReader::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  // The folder being read counts too, so the total drops only when its result is taken.
  return static_cast<int>(waiting_.size() + done_.size()) + reading_;
}

void TaskFolderReader::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // The predicate covers spurious wake-ups and a Request made before the wait began.
    wake_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    std::string folder = std::move(waiting_.front());
    waiting_.pop_front();
    reading_ = 1;
    // The lock is released while reading, so Request, Take and Pending never wait on a slow file
    // system.
    hold.unlock();
    TaskFolderListing listing = ListTaskFolder(folder);
    hold.lock();
    reading_ = 0;
    // A stop that came during the read discards the result.
    if (stop_) return;
    done_.push_back({std::move(folder), std::move(listing)});
    // notify_ runs unlocked, so it may call Take or Request without deadlock.
    hold.unlock();
    if (notify_) notify_();
    hold.lock();
  }
}
