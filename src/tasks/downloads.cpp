// The downloads list of a task: loading, saving, the queue walks and the
// starts of a run.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/folders.h"
#include "app/frontend.h"
#include "app/language.h"
#include "app/thxapp.h"
#include "tasks/filetypes.h"
#include "tasks/inifile.h"
#include "tasks/thxtask.h"
#include "url/textutil.h"

namespace {

// A field read as a number, or the default when it is empty or not one.
std::int64_t NumberField(std::string_view field, std::int64_t def) {
  std::int64_t v = 0;
  return ParseIniInteger(std::string(field), v) ? v : def;
}

std::string CutAfterLastSlash(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(0, slash + 1);
}

constexpr std::size_t kProgressEvery = 50;

}  // namespace

std::unique_ptr<THXQItem> THXTask::GetItem(std::size_t urlLine) {
  if (Downloads.empty()) LoadDownloads();
  if (urlLine + 1 >= Downloads.size()) return nullptr;
  auto item = std::make_unique<THXQItem>(this);
  const std::string_view data = Downloads[urlLine + 1];
  const char sep = Downloads.Separator;
  item->Url = Downloads[urlLine];
  item->State = static_cast<std::uint8_t>(NumberField(DataField(data, 0, sep), 0));
  item->Result = DataField(data, 1, sep);
  item->Type = DataField(data, 2, sep);
  item->Body = BodyKindOfField(DataField(data, 3, sep));
  item->Level = static_cast<std::int32_t>(NumberField(DataField(data, 4, sep), 0));
  item->Referrer = DataField(data, 5, sep);
  item->LastModified = DataField(data, 6, sep);
  item->Mark = static_cast<std::uint8_t>(NumberField(DataField(data, 7, sep), 1));
  item->Title = DataField(data, 8, sep);
  item->Size = NumberField(DataField(data, 9, sep), 0);
  item->FromFrame = DataField(data, 10, sep);
  return item;
}

void THXTask::LoadDownloads() {
  Downloads.Separator = kTabSeparator;
  downloadsUnusable_.clear();
  const std::string& path = DownloadsFileName();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno != ENOENT && errno != ENOTDIR)
      downloadsUnusable_ = "The downloads file " + path + " cannot be read (" + std::strerror(errno) + ")";
    return;
  }
  UI().ShowStatus("Loading downloads file...");
  Downloads.clear();
  // The whole file in one block, which the list keeps: its lines are views
  // into it, with no copy and no allocation of their own.
  std::size_t capacity = 0, filled = 0;
  {
    struct stat info {};
    if (::fstat(fileno(f), &info) == 0 && info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
  }
  std::unique_ptr<char[]> text = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(capacity, 4096));
  capacity = std::max<std::size_t>(capacity, 4096);
  for (;;) {
    if (filled == capacity) {
      // The file grew since it was measured.
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(bigger.get(), text.get(), filled);
      text = std::move(bigger);
      capacity *= 2;
    }
    const std::size_t got = std::fread(text.get() + filled, 1, capacity - filled, f);
    filled += got;
    if (got == 0) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int error = errno;
  std::fclose(f);
  if (failed) {
    // What was read is not all there is: a save must not write it back.
    downloadsUnusable_ = "The downloads file " + path + " cannot be read (" + std::strerror(error) + ")";
    UI().ShowStatus("");
    return;
  }
  const std::string_view all = Downloads.Adopt(std::move(text), filled);
  std::size_t lineNo = 0;
  bool cut = false;
  std::vector<std::string> problems;
  // A problem of the line being read, or of line at (counted from 1).
  auto problem = [&](const std::string& what, std::size_t at = 0) {
    if (problems.size() < 20) problems.push_back("line " + std::to_string(at ? at : lineNo + 1) + ": " + what);
  };
  for (std::size_t from = 0; from < all.size();) {
    const auto end = all.find('\n', from);
    cut = end == std::string_view::npos;
    std::string_view line = all.substr(from, cut ? std::string_view::npos : end - from);
    from = cut ? all.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1) {
      // Old files separate fields by the byte 0xB6; one inside a UTF-8
      // character (as in "ö") is text, not a separator.
      for (std::size_t i = 0; i < line.size(); ++i)
        if (IsSeparatorByteAt(line, i)) {
          Downloads.Separator = kOldSeparator;
          break;
        }
    }
    // Lines at fault are kept as they are: a later save writes them back.
    if (line.find('\0') != std::string_view::npos) {
      problem("binary data");
    } else if (lineNo % 2 == 0) {
      if (line.find("://") == std::string_view::npos) problem("not a URL");
    } else {
      std::int64_t state = -1;
      if (!ParseIniInteger(std::string(DataField(line, 0, Downloads.Separator)), state) || state < isNone ||
          state > isZipped)
        problem("not the data of an item");
    }
    Downloads.AppendLine(line);
    ++lineNo;
  }
  if (cut && lineNo > 0) problem("cut short (no line end)", lineNo);
  // A URL line without its data line keeps the read defaults.
  if (Downloads.size() % 2) {
    problem("a URL without its data (cut short?)", lineNo);
    Downloads.AppendLine("");
  }
  ReportDamagedFile("downloads file", path, problems);
  UI().ShowStatus("");
}

std::string THXTask::DownloadsProblem() {
  if (Downloads.empty()) LoadDownloads();
  if (!downloadsUnusable_.empty()) return downloadsUnusable_;
  if (Downloads.empty()) {
    std::error_code ec;
    return "The downloads file " + DownloadsFileName() +
           (std::filesystem::exists(DownloadsFileName(), ec) ? " is empty" : " is missing");
  }
  return {};
}

bool THXTask::SaveDownloads() {
  SaveTicks = 0;
  if (!downloadsUnusable_.empty()) {
    // The file on disk holds what could not be read; writing this list over
    // it would lose that. A restart starts a new list.
    if (listWriteError_ != downloadsUnusable_) UI().ShowWarning(downloadsUnusable_ + "; it is left as it is");
    listWriteError_ = downloadsUnusable_;
    WriteError = listWriteError_;
    SaveToFile();
    return false;
  }
  // Private, as the task file beside it.
  AtomicFileWriter writer(DownloadsFileName(), true);
  for (std::size_t i = 0; i < Downloads.size(); ++i) {
    writer.Write(Downloads[i]);
    writer.Write("\r\n");
  }
  const bool written = writer.Commit();
  NoteWrite(listWriteError_, written, DownloadsFileName(), writer.Error());
  SaveToFile();
  if (written) Modified = false;
  return written;
}

void THXTask::SaveDownloadsTick() {
  const std::int32_t interval = HXApp ? HXApp->SaveInterval : 10;
  if (SaveTicks < interval) ++SaveTicks;
  else SaveDownloads();
}

void THXTask::ReportProgress(const std::string& message, std::size_t position) {
  if (OnProgress && !Downloads.empty())
    OnProgress(*this, message, static_cast<int>(position), static_cast<int>(Downloads.size() - 1));
}

void THXTask::BuildUrlIndex() {
  // The index is kept by the list itself; what remains of building it is
  // loading the list and telling the user how far that got.
  if (Downloads.empty()) LoadDownloads();
  const std::size_t items = Downloads.ItemCount();
  for (std::size_t item = 0; item < items; item += kProgressEvery) ReportProgress("Opening task...", item * 2 + 1);
  if (items) ReportProgress("Opening task...", Downloads.size() - 1);
}

void THXTask::AddStartUrls() {
  const std::vector<std::string> starts = Urls.empty() ? std::vector<std::string>{Url} : Urls;
  for (const auto& url : starts) {
    if (Downloads.Find(url) >= 0) continue;
    THXQItem item(this);
    item.Url = url;
    item.BaseUrl = CutAfterLastSlash(url);
    item.Type = FileTypeOfUrl(url);
    item.State = isNone;
    item.Level = 0;
    item.Mark = mkDownload;
    if (RunMethod == rmMap) {
      item.Mark = mkMap;
      RunMethod = rmRestart;
    }
    item.Store();
  }
  SaveDownloads();
}

std::unique_ptr<THXQItem> THXTask::NextItem(std::int32_t& cursor, bool pages) {
  const char sep = Downloads.Separator;
  for (auto i = static_cast<std::size_t>(std::max(cursor, 1)); i < Downloads.size(); i += 2) {
    const std::string_view line = Downloads[i];
    const auto state = DataField(line, 0, sep);
    if (state != "0" && state != "1") continue;
    if ((DataField(line, 2, sep) == kPageType) != pages) continue;
    if (NumberField(DataField(line, 7, sep), 1) == 0) continue;
    cursor = static_cast<std::int32_t>(i + 2);
    return GetItem(i - 1);
  }
  cursor = static_cast<std::int32_t>(Downloads.size() | 1);
  return nullptr;
}

std::unique_ptr<THXQItem> THXTask::NextPage() { return NextItem(PageCursor, true); }
std::unique_ptr<THXQItem> THXTask::NextMedia() { return NextItem(MediaCursor, false); }

std::unique_ptr<THXQItem> THXTask::NextPageToParse() {
  const auto line = Downloads.FirstToParse();
  return line < 0 ? nullptr : GetItem(static_cast<std::size_t>(line) - 1);
}

void THXTask::ResetInProgressItems() {
  const char sep = Downloads.Separator;
  bool changed = false;
  for (std::size_t i = 1; i < Downloads.size(); i += 2) {
    const std::string_view line = Downloads[i];
    const auto state = NumberField(DataField(line, 0, sep), 0);
    if (state != isDownloading && state != isUpdating) continue;
    const auto field = DataField(line, 0, sep);
    const auto end = field.size() < line.size() ? field.size() : std::string::npos;
    std::string updated(1, '0');
    if (end != std::string::npos) updated.append(line, end, std::string::npos);
    Downloads.SetData(i, std::move(updated));
    changed = true;
  }
  // A stop saves the list only when it is modified; unmarked, these items
  // would stay "Downloading" on disk whenever a periodic save came after
  // the last item change.
  if (changed) Modified = true;
}

bool THXTask::AdmitLink(const std::string& url) {
  std::string warning;
  const bool admitted = Traps.Admit(url, warning);
  if (!warning.empty()) UI().ShowNotice(warning);
  return admitted;
}

void THXTask::BeginRun() {
  BudgetNote.clear();
  Traps.Clear();
  switch (RunMethod) {
    case rmResume:
    case rmSmartUpdate:
    case rmSmartRecovery:
      // A run that goes on from the list cannot go on from a list it has not
      // got; it is said, not done silently.
      if (const std::string problem = DownloadsProblem(); !problem.empty())
        UI().ShowWarning(problem + "; there is nothing to go on with (restart the task to download it afresh)");
      break;
    default: break;
  }
  switch (RunMethod) {
    case rmResume:
      UI().ShowStatus(LanguageString(692));
      BeginResume();
      break;
    case rmSmartUpdate: BeginSmartUpdate(); break;
    case rmSmartRecovery: BeginSmartRecovery(); break;
    case rmRestart:
    case rmMap:
      UI().ShowStatus(LanguageString(691));
      ResetRun();
      UI().RefreshTaskCounters(*this);
      BeginRestart();
      break;
    default: break;
  }
  Status = tsDownloading;
  SaveToFile();
}

void THXTask::BeginRestart() {
  LastRun = StartTime = Now();
  ElapsedTime = 0;
  PagesHanded = MediaHanded = 0;
  SaveTicks = 0;
  PageCursor = MediaCursor = 1;
  AddStartUrls();
}

void THXTask::BeginResume() {
  LastRun = Now();
  StartTime = Now() - ElapsedTime;
  PagesHanded = MediaHanded = 0;
  PageCursor = MediaCursor = 1;
  if (Downloads.empty()) BuildUrlIndex();
  RecountItems();
}

void THXTask::RecountItems() {
  std::int32_t items[2] = {}, saved[2] = {}, errors[2] = {};  // [0] resources, [1] pages
  const char sep = Downloads.Separator;
  for (std::size_t i = 1; i < Downloads.size(); i += 2) {
    const std::string_view line = Downloads[i];
    const int page = DataField(line, 2, sep) == kPageType ? 1 : 0;
    int state = isNone;
    const std::string_view field = DataField(line, 0, sep);
    std::from_chars(field.data(), field.data() + field.size(), state);
    ++items[page];
    if (state >= isSaved) ++saved[page];
    else if (state == isError) ++errors[page];
  }
  TotalResources = items[0];
  TotalPages = items[1];
  ResourcesSaved = saved[0];
  PagesSaved = saved[1];
  ResourceErrors = errors[0];
  PageErrors = errors[1];
}

void THXTask::BeginSmartUpdate() {
  if (Downloads.empty()) BuildUrlIndex();
  for (std::size_t i = 0; i + 1 < Downloads.size(); i += 2) {
    auto item = GetItem(i);
    if (item->State > isDownloaded) {
      item->SetState(isNone);
      item->Mark = mkUpdate;
      item->Result.clear();
      item->Store();
    }
    if (i / 2 % kProgressEvery == 0) ReportProgress("Preparing update...", i + 1);
  }
  SaveDownloads();
  BeginResume();
}

void THXTask::BeginSmartRecovery() {
  if (Downloads.empty()) BuildUrlIndex();
  for (std::size_t i = 0; i + 1 < Downloads.size(); i += 2) {
    auto item = GetItem(i);
    if (item->State == isError) {
      item->SetState(isNone);
      item->Size = 0;
      item->Result.clear();
      item->Store();
    }
    if (i / 2 % kProgressEvery == 0) ReportProgress("Preparing recovery...", i + 1);
  }
  SaveDownloads();
  BeginResume();
}
