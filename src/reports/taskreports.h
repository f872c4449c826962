#pragma once
// The task's own report pages (a summary, a page index and an image index,
// twenty items to a file) written next to the downloaded files, and the
// comma-separated data files the skin's task list, task detail and
// thumbnail pages read from the program's temp folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hxdatetime.h"

class THXTask;

// "<", ">", "\"" and "&" as entities: a value from a downloaded page or a
// task never becomes markup of a report.
std::string HtmlEscape(std::string_view text);
// A local path as an href or src value: "%", "#" and "?" are percent-encoded
// (a browser would take them for an escape, a fragment or a query), then the
// text is escaped as above.
std::string LocalLink(std::string_view path);

struct ImageSize {
  int Width = 0, Height = 0;
};
// The size of the first image of a GIF file; 0 and 0 for anything else.
ImageSize GifImageSize(const std::string& path);

// The date and time of the data files: "mm/dd/yy hh:mm:ss", without the time
// at midnight; empty for 0.
std::string DataDateTime(TDateTime value);
std::string TaskCsvHeader();
// The task's 25 fields: the name bare, the others in double quotes, written
// as they are.
std::string TaskCsvLine(const THXTask& task);

// The data files, each written whole with CR LF lines below
// programFolder + "temp/". Each returns the file written, empty when it
// could not be written.
using LoadProgress = std::function<void(int position, int count)>;
// Every "*.hxt" file directly in the category folder, alphabetically. A
// stopped or complete task is set to Incomplete and saved on the way.
std::string BuildTaskListData(const std::string& programFolder, const std::string& categoryFolder,
                              int* taskCount = nullptr, const LoadProgress& progress = {});
std::string BuildTaskDetailData(const std::string& programFolder, const std::string& taskFile);
std::string BuildPageThumbsData(const std::string& programFolder, THXTask& task);
// A page of the skin: from the current skin's folder when it has it, else
// from the default skin's.
std::string SkinPage(const std::string& skinFolder, const std::string& defaultSkinFolder, const std::string& name);

// Kinds of index: pages ("HTML") and images ("Images").
enum class IndexKind { Pages, Images };

class TaskReportWriter {
 public:
  // skinFolder: where the report images are copied from (ends with "/").
  TaskReportWriter(THXTask& task, std::string skinFolder);

  // Told the status text at each step, and the percentage as each index file
  // is written (-1 when only the text changes).
  std::function<void(const std::string& label, int percent)> OnProgress;
  // The summary's status text (language string 790 in the program).
  std::string SummaryLabel = "Creating Task Summary";
  // The iframe source of the report banner.
  std::string BannerAddress = "about:blank";

  void WriteSummaryPage();
  void WritePageIndex() { WriteIndex(IndexKind::Pages); }
  void WriteImageIndex() { WriteIndex(IndexKind::Images); }
  void WriteAll();

  std::string SummaryFile() const;
  std::string IndexFile(IndexKind kind, int n) const;
  std::string OverviewFile(IndexKind kind) const;
  // How many index files a kind takes: its qualifying items, twenty to a file.
  int IndexFileCount(IndexKind kind);
  // Why files could not be written; generation goes on past them.
  const std::vector<std::string>& WriteErrors() const { return errors_; }

 private:
  void WriteIndex(IndexKind kind);
  void Collect();
  void Save(const std::string& path, const std::string& text);
  std::string TaskBlockCommon() const;
  std::string Navigation(IndexKind kind, int k, int count, const std::string& links) const;
  std::string OverviewPage(IndexKind kind, int count) const;
  std::string Row(IndexKind kind, std::size_t urlLine, int number, bool odd);

  THXTask& task_;
  std::string skinFolder_;
  std::string root_;
  std::string base_;  // root + "!" + the task's name
  bool collected_ = false;
  std::vector<std::size_t> pages_, images_;  // URL lines of the qualifying items
  std::vector<std::string> errors_;
};
