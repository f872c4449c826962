/*
 * Finds and copies the live entries of an intact archive so that a copy without dead space can
 * replace it. MostDeadSpace bounds the dead space from the central directory alone, so a caller
 * can stop before any local header is read. PlanCompaction reads each local header, and a data
 * descriptor's signature, to learn each entry's exact span, then sorts the spans and refuses
 * overlaps. WriteCompacted needs that plan with the same fd and layout, since spans hold indexes
 * into layout.records.
 */
#include "archive/zipcompact.h"

#include <errno.h>

#include <algorithm>
#include <string>

#include "archive/zipio.h"

namespace hxzip {

namespace {

// Fields of a central directory record and a local header.
constexpr std::size_t kCentralFlags = 8;
// Offsets inside a central record of the 32-bit packed size and of the local header's offset; the
// next two are offsets inside a local header of the name and extra field lengths.
constexpr std::size_t kCentralPacked = 20;
constexpr std::size_t kCentralLocalOffset = 42;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

// Entries are copied in pieces of at most 1 MiB, so the buffer stays bounded whatever an entry's
// size.
constexpr std::size_t kCopyChunk = 1 << 20;

void Set32At(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::uint64_t MostDeadSpace(const ArchiveLayout& layout) {
  const std::string_view directory = layout.directory;
  std::uint64_t least = 0;
  for (const CentralView& r : layout.records) {
    if (r.zip64 || r.length < kCentralHeaderSize) return layout.directoryOffset;
    // Example: names of 5 and 7 bytes with packed sizes 100 and 200 give, with zip's 30-byte local
    // header, 135 + 237 = 372 bytes at least; with the directory at 1000, at most 628 are dead.
    least += kLocalHeaderSize + r.nameLength + Get32(r.Bytes(directory).data() + kCentralPacked);
  }
  return least < layout.directoryOffset ? layout.directoryOffset - least : 0;
}

int PlanCompaction(int fd, const ArchiveLayout& layout, CompactPlan& plan) {
  plan = {};
  if (layout.state != ArchiveState::Intact) return -1;
  const std::string_view directory = layout.directory;
  for (std::size_t i = 0; i < layout.records.size(); ++i) {
    const CentralView& r = layout.records[i];
    if (r.zip64 || r.length < kCentralHeaderSize) return -1;
    const std::string_view record = r.Bytes(directory);
    const std::uint16_t flags = Get16(record.data() + kCentralFlags);
    const std::uint64_t packed = Get32(record.data() + kCentralPacked);
    char header[kLocalHeaderSize];
    errno = 0;
    // errno is cleared first so that a read that ends short without an error yields -1 rather than
    // a stale errno.
    if (!ReadExactAt(fd, header, sizeof header, r.localOffset)) return errno ? errno : -1;
    if (Get32(header) != kLocalSignature) return -1;
    std::uint64_t length =
        kLocalHeaderSize + Get16(header + kLocalNameLength) + Get16(header + kLocalExtraLength) + packed;
    if (flags & kFlagDescriptor) {
      // The descriptor's signature is optional: 12 bytes without, 16 with.
      char signature[4];
      errno = 0;
      if (!ReadExactAt(fd, signature, sizeof signature, r.localOffset + length)) return errno ? errno : -1;
      length += Get32(signature) == kDescriptorSignature ? 16 : 12;
    }
    plan.spans.push_back({i, r.localOffset, length});
    plan.live += length;
  }
  std::sort(plan.spans.begin(), plan.spans.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  if (!plan.spans.empty() && plan.spans.front().offset != 0) {
    // Replaced entries before the first live one are dead; anything else
    // there (a stub of a self-extracting archive) would be lost.
    char signature[4];
    errno = 0;
    if (!ReadExactAt(fd, signature, sizeof signature, 0)) return errno ? errno : -1;
    if (Get32(signature) != kLocalSignature) return -1;
  }
  std::uint64_t end = 0;
  for (const auto& span : plan.spans) {
    // Entries that share bytes cannot be moved apart.
    if (span.offset < end) return -1;
    end = span.offset + span.length;
  }
  if (end > layout.directoryOffset) return -1;
  // The spans are disjoint and end before the directory, so live never exceeds its offset;
  // example: directory at 1000 and live 700 give dead 300.
  plan.dead = layout.directoryOffset - plan.live;
  return 0;
}

int WriteCompacted(int fd, const ArchiveLayout& layout, const CompactPlan& plan, int out) {
  std::string directory = layout.directory;
  std::string buffer;
  std::uint64_t at = 0;
  for (const auto& span : plan.spans) {
    // at, the entry's new offset, stays below the old directory offset, so it fits the 32-bit
    // field.
    Set32At(directory, layout.records[span.record].begin + kCentralLocalOffset, static_cast<std::uint32_t>(at));
    for (std::uint64_t done = 0; done < span.length;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, span.length - done));
      buffer.resize(n);
      errno = 0;
      if (!ReadExactAt(fd, buffer.data(), n, span.offset + done)) return errno ? errno : EIO;
      if (!WriteAll(out, buffer)) return errno;
      done += n;
    }
    at += span.length;
  }
  if (!WriteAll(out, directory)) return errno;
  if (!WriteAll(out, EndRecords(layout.records.size(), directory.size(), at, layout.comment))) return errno;
  return 0;
}

}  // namespace hxzip
