// The skin dialog opened from the main window (View > Options > Select
// Skin..., Ctrl+K): its list, the preview of a click, OK and Cancel.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/frontend.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "app/ui/tformharvix.h"
#include "browserkit.h"
#include "support/tempdir.h"
#include "viewer/homepage.h"

namespace {

// Acts on the skin dialog once it is up, from inside its own event loop.
void WithDialog(std::function<void(QDialog*)> act) {
  // WithDialog must be called before the action that opens the dialog, because the dialog's exec()
  // blocks the test. The timer polls every 10 ms until a QDialog is the active modal widget, then
  // stops, schedules its own deletion and runs act inside that dialog's event loop.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

// The Go button's icon, rendered at 22×22 as an image, so that a change of skin shows up as a
// pixel difference.
QImage Glyph(TFormHarvix& form) {
  return form.findChild<QToolButton*>("btnGO")->icon().pixmap(22, 22).toImage();
}

// On a failed ASSERT only this helper returns, not the test. The click lands on the item's centre
// in the viewport, as a user's would, so the dialog reacts as it does to the mouse.
void ClickSkin(QListWidget* list, const QString& name) {
  const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << name.toStdString();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

class SkinDialogTest : public ::testing::Test {
 protected:
  // Test mode with an emptied record lets the second test check the "open: ..." entry left by
  // Download; TearDown clears the frontend again.
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
  }
  void TearDown() override { SetFrontend(nullptr); }
  HarvixSandbox sandbox;
};

}  // namespace

TEST_F(SkinDialogTest, CancelAfterSeveralPreviewsRestoresTheSkin) {
  TFormHarvix form;
  form.LoadSkin();
  const QImage before = Glyph(form);
  QStringList listed;
  QString title, current;
  bool previewed = false;
  WithDialog([&](QDialog* dialog) {
    title = dialog->windowTitle();
    auto* list = dialog->findChild<QListWidget*>("lbSkins");
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    current = list->currentItem() ? list->currentItem()->text() : QString();
    ClickSkin(list, "Slate");
    // Applied at once: the setting and the main window's glyphs.
    previewed = HXApp->Skin == "Slate" && ReadSetting(kSettingsKey, "Skin", "") == "Slate" && Glyph(form) != before;
    ClickSkin(list, "Default");
    ClickSkin(list, "Slate");
    dialog->findChild<QPushButton*>("btnCancel")->click();
  });
  // The trigger returns only after the dialog has closed, so every value captured by the lambda is
  // set by the time the checks below run.
  form.findChild<QAction*>("miSelectSkin")->trigger();
  EXPECT_EQ(title, "Select Skin");
  EXPECT_EQ(listed, QStringList({"Default", "Slate"}));
  EXPECT_EQ(current, "Default");
  EXPECT_TRUE(previewed);
  EXPECT_EQ(HXApp->Skin, "Default");
  EXPECT_EQ(ReadSetting(kSettingsKey, "Skin", ""), "Default");
  EXPECT_EQ(Glyph(form), before);
}

TEST_F(SkinDialogTest, OkKeepsTheChosenSkinAndDownloadOpensTheSkinsPage) {
  TFormHarvix form;
  form.LoadSkin();
  const QImage before = Glyph(form);
  bool stillOpen = false;
  WithDialog([&](QDialog* dialog) {
    dialog->findChild<QPushButton*>("btnDownload")->click();
    // Download must leave the dialog open, or the later clicks on the list and OK would find
    // nothing.
    stillOpen = dialog->isVisible();
    ClickSkin(dialog->findChild<QListWidget*>("lbSkins"), "Slate");
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  form.findChild<QAction*>("miSelectSkin")->trigger();
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(DesktopFrontend().Recorded(), QStringList({QString("open: ") + kSkinsDownloadAddress}));
  EXPECT_EQ(HXApp->Skin, "Slate");
  EXPECT_NE(Glyph(form), before);
  // After Restart the skin is still Slate, so OK stored the choice and did not just keep it in
  // memory.
  sandbox.Restart();
  EXPECT_EQ(HXApp->Skin, "Slate");
}
