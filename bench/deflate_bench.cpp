// What deflating a site's pages costs, zlib against libdeflate, at every
// level: the pages of a zip-mode run are deflated one by one, whole, ahead
// of their add. zlib is used as the packer used it (one stream per window
// size, kept and reset, the window just large enough for the file);
// libdeflate as the packer uses it now (one compressor per level, one call
// per file). Prints, per library and level, the bytes in and out and the
// least CPU time of five passes; then the CRC-32 of the same bytes.
//
//   python3 bench/mirror_site.py generate --origin http://127.0.0.1:1 --pages 2000 --out SITE
//   build/bench/bench_deflate SITE [.html]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of five passes of pass(), which returns the bytes out.
template <typename Pass>
std::pair<double, std::size_t> Least(Pass pass) {
  double best = 1e9;
  std::size_t out = 0;
  for (int i = 0; i < 5; ++i) {
    const double start = CpuSeconds();
    out = pass();
    best = std::min(best, CpuSeconds() - start);
  }
  return {best, out};
}

std::size_t ZlibPass(const std::vector<std::string>& files, int level) {
  struct Stream {
    z_stream zs{};
    bool ready = false;
  } streams[16];
  std::size_t out = 0;
  std::string packed;
  for (const std::string& raw : files) {
    int bits = 9;
    while (bits < MAX_WBITS && (std::size_t{1} << bits) < raw.size()) ++bits;
    Stream& s = streams[bits];
    if (!s.ready) {
      s.ready = deflateInit2(&s.zs, level, Z_DEFLATED, -bits, std::clamp(bits - 7, 1, 8), Z_DEFAULT_STRATEGY) == Z_OK;
    } else {
      deflateReset(&s.zs);
    }
    packed.resize(deflateBound(&s.zs, static_cast<uLong>(raw.size())));
    s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    s.zs.avail_in = static_cast<uInt>(raw.size());
    s.zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&s.zs, Z_FINISH);
    out += std::min(raw.size(), packed.size() - s.zs.avail_out);
  }
  for (Stream& s : streams)
    if (s.ready) deflateEnd(&s.zs);
  return out;
}

std::size_t LibdeflatePass(const std::vector<std::string>& files, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::size_t out = 0;
  std::string packed;
  for (const std::string& raw : files) {
    packed.resize(raw.empty() ? 0 : raw.size() - 1);
    const std::size_t n = packed.empty() ? 0 : libdeflate_deflate_compress(c, raw.data(), raw.size(), packed.data(), packed.size());
    out += n > 0 ? n : raw.size();
  }
  libdeflate_free_compressor(c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [EXTENSION]\n", argv[0]);
    return 2;
  }
  const std::string extension = argc > 2 ? argv[2] : ".html";
  std::vector<std::string> files;
  std::size_t in = 0;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file() || entry.path().extension() != extension) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    in += files.back().size();
  }
  std::printf("%zu files, %zu bytes\n", files.size(), in);
  std::printf("%-11s %5s %12s %7s %9s\n", "library", "level", "bytes out", "ratio", "cpu ms");
  for (int level = 1; level <= 9; ++level) {
    const auto [zt, zout] = Least([&] { return ZlibPass(files, level); });
    const auto [lt, lout] = Least([&] { return LibdeflatePass(files, level); });
    std::printf("%-11s %5d %12zu %6.1f%% %9.1f\n", "zlib", level, zout, 100.0 * zout / in, zt * 1e3);
    std::printf("%-11s %5d %12zu %6.1f%% %9.1f\n", "libdeflate", level, lout, 100.0 * lout / in, lt * 1e3);
  }
  unsigned long sink = 0;
  const auto [zc, z0] = Least([&] {
    for (const std::string& raw : files)
      sink ^= crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    return std::size_t{0};
  });
  const auto [lc, l0] = Least([&] {
    for (const std::string& raw : files) sink ^= libdeflate_crc32(0, raw.data(), raw.size());
    return std::size_t{0};
  });
  std::printf("crc32: zlib %.2f ms, libdeflate %.2f ms (%lx)\n", zc * 1e3, lc * 1e3, sink);
  return 0;
}
