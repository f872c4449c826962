#include "archive/zipformat.h"

#include <errno.h>

#include <algorithm>

#include "archive/zipio.h"

namespace hxzip {

std::uint16_t Get16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // The bytes are taken as unsigned, so a byte of 0x80 or more is not sign-extended into the high
  // bits.
  return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}

std::uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{u[0]} | (std::uint32_t{u[1]} << 8) | (std::uint32_t{u[2]} << 16) | (std::uint32_t{u[3]} << 24);
}

std::uint64_t Get64(const char* p) { return std::uint64_t{Get32(p)} | (std::uint64_t{Get32(p + 4)} << 32); }

void Put16(std::string& out, std::uint16_t v) {
  const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.append(bytes, 2);
}

void Put32(std::string& out, std::uint32_t v) {
  // One append, not four: every header and record is built of these.
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

namespace {

void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Values of kMax32 or more become all bits set, the marker that tells readers to look in the Zip64
// field instead.
std::uint32_t Clamp32(std::uint64_t v) { return v >= kMax32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

// Length of the UTF-8 sequence that starts with byte c, 0 for a byte that
// cannot start one.
int Utf8Length(unsigned char c) {
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are missing on purpose: they could only begin an overlong two-byte form. Bytes
  // above 0xF4 could only begin code points beyond U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int len = Utf8Length(c);
    // A lead byte whose sequence would run past the end of the text makes the text invalid.
    if (len == 0 || i + len > text.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // Only the second byte is needed to tell the ranges apart; for a one-byte character the 0 here
    // matches none of the checks below.
    const auto c1 = static_cast<unsigned char>(len > 1 ? text[i + 1] : 0);
    // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
      return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string CutComment(std::string comment) {
  if (comment.size() <= kMaxEntryComment) return comment;
  std::size_t cut = kMaxEntryComment;
  // Step back over continuation bytes to the start of the cut character; it
  // stays only when it is complete within the limit.
  std::size_t start = cut;
  while (start > 0 && (static_cast<unsigned char>(comment[start]) & 0xC0) == 0x80 && cut - start < 4) --start;
  // Example with the limit at 255: a two-byte character at 254..255 puts a continuation byte at
  // 255, so start steps back to its lead byte at 254 and the cut moves there. If byte 255 starts a
  // character, the cut stays at 255, because every character before it is complete.
  if (start < cut && (static_cast<unsigned char>(comment[start]) & 0xC0) == 0xC0) cut = start;
  comment.resize(cut);
  return comment;
}

std::uint16_t NameFlags(std::string_view name, std::string_view comment) {
  const bool plain = IsAscii(name) && IsAscii(comment);
  // The flag is set only when something is non-ASCII and both strings are valid UTF-8. Plain ASCII
  // needs no flag, and invalid bytes are written unflagged as they are.
  return !plain && IsValidUtf8(name) && IsValidUtf8(comment) ? kFlagUtf8 : 0;
}

DosStamp ToDos(std::time_t t) {
  struct tm tm {};
  // Times before 1980, or ones localtime cannot convert, become the earliest DOS stamp: 1 January
  // 1980, 00:00:00.
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return DosStamp{static_cast<std::uint16_t>((1 << 5) | 1), 0};
  // Times after 2107 become the last stamp DOS can hold: 31 December 2107 at 23:59:58. In 0xBF7D
  // the hour is 23, the minute 59 and the seconds field 29, which gives 58 seconds.
  if (tm.tm_year > 207) return DosStamp{static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31), 0xBF7D};
  DosStamp s;
  s.date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // DOS time keeps seconds in two-second steps, so odd seconds are rounded down.
  s.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return s;
}

std::time_t FromDos(DosStamp stamp) {
  struct tm tm {};
  tm.tm_year = ((stamp.date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_hour = (stamp.time >> 11) & 0x1F;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  // -1 leaves it to mktime to decide whether daylight saving was in effect at that local time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void AppendHarvixExtraPayload(std::string& out, std::uint32_t externalAttributes, std::string_view comment) {
  Put32(out, externalAttributes);
  // The payload is the 4-byte attributes followed by at most kMaxEntryComment bytes of comment,
  // with no length prefix; the field's own length gives where the comment ends.
  out.append(comment.substr(0, kMaxEntryComment));
}

std::string HarvixExtraPayload(std::uint32_t externalAttributes, std::string_view comment) {
  std::string payload;
  AppendHarvixExtraPayload(payload, externalAttributes, comment);
  return payload;
}

bool WellFormedExtra(std::string_view extra) {
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t length = Get16(extra.data() + pos + 2);
    // A field whose stated length runs past the end makes the whole extra block ill-formed.
    if (pos + 4 + length > extra.size()) return false;
    pos += 4 + length;
  }
  // Fewer than 4 bytes may be left after the last complete field, but only as zero padding.
  return extra.substr(pos).find_first_not_of('\0') == std::string_view::npos;
}

bool FindExtraField(std::string_view extra, std::uint16_t id, std::string_view& payload) {
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t fieldId = Get16(extra.data() + pos);
    const std::uint16_t length = Get16(extra.data() + pos + 2);
    // A field that overruns before the one sought is found ends the search, so no field after it
    // can be returned.
    if (pos + 4 + length > extra.size()) return false;
    if (fieldId == id) {
      payload = extra.substr(pos + 4, length);
      return true;
    }
    pos += 4 + length;
  }
  return false;
}

bool ReadHarvixExtra(std::string_view extra, std::uint32_t& externalAttributes, std::string& comment) {
  std::string_view payload;
  // A field shorter than the 4 attribute bytes is treated like no field at all, and nothing is
  // assigned to the outputs.
  if (!FindExtraField(extra, kHarvixExtraId, payload) || payload.size() < 4) return false;
  externalAttributes = Get32(payload.data());
  comment.assign(payload.substr(4, kMaxEntryComment));
  return true;
}

namespace {

// The fields a local header and a central record both hold, in the same
// order: flags, method, time, date, CRC and the two sizes (0xFFFFFFFF when
// the zip64 field holds them).
void PutSharedFields(std::string& out, const EntryRecord& entry) {
  Put16(out, entry.flags);
  Put16(out, entry.method);
  Put16(out, entry.stamp.time);
  Put16(out, entry.stamp.date);
  Put32(out, entry.crc);
  // Sizes of kMax32 or more are written as all bits set. The local header written below carries no
  // Zip64 field to hold the real value.
  Put32(out, Clamp32(entry.packed));
  Put32(out, Clamp32(entry.size));
}

}  // namespace

void AppendLocalHeader(std::string& out, const EntryRecord& entry) {
  const std::string_view comment = std::string_view(entry.comment).substr(0, kMaxEntryComment);
  out.reserve(out.size() + kLocalHeaderSize + entry.name.size() + 8 + comment.size());
  Put32(out, kLocalSignature);
  Put16(out, entry.versionNeeded);
  PutSharedFields(out, entry);
  Put16(out, static_cast<std::uint16_t>(entry.name.size()));
  // The extra length is 4 bytes for the field's id and length, plus 4 for the attributes, plus the
  // comment. This is the comment already cut to kMaxEntryComment, so header and payload agree.
  Put16(out, static_cast<std::uint16_t>(8 + comment.size()));
  out += entry.name;
  // The Hx field, written in place.
  Put16(out, kHarvixExtraId);
  Put16(out, static_cast<std::uint16_t>(4 + comment.size()));
  AppendHarvixExtraPayload(out, entry.externalAttributes, comment);
}

std::string LocalHeader(const EntryRecord& entry) {
  std::string out;
  AppendLocalHeader(out, entry);
  return out;
}

void AppendCentralRecord(std::string& out, const EntryRecord& entry) {
  std::string zip64;
  // Only the values that overflow are written, in the order the Zip64 field prescribes: size, then
  // packed size, then local offset. A reader matches them to the fields that hold all bits set.
  if (entry.size >= kMax32) Put64(zip64, entry.size);
  if (entry.packed >= kMax32) Put64(zip64, entry.packed);
  if (entry.localOffset >= kMax32) Put64(zip64, entry.localOffset);
  const std::size_t extraSize = zip64.empty() ? 0 : 4 + zip64.size();
  const std::string_view comment = std::string_view(entry.comment).substr(0, kMaxEntryComment);
  out.reserve(out.size() + kCentralHeaderSize + entry.name.size() + extraSize + comment.size());
  Put32(out, kCentralSignature);
  Put16(out, entry.versionMadeBy);
  // A Zip64 field requires readers of version 4.5, so the needed version is raised to at least 45
  // only when the field is present.
  Put16(out, zip64.empty() ? entry.versionNeeded : std::max<std::uint16_t>(entry.versionNeeded, 45));
  PutSharedFields(out, entry);
  Put16(out, static_cast<std::uint16_t>(entry.name.size()));
  Put16(out, static_cast<std::uint16_t>(extraSize));
  Put16(out, static_cast<std::uint16_t>(comment.size()));
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, entry.externalAttributes);
  Put32(out, Clamp32(entry.localOffset));
  out += entry.name;
  if (!zip64.empty()) {
    Put16(out, kZip64ExtraId);
    Put16(out, static_cast<std::uint16_t>(zip64.size()));
    out += zip64;
  }
  out += comment;
}

std::string CentralRecord(const EntryRecord& entry) {
  std::string out;
  AppendCentralRecord(out, entry);
  return out;
}

std::string EndRecords(std::uint64_t entries, std::uint64_t directorySize, std::uint64_t directoryOffset,
                       std::string_view comment) {
  comment = comment.substr(0, kMaxArchiveComment);
  std::string out;
  // Either record set is written when the entry count would not fit 16 bits or the size or offset
  // would not fit 32 bits. The classic end record then carries the maximum values as markers.
  const bool zip64 = entries >= kMaxEntries16 || directorySize >= kMax32 || directoryOffset >= kMax32;
  if (zip64) {
    Put32(out, kZip64EndSignature);
    // 44 is the sum of the fields that follow: two 2-byte versions, two 4-byte disk numbers and
    // four 8-byte values.
    Put64(out, 44);  // the record's size after this field
    Put16(out, kMadeByUnix);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries);
    Put64(out, entries);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);
    // The locator points right after the central directory, which is where the Zip64 end record is
    // written.
    Put64(out, directoryOffset + directorySize);
    Put32(out, 1);
  }
  const auto entries16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(entries, kMaxEntries16));
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, entries16);
  Put16(out, entries16);
  Put32(out, Clamp32(directorySize));
  Put32(out, Clamp32(directoryOffset));
  Put16(out, static_cast<std::uint16_t>(comment.size()));
  out += comment;
  return out;
}

namespace {

// Splits a central directory into records; false when it is not one.
bool ParseCentralDirectory(std::string_view directory, std::uint64_t entries, std::uint64_t directoryOffset,
                           std::vector<CentralView>& records) {
  records.clear();
  // Capped by what the directory could hold, so a forged entry count cannot make it reserve huge
  // memory.
  records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, directory.size() / kCentralHeaderSize)));
  std::size_t pos = 0;
  for (std::uint64_t n = 0; n < entries; ++n) {
    if (directory.size() - pos < kCentralHeaderSize) return false;
    const char* p = directory.data() + pos;
    if (Get32(p) != kCentralSignature) return false;
    const std::size_t nameLength = Get16(p + 28);
    // Offsets 28, 30 and 32 are the name, extra and comment lengths; a record is the fixed header
    // plus all three.
    const std::size_t length = kCentralHeaderSize + nameLength + Get16(p + 30) + Get16(p + 32);
    if (directory.size() - pos < length) return false;
    CentralView view;
    view.begin = pos;
    view.length = length;
    view.nameBegin = pos + kCentralHeaderSize;
    view.nameLength = nameLength;
    view.stamp = DosStamp{Get16(p + 14), Get16(p + 12)};
    view.localOffset = Get32(p + 42);
    view.zip64 = Get32(p + 20) == kMax32 || Get32(p + 24) == kMax32 || view.localOffset == kMax32;
    // A local header that would reach into the central directory cannot be real, so such a
    // directory is rejected. Zip64 records are not checked this way, because their true offset
    // lies in the extra field.
    if (!view.zip64 && view.localOffset + kLocalHeaderSize > directoryOffset) return false;
    records.push_back(view);
    pos += length;
  }
  // Bytes left over after the counted records also mean the directory does not match its end
  // record.
  return pos == directory.size();
}

// Checks the end record found at tail[at] (file offset endOffset) and, when
// it describes a central directory that is there, fills the layout.
// Returns 1 when it does, 0 when it does not, -1 on a read error.
int CheckEnd(int fd, std::string_view tail, std::size_t at, std::uint64_t endOffset, ArchiveLayout& layout) {
  // 1 when all bytes were read, 0 when the file ends first, -1 on an error.
  const auto readAt = [fd](void* data, std::size_t size, std::uint64_t offset) {
    const long long n = ReadAt(fd, data, size, offset);
    return n < 0 ? -1 : (n == static_cast<long long>(size) ? 1 : 0);
  };
  const char* p = tail.data() + at;
  const std::size_t commentLength = Get16(p + 20);
  // A comment length that runs past the end of the file means this is not the real end record.
  if (at + kEndSize + commentLength > tail.size()) return 0;
  // Only single-disk archives pass: both disk numbers are 0, and the entries on this disk equal
  // the total.
  if (Get16(p + 4) != 0 || Get16(p + 6) != 0 || Get16(p + 8) != Get16(p + 10)) return 0;
  std::uint64_t entries = Get16(p + 10);
  std::uint64_t size = Get32(p + 12);
  std::uint64_t offset = Get32(p + 16);
  std::uint64_t limit = endOffset;
  bool zip64 = false;
  // The Zip64 locator is read only when a field carries its overflow marker; a marker with no
  // locator signature keeps the 32-bit values.
  if ((entries == kMaxEntries16 || size == kMax32 || offset == kMax32) && endOffset >= kZip64LocatorSize) {
    char locator[kZip64LocatorSize];
    if (const int r = readAt(locator, sizeof locator, endOffset - kZip64LocatorSize); r <= 0) return r;
    if (Get32(locator) == kZip64LocatorSignature) {
      const std::uint64_t recordOffset = Get64(locator + 8);
      char record[56];
      // The 56-byte Zip64 record must lie wholly before the locator. Its total entry count,
      // directory size and directory offset are at 32, 40 and 48.
      if (recordOffset + sizeof record > endOffset - kZip64LocatorSize) return 0;
      if (const int r = readAt(record, sizeof record, recordOffset); r <= 0) return r;
      if (Get32(record) != kZip64EndSignature) return 0;
      entries = Get64(record + 32);
      size = Get64(record + 40);
      offset = Get64(record + 48);
      limit = recordOffset;
      zip64 = true;
    }
  }
  // The directory must end at or before the record that follows it (limit). Written as a
  // subtraction, the check cannot overflow.
  if (offset > limit || size > limit - offset) return 0;
  // An empty archive must have an empty directory, and each counted entry needs at least a
  // fixed-size header. This bounds the allocation below by the file itself.
  if (entries == 0 ? size != 0 : size / kCentralHeaderSize < entries) return 0;
  std::string directory(static_cast<std::size_t>(size), '\0');
  // A short read returns 0 here (not this record), and only a read error returns -1.
  if (const int r = readAt(directory.data(), directory.size(), offset); r <= 0) return r;
  std::vector<CentralView> records;
  if (!ParseCentralDirectory(directory, entries, offset, records)) return 0;
  const bool anyZip64 = zip64 || std::any_of(records.begin(), records.end(), [](const auto& r) { return r.zip64; });
  layout.state = anyZip64 ? ArchiveState::Zip64 : ArchiveState::Intact;
  layout.directoryOffset = offset;
  layout.directorySize = size;
  layout.entries = entries;
  layout.comment.assign(tail.substr(at + kEndSize, commentLength));
  layout.directory = std::move(directory);
  layout.records = std::move(records);
  return 1;
}

}  // namespace

int InspectArchive(int fd, ArchiveLayout& layout) {
  layout = ArchiveLayout{};
  const long long size = FileSize(fd);
  if (size < 0) return errno;
  layout.fileSize = static_cast<std::uint64_t>(size);
  if (size == 0) {
    layout.state = ArchiveState::Empty;
    return 0;
  }
  char head[4] = {};
  if (ReadAt(fd, head, sizeof head, 0) < 0) return errno;
  // Used only when no valid end record is found: a file that starts with a local header is
  // Damaged, anything else NotZip.
  const bool startsWithEntry = size >= 4 && Get32(head) == kLocalSignature;

  // The end record is the last 22 bytes unless an archive comment follows
  // it; most archives have none, so one small read usually settles it.
  const auto fileSize = static_cast<std::uint64_t>(size);
  // Round 0 reads only the last kEndSize bytes. Round 1 widens the tail to also cover the longest
  // archive comment, or the whole file if it is smaller.
  std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize));
  for (int round = 0; round < 2; ++round) {
    std::string tail(tailLength, '\0');
    const std::uint64_t tailStart = fileSize - tailLength;
    if (ReadAt(fd, tail.data(), tail.size(), tailStart) != static_cast<long long>(tail.size()))
      return errno ? errno : EIO;
    if (tail.size() >= kEndSize) {
      // Search from the end: bytes left behind an interrupted write can
      // hold an older end record that no longer fits, so each candidate is
      // checked until one describes a real central directory.
      for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (Get32(tail.data() + at) != kEndSignature) continue;
        const int checked = CheckEnd(fd, tail, at, tailStart + at, layout);
        // CheckEnd has already reported its read error; errno still holds that error here.
        if (checked < 0) return errno;
        if (checked > 0) {
          layout.fileSize = fileSize;
          return 0;
        }
      }
    }
    const std::size_t wider =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxArchiveComment));
    // When the file is no larger than the first tail, widening cannot find anything new, so the
    // search ends.
    if (wider == tailLength) break;
    tailLength = wider;
  }
  layout.state = startsWithEntry ? ArchiveState::Damaged : ArchiveState::NotZip;
  return 0;
}

}  // namespace hxzip
