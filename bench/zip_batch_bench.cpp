// Adds in the pattern of a zip-mode run at pace 0: pages of 3 KB (deflated)
// and images of 4 KB (stored) packed ahead by a FilePacker from the data
// their download wrote, then added in batches that grow to an eighth of the
// files added so far (at least 256), each batch one TZipComponent::Add on
// one component. What an add costs in CPU and system calls is the point, so
// run it under a counter rather than reading its clock:
//
//   valgrind --tool=callgrind --toggle-collect='TZipComponent::Add*' bench_zip_batch
//   strace -c -f bench_zip_batch
//
//   bench_zip_batch           # 4,000 pages and 2,000 images
//   bench_zip_batch 12000     # another page count (images: half of it)
//   bench/zip_batch_counts.sh build/bench/bench_zip_batch   # both counts, adds only
//
// The adds run between two getppid() calls, which mark them in a trace.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/zipcomponent.h"
#include "archive/zippack.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPageSize = 3 * 1024;
constexpr std::size_t kImageSize = 4 * 1024;
constexpr std::size_t kSmallestBatch = 256;

std::string Page(int n) {
  static const char* const words[] = {"offline", "archive", "mirror",  "gallery", "article", "section", "download",
                                      "contact", "about",   "history", "project", "weather", "service", "library"};
  std::mt19937 random(static_cast<unsigned>(n));
  std::string out = "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(n) + "</title></head>\n<body>\n";
  while (out.size() < kPageSize) {
    out += "<p><a href=\"/section-" + std::to_string(random() % 40) + "/page-" + std::to_string(random() % 500) +
           ".html\">";
    for (int i = 0; i < 12; ++i) {
      out += words[random() % 14];
      out += ' ';
    }
    out += "</a></p>\n";
  }
  out.resize(kPageSize);
  return out;
}

std::string Image(int n) {
  std::mt19937 random(static_cast<unsigned>(n) * 7919u);
  std::string out(kImageSize, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(std::atoi(argv[1]), 100) : 4000;
  const int images = pages / 2;
  std::string tmpl = (fs::temp_directory_path() / "harvix-zipbatch-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  const fs::path root = tmpl;
  const fs::path site = root / "site";

  TZipComponent zip;
  zip.ZipFileName = (root / "site.zip").string();
  zip.BaseFolder = site.string();
  zip.UsePaths = true;
  zip.OnFileComment = [](const std::string& file) { return "http://example.org/" + file; };
  hxzip::FilePacker packer;
  zip.Packer = &packer;

  // Written as a download writes them, and handed to the packer with the
  // data and the status after the write, as the run's hook does.
  std::vector<std::string> names;
  for (int i = 0; i < pages + images; ++i) {
    const bool page = i % 3 != 2;
    const std::string name = "section-" + std::to_string(i % 40) + "/" + (page ? "page-" : "image-") +
                             std::to_string(i) + (page ? ".html" : ".png");
    const fs::path path = site / name;
    fs::create_directories(path.parent_path());
    std::string data = page ? Page(i) : Image(i);
    std::ofstream(path, std::ios::binary) << data;
    struct stat st {};
    ::stat(path.c_str(), &st);
    packer.Prepare(path.string(), zip.PackLevelFor(name), std::move(data), &st, 64);
    names.push_back(name);
  }
  packer.Drain();

  int failures = 0;
  int batches = 0;
  std::size_t done = 0;
  const auto start = std::chrono::steady_clock::now();
  ::getppid();
  while (done < names.size()) {
    const std::size_t batch = std::min(names.size() - done, std::max(kSmallestBatch, done / 8));
    zip.FilesToProcess.assign(names.begin() + static_cast<std::ptrdiff_t>(done),
                              names.begin() + static_cast<std::ptrdiff_t>(done + batch));
    if (zip.Add() != zrSuccess) ++failures;
    done += batch;
    ++batches;
  }
  ::getppid();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("zip batches: %zu files (%d pages of %zu bytes, %d images of %zu bytes) in %d adds\n", names.size(),
              pages, kPageSize, images, kImageSize, batches);
  std::printf("  adds: %.3f s (wall, noisy on a shared machine: count instructions and system calls)\n", total);
  std::printf("  archive size: %.1f KB\n", static_cast<double>(fs::file_size(zip.ZipFileName)) / 1024.0);

  TZipComponent check;
  check.ZipFileName = zip.ZipFileName;
  const int tested = check.Test();
  const long long entries = check.EntryCount();
  std::printf("  Test(): %s, %lld entries\n", tested == zrSuccess ? "passed" : "FAILED", entries);
  if (failures) std::printf("  %d adds FAILED\n", failures);
  if (const char* keep = getenv("KEEP_ARCHIVE")) fs::copy_file(zip.ZipFileName, keep, fs::copy_options::overwrite_existing);

  std::error_code ec;
  fs::remove_all(root, ec);
  return tested == zrSuccess && entries == static_cast<long long>(names.size()) && failures == 0 ? 0 : 1;
}
