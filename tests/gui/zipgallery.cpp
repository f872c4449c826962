// Shows one of the zip windows with real content, for a person or a
// screenshot script to look at: the zip manager on its Zips or Pages tab
// with a demo archive open, a page of the zip wizard with dropped files,
// or the extraction dialog.
//   zip_gallery zips|pages|wizard1|wizard2|wizard3|extract
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/frontend.h"
#include "app/settingsstore.h"
#include "app/thxapp.h"
#include "app/ui/qtmainqueue.h"
#include "archive/ui/tformextract.h"
#include "archive/ui/tformzip.h"
#include "archive/ui/twizfilezip.h"
#include "archive/ui/zipviewmodels.h"
#include "archive/zipmanager.h"
#include "support/tempdir.h"
#include "tasks/filetypes.h"

namespace fs = std::filesystem;

namespace {

// A small site as a zip-mode run leaves it: pages with their titles as
// comments, pictures and a style sheet below the site's folder.
std::string DemoArchive(const std::string& folder) {
  const std::string src = folder + "demo/";
  struct File {
    std::string Name, Title;
    std::size_t Size;
  };
  // Only pages carry titles; the other files get empty comments.
  const File files[] = {
      {"example.org/index.html", "Welcome to the demo site", 4200},
      {"example.org/about.html", "About us", 2600},
      {"example.org/news/2026.html", "News of the year", 9100},
      {"example.org/news/archive.html", "Older news", 15400},
      {"example.org/docs/guide.html", "User guide", 22000},
      {"example.org/docs/faq.html", "Questions and answers", 7300},
      {"example.org/img/logo.gif", "", 3100},
      {"example.org/img/photo1.jpg", "", 48000},
      {"example.org/img/photo2.jpg", "", 51000},
      {"example.org/css/site.css", "", 1800},
      {"example.org/files/report.pdf", "", 120000},
  };
  TZipComponent zip;
  zip.ZipFileName = folder + "Demo site.zip";
  zip.BaseFolder = src;
  // Each file is added on its own, with a comment callback that returns that file's title.
  for (const File& f : files) {
    fs::create_directories(fs::path(src + f.Name).parent_path());
    std::string body;
    // The loop appends until the body reaches at least the size, so a page can overshoot by part
    // of a paragraph; other files get letters from 'A' on, the second one 'A' + 7919 % 61 = 'A' +
    // 50.
    for (std::size_t i = 0; body.size() < f.Size; ++i)
      body += f.Name.ends_with(".html") ? "<p>Paragraph " + std::to_string(i) + " of the page.</p>\n"
                                        : std::string(1, static_cast<char>('A' + (i * 7919) % 61));
    WriteTextFile(src + f.Name, body);
    zip.OnFileComment = [t = f.Title](const std::string&) { return t; };
    // Names are relative to BaseFolder, so entries are stored as example.org/...
    zip.FilesToProcess = {f.Name};
    zip.Add();
  }
  return zip.ZipFileName;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "zips";
  QApplication app(argc, argv);
  InstallQtMainQueuePump();
  HarvixSandbox box;
  WriteFileTypeGroup("HTML", ".htm;.html;");
  // Temporary files stay inside the sandbox.
  HXApp->SetTempFolder(box.Dir().Path() + "temp");
  const std::string archive = DemoArchive(box.Dir().Path());

  std::unique_ptr<QWidget> window;
  std::unique_ptr<QDialog> dialog;
  if (what == "zips" || what == "pages") {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Zip Properties");
    // TFormZip sits in a plain window through a zero-margin layout; the outer widget carries the
    // title and size.
    auto* form = new TFormZip(window.get());
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    window->resize(940, 300);
    window->show();
    // The archive is opened after the window is shown, then the tree of the selected archive is
    // expanded.
    form->OpenArchive(QString::fromStdString(archive));
    TZipManager& zip = ZipManager();
    ZipTreeNode* root = TZipManager::ArchiveRoot(zip.Selected());
    auto* model = static_cast<ZipTreeModel*>(form->Tree()->model());
    form->Tree()->expandAll();
    if (what == "zips") {
      // Selects the example.org/ folder of the archive's root.
      form->Tree()->setCurrentIndex(model->IndexOf(root->Data->Folders.Find("example.org/")));
    } else {
      // Index 1 is the Pages tab; the second row of the list is selected.
      form->findChild<QTabWidget*>("pcZips")->setCurrentIndex(1);
      form->List()->selectRow(1);
    }
  } else if (what.starts_with("wizard")) {
    // Static so the model outlives the wizard, which is reset before main returns.
    static ZipWizardModel model;
    model.Load("");
    model.FileName = box.Dir().Path() + "Downloads/holiday.zip";
    for (const char* f : {"example.org/index.html", "example.org/img/photo1.jpg", "example.org/img"})
      model.AddFile(box.Dir().Path() + "demo/" + f);
    auto* wizard = new TwizFileZip(model);
    dialog.reset(wizard);
    wizard->show();
    // The last letter of the argument picks the page: "wizard1" clicks Next 0 times, "wizard3"
    // twice.
    const int page = what.back() - '1';
    for (int i = 0; i < page; ++i) wizard->findChild<QPushButton*>("btnNext")->click();
  } else {
    static ZipExtractModel model;
    model.Folder = box.Dir().Path() + "demo/";
    model.UsePaths = true;
    auto* extract = new TFormExtract(model);
    dialog.reset(extract);
    extract->show();
  }
  if (const char* seconds = std::getenv("GALLERY_SECONDS"))
    QTimer::singleShot(std::atoi(seconds) * 1000, &app, &QApplication::quit);
  const int code = app.exec();
  // Windows are destroyed before the zip manager is freed.
  dialog.reset();
  window.reset();
  FreeZipManager();
  return code;
}
