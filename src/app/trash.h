#pragma once
// Moving a file to the user's Trash by the freedesktop.org rules: the file
// goes to $XDG_DATA_HOME/Trash/files (default ~/.local/share/Trash) under a
// free name, with an info file that remembers where it came from and when,
// so that a file manager can put it back. Any thread.
#include <string>

// False, with the reason in error, when the file could not be moved; the
// file is then where it was.
bool MoveToTrash(const std::string& path, std::string& error);
// The home Trash folder (with a trailing "/").
std::string HomeTrashFolder();
