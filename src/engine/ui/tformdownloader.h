#pragma once
// The connections window: one row per connection slot (URL, text progress
// bar, bytes, size, status) and the engine settings that may change during a
// run: Connections (1-16), Download Priority (0-10) and Engine Pace (ms).
// The main window creates it on demand, calls RefreshSlots from its
// RefreshTaskCounters and when a run ends, and deletes it on Hidden. Main
// thread.
#include <QWidget>

class QLabel;
class QLayout;
class QSlider;
class QSpinBox;
class QTreeWidget;

class TFormDownloader : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDownloader(QWidget* parent = nullptr);

  // Brings the socket list to the Connections setting and redraws the rows;
  // nothing while the list is not on screen.
  void RefreshSlots();

 signals:
  // The window was hidden: the main window undocks, frees and forgets it.
  void Hidden();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* BuildList();
  QLayout* BuildSettings();
  void tbSocketsChange(int value);
  void tbPriorityChange(int value);
  void edEnginePaceChange(int value);

  QTreeWidget* lvSockets_;
  QLabel* lblSockets_;
  QSlider *tbSockets_, *tbPriority_;
  QSpinBox* edEnginePace_;
};
