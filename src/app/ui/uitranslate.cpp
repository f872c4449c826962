#include "app/ui/uitranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QBitmap>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "app/folders.h"
#include "app/language.h"

QString WindowString(const std::string& section, const std::string& key, const QString& fallback) {
  const std::string text = WindowText(section, key);
  return text.empty() ? fallback : QString::fromStdString(text);
}

namespace {
void SetCaption(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setText(text);
  } else if (auto* m = qobject_cast<QMenu*>(o)) {
    m->setTitle(text);
  } else if (auto* d = qobject_cast<QDockWidget*>(o)) {
    d->setWindowTitle(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
    b->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(o)) {
    l->setText(text);
  }
}

void SetHint(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setToolTip(text);
    a->setStatusTip(text);
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setToolTip(text);
  }
}
}  // namespace

void TranslateWindow(QWidget* root, const std::string& section, bool withCaption) {
  if (withCaption) {
    const std::string caption = WindowText(section, root->objectName().toStdString() + ".Caption");
    if (!caption.empty()) root->setWindowTitle(QString::fromStdString(caption));
  }
  for (QObject* o : root->findChildren<QObject*>()) {
    const QString name = o->objectName();
    if (name.isEmpty() || name.startsWith("qt_")) continue;
    const std::string caption = WindowText(section, name.toStdString() + ".Caption");
    if (!caption.empty()) SetCaption(o, QString::fromStdString(caption));
    const std::string hint = WindowText(section, name.toStdString() + ".Hint");
    if (!hint.empty()) SetHint(o, QString::fromStdString(hint));
  }
}

QPixmap LoadGlyph(const QString& path) {
  QImage image(path);
  if (image.isNull()) return {};
  const QRgb key = image.pixel(0, image.height() - 1);
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(key, Qt::MaskInColor)));
  return pixmap;
}

QIcon ApplicationIcon() {
  QIcon icon;
  const QString folder = QString::fromStdString(ResourcesFolder()) + "desktop/icons/";
  for (int size : {16, 32, 48, 64, 128}) icon.addFile(folder + QString("harvix-%1.png").arg(size), QSize(size, size));
  return icon;
}
