// The private folder one conversion works in. The readers and writers take
// DOS names, which cannot say every host name (bytes that are not UTF-8, a
// "\" in a name, a folder of any name above), so they are given plain names
// in this folder instead: the picture's files linked in as IN.EXT, the
// outputs written as OUT.EXT and then renamed to their own names beside it.
//
// The folder is made where the outputs go, so that renaming moves no data,
// and is named ".zpx-convert-PID-XXXXXX": the process's number, so that a
// later run into the same folder can tell the folders of killed runs and
// remove them, and a length of its own whatever the names converted.
#pragma once

#include <string>
#include <vector>

class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Removes the folder with whatever is still in it.
    ~WorkFolder();

    // Makes the folder inside `parent` (a host path, "" for the current
    // folder). False with errno set when it cannot be made.
    bool create(const std::string& parent);

    // The DOS name under which the readers and writers find the entry `name`
    // (plain ASCII) of the folder.
    std::string dos_path(const std::string& name) const;
    // The host path of the entry, for the host's own calls.
    std::string host_path(const std::string& name) const;

    // Links the entry `name` to the host file `target`; false when it cannot.
    bool link(const std::string& name, const std::string& target);

    // Renames the entry `name` to the host path `to`, which lies in the
    // folder's parent. A file it replaces passes on its permissions.
    bool move_out(const std::string& name, const std::string& to);

    // An entry the readers or writers made there, to be removed with the folder.
    void expect(const std::string& name) { names_.push_back(name); }

private:
    std::string path_;  // host path of the folder
    int fd_ = -1;       // the folder, open, for its DOS name
    std::vector<std::string> names_;  // what it is known to hold
};

// Removes from `parent` the work folders of processes that no longer run,
// with the files in them; nothing else is touched. Once a run for each
// folder it writes into: it reads the whole folder.
void remove_stale_work_folders(const std::string& parent);
