// The reports of a task with 100,000 saved pages and 100,000 saved images
// (every image a real GIF file on disk, so each row reads its size): the
// summary, 5,000 page index files and 5,000 image index files. Prints the
// time of each step and the peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "benchsupport.h"
#include "reports/taskreports.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Peak resident size of the whole process so far; on Linux ru_maxrss is in kilobytes, so dividing
// by 1024 gives MB.
long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The length of 29 is given explicitly so that the embedded zero bytes stay in the string instead
// of ending it.
const std::string kGif("GIF89a\x20\x00\x10\x00\x00\x00\x00,\0\0\0\0\x20\x00\x10\x00\x00\x02\x02\x44\x01\x00;", 29);

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  BenchSandbox box;
  THXTask task;
  task.Name = "Big";
  task.Url = "http://www.example.com/";
  task.StartPageTitle = "Example <Home>";
  task.IntranetMode = true;
  task.Destination = box.Dir() + "intranet/";
  task.LastRun = Now();
  task.PagesSaved = task.TotalPages = static_cast<std::int32_t>(count);
  task.ResourcesSaved = task.TotalResources = static_cast<std::int32_t>(count);
  // The multiplication is done in 64 bits, since 100,000 items times 30,000 is 3e9, beyond a
  // 32-bit int.
  task.TotalBytes = static_cast<std::int64_t>(count) * 30000;

  auto start = Clock::now();
  // Each item is appended as two entries (its URL and its data line), and 2 × count items are
  // built, so 4 × count entries.
  task.Downloads.reserve(count * 4);
  THXQItem item(&task);
  for (std::size_t n = 0; n < count * 2; ++n) {
    // Items alternate between a page (even n) and an image (odd n), which gives count of each.
    const bool image = n % 2 == 1;
    // Any page URL that ends in .gif gets .html appended, so .gif names belong only to the image
    // rows.
    item.Url = image ? "http://www.example.com/img/s" + std::to_string(n % 97) + "/pic" + std::to_string(n) + ".gif"
                     : RealisticUrl(n) + (RealisticUrl(n).ends_with(".gif") ? ".html" : "");
    item.Type = image ? "Images" : "HTML";
    item.State = isParsed;
    // Images and every fifth page have no title; the other titles carry a quote and an ampersand.
    item.Title = image || n % 5 == 0 ? "" : "Page \"" + std::to_string(n) + "\" & more";
    item.Referrer = RealisticUrl(n / 10);
    item.Level = static_cast<std::int32_t>(n % 6);
    item.Size = static_cast<std::int64_t>(n * 13 % 90000);
    task.Downloads.Append(item.Url, item.DataLine(task.Downloads.Separator));
  }
  std::printf("list of %zu items built: %.2f s\n", count * 2, Seconds(start));

  start = Clock::now();
  const std::string root = task.OutputFolder();
  // In each step of 4 entries, the even page's URL and data line come first, so i + 2 is the URL
  // of the image that follows it.
  for (std::size_t i = 0; i + 1 < task.Downloads.size(); i += 4) {
    const std::string url(task.Downloads[i + 2]);
    // The file goes where the local-file mapping puts this URL, so the report finds a real file
    // and reads its size.
    const std::string file = LocalFileName(root, URLDirectory(url), url, task.HomeHost());
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(kGif.data(), 1, kGif.size(), f);
      std::fclose(f);
    }
  }
  std::printf("%zu image files written: %.2f s (not part of the reports)\n", count, Seconds(start));

  TaskReportWriter writer(task, box.Dir() + "program/Skins/Default/");
  const auto all = Clock::now();
  start = Clock::now();
  writer.WriteSummaryPage();
  std::printf("summary: %.3f s\n", Seconds(start));
  start = Clock::now();
  writer.WritePageIndex();
  std::printf("page index (%d files): %.2f s\n", writer.IndexFileCount(IndexKind::Pages), Seconds(start));
  start = Clock::now();
  writer.WriteImageIndex();
  std::printf("image index (%d files): %.2f s\n", writer.IndexFileCount(IndexKind::Images), Seconds(start));
  std::printf("reports in all: %.2f s, %zu write errors, peak memory %ld MB\n", Seconds(all),
              writer.WriteErrors().size(), PeakMegabytes());
  // A nonzero exit code means at least one report file failed to write.
  return writer.WriteErrors().empty() ? 0 : 1;
}
