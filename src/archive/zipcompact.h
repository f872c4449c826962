#pragma once
// Reclaiming the dead space of an archive: adds write in place, so the data
// of a replaced entry stays behind in the file (see zipappend.h). A compact
// copy holds the live entries back to back, byte for byte as they were
// (local headers, data, data descriptors), then the central directory with
// the new offsets and the end record with the old comment.
#include <cstdint>
#include <vector>

#include "archive/zipformat.h"

namespace hxzip {

struct CompactPlan {
  struct Span {
    std::size_t record = 0;  // index into the layout's records
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::vector<Span> spans;  // in file order
  std::uint64_t live = 0;   // bytes of the entries
  std::uint64_t dead = 0;   // bytes before the central directory that no entry uses
};

// Measures the entries of the Intact archive behind fd. 0 on success, -1
// when the entries cannot be laid out without doubt (an entry overlaps
// another or the directory, a local header is missing, Zip64 fields, bytes
// other than a local header at the start), or an errno when reading fails.
int PlanCompaction(int fd, const ArchiveLayout& layout, CompactPlan& plan);

// The most dead space the archive can hold, from its directory alone: each
// entry takes at least its local header, its name (as long as in the
// directory, as in every archive this program writes) and its packed data.
// Enough to tell, without reading a local header, that an archive needs no
// compaction. The directory's offset when a record gives no packed size.
std::uint64_t MostDeadSpace(const ArchiveLayout& layout);

// Writes the compact copy to out (empty, positioned at 0). 0 or an errno.
int WriteCompacted(int fd, const ArchiveLayout& layout, const CompactPlan& plan, int out);

}  // namespace hxzip
