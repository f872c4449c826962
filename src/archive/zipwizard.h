#pragma once
// What the zip wizard and the extraction dialog decide, without Qt: the
// settings they start from and remember, the archive name's check, the list
// of files to add, and the archive a "New Zip File" replaces. The dialogs
// only show these fields and call these steps. Main thread only.
#include <string>
#include <vector>

class TZipComponent;

class ZipWizardModel {
 public:
  // The fields as the wizard shows them first: the remembered "Action",
  // "Use Paths" and "Compression", and the archive name (the component's
  // current archive, else the default name).
  void Load(const std::string& currentArchive);

  std::string FileName;          // edFilename
  bool ExistingArchive = false;  // set by the caller or by btnOpenZip
  int AddMode = 0;               // 0 add and replace, 1 freshen, 2 update
  bool UsePaths = false;
  bool Recurse = false;
  int Compression = 0;
  // Where the archive dialogs start ("Zip Folder", else empty).
  std::string DialogFolder;

  // btnNewZip's choice. A file of that name is replaced only when the
  // wizard is finished (ReplaceOnFinish), never when it is cancelled.
  void ChooseNew(const std::string& path);
  // btnOpenZip's choice.
  void ChooseExisting(const std::string& path);
  // The file a finished wizard replaces: the "New Zip File" choice, as long
  // as the name was not changed afterwards.
  std::string ReplaceOnFinish() const;
  // Whether the three add modes may be chosen (not for a new archive).
  bool ModesEnabled() const { return modesEnabled_; }

  // Page 1: the name needs a folder and a file name that is not only an
  // extension. A name without extension gets ".zip" either way.
  bool ValidateFileName();

  // The files and folders to add, sorted, each once.
  void AddFile(const std::string& path);
  void RemoveFiles(const std::vector<std::string>& paths);
  const std::vector<std::string>& FileList() const { return files_; }
  struct Row {
    std::string Filename;  // empty for a folder
    std::string Path;      // the folder, ending in "/"
    std::string Entry;     // what the row stands for in FileList
  };
  std::vector<Row> Rows() const;
  // A folder in the list shows "Recurse Folders" (and checks it).
  bool HasFolder() const;
  // "File Zip Wizard - 3 files dropped." for a preset list.
  std::string Caption() const;

  // Finish: the component takes the choices, the settings remember them.
  void Finish(TZipComponent& zip);

 private:
  std::vector<std::string> files_;
  std::string newChoice_;
  bool modesEnabled_ = true;
};

// The extraction dialog's remembered choices.
struct ZipExtractModel {
  std::string Folder;  // edExtractTo
  bool UsePaths = false;
  bool Overwrite = false;
  bool AllFiles = true;
  void Load();
  // btnExtract: the check boxes, and the folder when "Last Unzip Folder" is set.
  void Save() const;
};
