#pragma once
// The explore view: every item of the current task in a virtual list
// (lvExplore), rows built by ExploreModel only when they are painted, the
// popup of mark and browse commands (popExplore), the click on a row's mark
// image and the double-click that browses a row. It pulls the row count and
// the visible rows from the model on a timer tick, never per change. Main
// thread.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "viewer/exploremodel.h"

class QMenu;
class QTableView;
class QTimer;

// The rows of lvExplore, asked of ExploreModel one at a time.
class ExploreTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ExploreTableModel(ExploreModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The rows again from the list (RefreshExplore).
  void Reset();
  // Brings the row count in line with the list and redraws the rows
  // first..last; a task of its own makes a new list.
  void Sync(int first, int last);
  // Rows cached for painting are built again at their next request.
  void Forget() { cachedRow_ = -1; }
  // The image of ilCheck by index (eiUnmarked ... eiDone).
  static QIcon CheckImage(int image);
  // The column titles of the language now chosen; true when they changed.
  bool UpdateCaptions();

 private:
  QStringList captions_;
  const ExploreRow* RowAt(int row) const;
  ExploreModel& model_;
  // One row kept: a painted row asks for every column and role in turn.
  mutable int cachedRow_ = -1;
  mutable std::optional<ExploreRow> cached_;
  const void* task_ = nullptr;
};

class TFormExplore : public QWidget {
  Q_OBJECT
 public:
  explicit TFormExplore(QWidget* parent = nullptr);
  ~TFormExplore() override;

  ExploreModel& Model() { return model_; }
  QTableView* List() const { return lvExplore_; }
  // Clears the rows and builds them again from the current task's list.
  void RefreshExplore();
  // A popup command on the selected rows (or the whole list).
  void MarkClick(ExploreMark command);
  // Browse: the selected row offline, online or (double-click) in the pane.
  void BrowseClick(BrowseMode mode);
  // The rectangle of a row's mark image within its cell: what is drawn
  // there and what a click must hit.
  static QRect IconRect(const QRect& cell);
  // How long a mark command runs before it shows its progress, in ms.
  inline static int MarkProgressDelayMs = 500;

 signals:
  // A mark command changed items (the main window refreshes counters).
  void Marked();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPopup();
  void popExploreShow(const QPoint& at);
  // A press on a row's image flips its download mark.
  bool ImageClick(const QPoint& at);
  std::vector<std::size_t> SelectedRows() const;
  void Tick();

  ExploreModel model_;
  std::unique_ptr<ExploreTableModel> rows_;
  QTableView* lvExplore_ = nullptr;
  QMenu* popExplore_ = nullptr;
  QTimer* tick_ = nullptr;
};
