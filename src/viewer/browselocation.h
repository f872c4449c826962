#pragma once
// The rules of the browser pane that do not need a browser: when a location
// is the one already shown, which pages keep the address box as it was, and
// how the box's list of addresses grows.
#include <string>
#include <vector>

// "file://" + the path with the characters a URL cannot carry as they are
// percent-encoded ("%", "#", "?", spaces, non-ASCII bytes, ...).
std::string FileUrl(const std::string& path);
// The local path a location names: a path as it is, a "file:" URL decoded;
// empty for any other address.
std::string LocalPathOf(const std::string& location);
// Whether the pane already shows the location: the same text, or the same
// local file or folder written as a path or as its "file://" URL (a folder
// with or without its trailing slash).
bool SameLocation(const std::string& shown, const std::string& location);
// The generated task list and task detail pages, which leave the address
// box alone ("tasks.htm", "task_details.htm" in any letter case).
bool IsTaskListPage(const std::string& location);
// The pages the program writes into its temp folder for the pane (the home
// page "harvix.htm", the About page "harvix_about.htm"): the address box is
// where the user types what to download, and keeps what it held.
bool IsProgramPage(const std::string& location, const std::string& tempFolder);
// Puts the location at the top of the address list unless the list already
// holds it (ignoring letter case); true when it was added.
bool AddToAddressList(std::vector<std::string>& list, const std::string& location);
