#pragma once
// The preferences the options dialog edits, loaded from the application
// object and the Settings key, and written back through THXApp's setters
// when the user confirms. The dialog only moves these values to and from
// its controls. Main thread; needs HXApp.
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct OptionsValues {
  bool ZipLast = false, BeepOnCompletion = true, ShowSummaryOnCompletion = true;
  std::string TempFolder, DownloadsFolder, IntranetFolder;
  bool LastZipFolder = false, LastUnzipFolder = false;
  std::string ZipFolder, UnzipFolder;
  bool UseProxy = false;
  std::string ProxyAddress, ProxyPort, ProxyUsername, ProxyPassword;
  std::string UserAgent;  // as stored: a friendly name or the header text
  std::string MaxUrlHistory, MaxFileHistory;  // as typed
};

OptionsValues LoadOptions();
// Writes every value at once; "Zip Folder" and "Unzip Folder" only when
// their "Folder" choice is taken, so a "Last ..." choice keeps them.
void ApplyOptions(const OptionsValues& values);

// The agent identities offered, "Harvix" first.
const std::vector<std::string>& UserAgentChoices();
// User name before the first ":", password after it; without ":" the whole
// text is the password.
std::pair<std::string, std::string> SplitProxyAuthorization(const std::string& stored);
// "user:password" when both are given, else empty.
std::string JoinProxyAuthorization(const std::string& user, const std::string& password);
// Trimmed, without a leading "http://" (only in that spelling).
std::string ProxyAddressToStore(const std::string& typed);
// The whole number typed, or the fallback when it is not one.
int HistorySize(const std::string& typed, int fallback);

// The program's own proxy while "Use Proxy" is set, for whatever else
// fetches pages in this process (the browser pane).
struct ProgramProxy {
  std::string Host;
  int Port = 0;  // 0: the scheme's default
  std::string User, Password;
};
std::optional<ProgramProxy> CurrentProgramProxy();
