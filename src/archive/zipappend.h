#pragma once
// Adding entries to an archive in place: the new entries are written where
// the central directory began, then the central directory (the old records,
// less those of replaced names, plus the new ones) and the end record follow
// them. Nothing before the old central directory is touched, so adding one
// file costs that file plus the central directory, whatever the archive
// holds. A replaced entry's data stays behind as dead space until a delete
// or a compaction (zipcompact.h) rewrites the archive.
//
// Crash safety: an entry's local header goes out with the "sizes follow"
// flag and no sizes, and is completed once its data is on disk. A process
// killed in between leaves an entry that a repair recognises as incomplete
// and where its chain of entries ends; every entry completed before it
// survives a repair. Packed entries (WritePacked) wait in memory and go
// out together: only the first header of each write carries the flag, the
// ones behind it are final, and completing that first header completes them
// all at once. A kill before that leaves the whole write behind the end of
// the chain; a kill after it, every entry of the write complete.
//
// Limits: sizes and offsets within 32 bits and fewer than 65,535 entries
// (no Zip64 records); the caller checks them with Fits() and goes through
// libzip otherwise.
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/zipformat.h"

namespace hxzip {

// Which file an archive is, and how it was when last seen: any write, by
// this process or another, changes the size or the times.
struct ArchiveIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const ArchiveIdentity&) const = default;
};
// 0, or the errno of fstat.
int IdentityOf(int fd, ArchiveIdentity& identity);

// The central directory of an archive as an add leaves it: its records and
// a name index, kept so that the next add to the same unchanged archive
// neither reads nor parses the directory again. `valid` says that
// `identity` and `tail` describe the file the layout was taken from.
struct KeptDirectory {
  ArchiveLayout layout;
  std::string tail;  // the bytes behind the directory: the end record and the archive comment
  ArchiveIdentity identity;
  bool valid = false;

  // The record of a name, or null. The first look-up scans; later ones
  // build the index, which then lives as long as the directory.
  const CentralView* Find(std::string_view name);
  // Forgets everything (a new layout is about to be read).
  void Reset();

 private:
  friend class InPlaceAppender;
  std::size_t RecordIndex(std::string_view name);
  // The index itself: open addressing over record numbers, so that it
  // stays right when the directory's bytes move, takes the records a
  // commit appends as they come, and looks a name up with one probe of a
  // flat table most of the time.
  struct Slot {
    std::uint32_t tag = 0;     // high half of the name's hash
    std::uint32_t record = 0;  // record number + 1; 0 is an empty slot
  };
  void Index(std::size_t record);
  void ForgetIndex();
  std::vector<Slot> slots_;
  std::size_t indexed_ = 0;  // the first indexed_ records are in slots_
  std::size_t finds_ = 0;
};

// True when the archive behind fd is still the one kept describes: the same
// identity and the same end record. Reads only the end record.
bool StillMatches(int fd, const KeptDirectory& kept);

struct AppendItem {
  std::string name;
  std::string comment;
  bool store = false;
  int level = 6;
  std::time_t modified = 0;
  std::uint32_t mode = 0;
};

enum class AppendStatus {
  Written,
  Unreadable,  // reading the file failed: the entry was not written, the archive is as before it
  TooLarge,    // the file grew past what an archive without Zip64 records holds
  Aborted,     // the progress callback asked to stop
  WriteFailed  // writing the archive failed (error holds the errno); roll back
};

// Bytes of the file read so far and its size when the entry started; false
// stops the entry.
using AppendProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class InPlaceAppender {
 public:
  // The archive behind fd (open for reading and writing, locked) in an
  // Empty or Intact layout, kept in `directory`: Commit updates it to the
  // archive it leaves, identity included. Open reads the bytes behind the central directory, which
  // Rollback puts back with the directory.
  InPlaceAppender(int fd, KeptDirectory& directory);
  // The same on a layout of its own.
  InPlaceAppender(int fd, ArchiveLayout layout);
  ~InPlaceAppender();
  InPlaceAppender(const InPlaceAppender&) = delete;
  InPlaceAppender& operator=(const InPlaceAppender&) = delete;

  // 0, or the errno of reading the end of the archive.
  int Open();
  // The record of an entry already in the archive, or null.
  const CentralView* Find(std::string_view name) { return dir_->Find(name); }
  // True when adding files of these sizes with names of these lengths keeps
  // the archive within 32-bit offsets and 16-bit counts.
  bool Fits(const std::vector<std::pair<std::uint64_t, std::size_t>>& sizesAndNameLengths) const;

  // Streams the file behind source into a new entry. A failed or stopped
  // entry leaves no trace once the next entry or Commit/Rollback runs.
  // Packed entries waiting in the buffer go out first.
  AppendStatus Write(const AppendItem& item, int source, std::uint64_t expectedSize, const AppendProgress& progress,
                     EntryRecord& written, int& error);
  // The same with data packed beforehand (method, CRC and sizes known). The
  // entry waits, its data taken over as it is (Written means taken; its
  // record is final), and is on disk, complete, once Flush, Write or Commit
  // has run.
  AppendStatus WritePacked(const AppendItem& item, std::uint16_t method, std::uint32_t crc, std::uint64_t size,
                           std::string data, EntryRecord& written, int& error);
  // Writes the waiting packed entries: complete on disk once it returns 0;
  // an errno otherwise (roll back then).
  int Flush();
  // Bytes of the packed entries waiting for a Flush.
  std::uint64_t WaitingBytes() const { return writeAt_ - bufferAt_; }
  // Those bytes as Flush writes them at the end of the entries on disk (the
  // first header still saying "sizes follow").
  std::string Waiting() const;
  // Writes the central directory and end record and cuts the file behind
  // them. 0 or an errno.
  int Commit();
  // Puts the bytes from the old central directory on back as they were and
  // cuts the file to its old size. 0 or an errno.
  int Rollback();
  std::size_t Added() const { return added_.size() - deadAdded_; }
  // True once anything was written: from then on the old central directory
  // is overwritten until Commit or Rollback.
  bool Touched() const { return touched_; }

 private:
  struct Deflater;
  struct AddedEntry {
    EntryRecord record;
    bool replaced = false;  // a later entry of this add took its name
  };
  EntryRecord NewRecord(const AppendItem& item) const;
  // The entry counted, replacing any of its name.
  void Count(EntryRecord& e, EntryRecord& written);
  // One pass over the file: stored or deflated. Returns Written, or why not.
  AppendStatus Stream(EntryRecord& entry, std::uint64_t dataStart, int source, std::uint64_t expectedSize, int level,
                      const AppendProgress& progress, int& error);

  int fd_;
  std::unique_ptr<KeptDirectory> own_;
  KeptDirectory* dir_;
  std::string oldEnd_;
  std::uint64_t writeAt_ = 0;  // where the next entry goes (packed entries waiting in the buffer included)
  bool touched_ = false;
  // Packed entries not yet written, from bufferAt_ on: their headers one
  // after the other (each ending at its headerEnds_), their data apart, and
  // the first one's final header, written over its flagged one at the end.
  std::string headers_;
  std::vector<std::size_t> headerEnds_;
  std::vector<std::string> data_;
  std::uint64_t bufferAt_ = 0;
  std::string firstHeader_;
  std::deque<AddedEntry> added_;
  std::size_t deadAdded_ = 0;
  // Names of added_, pointing into its records (a deque never moves them).
  std::unordered_map<std::string_view, std::size_t> addedByName_;
  std::vector<std::size_t> replacedRecords_;  // old records whose names this add wrote again
  std::unique_ptr<Deflater> deflater_;
  std::string in_;
  std::string out_;
};

}  // namespace hxzip
