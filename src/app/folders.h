#pragma once
// Where Harvix keeps things on disk, and the few file-system operations every
// subsystem needs: whole-file reads, atomic replacement, the temp-folder rules.
// Folder paths end with "/".
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

std::string IncludeTrailingSlash(const std::string& path);
std::string ExcludeTrailingSlash(const std::string& path);

// $HARVIX_HOME, else $XDG_DATA_HOME/Harvix/, else ~/.local/share/Harvix/.
std::string ProgramFolder();
// $HARVIX_CONFIG_DIR, else $XDG_CONFIG_HOME/Harvix/, else ~/.config/Harvix/.
std::string ConfigFolder();
// The shipped resources: $HARVIX_RESOURCES, an installed share/harvix beside
// the program, or the source tree's resources/ for a build run in place.
std::string ResourcesFolder();
std::string HomeFolder();
// <system temp>/Harvix-<user>/ (not created here).
std::string DefaultTempFolder();

// With info, the file's status as it was opened is left there.
std::optional<std::string> ReadWholeFile(const std::string& path, struct stat* info = nullptr);
// Temp file beside the target, fsync, rename: a crash leaves the old file whole.
// Without durable the fsync is left out: the rename still keeps a crashed
// process from leaving half a file, for content that can be fetched again.
// replaced: the target's status when the caller has just read it, which
// spares looking it up again. On failure the temp file is gone, the old file
// is as it was, and errno tells why.
// Without durable the temp file is named with kPageTempSuffix.
// written: the new file's status, when the caller wants it.
bool WriteFileAtomic(const std::string& path, const std::string& content, bool durable = true,
                     const struct stat* replaced = nullptr, struct stat* written = nullptr);
// For files that may hold a password (settings, task and profile files,
// downloads lists): written 0600 whatever the old file's mode, into a folder
// that is made 0700, or tightened to it when it is ours and not the home
// folder or one above it.
bool WritePrivateFileAtomic(const std::string& path, const std::string& content);
bool ForceDirectories(const std::string& path);
// Missing folders are made 0700; the last one is tightened as above.
bool ForcePrivateDirectories(const std::string& path);
// "cannot write PATH: reason" for an errno value.
std::string WriteErrorText(const std::string& path, int error);
// Copies a damaged file aside before anything rewrites it: PATH.bad, or
// PATH.bad1, PATH.bad2, ... when an earlier, different copy holds that name.
// The copy is 0600. Returns its name, or empty when it could not be made.
std::string KeepDamagedCopy(const std::string& path);

// The name of a temp file beside path: path + suffix, with its last
// component kept within the file system's 255 bytes whatever the target's
// name. A name too long for that keeps its first bytes (cut at a UTF-8
// boundary) and a hash of the whole name, so two long names sharing a start
// still get their own temp names. The suffix stays last (mkstemp's XXXXXX).
std::string TempNameBeside(const std::string& path, std::string_view suffix);
// A download's part; the temp file of a durable write (settings, tasks,
// lists); the temp file of a page written back, which can be fetched again.
inline constexpr std::string_view kPartSuffix = ".hxpart";
inline constexpr std::string_view kAtomicTempSuffix = ".tmp-XXXXXX";
inline constexpr std::string_view kPageTempSuffix = ".hxtmp-XXXXXX";
// True for a name TempNameBeside gives with kPartSuffix or kPageTempSuffix:
// the temp files that lie among a download's files.
bool IsOwnTempName(std::string_view name);
// Removes, below folder, the temp files a killed process left beside their
// targets (IsOwnTempName), plain files and links alike, never following a
// link. A home folder or one above it is left alone. Returns how many it
// removed.
std::size_t RemoveStaleTempFiles(const std::string& folder);

// True for "/", the home folder and every folder that holds it.
bool IsHomeOrAbove(const std::string& path);
// The temp folder may only be removed when its own name says it is ours.
bool IsRemovableTempFolder(const std::string& path);
// Removes the folder tree without following symbolic links; refuses any
// folder that IsRemovableTempFolder rejects. Returns whether it removed it.
bool RemoveTempFolder(const std::string& path);
// Marks the temp folder as used by this process for as long as it runs: a
// shared lock on the file ".harvix-users" in it (the kernel drops it when the
// process dies, also by SIGKILL). Cheap after the first call for a folder.
void UseTempFolder(const std::string& path);
// True while this process holds the mark of UseTempFolder on the folder: it
// was there when marked, and this process has not removed it since.
bool TempFolderInUse(const std::string& path);
// Removes the temp folder (as RemoveTempFolder) only when no other process
// uses it, told by taking the lock of UseTempFolder exclusively without
// waiting; otherwise it is left alone and this process goes on using it.
bool RemoveTempFolderIfUnused(const std::string& path);
// Creates the default temp folder with mode 0700 and checks that it is a real
// folder owned by us; returns false when it is not safe to use.
bool PrepareOwnTempFolder(const std::string& path);

// Writes a file in pieces through a temp file beside the target; Commit
// syncs and renames it over the target. Destroyed uncommitted, it leaves the
// target as it was.
class AtomicFileWriter {
 public:
  // Private: see WritePrivateFileAtomic.
  explicit AtomicFileWriter(std::string path, bool privateFile = false,
                            std::string_view tempSuffix = kAtomicTempSuffix);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  bool Ok() const { return ok_; }
  void Write(std::string_view data);
  // replaced, written: as for WriteFileAtomic.
  bool Commit(bool durable = true, const struct stat* replaced = nullptr, struct stat* written = nullptr);
  // The errno of the first step that failed; 0 while none did.
  int Error() const { return error_; }

 private:
  void Flush();
  void Fail();
  std::string path_, tmp_, buffer_;
  int fd_ = -1;
  bool ok_ = false;
  bool private_ = false;
  int error_ = 0;
};
