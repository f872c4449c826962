/*
 * Runs the `settings` command. With no arguments it lists every setting; with a name it prints
 * that setting; with a name and a value it changes the setting and reports whether it was saved. A
 * temporary THXApp is made and pointed to by the global HXApp while the settings are read or
 * written. The exit status is 0 on success, 1 when the change stayed in memory only, and 2 for bad
 * arguments, an unknown name or a rejected value.
 */
#include <iostream>
#include <memory>

#include "app/settingsstore.h"
#include "app/settingstable.h"
#include "app/thxapp.h"
#include "cli/commands.h"
#include "url/textutil.h"

namespace {

constexpr const char* kHelp =
    "Usage: harvix-cli settings [NAME [VALUE]]\n\n"
    "  settings              list every setting as NAME=VALUE\n"
    "  settings NAME         print the value of one setting\n"
    "  settings NAME VALUE   change one setting (names ignore letter case;\n"
    "                        quote names with spaces: \"Max URL History\")\n\n"
    "Flags take 0 or 1. \"User Agent\" takes Harvix, \"Internet Explorer 4.01\",\n"
    "\"Netscape Navigator 4.05\", Anonymous (no header) or any text of your own.\n"
    "Settings live in $HARVIX_CONFIG_DIR (default ~/.config/Harvix/registry.reg).\n";

// What a terminal shows of a setting: the proxy's password is never echoed.
std::string Shown(const SettingInfo& info) {
  // For Proxy Authorization, everything after the first colon is hidden: "user:secret" shows as
  // "user:(set)". A value with no colon is shown as it is.
  std::string text = CurrentSettingText(info);
  if (info.Name == std::string("Proxy Authorization"))
    if (const auto colon = text.find(':'); colon != std::string::npos) text = text.substr(0, colon + 1) + "(set)";
  return TerminalSafe(text);
}

}  // namespace

int SettingsCommand(const Args& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  // Each name with spaces must arrive as one quoted argument; a third word means the name was
  // split.
  if (args.size() > 2) {
    std::cerr << "harvix-cli settings: too many arguments (quote names with spaces)\n" << kHelp;
    return 2;
  }
  auto app = std::make_unique<THXApp>();
  HXApp = app.get();
  int code = 0;
  if (args.empty()) {
    for (const auto& info : AllSettings()) std::cout << info.Name << "=" << Shown(info) << "\n";
  } else if (const SettingInfo* info = FindSetting(args[0]); !info) {
    std::cerr << "harvix-cli settings: unknown setting \"" << TerminalSafe(args[0]) << "\"\n";
    code = 2;
  } else if (args.size() == 1) {
    std::cout << Shown(*info) << "\n";
  } else if (auto error = SetSettingFromText(*info, args[1])) {
    std::cerr << "harvix-cli settings: " << TerminalSafe(*error) << "\n";
    code = 2;
  } else if (const std::string failed = Registry().WriteError(); !failed.empty()) {
    // The value lives in memory only: saying it was set would be a lie.
    std::cerr << "harvix-cli settings: " << info->Name << " was not saved: " << TerminalSafe(failed) << "\n";
    code = 1;
  } else {
    std::cout << info->Name << "=" << Shown(*info) << "\n";
  }
  // The global is cleared while app is still alive, so it never points at a destroyed object.
  HXApp = nullptr;
  return code;
}
