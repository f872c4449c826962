/*
 * Generates a download task's own HTML report pages (a summary plus page and image indexes) and
 * the comma-separated data files that skin pages read from the program's temp folder. The free
 * functions build CSV lines from a task, either for every task file in a category folder or for
 * one task, and write each file whole under programFolder + "temp/". TaskReportWriter bases its
 * file names on the task's output folder and name. It collects the qualifying download entries
 * once, on first need, and splits them into index files of twenty rows each. Pages are built as
 * strings of CR LF lines from fixed head, banner and table fragments, and a write failure is
 * recorded in errors_ without stopping generation.
 */
#include "reports/taskreports.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/folders.h"
#include "tasks/filetypes.h"
#include "tasks/thxqitem.h"
#include "tasks/thxtask.h"
#include "url/localfile.h"
#include "url/tbwurl.h"
#include "url/textutil.h"

namespace fs = std::filesystem;

namespace {

// Every generated line ends in CR LF, both in the HTML reports and in the CSV data files.
constexpr std::string_view kCrLf = "\r\n";
// Rows per index file; both the file count and each row's running number depend on it.
constexpr int kRowsPerFile = 20;
// How many numbered index links each page shows before a single "more..." link to the overview
// page takes their place.
constexpr int kLinksShown = 10;

// Shared page head with 13 entries, addressed 1-based and inclusive by PlainHead. Entries 1 to 11
// run through "</style>", 12 is "</head>" and 13 opens the body, so a script can be placed between
// 11 and 12.
const char* const kPlainHead[] = {
    "<html>",
    "<head>",
    "<title></title>",
    "<style type=\"text/css\">",
    "<!--",
    "  A:link {font: 10pt 'Arial' ; color: #71C2FF; text-decoration: none}",
    "  A:visited {font: 10pt 'Arial' bold; color: #71C2FF; text-decoration: none}",
    "  A:active {font: 10pt 'Arial' bold; color: #71C2FF; text-decoration: underlined}",
    "  A:hover {font: 10pt 'Arial' bold; color: #000000; text-decoration: underlined; background: #FFD700}",
    "-->",
    "</style>",
    "</head>",
    "<body topmargin=\"0\" leftmargin=\"0\" background=\"!images/hxbackground.jpg\" bgproperties=\"fixed\" "
    "text=\"#ffffff\">",
};

// Opens or reuses one named popup window; the index pages' "more..." link calls popup() with the
// overview page.
const char* const kPopupScript[] = {
    "<SCRIPT LANGUAGE=\"JavaScript\">",
    "<!-- Hide",
    "var popupwin = null;",
    "function popup(loc) {",
    "var myspecs = \"'menubar=0,status=1,resizable=1,location=0,titlebar=1,toolbar=0,scrollbars=1,width=300,"
    "height=400'\";",
    "if (popupwin == null || popupwin.closed) {",
    "popupwin = window.open (loc, 'popupwin', myspecs);",
    "} else {",
    "popupwin.focus();",
    "popupwin.location.href = loc;",
    "}",
    "}",
    "// End Hide -->",
    "</SCRIPT>",
};

// Copied from the skin folder into the report's "!images/" folder, where the pages' relative
// "!images/..." sources and the body background expect them.
const char* const kReportImages[] = {"html.gif", "images.gif", "www.gif", "bullet.gif", "hxbackground.jpg"};

// Appends each line with its CR LF.
void Lines(std::string& out, std::initializer_list<std::string_view> lines) {
  for (auto l : lines) {
    out += l;
    out += kCrLf;
  }
}

// from and to are 1-based and inclusive: (1, 13) writes the whole head and (12, 13) writes only
// "</head>" and the body tag.
void PlainHead(std::string& out, int from, int to) {
  for (int i = from; i <= to; ++i) Lines(out, {kPlainHead[i - 1]});
}

// Leaves the script element and its "<!--" open, so each caller must append " //-->" and
// "</script>" itself. The address goes into the iframe unescaped.
void BannerScript(std::string& out, const std::string& address) {
  Lines(out, {
                 "<script language=\"JAVASCRIPT\">",
                 "<!--",
                 "if (navigator.onLine){",
                 "document.write(\"<!-- Brindlewood Harvix Ad Banner Insert -->\");",
                 "document.write(\"<TABLE width=100% border=0 cellpadding=0 cellspacing=0>\");",
                 "document.write(\"<TR>\");",
                 "document.write(\"<TD>\");",
                 "document.write(\"<ILAYER id=ad1 visibility=hidden height=60></ILAYER>\");",
                 "document.write(\"<NOLAYER>\");",
             });
  Lines(out, {"document.write(\"<IFRAME SRC='" + address +
              "' width=100% height=60 marginwidth=0 marginheight=0 hspace=0 vspace=0 frameborder=0 "
              "scrolling=no></IFRAME>\");"});
  Lines(out, {
                 "document.write(\"</NOLAYER>\");",
                 "document.write(\"</TD>\");",
                 "document.write(\"</TR>\");",
                 "document.write(\"</TABLE>\");",
                 "document.write(\"<!-- End of Brindlewood Harvix Ad Banner Insert-->\");",
                 "}",
             });
}

void BannerLayer(std::string& out, const std::string& address) {
  Lines(out, {"<layer src=\"" + address +
              "\" visibility=hidden id=a1 width=600 onload=\"moveToAbsolute(ad1.pageX,ad1.pageY); "
              "a1.clip.height=60;visibility='show';\"></layer>"});
}

// Rounded to the nearest whole percent: 1 of 3 gives "33" and 2 of 3 gives "67". A zero total
// gives "0" rather than dividing by zero.
std::string Percent(std::int64_t part, std::int64_t total) {
  if (total == 0) return "0";
  return std::to_string(std::llround(static_cast<double>(part) * 100.0 / static_cast<double>(total)));
}

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// The task's name as part of a file name: a "/" would reach into a folder.
std::string FileNamePart(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// Creates the temp folder first so that the write does not fail on a fresh program folder.
bool WriteData(const std::string& programFolder, const std::string& name, const std::string& text) {
  const std::string folder = programFolder + "temp/";
  ForceDirectories(folder);
  return WriteFileAtomic(folder + name, text, false);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += kCrLf;
  }
  return out;
}

}  // namespace

// The reserve is only a size hint; each escaped character grows the output by three to five bytes.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// "%" is encoded along with the others, so a literal percent sign is not read as an escape:
// "a%b#c.htm" becomes "a%25b%23c.htm". Only after that is the result HTML-escaped.
std::string LocalLink(std::string_view path) {
  std::string encoded;
  encoded.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '%') encoded += "%25";
    else if (c == '#') encoded += "%23";
    else if (c == '?') encoded += "%3F";
    else encoded += c;
  }
  return HtmlEscape(encoded);
}

ImageSize GifImageSize(const std::string& path) {
  ImageSize size;
  // When the file cannot be opened or is not a GIF, the result stays 0 by 0.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return size;
  unsigned char head[13];
  if (std::fread(head, 1, 13, f) == 13 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
    // When the screen flags (byte 10) have their high bit set, a global colour table follows the
    // 13-byte header, sized 3 * 2^((flags & 7) + 1) bytes. For example, flags 0x87 gives 3 * 256 =
    // 768 bytes to skip.
    if (head[10] & 0x80) std::fseek(f, 3L * (1L << ((head[10] & 7) + 1)), SEEK_CUR);
    for (int c; (c = std::fgetc(f)) != EOF;) {
      // 44 is ',' and begins a GIF image descriptor. Bytes before it are skipped one at a time,
      // and the scan stops at the first match.
      if (c != 44) continue;
      unsigned char d[10];
      if (std::fread(d, 1, 10, f) == 10) {
        // The descriptor holds left, top, width and height as 16-bit little-endian values, so
        // width is read from bytes 4 and 5 and height from bytes 6 and 7.
        size.Width = d[4] | (d[5] << 8);
        size.Height = d[6] | (d[7] << 8);
      }
      break;
    }
  }
  std::fclose(f);
  return size;
}

std::string DataDateTime(TDateTime value) {
  if (value == 0) return "";
  const DateTimeParts p = DecodeDateTime(value);
  char text[32];
  // Written month/day/two-digit year, so a date in 2005 ends in "05".
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", p.Month, p.Day, p.Year % 100);
  std::string out = text;
  // The time is appended only when some part of it is non-zero, so an exact midnight prints the
  // date alone.
  if (p.Hour || p.Minute || p.Second || p.MilliSecond) {
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    out += text;
  }
  return out;
}

std::string TaskCsvHeader() {
  return "TaskName,Title,Status,Schedule,LastRun,NextRun,PagesDownloaded,PagesDownloadedPct,PagesQueued,"
         "PagesQueuedPct,PagesError,PagesErrorPct,PagesTotal,MediaDownloaded,MediaDownloadedPct,MediaQueued,"
         "MediaQueuedPct,MediaError,MediaErrorPct,MediaTotal,URL,LocalURL,Destination,Profile,StartPage";
}

// The first column is the task's name without quotes, and every later value is wrapped in double
// quotes as it stands, matching the 25 columns of TaskCsvHeader.
std::string TaskCsvLine(const THXTask& t) {
  std::string line = t.Name;
  const auto add = [&line](const std::string& value) { line += "," + Quoted(value); };
  const auto counts = [&](std::int64_t saved, std::int64_t errors, std::int64_t total) {
    // Queued counts whatever is neither saved nor failed: total 10, saved 6 and errors 1 give
    // queued 3 and the percentages 60, 30 and 10.
    const std::int64_t queued = total - saved - errors;
    add(std::to_string(saved));
    add(Percent(saved, total));
    add(std::to_string(queued));
    add(Percent(queued, total));
    add(std::to_string(errors));
    add(Percent(errors, total));
    add(std::to_string(total));
  };
  add(t.StartPageTitle);
  add(TaskStatusName(t.Status));
  add(t.Schedule);
  add(DataDateTime(t.LastRun));
  add(DataDateTime(t.NextRun));
  counts(t.PagesSaved, t.PageErrors, t.TotalPages);
  counts(t.ResourcesSaved, t.ResourceErrors, t.TotalResources);
  add(t.Url);
  std::error_code ec;
  // The start page file is looked up only for a task with a URL.
  const std::string start = t.Url.empty() ? std::string() : t.StartPageFile();
  // LocalURL stays empty unless that file exists on disk; the error_code overload makes a failed
  // check count as absent instead of throwing.
  add(!start.empty() && fs::is_regular_file(start, ec) ? start : std::string());
  std::string destination = t.Destination;
  // Backslashes in the destination become forward slashes before it is written out.
  std::replace(destination.begin(), destination.end(), '\\', '/');
  add(destination);
  add(t.Profile.Name);
  add(t.FileName);
  return line;
}

std::string BuildTaskListData(const std::string& programFolder, const std::string& categoryFolder, int* taskCount,
                              const LoadProgress& progress) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, an unreadable or missing folder gives an empty listing rather
  // than an exception, and the file is then written with only its header.
  for (const auto& entry : fs::directory_iterator(categoryFolder, ec)) {
    const auto& p = entry.path();
    if (SameText(p.extension().string(), ".hxt") && entry.is_regular_file(ec)) names.push_back(p.string());
  }
  // Sorting the full path strings fixes the row order, because directory iteration order is
  // unspecified.
  std::sort(names.begin(), names.end());
  std::vector<std::string> lines{TaskCsvHeader()};
  const int n = static_cast<int>(names.size());
  for (int i = 0; i < n; ++i) {
    // Progress is reported 1-based, as (1, n) through (n, n), before each task is loaded.
    if (progress) progress(i + 1, n);
    auto task = THXTask::LoadTask(names[i]);
    // A stopped or finished task is switched to Incomplete and saved straight back to its file, so
    // building the list changes task files on disk.
    if (task->Status == tsStopped || task->Status == tsDownloadComplete) {
      task->Status = tsIncomplete;
      task->SaveToFile();
    }
    lines.push_back(TaskCsvLine(*task));
  }
  // taskCount receives the number of task files found, even when writing the data file fails.
  if (taskCount) *taskCount = n;
  return WriteData(programFolder, "tasks.txt", JoinLines(lines)) ? programFolder + "temp/tasks.txt" : "";
}

std::string BuildTaskDetailData(const std::string& programFolder, const std::string& taskFile) {
  const auto task = THXTask::LoadTask(taskFile);
  // The header and the single data line each gain the profile's columns after the task's 25.
  const std::vector<std::string> lines{TaskCsvHeader() + "," + ProfileCsvHeader(),
                                       TaskCsvLine(*task) + "," + task->Profile.DescriptionLine()};
  return WriteData(programFolder, "task_details.txt", JoinLines(lines)) ? programFolder + "temp/task_details.txt"
                                                                          : "";
}

std::string BuildPageThumbsData(const std::string& programFolder, THXTask& task) {
  // Downloads are loaded only when none are held, so entries already in memory are used as they
  // are.
  if (task.Downloads.empty()) task.LoadDownloads();
  std::string text = "URL,LocalURL";
  text += kCrLf;
  const std::string root = task.OutputFolder(), home = task.HomeHost();
  // Downloads alternates a URL line with its data line. Only the URL line (the even index) is used
  // here, and a trailing unpaired line is skipped.
  for (std::size_t i = 0; i + 1 < task.Downloads.size(); i += 2) {
    const std::string url(task.Downloads[i]);
    text += Quoted(url) + "," + Quoted(LocalFileName(root, URLDirectory(url), url, home));
    text += kCrLf;
  }
  return WriteData(programFolder, "task_page_thumbs.txt", text) ? programFolder + "temp/task_page_thumbs.txt" : "";
}

std::string SkinPage(const std::string& skinFolder, const std::string& defaultSkinFolder, const std::string& name) {
  std::error_code ec;
  // Falls back to the default skin's path without checking that the file exists there.
  return fs::is_regular_file(skinFolder + name, ec) ? skinFolder + name : defaultSkinFolder + name;
}

// ---------------------------------------------------------------------------

TaskReportWriter::TaskReportWriter(THXTask& task, std::string skinFolder)
    : task_(task), skinFolder_(std::move(skinFolder)) {
  root_ = task_.OutputFolder();
  // FileNamePart keeps a "/" in the task's name from putting the report files into a subfolder.
  base_ = root_ + "!" + FileNamePart(task_.Name);
}

std::string TaskReportWriter::SummaryFile() const { return base_ + "_summary.htm"; }

std::string TaskReportWriter::IndexFile(IndexKind kind, int n) const {
  return base_ + (kind == IndexKind::Pages ? "_pages_" : "_images_") + std::to_string(n) + ".htm";
}

std::string TaskReportWriter::OverviewFile(IndexKind kind) const {
  return base_ + (kind == IndexKind::Pages ? "_pages_more.htm" : "_images_more.htm");
}

void TaskReportWriter::Collect() {
  // Collection runs once per writer, so later IndexFileCount and WriteIndex calls share the same
  // pages_ and images_ lists.
  if (collected_) return;
  collected_ = true;
  if (task_.Downloads.empty()) task_.LoadDownloads();
  const char sep = task_.Downloads.Separator;
  for (std::size_t i = 0; i + 1 < task_.Downloads.size(); i += 2) {
    const std::string_view data = task_.Downloads[i + 1];
    const auto state = DataField(data, 0, sep);
    int value = 0;
    for (char c : state) {
      // Reads the leading decimal digits of the state field: "12x" gives 12, and an empty or
      // non-numeric field gives 0.
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
    }
    // Only entries whose state number is above isDownloaded are listed; anything at or below it is
    // skipped.
    if (value <= isDownloaded) continue;
    const auto type = DataField(data, 2, sep);
    // The URL line's index is stored, not the data line's; Row passes it to task_.GetItem.
    if (type == kPageType) pages_.push_back(i);
    else if (type == "Images") images_.push_back(i);
  }
}

int TaskReportWriter::IndexFileCount(IndexKind kind) {
  Collect();
  const auto n = (kind == IndexKind::Pages ? pages_ : images_).size();
  // Rounds up: 41 items give (41 + 19) / 20 = 3 files, and 0 items give 0.
  return static_cast<int>((n + kRowsPerFile - 1) / kRowsPerFile);
}

void TaskReportWriter::Save(const std::string& path, const std::string& text) {
  // errno is read right after the failed write, and the error is kept so that the remaining pages
  // still get written.
  if (!WriteFileAtomic(path, text, false)) errors_.push_back(WriteErrorText(path, errno));
}

// The returned block leaves the "Last Run" strong and font tags open. Each caller's next lines
// begin with "</strong></font>" to close them.
std::string TaskReportWriter::TaskBlockCommon() const {
  const std::string url = HtmlEscape(task_.Url);
  std::string out;
  Lines(out, {"<a href=\"" + LocalLink(task_.Url.empty() ? std::string() : task_.StartPageFile()) +
                  "\"><font face=\"Arial\" size=\"2\"><strong>" + HtmlEscape(task_.StartPageTitle) +
                  "</strong></font></a><br>",
              "<img src=\"!images/www.gif\" width=\"19\" height=\"19\" hspace=\"2\" vspace=\"4\" "
              "align=\"center\"><font face=\"Arial\"",
              "size=\"1\"><a href=\"" + url + "\">" + url + "</a></font><br>", "<br>",
              "<img src=\"!images/bullet.gif\" hspace=\"3\"><font",
              "face=\"Arial\" size=\"2\">Last Run: <strong>" + FormatTaskDateTime(task_.LastRun) + "<br>"});
  return out;
}

void TaskReportWriter::WriteSummaryPage() {
  if (OnProgress) OnProgress(SummaryLabel, -1);
  std::string out;
  // Integer division, so 1500 bytes shows as "1 Kb".
  const std::string kb = std::to_string(task_.TotalBytes / 1024);
  // The counts are widened to 64 bits before they are added, so that their sum cannot wrap.
  const std::string files = std::to_string(std::int64_t{task_.TotalPages} + task_.TotalResources);
  PlainHead(out, 1, 13);
  Lines(out, {"", "<table border=\"0\" width=\"100%\" cellpadding=\"4\">", "<tr>", "<td colspan=\"4\">", ""});
  BannerScript(out, BannerAddress);
  Lines(out, {" //-->", "</script></td>", "</tr>", "<tr>", "<td width=\"15\"></td>",
              "<td width=\"450\" valign=\"top\" colspan=\"4\"><font face=\"Arial\" size=\"4\" "
              "color=\"#FFC000\"><b>Harvix",
              " - Task Summary</b><br><br></font>"});
  out += TaskBlockCommon();
  Lines(out, {"</strong></font><img src=\"!images/bullet.gif\" hspace=\"3\"",
              "><font face=\"Arial\" size=\"2\">Size: <strong>" + kb + " Kb<br>",
              "</strong></font><img src=\"!images/bullet.gif\" hspace=\"3\"",
              "><font face=\"Arial\" size=\"2\">Total Files: <strong>" + files, "</strong></font></td>"});
  Lines(out, {"</tr>", "<tr>", "<td width=\"15\" height=\"5\"></td>", "<td width=\"15\" height=\"5\"></td>",
              "<td height=\"5\"></td><td></td>", "</tr>", "<tr>",
              "<td width=\"15\" bgcolor=\"#336699\" rowspan=\"2\" valign=\"top\"><font face=\"Arial\" size=\"3\"",
              "color=\"#FFFFFF\"><strong>R<br>", "E<br>", "S<br>", "U<br>", "L<br>", "T<br>",
              "S</strong></font></td>", "<td width=\"15\"></td>",
              "<td><table border=\"0\" width=\"450\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"#FFC000\"><tr><td "
              "align=\"center\">",
              "<table border=\"0\" width=\"450\" cellspacing=\"1\" cellpadding=\"4\" bordercolor=\"#FFC000\" "
              "height=\"65\">"});
  const std::string cell = "<td width=\"20%\" bgcolor=\"#336699\" height=\"21\" align=\"center\">";
  Lines(out, {"<tr>", "<td width=\"40%\" bgcolor=\"#336699\">&nbsp;</td>"});
  for (const char* head : {"Saved", "Errors", "Total"})
    Lines(out, {cell + "<strong><font face=\"Arial\" size=\"2\">" + head + "</font></strong></td>"});
  Lines(out, {"</tr>"});
  const auto countRow = [&](const char* image, const char* label, IndexKind kind, std::int32_t saved,
                            std::int32_t errors, std::int32_t total) {
    Lines(out, {"<tr>",
                std::string("<td width=\"40%\" bgcolor=\"#336699\"><img src=\"!images/") + image +
                    "\" width=\"16\" height=\"16\" hspace=\"2\"><font",
                std::string("face=\"Arial\"  size=\"2\"> <strong>") + label + "</strong></font></td>"});
    // With nothing to list no index file is written, so a link would lead nowhere.
    if (IndexFileCount(kind) > 0)
      Lines(out, {cell + "<a href=\"" + LocalLink(IndexFile(kind, 1)) + "\">" + std::to_string(saved) + "</a></td>"});
    else
      Lines(out, {cell + "<font color=\"#FFFFFF\" size=\"2\" face=\"Arial\">" + std::to_string(saved) +
                  "</font></td>"});
    for (auto n : {errors, total})
      Lines(out, {cell + "<font color=\"#FFFFFF\" size=\"2\" face=\"Arial\">" + std::to_string(n) + "</font></td>"});
    Lines(out, {"</tr>"});
  };
  countRow("html.gif", "Pages:", IndexKind::Pages, task_.PagesSaved, task_.PageErrors, task_.TotalPages);
  countRow("images.gif", "Media Files:", IndexKind::Images, task_.ResourcesSaved, task_.ResourceErrors,
           task_.TotalResources);
  Lines(out, {"</table></table>", "</td><td></td>", "</tr>", "<tr>", "<td width=\"15\">&nbsp; </td>", "<td>&nbsp;",
              "</td><td></td>", "</tr>", "<tr>", "<td width=\"15\"></td>", "<td width=\"15\"></td>",
              "<td width=\"15\"></td>", "<td></td>", "</tr>", "</table>"});
  BannerLayer(out, BannerAddress);
  Lines(out, {"</body>", "</html>"});
  // The summary is saved before the images are copied; a failed save is recorded and the copy
  // still goes ahead.
  Save(SummaryFile(), out);

  const std::string images = root_ + "!images/";
  std::error_code ec;
  // Errors here are ignored. If the folder cannot be made, each copy below fails quietly into
  // copyEc.
  fs::create_directories(images, ec);
  for (const char* name : kReportImages) {
    std::error_code copyEc;
    // Only the images present in the skin folder are copied, and any existing copies are
    // overwritten.
    if (fs::is_regular_file(skinFolder_ + name, copyEc))
      fs::copy_file(skinFolder_ + name, images + name, fs::copy_options::overwrite_existing, copyEc);
  }
}

// "Previous" appears only after the first file and "Next" only before the last; the same numbered
// links appear on every file.
std::string TaskReportWriter::Navigation(IndexKind kind, int k, int count, const std::string& links) const {
  std::string nav = "<a href=\"" + LocalLink(SummaryFile()) + "\">Summary</a>&nbsp;&nbsp;";
  if (k > 1) nav += "<a href=\"" + LocalLink(IndexFile(kind, k - 1)) + "\">Previous</a>&nbsp;&nbsp;";
  nav += links;
  if (k < count) nav += "&nbsp;&nbsp;<a href=\"" + LocalLink(IndexFile(kind, k + 1)) + "\">Next</a>";
  return nav;
}

std::string TaskReportWriter::OverviewPage(IndexKind kind, int count) const {
  std::string out;
  // The head is joined here with separators between its lines, so the last head line gets its CR
  // LF from the line after the loop.
  for (int i = 0; i < 13; ++i) {
    if (i) out += kCrLf;
    out += kPlainHead[i];
  }
  out += kCrLf;
  out += "<table align=\"center\" border=\"0\" width=\"250\" cellpadding=\"4\">";
  out += kCrLf;
  out += "<tr>";
  for (int k = 1; k <= count; ++k) {
    // Starts a new row before links 11, 21 and so on, giving ten links to a row.
    if (k % 10 == 1 && k > 1) {
      out += "</tr>";
      out += kCrLf;
      out += "<tr>";
      out += kCrLf;
    }
    out += "<td width=\"10%\" align=\"center\" bgcolor=\"#C9DBED\"><a href=\"" + LocalLink(IndexFile(kind, k)) +
           "\" target=\"_blank\">" + std::to_string(k) + "</a></td>";
    out += kCrLf;
  }
  out += "</tr>";
  out += kCrLf;
  out += "</body></html>";
  return out;
}

std::string TaskReportWriter::Row(IndexKind kind, std::size_t urlLine, int number, bool odd) {
  const auto item = task_.GetItem(urlLine);
  const std::string path = item->GetLocalFile();
  // Odd and even rows alternate between two blues.
  const std::string colour = odd ? "\"#336699\"" : "\"#3870a7\"";
  const std::string href = LocalLink(path), url = HtmlEscape(item->Url), ref = HtmlEscape(item->Referrer);
  std::string out;
  Lines(out, {"<tr>"});
  if (kind == IndexKind::Pages) {
    const std::string title = HtmlEscape(item->Title.empty() ? item->Url : item->Title);
    Lines(out, {"<td bgcolor=" + colour + "><font face=\"Arial\" size=\"2\">" + std::to_string(number) +
                    "&nbsp;<a href=\"" + href + "\"><b>" + title + "</b></a></font><br>",
                "<font face=\"Arial\" size=\"1\"><br>URL: <a href=\"" + url + "\">" + url + "</a><br>",
                "<font face=\"Arial\" size=\"1\">Referrer: <a href=\"" + ref + "\">" + ref + "</a><br>",
                "<font face=\"Arial\" size=\"1\">Level: " + std::to_string(item->Level) +
                    "<br>&nbsp;&nbsp;</td>"});
  } else {
    // An image without a title is listed under its local file name.
    const std::string title = HtmlEscape(item->Title.empty() ? fs::path(path).filename().string() : item->Title);
    // The file is opened for each image row; a non-GIF file shows W: 0, H: 0.
    const ImageSize size = GifImageSize(path);
    Lines(out, {"<td bgcolor=" + colour + ">", "<img src=\"" + href + "\"><br><br>",
                "<font face=\"Arial\" size=\"2\">" + std::to_string(number) + "&nbsp;<a href=\"" + href + "\"><b>" +
                    title + "</b></a></font><br>",
                "<font face=\"Arial\" size=\"1\"><br>URL: <a href=\"" + url + "\">" + url + "</a><br>",
                "<font face=\"Arial\" size=\"1\">Referrer: <a href=\"" + ref + "\">" + ref + "</a><br>",
                "<font face=\"Arial\" size=\"1\">Size: " + std::to_string(item->Size) + "<br>",
                "<font face=\"Arial\" size=\"1\">W: " + std::to_string(size.Width) +
                    ", H: " + std::to_string(size.Height) + "<br>&nbsp;&nbsp;</td>"});
  }
  Lines(out, {"</tr>"});
  return out;
}

void TaskReportWriter::WriteIndex(IndexKind kind) {
  const bool pages = kind == IndexKind::Pages;
  const std::string label = pages ? "Creating Page Index" : "Creating Image Index";
  if (OnProgress) OnProgress(label, -1);
  const int count = IndexFileCount(kind);
  // With nothing to list, neither index files nor an overview page are written. The summary checks
  // the same count before linking to file 1.
  if (count == 0) return;
  const auto& items = pages ? pages_ : images_;

  std::string links;
  for (int k = 1; k <= count; ++k) {
    // Past ten files, the 11th link becomes "more..." and the loop ends, so at most ten numbered
    // links are shown.
    if (k == kLinksShown + 1) {
      std::string slashed = OverviewFile(kind);
      // Backslashes become forward slashes so the path reads the same inside the script string.
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      // Inside a script string in an attribute: the quote and the backslash
      // must not end or bend the string.
      std::string script;
      for (char c : LocalLink(slashed)) {
        if (c == '\'' || c == '\\') script += '\\';
        script += c;
      }
      links += "<a href=\"" + LocalLink(OverviewFile(kind)) + "\"  onClick=\"popup('" + script +
               "');return false\">more...</a>&nbsp;";
      links += kCrLf;
      break;
    }
    links += "<a href=\"" + LocalLink(IndexFile(kind, k)) + "\">" + std::to_string(k) + "</a>&nbsp;";
    links += kCrLf;
  }
  // The overview is written only when the "more..." link exists to reach it.
  if (count > kLinksShown) Save(OverviewFile(kind), OverviewPage(kind, count));

  std::string head;
  // The popup script is inserted between "</style>" (head entry 11) and "</head>" (entry 12).
  PlainHead(head, 1, 11);
  for (const char* line : kPopupScript) Lines(head, {line});
  PlainHead(head, 12, 13);
  Lines(head, {"<table align=\"center\" border=\"0\" width=\"90%\" cellpadding=\"4\">", "<tr>",
               "<td align=\"center\">", ""});
  BannerScript(head, BannerAddress);
  Lines(head, {" //-->", "</script></td>", "</tr>", "<tr>",
               "<td valign=\"top\"><blockquote><font face=\"Arial\" size=\"4\" color=\"#FFC000\"><b>Harvix",
               std::string(" - ") + (pages ? "Page Index" : "Image Index") + "</b><br><br></font>"});
  head += TaskBlockCommon();
  Lines(head, {"</strong></font><img src=\"!images/bullet.gif\" hspace=\"3\">",
               "<font face=\"Arial\" size=\"2\">Size: <strong>" + std::to_string(task_.TotalBytes / 1024) +
                   " Kb<br>",
               "</strong></font><img src=\"!images/bullet.gif\" hspace=\"3\">",
               "<font face=\"Arial\" size=\"2\">Total Files: <strong>" +
                   std::to_string(std::int64_t{task_.TotalPages} + task_.TotalResources) + "<br>",
               "</blockquote>", "</strong></font><p align=\"center\"><font face=\"Arial\" size=\"2\">"});

  // next carries on across files, so each file continues where the previous one stopped.
  std::size_t next = 0;
  for (int k = 1; k <= count; ++k) {
    // The percentage follows the files written so far: with 3 files it reports 33, 67 and 100.
    if (OnProgress) OnProgress(label, static_cast<int>(std::lround(k * 100.0 / count)));
    const std::string nav = Navigation(kind, k, count, links);
    std::string out = head;
    Lines(out, {nav, "</font></p>", "</td>", "</tr>", "</table>",
                "<table align=\"center\" width=\"90%\" cellspacing=\"1\" cellpadding=\"8\" bgcolor=\"#FFC000\">"});
    for (int j = 1; j <= kRowsPerFile && next < items.size(); ++j, ++next)
      out += Row(kind, items[next], (k - 1) * kRowsPerFile + j, j % 2 == 1);
    Lines(out, {"</table>", "<br><center>" + nav + "</center><br>"});
    BannerLayer(out, BannerAddress);
    Lines(out, {"</body>", "</html>"});
    Save(IndexFile(kind, k), out);
  }
}

// The summary comes first, and it runs Collect through IndexFileCount before either index is
// written.
void TaskReportWriter::WriteAll() {
  WriteSummaryPage();
  WritePageIndex();
  WriteImageIndex();
}
