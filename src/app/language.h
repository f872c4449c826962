#pragma once
// Numbered messages of the selected language file (section [Strings] of
// "<Language>.lng" in the program folder).
#include <string>

std::string LanguageString(int number);
// Forgets the loaded file, so the next lookup reads the current language.
void ReloadLanguage();

#include <vector>

// The languages of the program folder: every "*.lng" by name without its
// extension, "Native" first, the others in alphabetical order.
std::vector<std::string> LanguageNames();
// A window's text: key "<control>.<property>" of the window's section in the
// selected language file, else in Native's; empty when neither has it.
std::string WindowText(const std::string& window, const std::string& key);
