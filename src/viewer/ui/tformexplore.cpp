/*
 * Shows the current task's item list in a virtual table whose rows come from the form's
 * ExploreModel one at a time. Only the most recently fetched row is cached, and any change to the
 * list must be followed by Forget so that cached row is rebuilt. A 500 ms timer calls Sync with
 * the visible row range. Sync grows or resets the Qt row count to match the list, renames the
 * columns after a language change and repaints those rows. A press on the mark image toggles one
 * item, while the popup's commands and the double-click work on the selection.
 */
#include "viewer/ui/tformexplore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/frontend.h"
#include "app/language.h"
#include "app/ui/uitranslate.h"
#include "app/ui/harvixfrontend.h"
#include "tasks/thxtask.h"

namespace {

// Side length in pixels of every mark image. It is also the size of the rectangle a click must
// hit, and the row height is derived from it.
constexpr int kIconSize = 16;
// How often the view pulls the row count and its visible rows.
constexpr int kTickMs = 500;

// Paints the image for an image index on a transparent 16×16 pixmap; an index with no case here
// gives a blank pixmap. The box's half-pixel origin puts its 1-pixel frame on pixel centres, so
// antialiasing keeps it sharp.
QPixmap DrawCheckImage(int image) {
  QPixmap pix(kIconSize, kIconSize);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1.5, 1.5, 13, 13);
  auto frame = [&](const QColor& fill) {
    p.setPen(QPen(QColor(96, 96, 96), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2, 2);
  };
  // The tick goes down from (4, 8.5) to (7, 11.5), then up to (12.5, 4.5). Its colour and width
  // differ between the download mark and the done disc.
  auto tick = [&](const QColor& colour, qreal width) {
    QPainterPath path;
    path.moveTo(4, 8.5);
    path.lineTo(7, 11.5);
    path.lineTo(12.5, 4.5);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };
  switch (image) {
    case eiUnmarked: frame(Qt::white); break;
    case eiDownload:
      frame(Qt::white);
      tick(QColor(0, 128, 0), 2.2);
      break;
    case eiMap: {
      // A small site map: a page and its two links.
      frame(Qt::white);
      p.setPen(QPen(QColor(0, 0, 160), 1.4));
      p.drawLine(QPointF(5, 5), QPointF(5, 11));
      p.drawLine(QPointF(5, 8), QPointF(10, 8));
      p.drawLine(QPointF(5, 11), QPointF(10, 11));
      p.setBrush(QColor(0, 0, 160));
      p.drawEllipse(QPointF(5, 5), 1.6, 1.6);
      p.drawEllipse(QPointF(11, 8), 1.5, 1.5);
      p.drawEllipse(QPointF(11, 11), 1.5, 1.5);
      break;
    }
    case eiUpdate: {
      frame(Qt::white);
      p.setPen(QPen(QColor(200, 110, 0), 1.8, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt arc angles are in sixteenths of a degree: the arc starts at 60° and spans 270°. The 90°
      // gap it leaves is where the arrowhead below sits.
      p.drawArc(QRectF(4, 4, 8, 8), 60 * 16, 270 * 16);
      QPainterPath head;
      head.moveTo(10.5, 2.6);
      head.lineTo(13.2, 5.6);
      head.lineTo(9.3, 6.4);
      head.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 110, 0));
      p.drawPath(head);
      break;
    }
    // The error and done images draw a filled disc in place of the framed box.
    case eiError:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(192, 0, 0));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    case eiDone:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 140, 60));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      tick(Qt::white, 2);
      break;
    default: break;
  }
  return pix;
}

// The default case returns an invalid QColor, which data() turns into an empty QVariant so the
// view keeps its palette colour.
QColor TextColour(ExploreColour colour) {
  switch (colour) {
    case ExploreColour::Grey: return QColor(128, 128, 128);
    case ExploreColour::Navy: return QColor(0, 0, 128);
    case ExploreColour::Green: return QColor(0, 128, 0);
    case ExploreColour::Maroon: return QColor(128, 0, 0);
    default: return {};
  }
}

// The "Mark" column: the image alone, where a click on it is looked for.
class MarkDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // initStyleOption fills in the icon and text, but PE_PanelItemViewItem paints only the
  // background panel. The icon is then drawn at IconRect, the same rectangle ImageClick tests, so
  // what is seen and what is clicked agree.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The row's background and selection only; the image goes in the middle.
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, widget);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) icon.paint(painter, TFormExplore::IconRect(option.rect));
  }
};

}  // namespace

ExploreTableModel::ExploreTableModel(ExploreModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
  // Loads the translated captions before the view first asks for its header.
  UpdateCaptions();
}

int ExploreTableModel::rowCount(const QModelIndex& parent) const {
  // Qt rows are int, so a longer list is clamped: 3,000,000,000 items show as 2,147,483,647 rows.
  // Any valid parent has no children, which keeps the model flat.
  return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(model_.RowCount(), INT32_MAX));
}

int ExploreTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kExploreColumnCount;
}

// Each image is drawn on its first request and then reused from the function-local array.
QIcon ExploreTableModel::CheckImage(int image) {
  static std::array<QIcon, 6> images;
  if (image < eiUnmarked || image > eiDone) return {};
  if (images[image].isNull()) images[image] = QIcon(DrawCheckImage(image));
  return images[image];
}

// A miss is cached too: cachedRow_ takes the row even when the model returns nothing, so the model
// is asked again only for another row or after Forget.
const ExploreRow* ExploreTableModel::RowAt(int row) const {
  if (row != cachedRow_) {
    cached_ = model_.Row(static_cast<std::size_t>(row));
    cachedRow_ = row;
  }
  return cached_ ? &*cached_ : nullptr;
}

QVariant ExploreTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Roles not handled here return before RowAt, so they neither reach the model nor replace the
  // cached row.
  if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ForegroundRole &&
      role != Qt::ToolTipRole)
    return {};
  // A row beyond the list (it was cleared meanwhile) stays empty.
  const ExploreRow* row = RowAt(index.row());
  if (!row) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      // Column 0 has no text; MarkDelegate draws only its image.
      return column == 0 ? QVariant() : QString::fromStdString(row->Text[column]);
    case Qt::ToolTipRole:
      // Tooltips are given only for the URL and referrer columns, whose long values the view
      // elides.
      return column == static_cast<int>(ExploreColumn::Url) || column == static_cast<int>(ExploreColumn::Referrer)
                 ? QVariant(QString::fromStdString(row->Text[column]))
                 : QVariant();
    case Qt::DecorationRole: return column == 0 ? QVariant(CheckImage(row->Image)) : QVariant();
    // The colour applies to every column of the row.
    case Qt::ForegroundRole: {
      const QColor colour = TextColour(row->Colour);
      return colour.isValid() ? QVariant(colour) : QVariant();
    }
  }
  return {};
}

QVariant ExploreTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kExploreColumnCount)
    return {};
  // A section beyond captions_ falls back to its built-in caption.
  return section < captions_.size() ? captions_[section] : QString(kExploreColumns[section].Caption);
}

bool ExploreTableModel::UpdateCaptions() {
  QStringList captions = QString::fromStdString(WindowText("TFormExplore", "lvExplore.Columns")).split(',');
  // The translation is one comma-separated string. A count that differs from the column count, for
  // example one caption too few, replaces it wholly with the built-in captions rather than mixing
  // the two.
  if (captions.size() != kExploreColumnCount) {
    captions.clear();
    for (const auto& column : kExploreColumns) captions << column.Caption;
  }
  // Returning false when nothing changed lets Sync skip headerDataChanged on most ticks.
  if (captions == captions_) return false;
  captions_ = captions;
  return true;
}

// The list is refreshed inside begin/endResetModel, so the view never sees a half-built list.
// task_ records the task for Sync's comparison, and Forget drops a row cached from the old list.
void ExploreTableModel::Reset() {
  beginResetModel();
  model_.RefreshExplore();
  task_ = model_.Task();
  Forget();
  endResetModel();
}

void ExploreTableModel::Sync(int first, int last) {
  if (model_.Task() != task_) {
    // Another task became current: its rows, from the top.
    Reset();
    return;
  }
  // before is the count the view knows and after is the list's current count. For example, with
  // before 100 and after 130, rows 100..129 are inserted and SyncRowCount adopts the new count
  // between the begin and end calls.
  const std::size_t before = model_.RowCount(), after = model_.ListRowCount();
  if (after > before) {
    // The run appends items; rows already shown keep their place.
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(after - 1));
    model_.SyncRowCount();
    endInsertRows();
  } else if (after < before) {
    beginResetModel();
    model_.SyncRowCount();
    endResetModel();
  }
  // Forget runs even when the count is unchanged, because the visible rows' content may have
  // changed.
  Forget();
  // A language chosen meanwhile renames the columns.
  if (UpdateCaptions()) emit headerDataChanged(Qt::Horizontal, 0, kExploreColumnCount - 1);
  // The range is clamped to the new count: first 0 and last 40 with 25 rows becomes 0..24. An
  // empty view gives first −1, and nothing is emitted.
  last = std::min(last, rowCount() - 1);
  if (first >= 0 && last >= first) emit dataChanged(index(first, 0), index(last, kExploreColumnCount - 1));
}

TFormExplore::TFormExplore(QWidget* parent) : QWidget(parent) {
  setObjectName("FormExplore");
  setWindowTitle("Explore");
  // model_ is declared before rows_, so it already exists when rows_ takes a reference to it.
  rows_ = std::make_unique<ExploreTableModel>(model_);
  lvExplore_ = new QTableView(this);
  lvExplore_->setObjectName("lvExplore");
  lvExplore_->setModel(rows_.get());
  lvExplore_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvExplore_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvExplore_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvExplore_->setShowGrid(false);
  lvExplore_->setWordWrap(false);
  lvExplore_->setTextElideMode(Qt::ElideRight);
  lvExplore_->setItemDelegateForColumn(0, new MarkDelegate(lvExplore_));
  // A report list: rows of one height, no row numbers; a fixed height keeps
  // a million rows from being measured.
  QHeaderView* rowsHeader = lvExplore_->verticalHeader();
  rowsHeader->hide();
  rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
  // The height is the larger of icon plus 4 and font height plus 4; a 15-pixel font gives max(20,
  // 19) = 20.
  rowsHeader->setDefaultSectionSize(std::max(kIconSize + 4, fontMetrics().height() + 4));
  QHeaderView* header = lvExplore_->horizontalHeader();
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(true);
  for (int c = 0; c < kExploreColumnCount; ++c)
    if (kExploreColumns[c].Width > 0) header->resizeSection(c, kExploreColumns[c].Width);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lvExplore_);

  BuildPopup();
  connect(lvExplore_, &QAbstractItemView::doubleClicked, this, [this] { BrowseClick(BrowseMode::DoubleClick); });
  // The viewport's presses and context-menu requests come to eventFilter before the view handles
  // them.
  lvExplore_->viewport()->installEventFilter(this);
  TranslateWindow(this, "TFormExplore", isWindow());
  tick_ = new QTimer(this);
  tick_->setInterval(kTickMs);
  connect(tick_, &QTimer::timeout, this, &TFormExplore::Tick);
  tick_->start();
}

// rows_ is destroyed before QWidget's destructor deletes the view, so detaching the model first
// keeps the view from holding a deleted model.
TFormExplore::~TFormExplore() { lvExplore_->setModel(nullptr); }

void TFormExplore::BuildPopup() {
  popExplore_ = new QMenu(this);
  popExplore_->setObjectName("popExplore");
  // The name goes on both the submenu and its action, so the aboutToShow handler can find each
  // submenu by name and disable its action.
  auto sub = [this](const char* name, const char* caption) {
    QMenu* menu = popExplore_->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
  };
  auto item = [this](QMenu* menu, const char* name, const char* caption, auto slot) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
  };
  // Builds one closure per command, so all mark entries share MarkClick.
  auto mark = [this](ExploreMark command) { return [this, command] { MarkClick(command); }; };
  QMenu* download = sub("pmiDownload", "Mark for download");
  item(download, "pmiDownloadSelected", "Selected", mark(ExploreMark::DownloadSelected));
  item(download, "pmiDownloadAll", "All", mark(ExploreMark::DownloadAll));
  item(download, "pmiDownloadErrors", "All errors", mark(ExploreMark::DownloadErrors));
  item(download, "pmiDownloadUnmarked", "All unmarked", mark(ExploreMark::DownloadUnmarked));
  QMenu* update = sub("pmiUpdate", "Mark for update");
  item(update, "pmiUpdateSelected", "Selected", mark(ExploreMark::UpdateSelected));
  item(update, "pmiUpdateAll", "All", mark(ExploreMark::UpdateAll));
  QMenu* map = sub("pmiMap", "Mark for mapping");
  item(map, "pmiMapSelected", "Selected", mark(ExploreMark::MapSelected));
  item(map, "pmiMapAll", "All", mark(ExploreMark::MapAll));
  QMenu* unmark = sub("pmiUnmark", "Unmark");
  item(unmark, "pmiUnmarkSelected", "Selected", mark(ExploreMark::UnmarkSelected));
  item(unmark, "pmiUnmarkAll", "All", mark(ExploreMark::UnmarkAll));
  QMenu* browse = sub("pmiBrowse", "&Browse");
  item(browse, "pmiBrowseOffline", "&Offline", [this] { BrowseClick(BrowseMode::Offline); });
  item(browse, "pmiBrowseOnline", "Online", [this] { BrowseClick(BrowseMode::Online); });
  // Every submenu, including its "All" entries, is disabled while no row is selected.
  connect(popExplore_, &QMenu::aboutToShow, this, [this] {
    const bool any = lvExplore_->selectionModel()->hasSelection();
    for (const char* name : {"pmiDownload", "pmiUpdate", "pmiMap", "pmiUnmark", "pmiBrowse"})
      popExplore_->findChild<QMenu*>(name)->menuAction()->setEnabled(any);
  });
}

// at is in viewport coordinates; popup needs global ones.
void TFormExplore::popExploreShow(const QPoint& at) { popExplore_->popup(lvExplore_->viewport()->mapToGlobal(at)); }

// Centres the image in the cell: a 30×20 cell at (0, 40) gives (7, 42, 16, 16).
QRect TFormExplore::IconRect(const QRect& cell) {
  return QRect(cell.left() + (cell.width() - kIconSize) / 2, cell.top() + (cell.height() - kIconSize) / 2, kIconSize,
               kIconSize);
}

void TFormExplore::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each show rebuilds the rows from the current task.
  RefreshExplore();
}

void TFormExplore::RefreshExplore() { rows_->Reset(); }

std::vector<std::size_t> TFormExplore::SelectedRows() const {
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : lvExplore_->selectionModel()->selectedRows())
    rows.push_back(static_cast<std::size_t>(index.row()));
  // selectedRows gives one index per fully selected row, in selection order, so the result is
  // sorted ascending.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TFormExplore::MarkClick(ExploreMark command) {
  // A command over a million items takes seconds: a window-modal progress
  // dialog shows itself once the work has gone on for half a second, and
  // keeps the window painted meanwhile. It cannot be cancelled: a list left
  // half marked would be saved as such.
  std::unique_ptr<QProgressDialog> dialog;
  // The dialog is created on the first progress call, so a command that never reports progress
  // shows none. Its 0..1000 range fits an int for any count: 250,000 of 1,000,000 sets 250, and a
  // total of 0 sets 1000.
  const auto progress = [&](std::size_t done, std::size_t total) {
    if (!dialog) {
      dialog = std::make_unique<QProgressDialog>(this);
      dialog->setObjectName("dlgMarkProgress");
      dialog->setWindowTitle("Marking items");
      dialog->setLabelText("Marking items...");
      dialog->setCancelButton(nullptr);
      dialog->setWindowModality(Qt::WindowModal);
      dialog->setMinimumDuration(MarkProgressDelayMs);
      // With auto reset and auto close off, reaching the maximum does not hide the dialog; it goes
      // when reset below.
      dialog->setAutoReset(false);
      dialog->setAutoClose(false);
      dialog->setRange(0, 1000);
      dialog->setValue(0);
    }
    // The label changes when done reaches total − 1, the last step reported.
    if (done + 1 == total) dialog->setLabelText("Saving the list...");
    dialog->setValue(static_cast<int>(total ? done * 1000 / total : 1000));
  };
  const std::size_t changed = model_.ApplyMark(command, SelectedRows(), progress);
  dialog.reset();
  // The marks changed under the cached row, so it is dropped before the repaint.
  rows_->Forget();
  lvExplore_->viewport()->update();
  // With nothing changed, neither the task counters nor Marked are touched.
  if (!changed) return;
  if (THXTask* task = model_.Task()) UI().RefreshTaskCounters(*task);
  emit Marked();
}

void TFormExplore::BrowseClick(BrowseMode mode) {
  // The current row when it is selected, else the first selected one.
  const QModelIndex current = lvExplore_->currentIndex();
  const std::vector<std::size_t> rows = SelectedRows();
  if (rows.empty()) return;
  const bool currentSelected = current.isValid() && lvExplore_->selectionModel()->isRowSelected(current.row());
  // With rows 3, 8 and 12 selected and current row 8, row 8 is browsed. If the current row is an
  // unselected 5, row 3 is browsed.
  const std::size_t row = currentSelected ? static_cast<std::size_t>(current.row()) : rows.front();
  const BrowseAction action = model_.Browse(row, mode);
  switch (action.What) {
    case BrowseAction::Message: UI().ShowMessage(action.Target); break;
    case BrowseAction::BrowseTo: DesktopFrontend().BrowseTo(action.Target); break;
    case BrowseAction::OpenOutside: DesktopFrontend().OpenOutside(QString::fromStdString(action.Target)); break;
    case BrowseAction::Nothing: break;
  }
}

bool TFormExplore::ImageClick(const QPoint& at) {
  const QModelIndex index = lvExplore_->indexAt(at);
  // Only a hit inside column 0's centred image counts; a press elsewhere in the cell does not
  // toggle.
  if (!index.isValid() || index.column() != 0 || !IconRect(lvExplore_->visualRect(index)).contains(at)) return false;
  // When the model reports no toggle, nothing is repainted and false is returned.
  if (!model_.ToggleMark(static_cast<std::size_t>(index.row()))) return false;
  rows_->Forget();
  // Only the clicked cell is repainted.
  lvExplore_->viewport()->update(lvExplore_->visualRect(index));
  return true;
}

bool TFormExplore::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lvExplore_->viewport()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    // Any button: the press also selects the row as usual.
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint at = press->position().toPoint();
    // The filter still returns false below, so the view gets the press and selects the row as
    // usual.
    ImageClick(at);
    // The popup opens on the right button's press, once the press has
    // selected its row (the popup's entries follow the selection).
    if (press->button() == Qt::RightButton)
      QTimer::singleShot(0, this, [this, at] { popExploreShow(at); });
  } else if (event->type() == QEvent::ContextMenu) {
    // The mouse's was opened at the press; the keyboard's opens at the
    // current row.
    if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
      const QModelIndex current = lvExplore_->currentIndex();
      popExploreShow(current.isValid() ? lvExplore_->visualRect(current).center() : QPoint(0, 0));
    }
    // Every context-menu event is consumed, so a mouse request cannot open a second popup after
    // the one opened at the press.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// A hidden form does no work. The row range is what the viewport shows, from its top pixel row to
// its bottom one.
void TFormExplore::Tick() {
  if (!isVisible()) return;
  const int first = lvExplore_->rowAt(0);
  int last = lvExplore_->rowAt(lvExplore_->viewport()->height() - 1);
  // rowAt gives −1 below the last row, so with 10 rows in a taller viewport, last becomes 9.
  if (last < 0) last = rows_->rowCount() - 1;
  rows_->Sync(first, last);
}
