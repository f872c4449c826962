// The personal intranet view: the tree of the intranet folder read from the
// disk at every show, and a click on another node showing it in the browser
// pane, a folder as its listing.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QFileSystemModel>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <string>

#include "app/frontend.h"
#include "app/settingsstore.h"
#include "app/ui/tformharvix.h"
#include "app/thxapp.h"
#include "app/ui/harvixfrontend.h"
#include "browserkit.h"
#include "support/tempdir.h"
#include "viewer/browselocation.h"
#include "viewer/ui/tformpersonalintranet.h"

namespace fs = std::filesystem;

namespace {

// Each test points the intranet folder at a "web/" folder in its own sandbox. The frontend is in
// test mode, so a node chosen in the tree shows up as a recorded "browse: …" entry rather than
// opening anything.
class IntranetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopFrontend().SetTestMode(true);
    DesktopFrontend().ClearRecorded();
    SetFrontend(&DesktopFrontend());
    intranet = sandbox.Dir().Path() + "web/";
    HXApp->SetIntranetFolder(intranet);
  }
  void TearDown() override { SetFrontend(nullptr); }

  // The names under a node, once the model has read them from the disk.
  static QStringList Names(QTreeView* tree, const QModelIndex& parent) {
    // The file system model reads folders in the background, so this asks it to fetch and waits up
    // to 20 seconds for a first row. The extra 200 ms lets the rest of the entries arrive. Sorting
    // removes any dependence on the model's order. A node with no entries waits out the full 20
    // seconds and returns an empty list.
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    QStringList names;
    WaitUntil([&] {
      if (model->canFetchMore(parent)) model->fetchMore(parent);
      return model->rowCount(parent) > 0;
    }, std::chrono::seconds(20));
    QTest::qWait(200);
    for (int row = 0; row < model->rowCount(parent); ++row) names << model->index(row, 0, parent).data().toString();
    names.sort();
    return names;
  }
  // An invalid index when no row under the parent has that name.
  static QModelIndex Node(QTreeView* tree, const QModelIndex& parent, const QString& name) {
    auto* model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row)
      if (model->index(row, 0, parent).data().toString() == name) return model->index(row, 0, parent);
    return {};
  }
  // Scrolling first makes sure the node is on screen, so its visualRect gives a point that can be
  // clicked.
  static void Click(QTreeView* tree, const QModelIndex& index) {
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
  }

  HarvixSandbox sandbox;
  std::string intranet;
};

}  // namespace

TEST_F(IntranetTest, TheTreeShowsTheFolderAndAnotherNodeBrowsesOnce) {
  TFormPersonalIntranet view;
  // A missing intranet folder is made.
  EXPECT_TRUE(fs::is_directory(intranet));
  fs::create_directories(intranet + "site.example/img");
  WriteTextFile(intranet + "site.example/index.html", "<html></html>");
  WriteTextFile(intranet + "readme.txt", "text");
  view.resize(240, 400);
  view.show();
  QTreeView* tree = view.Tree();
  EXPECT_EQ(tree->objectName(), "tvPersonalIntranet");
  // BaseFolder has no trailing slash, while the fixture's path keeps one.
  EXPECT_EQ(view.BaseFolder().toStdString() + "/", intranet);
  ASSERT_EQ(Names(tree, tree->rootIndex()), QStringList({"readme.txt", "site.example"}));

  const QModelIndex site = Node(tree, tree->rootIndex(), "site.example");
  Click(tree, site);
  // A click on the node already selected records nothing, so site.example appears once in the
  // expected list.
  Click(tree, site);  // the node already selected: no change
  tree->expand(site);
  ASSERT_EQ(Names(tree, site), QStringList({"img", "index.html"}));
  Click(tree, Node(tree, site, "index.html"));
  EXPECT_EQ(DesktopFrontend().Recorded(),
            QStringList({QString::fromStdString("browse: " + intranet + "site.example"),
                         QString::fromStdString("browse: " + intranet + "site.example/index.html")}));
}

TEST_F(IntranetTest, EveryShowReadsTheFolderAgain) {
  TFormPersonalIntranet view;
  fs::create_directories(intranet + "first.example");
  view.show();
  // Only the first folder exists before the first show.
  ASSERT_EQ(Names(view.Tree(), view.Tree()->rootIndex()), QStringList({"first.example"}));
  view.hide();
  // Changed while hidden: the next show must list only what is on disk now.
  fs::create_directories(intranet + "second.example");
  fs::remove_all(intranet + "first.example");
  view.show();
  EXPECT_EQ(Names(view.Tree(), view.Tree()->rootIndex()), QStringList({"second.example"}));
}

TEST_F(IntranetTest, AFolderChosenInTheTreeShowsAsAListingInTheBrowserPane) {
  fs::create_directories(intranet + "site.example");
  WriteTextFile(intranet + "site.example/index.html", "<html><head><title>Index</title></head></html>");
  WriteTextFile(intranet + "site.example/photo.jpg", "jpg");
  // A real browser pane, so the folder's listing can be loaded and its text read.
  BrowserBarWindow w;
  w.show();
  TFormPersonalIntranet view;
  view.show();
  ASSERT_EQ(Names(view.Tree(), view.Tree()->rootIndex()), QStringList({"site.example"}));
  Click(view.Tree(), Node(view.Tree(), view.Tree()->rootIndex(), "site.example"));
  ASSERT_NE(w.Pane->Browser(), nullptr);
  // The page must have finished loading and the browser must be idle before its location and text
  // are read.
  ASSERT_TRUE(WaitUntil([&] { return !w.Completed.isEmpty() && !w.Pane->Browser()->Busy(); }));
  EXPECT_TRUE(SameLocation(w.Pane->Browser()->LocationName().toStdString(), intranet + "site.example"));
  ASSERT_TRUE(WaitUntil([&] {
    // The listing page's body text must name both files in the folder.
    const auto text = RunScript(w.View(), "document.body ? document.body.innerText : ''");
    return text && text->toString().contains("photo.jpg") && text->toString().contains("index.html");
  }));
}

// The main window's "Personal Intranet" label docks the view on the right,
// 200 wide, and hides it again.
TEST_F(IntranetTest, TheLabelDocksTheViewOnTheRightAndHidesIt) {
  // A home page of "#" keeps the main window's first paint off the network.
  WriteSetting(kSettingsKey, "HOME URL", std::string("#"));
  TFormHarvix form;
  form.show();
  auto* label = form.findChild<QLabel*>("lblPersonalIntranet");
  auto* dock = form.findChild<QDockWidget*>("pnlRightDock");
  ASSERT_TRUE(label->isEnabled());
  // The dock is shown and hidden through queued work, so events are processed before its
  // visibility and width are checked.
  QTest::mouseClick(label, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(dock->width(), 200);
  ASSERT_NE(qobject_cast<TFormPersonalIntranet*>(dock->widget()), nullptr);
  EXPECT_TRUE(label->styleSheet().contains("bold"));
  QTest::mouseClick(label, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(dock->isVisible());
  EXPECT_FALSE(label->styleSheet().contains("bold"));
}
