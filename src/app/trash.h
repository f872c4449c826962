#pragma once
// Deleting to the desktop's wastebasket: the freedesktop.org Trash rules, so
// the user's file manager lists what Harvix deleted and can put it back.
// A file or folder goes to the home trash ($XDG_DATA_HOME/Trash) when it
// lies on the same file system, else to the trash at the top of its own
// file system ($topdir/.Trash-$uid). Nothing is ever copied and then removed:
// an item that cannot be moved stays where it is and the error says why.
#include <string>

struct TrashResult {
  bool Ok = false;
  std::string TrashedAs;  // the item's path inside the trash's files/ folder
  std::string Error;      // "cannot move PATH to the trash: reason"
};

// The home trash folder (with a trailing "/"), made on first use.
std::string HomeTrashFolder();
// Moves the file or folder at path into a trash. A path that does not exist
// is an error too.
TrashResult MoveToTrash(const std::string& path);
