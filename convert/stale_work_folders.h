// The private folders that runs of the converter used to work in, beside
// their outputs: ".zpx-convert-PID-XXXXXX", the process's number and six
// letters or digits. A run that was killed left its folder, with the files
// in it; the next run into that folder removes it.
#pragma once

#include <string>

// Removes from `parent` ("" for the current folder) the work folders of
// processes that no longer run, with the files in them; nothing else is
// touched. Once a run for each folder it writes into: it reads the whole folder.
void remove_stale_work_folders(const std::string& parent);
