/*
 * Loads a skin bitmap as an icon, keying out its bottom-left pixel colour, or returns the fallback
 * when the image cannot be read.
 */
#include "engine/ui/skinglyph.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

QIcon SkinGlyph(const QString& skinFolder, const QString& fileName, const QIcon& fallback) {
  QImage image(skinFolder + fileName);
  if (image.isNull()) return fallback;
  QPixmap pixmap = QPixmap::fromImage(image);
  const QColor key = image.pixelColor(0, image.height() - 1);
  pixmap.setMask(pixmap.createMaskFromColor(key, Qt::MaskInColor));
  return QIcon(pixmap);
}
