/*
 * Builds ZIP archives byte by byte, reads and writes files and their times, and inspects archives
 * for the compression component's tests. The layout queries (Methods, LocalOffset, DataOffset,
 * CentralOffset) each reopen the archive through Layout and match an entry by name with Record, so
 * each call reflects the file as it is now on disk. ExtractedContents and Listing drive a fresh
 * TZipComponent per call. RunCommand carries every outside check: HaveProgram probes for a tool,
 * and PythonListing runs Python's zipfile on an archive whose path and script are passed through
 * Quote.
 */
#include "ziptestkit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "archive/zipformat.h"
#include "archive/zipio.h"

namespace fs = std::filesystem;

namespace ziptest {

namespace {

// Appends the low 16 bits little-endian, low byte first: 0x1234 appends 0x34, then 0x12. Higher
// bits of v are dropped.
void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Little-endian, built from two Put16 calls, so the low half comes first.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Low 32 bits first, then the high 32 bits, matching the 8-byte fields of the Zip64 records.
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// If the archive cannot be opened, the default-constructed layout is returned, so callers see no
// records and report 0 or an empty map.
hxzip::ArchiveLayout Layout(const std::string& archive) {
  hxzip::ArchiveLayout layout;
  const hxzip::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Valid()) hxzip::InspectArchive(fd.Get(), layout);
  return layout;
}

// Returns the first central record whose name matches exactly, or nullptr. Names are sliced out of
// layout.directory, so the pointer is valid only while that layout lives.
const hxzip::CentralView* Record(const hxzip::ArchiveLayout& layout, const std::string& entry) {
  for (const auto& r : layout.records)
    if (r.Name(layout.directory) == entry) return &r;
  return nullptr;
}

}  // namespace

// Table-driven CRC-32 on the reflected polynomial, with the register preset to all ones and
// inverted at the end. An empty string therefore gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
std::uint32_t Crc32(const std::string& data) {
  // A function-local static, so the 256-entry table is built once on first use, and that
  // initialisation is thread-safe.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Each table entry is byte i shifted out bit by bit, XOR-ing in the polynomial whenever the
      // bit shifted out is 1.
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  // Each byte indexes the table with the low byte of crc XOR the data byte. The remaining 24 bits
  // shift down.
  for (const unsigned char c : data) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes every entry as stored data: method 0, with compressed and uncompressed sizes both equal
// to data.size(). Local headers go into out, and the matching central records collect in
// directory. After the last entry, the directory is appended, then the optional Zip64 records,
// then the classic end record.
std::string RawArchive(const std::vector<RawEntry>& entries, bool zip64End) {
  // DOS date packing: years since 1980 go in bits 9 and up, the month in bits 5-8, and the day in
  // bits 0-4. The time field beside it stays 0.
  const unsigned date = ((2020 - 1980) << 9) | (1 << 5) | 1;
  std::string out, directory;
  for (const auto& e : entries) {
    // Recorded before the header is written, because each central record must point back at its
    // own local header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(e.data);
    // Local header: version needed 10, then flags, method, and time all 0, so no data descriptor
    // follows and the data is stored.
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, date);
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put16(out, static_cast<unsigned>(e.name.size()));
    Put16(out, 0);
    // The local extra-field length is 0, so the data starts directly after the name.
    out += e.name + e.data;

    // Central record fields mirror the local header. The entry comment appears only here, which is
    // why PythonListing can report it.
    Put32(directory, 0x02014b50);
    // The high byte 3 marks a Unix host. That is what makes readers take the Unix mode from the
    // high 16 bits of the external attributes.
    Put16(directory, (3 << 8) | 20);
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, date);
    Put32(directory, crc);
    Put32(directory, static_cast<std::uint32_t>(e.data.size()));
    Put32(directory, static_cast<std::uint32_t>(e.data.size()));
    Put16(directory, static_cast<unsigned>(e.name.size()));
    Put16(directory, 0);
    Put16(directory, static_cast<unsigned>(e.comment.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    // Regular file with mode 0644 in the upper half of the external attributes, so extraction
    // creates an ordinary readable file.
    Put32(directory, (S_IFREG | 0644u) << 16);
    Put32(directory, offset);
    directory += e.name + e.comment;
  }
  // Taken after all local headers and data, so it is where the directory begins in the finished
  // archive.
  const std::uint64_t directoryOffset = out.size();
  out += directory;
  // The Zip64 end record holds the real counts, size, and offset in 64-bit fields. A locator
  // follows it and points back at it, and readers find the locator just before the classic end
  // record.
  if (zip64End) {
    const std::uint64_t recordOffset = out.size();
    Put32(out, 0x06064b50);
    // The size of the rest of the record: 56 bytes total minus the 12 bytes of signature and this
    // field gives 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries.size());
    Put64(out, entries.size());
    Put64(out, directory.size());
    Put64(out, directoryOffset);
    // Locator: disk 0, the Zip64 record's offset, and a total of 1 disk.
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, recordOffset);
    Put32(out, 1);
  }
  // Classic end record, with disk numbers 0 and no archive comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The saturated 0xFFFF and 0xFFFFFFFF values tell readers to take these fields from the Zip64
  // record instead.
  Put16(out, zip64End ? 0xFFFF : static_cast<unsigned>(entries.size()));
  Put16(out, zip64End ? 0xFFFF : static_cast<unsigned>(entries.size()));
  Put32(out, zip64End ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory.size()));
  Put32(out, zip64End ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directoryOffset));
  Put16(out, 0);
  return out;
}

// Returns an empty string if the file cannot be opened, because streaming a closed file's rdbuf
// inserts nothing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates any missing parent folders first, then replaces the whole file. Errors from either step
// are not reported.
void WriteFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  // A temporary stream, so the data is flushed and the file closed before returning.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// Sets both access and modification time to when, with zero nanoseconds. Symlinks are followed,
// and failure is silent.
void SetModified(const std::string& path, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Returns 0 when stat fails, so a missing file and a time of 0 look alike.
std::time_t Modified(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Uses lstat, so a dangling symlink still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Uses lstat, so the link itself is tested rather than its target.
bool IsSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Paths come out relative to folder with '/' separators. For example, folder/a/b.txt becomes
// "a/b.txt", and the folder a itself becomes "a/".
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk at the first error instead of throwing. A missing folder
  // therefore gives an empty list.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = fs::path(it->path()).lexically_relative(folder).generic_string();
    // is_directory follows symlinks, so a link to a folder is excluded here and listed without the
    // trailing "/".
    if (it->is_directory(ec) && !it->is_symlink(ec)) rel += "/";
    out.push_back(rel);
  }
  // Directory iteration order is unspecified, so sorting makes the result comparable between runs.
  std::sort(out.begin(), out.end());
  return out;
}

// Files are read by plain folder + rel concatenation, so folder must end with '/'. Folders get an
// empty string as their value only when withFolders is set.
std::map<std::string, std::string> ExtractedContents(const std::string& archive, const std::string& folder,
                                                     int* code, bool withFolders) {
  std::error_code ec;
  // Emptied first so files from an earlier extraction cannot show up in this result. A missing
  // folder is not an error.
  fs::remove_all(folder, ec);
  TZipComponent zip;
  zip.ZipFileName = archive;
  zip.ExtractDirectory = folder;
  zip.Overwrite = ZipOverwrite::xowAlways;
  // Overwrite is set to always, so extraction is never stopped by an overwrite question. The
  // result code goes to code only when the caller passed a pointer.
  const int result = zip.Extract();
  if (code) *code = result;
  std::map<std::string, std::string> contents;
  // Entries ending in "/" come from Tree and are folders. Everything else is read as a file,
  // including symlinks, which are read through.
  for (const auto& rel : Tree(folder))
    if (rel.back() != '/') contents[rel] = ReadFile(folder + rel);
    else if (withFolders) contents[rel];
  return contents;
}

// The same seed gives the same text, because mt19937 is fully specified. Links are added one
// paragraph at a time until the text reaches size, then cut back to exactly size bytes.
std::string PageText(std::size_t size, unsigned seed) {
  static const char* const words[] = {"archive", "site",  "page",    "link",  "offline", "mirror", "folder",
                                      "image",   "index", "gallery", "about", "contact", "news",   "download"};
  std::mt19937 random(seed);
  std::string out = "<html><head><title>Page " + std::to_string(seed) + "</title></head><body>\n";
  // Each pass draws 10 numbers: a folder word, a page number, and 8 link words. Changing the count
  // changes every later page for a seed.
  while (out.size() < size) {
    out += "<p><a href=\"/";
    out += words[random() % 14];
    out += "/";
    out += std::to_string(random() % 1000);
    out += ".html\">";
    for (int i = 0; i < 8; ++i) {
      out += words[random() % 14];
      out += ' ';
    }
    out += "</a></p>\n";
  }
  // Trims the last paragraph mid-tag. A size smaller than the head truncates the head itself.
  out.resize(size);
  return out;
}

// Each byte is the low 8 bits of one mt19937 output, so the result is deterministic for a seed and
// evenly spread over all 256 values.
std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  // Writing through a reference fills the string in place; its length was fixed by the
  // constructor.
  for (auto& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// The callback fills out as List reports entries. A name reported twice keeps only its last stats.
std::map<std::string, ZipFileStats> Listing(const std::string& archive, int* result) {
  std::map<std::string, ZipFileStats> out;
  TZipComponent zip;
  zip.ZipFileName = archive;
  // Captures out by reference. That is valid because zip, and its use in List, both end before out
  // is returned.
  zip.OnListing = [&](const ZipFileStats& s) { out[s.Name] = s; };
  const int rc = zip.List();
  if (result) *result = rc;
  return out;
}

// Reads the method from the central records rather than through the component, so tests see
// exactly what was written.
std::map<std::string, int> Methods(const std::string& archive) {
  const hxzip::ArchiveLayout layout = Layout(archive);
  std::map<std::string, int> out;
  // The compression method sits at offset 10 of a central record, after the signature and the
  // version and flag fields.
  for (const auto& r : layout.records)
    out[std::string(r.Name(layout.directory))] = hxzip::Get16(layout.directory.data() + r.begin + 10);
  return out;
}

// Returns 0 both for a missing entry and for an entry at the very start of the archive.
std::uint64_t LocalOffset(const std::string& archive, const std::string& entry) {
  const hxzip::ArchiveLayout layout = Layout(archive);
  const hxzip::CentralView* r = Record(layout, entry);
  return r ? r->localOffset : 0;
}

// The local name and extra lengths can differ from the central ones, so they are read from the
// local header itself. For example, a header at 0 with name "a.txt" and no extra gives 0 +
// kLocalHeaderSize + 5 + 0.
std::uint64_t DataOffset(const std::string& archive, const std::string& entry) {
  const hxzip::ArchiveLayout layout = Layout(archive);
  const hxzip::CentralView* r = Record(layout, entry);
  if (!r) return 0;
  // The whole archive is read into memory to reach one header. The offset comes from the central
  // record and is not checked against the file size.
  const std::string bytes = ReadFile(archive);
  const char* header = bytes.data() + r->localOffset;
  // Offsets 26 and 28 of the local header hold the name length and the extra-field length.
  return r->localOffset + hxzip::kLocalHeaderSize + hxzip::Get16(header + 26) + hxzip::Get16(header + 28);
}

// r->begin is relative to the directory bytes, so the archive's directory offset is added to place
// the record in the file.
std::uint64_t CentralOffset(const std::string& archive, const std::string& entry) {
  const hxzip::ArchiveLayout layout = Layout(archive);
  const hxzip::CentralView* r = Record(layout, entry);
  // As with LocalOffset, 0 means the entry was not found.
  return r ? layout.directoryOffset + r->begin : 0;
}

// name is not quoted, so it must be a plain program name. Exit status 0 from `command -v` means
// the shell found it.
bool HaveProgram(const std::string& name) { return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0; }

// Runs through the shell via popen and captures only standard output. Standard error passes
// through unless the command redirects it.
int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  // -1 when the shell could not be started, the same value as for a command killed by a signal.
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  // Reads until end of file, so the command has finished writing before pclose waits for it.
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // pclose waits for the child and returns its wait status, which the macros below decode.
  const int status = ::pclose(pipe);
  if (out) *out = text;
  // Only a normal exit yields a status. Any other ending, such as a signal, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps text in single quotes for a POSIX shell, where nothing inside is expanded.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // A quote cannot be escaped inside single quotes, so it closes the quoting, adds an escaped
    // quote, and reopens. For example, it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The exit status is ignored. Failures show up as text instead, because the script prints ERROR
// lines and standard error is merged into the output.
std::string PythonListing(const std::string& archive) {
  // testzip() reads every entry and checks its CRC, so a wrong checksum shows up as an ERROR line
  // before the listing.
  static const char* const script =
      "import sys, zipfile\n"
      "try:\n"
      "    z = zipfile.ZipFile(sys.argv[1])\n"
      "    bad = z.testzip()\n"
      "    if bad is not None:\n"
      "        print('ERROR bad entry', bad)\n"
      "    for i in z.infolist():\n"
      "        print('%s|%d|%d|%s' % (i.filename, i.file_size, i.compress_type, i.comment.hex()))\n"
      "except Exception as e:\n"
      "    print('ERROR', e)\n";
  std::string out;
  // PYTHONIOENCODING makes Python print names as UTF-8 whatever the locale, so non-ASCII names
  // compare byte for byte with PythonLine.
  RunCommand("PYTHONIOENCODING=utf-8 python3 -c " + Quote(script) + " " + Quote(archive) + " 2>&1", &out);
  return out;
}

// Each line keeps its newline, so the lines can be joined straight back. Any text after the last
// newline is dropped.
std::string SortedPythonListing(const std::string& archive) {
  const std::string listed = PythonListing(archive);
  std::vector<std::string> lines;
  // at moves past each newline found. The loop ends when no newline remains.
  for (std::size_t at = 0, nl; (nl = listed.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(listed.substr(at, nl - at + 1));
  // A plain byte-wise sort, so the result no longer depends on the order of entries in the
  // archive.
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const auto& l : lines) sorted += l;
  return sorted;
}

// Hex digits are lower case, two per byte, as Python's bytes.hex() prints them. The line has no
// trailing newline, unlike PythonListing's lines.
std::string PythonLine(const std::string& name, std::uint64_t size, int method, const std::string& comment) {
  static const char* const digits = "0123456789abcdef";
  std::string hex;
  // unsigned char keeps bytes of 0x80 and above from turning negative before the shifts.
  for (const unsigned char c : comment) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return name + "|" + std::to_string(size) + "|" + std::to_string(method) + "|" + hex;
}

}  // namespace ziptest
