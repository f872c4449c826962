#include "app/optionsmodel.h"

#include <charconv>
#include <tuple>

#include "app/settingsstore.h"
#include "app/settingstable.h"
#include "app/thxapp.h"

namespace {
std::string Trimmed(const std::string& s) {
  // Blanks are space, tab, CR and LF; an all-blank string becomes empty.
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

const std::vector<std::string>& UserAgentChoices() {
  static const std::vector<std::string> choices = {
      "Harvix",
      "Internet Explorer 4.01",
      "Netscape Navigator 4.05",
      "Anonymous",
      "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)",
      "Mozilla/4.0 (compatible; MSIE 4.01; Windows NT)",
      "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)",
      "Mozilla/4.06 [en] (Win98; I ;Nav)",
      "Mozilla/4.06 [en] (Win95; I ;Nav)",
      "Mozilla/4.06 [en] (WinNT; I)",
  };
  return choices;
}

std::pair<std::string, std::string> SplitProxyAuthorization(const std::string& stored) {
  const auto colon = stored.find(':');
  // Splits at the first colon, so "bob:a:b" gives user "bob" and password "a:b". Text with no
  // colon is taken as a password with an empty user.
  if (colon == std::string::npos) return {"", stored};
  return {stored.substr(0, colon), stored.substr(colon + 1)};
}

std::string JoinProxyAuthorization(const std::string& user, const std::string& password) {
  // Both parts must be present; a user without a password stores empty text, which clears the
  // authorization.
  return user.empty() || password.empty() ? std::string() : user + ":" + password;
}

std::string ProxyAddressToStore(const std::string& typed) {
  std::string address = Trimmed(typed);
  if (address.rfind("http://", 0) == 0) address.erase(0, 7);
  return address;
}

int HistorySize(const std::string& typed, int fallback) {
  const std::string t = Trimmed(typed);
  int value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole trimmed text must be a number. "12abc", "+5" and values too large for an int give
  // the fallback; "-5" is accepted as -5.
  return t.empty() || ec != std::errc() || end != t.data() + t.size() ? fallback : value;
}

OptionsValues LoadOptions() {
  THXApp& a = *HXApp;
  OptionsValues v;
  v.ZipLast = a.ZipLast;
  v.BeepOnCompletion = a.BeepOnCompletion;
  v.ShowSummaryOnCompletion = a.ShowSummaryOnCompletion;
  v.TempFolder = a.TempFolder();
  v.LastZipFolder = ReadSetting(kSettingsKey, "Last Zip Folder", false);
  v.LastUnzipFolder = ReadSetting(kSettingsKey, "Last Unzip Folder", false);
  v.ZipFolder = ReadSetting(kSettingsKey, "Zip Folder", "");
  v.UnzipFolder = ReadSetting(kSettingsKey, "Unzip Folder", "");
  // The getters store their defaults when absent; a dialog that is then
  // cancelled must not have written anything, so the texts are read as the
  // settings table shows them.
  v.DownloadsFolder = CurrentSettingText(*FindSetting("Downloads Folder"));
  v.IntranetFolder = CurrentSettingText(*FindSetting("Local Intranet Folder"));
  v.UseProxy = a.UseProxy;
  v.ProxyAddress = a.ProxyAddress;
  v.ProxyPort = a.ProxyPort;
  // An empty stored value leaves both fields empty.
  if (!a.ProxyAuthorization.empty())
    std::tie(v.ProxyUsername, v.ProxyPassword) = SplitProxyAuthorization(a.ProxyAuthorization);
  v.UserAgent = ReadSetting(kSettingsKey, "User Agent", "Harvix");
  v.MaxUrlHistory = std::to_string(a.MaxUrlHistory);
  v.MaxFileHistory = std::to_string(a.MaxFileHistory);
  return v;
}

void ApplyOptions(const OptionsValues& v) {
  THXApp& a = *HXApp;
  a.SetZipLast(v.ZipLast);
  WriteSetting(kSettingsKey, "Last Zip Folder", v.LastZipFolder);
  WriteSetting(kSettingsKey, "Last Unzip Folder", v.LastUnzipFolder);
  // A folder is written only while its "last folder" option is off; otherwise the stored folder
  // stays as it was.
  if (!v.LastZipFolder) WriteSetting(kSettingsKey, "Zip Folder", v.ZipFolder);
  if (!v.LastUnzipFolder) WriteSetting(kSettingsKey, "Unzip Folder", v.UnzipFolder);
  a.SetTempFolder(v.TempFolder);
  a.SetDownloadsFolder(v.DownloadsFolder);
  a.SetIntranetFolder(v.IntranetFolder);
  a.SetBeepOnCompletion(v.BeepOnCompletion);
  a.SetShowSummaryOnCompletion(v.ShowSummaryOnCompletion);
  a.SetUseProxy(v.UseProxy);
  a.SetProxyAddress(ProxyAddressToStore(v.ProxyAddress));
  // The port is stored as trimmed text; it is not checked here.
  a.SetProxyPort(Trimmed(v.ProxyPort));
  a.SetProxyAuthorization(JoinProxyAuthorization(v.ProxyUsername, v.ProxyPassword));
  a.SetUserAgent(v.UserAgent);
  a.SetMaxUrlHistory(HistorySize(v.MaxUrlHistory, 20));
  a.SetMaxFileHistory(HistorySize(v.MaxFileHistory, 10));
}

std::optional<ProgramProxy> CurrentProgramProxy() {
  const THXApp* a = HXApp;
  // No proxy when there is no app object, the proxy is off, or the address is empty.
  if (!a || !a->UseProxy || a->ProxyAddress.empty()) return std::nullopt;
  ProgramProxy p;
  p.Host = a->ProxyAddress;
  // An empty or non-numeric port gives 0.
  p.Port = HistorySize(a->ProxyPort, 0);
  // A stored "bob:pw" gives User "bob" and Password "pw"; an empty value gives two empty strings.
  std::tie(p.User, p.Password) = SplitProxyAuthorization(a->ProxyAuthorization);
  return p;
}
