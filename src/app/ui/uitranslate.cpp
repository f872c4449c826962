/*
 * Puts the language file's texts onto live Qt windows. TranslateWindow walks every named object
 * below a window and looks up its keys in the window's section. The setters below each pick the Qt
 * property that fits the object's type and ignore types they don't handle. WindowString returns
 * one text with a fallback for menus that are rebuilt at run time. The file also loads skin glyphs
 * with a colour-keyed mask and assembles the application icon from its sized files.
 */
#include "app/ui/uitranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QBitmap>
#include <QChart>
#include <QChartView>
#include <QDockWidget>
#include <QAbstractAxis>
#include <QTreeWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QAbstractItemView>
#include <QWidget>

#include "app/folders.h"
#include "app/language.h"

// An empty text counts as missing, so a key set to nothing also gives the fallback.
QString WindowString(const std::string& section, const std::string& key, const QString& fallback) {
  const std::string text = WindowText(section, key);
  return text.empty() ? fallback : QString::fromStdString(text);
}

namespace {
// The first matching type wins, in the order shown; QWidget comes last because every other widget
// type here is also one. A plain widget counts as a tab page only when its parent is the
// QStackedWidget inside a QTabWidget. Any other widget keeps its text.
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
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    // A page of a tab control: its caption is its tab's text.
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(w) >= 0) tabs->setTabText(tabs->indexOf(w), text);
  }
}

// A list's column titles and a tree's item texts are one comma-separated
// entry each ("lvSockets.Columns", "tvPreferences.Items", items in the
// order they are shown from the top, children after their parent).
void SetLists(QObject* o, const std::string& section, const std::string& name) {
  // A key's text is split on commas, so a single title or item text cannot contain a comma.
  auto* tree = qobject_cast<QTreeWidget*>(o);
  if (!tree) {
    // A view over a model of ours takes its column titles through the
    // model's header (a model without titles of its own ignores them).
    auto* view = qobject_cast<QAbstractItemView*>(o);
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return;
    // Titles beyond the model's column count are dropped, and columns without a title keep theirs.
    // For example, "Host,Port,State" on a two-column model sets only the first two.
    if (const std::string columns = WindowText(section, name + ".Columns"); !columns.empty()) {
      const QStringList titles = QString::fromStdString(columns).split(',');
      for (int c = 0; c < titles.size() && c < model->columnCount(); ++c)
        model->setHeaderData(c, Qt::Horizontal, titles[c]);
    }
    return;
  }
  if (const std::string columns = WindowText(section, name + ".Columns"); !columns.empty())
    tree->setHeaderLabels(QString::fromStdString(columns).split(','));
  // Texts are assigned in the iterator's order, parent before children, stopping when either the
  // items or the texts run out.
  if (const std::string items = WindowText(section, name + ".Items"); !items.empty()) {
    const QStringList texts = QString::fromStdString(items).split(',');
    int i = 0;
    for (QTreeWidgetItemIterator it(tree); *it && i < texts.size(); ++it) (*it)->setText(0, texts[i++]);
  }
}

// A chart's title and its axis titles.
void SetChartTitles(QObject* o, const std::string& section, const std::string& name) {
  auto* view = qobject_cast<QChartView*>(o);
  if (!view || !view->chart()) return;
  QChart* chart = view->chart();
  if (const std::string title = WindowText(section, name + ".Title"); !title.empty())
    chart->setTitle(QString::fromStdString(title));
  const struct {
    const char* Key;
    Qt::Alignment Side;
  } axes[] = {{".LeftAxisTitle", Qt::AlignLeft}, {".BottomAxisTitle", Qt::AlignBottom}};
  for (const auto& a : axes) {
    const std::string title = WindowText(section, name + a.Key);
    if (title.empty()) continue;
    // The left title goes to every vertical axis and the bottom title to every horizontal one,
    // whichever side they are attached to.
    for (QAbstractAxis* axis : chart->axes(a.Side == Qt::AlignLeft ? Qt::Vertical : Qt::Horizontal))
      axis->setTitleText(QString::fromStdString(title));
  }
}

void SetHint(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) {
    // An action gets the hint both as its tooltip and as its status tip.
    a->setToolTip(text);
    a->setStatusTip(text);
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setToolTip(text);
  }
}
}  // namespace

// Recurses through every child. Objects without a name, or with Qt's internal "qt_" names, are
// skipped. Every remaining object is offered to all four setters, which ignore the types they
// don't handle.
void TranslateWindow(QWidget* root, const std::string& section, bool withCaption) {
  if (withCaption) {
    // The root's title key is formed from its own objectName.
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
    SetLists(o, section, name.toStdString());
    SetChartTitles(o, section, name.toStdString());
  }
}

QPixmap LoadGlyph(const QString& path) {
  QImage image(path);
  if (image.isNull()) return {};
  // The bottom-left pixel is the key colour, and every pixel of that colour becomes transparent.
  // An image of a single colour therefore comes out fully transparent.
  const QRgb key = image.pixel(0, image.height() - 1);
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(key, Qt::MaskInColor)));
  return pixmap;
}

QIcon ApplicationIcon() {
  QIcon icon;
  const QString folder = QString::fromStdString(ResourcesFolder()) + "desktop/icons/";
  // The icon files are taken from the resources folder's desktop/icons, one per size; QIcon
  // chooses among them by the size it is asked for.
  for (int size : {16, 32, 48, 64, 128}) icon.addFile(folder + QString("harvix-%1.png").arg(size), QSize(size, size));
  return icon;
}
