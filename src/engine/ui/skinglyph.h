#pragma once
// A button picture from a skin folder: the bitmap with its bottom-left
// pixel's colour made transparent, or the fallback icon when the file is
// missing or unreadable, so a button is never blank.
#include <QIcon>
#include <QString>

QIcon SkinGlyph(const QString& skinFolder, const QString& fileName, const QIcon& fallback);
