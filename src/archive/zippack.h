#pragma once
// Deflating the files of a run ahead of their add, on a thread of its own:
// the adds themselves run on the main thread, which at pace 0 also parses
// and dispatches, so the packing work is taken off it. A prepared entry is
// used only while its file is unchanged (same size and modification time)
// and was packed at the level the add asks for; otherwise the add packs the
// file itself as always.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>

namespace hxzip {

struct PackedData {
  std::uint16_t method = 0;  // stored (0) when deflate could not shrink the file
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string data;
};

class FilePacker {
 public:
  // Files above this size are left to the add; prepared data beyond
  // `budget` bytes in all is not made until adds have taken some.
  explicit FilePacker(std::uint64_t largest = 4u << 20, std::uint64_t budget = 64u << 20);
  ~FilePacker();
  FilePacker(const FilePacker&) = delete;
  FilePacker& operator=(const FilePacker&) = delete;

  // Any thread. Level 0 stores. With written (the file's status after its
  // caller wrote data into it) the data is packed as the file's, without
  // reading the file; while too much such data waits, the file is read
  // instead. A packer that sleeps is woken once wakeAt files wait (or by
  // Wake): waking it for each file cost its caller a system call each time.
  void Prepare(const std::string& path, int level, std::string data = {}, const struct stat* written = nullptr,
               std::size_t wakeAt = 1);
  // Any thread: whatever waits is packed now.
  void Wake();
  // The prepared data of the file (found by its device and inode, so any
  // spelling of its path will do) when it still matches, taken out of the
  // packer; nothing when there is none (or not yet).
  std::optional<PackedData> Take(const struct stat& st, int level);
  // Files given to Prepare and not yet done with, the one being packed
  // included. Files are packed in the order given, so these are the last
  // ones given.
  std::size_t Pending();
  // Called on the packer's thread whenever it has nothing left to pack.
  void SetOnIdle(std::function<void()> onIdle);
  // Forgets everything prepared or waiting.
  void Clear();
  // Waits until nothing waits to be packed (for tests).
  void Drain();

 private:
  struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    std::size_t operator()(const FileId& id) const { return std::hash<ino_t>{}(id.ino) * 31 + id.dev; }
  };
  struct Entry {
    PackedData packed;
    int level = 0;
    std::int64_t mtimeNs = 0;
  };
  struct Job {
    std::string path;
    int level = 0;
    std::string data;
    bool written = false;
    struct stat status {};
  };
  void Run(std::stop_token stop);
  bool Pack(Job& job, Entry& out, FileId& id);

  const std::uint64_t largest_, budget_;
  std::mutex mutex_;
  std::condition_variable_any cv_, idle_;
  std::deque<Job> waiting_;
  std::uint64_t waitingData_ = 0;
  std::unordered_map<FileId, Entry, FileIdHash> ready_;
  std::uint64_t held_ = 0;
  bool busy_ = false;
  std::function<void()> onIdle_;
  std::jthread thread_;
};

}  // namespace hxzip
