#pragma once
// Window texts from the language files, and the pictures every window shares.
// A window's texts live in the language file's section named after the
// window, as "<control>.Caption" and "<control>.Hint", the control being its
// objectName; a control without an entry keeps the text it has. Lists take
// "<control>.Columns" and "<control>.Items", charts "<control>.Title",
// ".LeftAxisTitle" and ".BottomAxisTitle". Texts a window sets from its
// state (a task's name, a dialog's prompt) have no entry.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string>

class QWidget;

// Re-translates every named control below root (root's own title only when
// withCaption is set: the main window keeps "Harvix 3.07").
void TranslateWindow(QWidget* root, const std::string& section, bool withCaption);
// The text of one window key, or fallback when no language file has it.
QString WindowString(const std::string& section, const std::string& key, const QString& fallback);

// A skin glyph: its bottom-left pixel's colour is transparent. Null when the
// file cannot be read.
QPixmap LoadGlyph(const QString& path);
// The program's icon in every size it ships.
QIcon ApplicationIcon();
