// The names of a batch, one at a time: the command line's, those of a list
// file (--files-from), and with --recursive the files of each folder among
// them, walked as they are reached. Nothing is read ahead, so a list or a
// tree of any size costs the memory of the name at hand and of the folders
// open on the way down.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/name_filter.h"

struct NameListSettings {
    std::vector<const char*> names;  // the command line's, in order; with a list, before its names
    const char* listFile = nullptr;  // --files-from: a file of names, "-" for standard input
    bool nullSeparated = false;      // the list's names end in NUL bytes, not newlines
    bool recursive = false;          // a folder among the names is walked
    // --include and --exclude: which of the files and folders a walk finds
    // it takes; with `onlyIncluded` (-m) a file no rule matches is left out
    // too. Names given as they are, on the command line or in the list,
    // are not matched.
    std::vector<NameRule> rules;
    bool onlyIncluded = false;
};

// One name the list gave.
struct ListedName {
    std::string path;  // the file's name, as given or as the walk made it
    // Where it lies under the folder the walk started from, with a slash at
    // its end ("a/b/"), or "" for a name given as it is or at that folder's
    // top: an output folder (--dir) mirrors the tree with it.
    std::string below;
    // A folder that could not be walked, `error` saying why, or with `list`
    // the list that could not be opened or read (`path` is then its name).
    int error = 0;
    bool list = false;
    // Found by walking a folder, not given by name: the batch passes over
    // such a file when it is no picture.
    bool walked = false;
};

class NameList {
public:
    explicit NameList(const NameListSettings& settings);
    ~NameList();
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    // The next name, or false at the end. With --recursive a name read from
    // the list has its own folders as `below` (all of it for a folder), so
    // that an output folder mirrors the tree the list names; one that
    // begins with "/" or passes through ".." has none. A folder met with --recursive is
    // not given itself: its files are, in byte order of their names, a
    // folder's tree where its name comes; names that begin with a dot,
    // symbolic links to folders, and what the rules leave out (a folder
    // with all its tree) are left out. Without --recursive a folder is
    // given like any name (the batch refuses it).
    bool Next(ListedName& name);
    // Whether every name has been given.
    bool Ended() const { return ended_; }

private:
    // The next name given: 1 from the command line, 2 from the list, 0 at
    // the end, or minus the error of a list that failed.
    int NextGiven(std::string& name);
    struct Level {
        std::string path;                 // the folder, with its slash
        std::string below;                // its place under the output folder's top
        size_t top = 0;                   // where in `below` its place under the walk's top folder begins
        // Its names, sorted, still to be given, each with the type its
        // folder entry tells (DT_UNKNOWN when the file system does not).
        std::vector<std::pair<std::string, unsigned char>> entries;
        size_t next = 0;
    };
    bool Descend(const std::string& folder, const std::string& below, size_t top, ListedName& failure);
    // Whether the rules leave out the file or folder `entry` of `level`.
    bool LeftOut(const Level& level, const std::string& entry, bool folder) const;

    NameListSettings settings_;
    NameFilter filter_;
    size_t nextGiven_ = 0;
    FILE* list_ = nullptr;
    bool listOpened_ = false;
    bool ownsList_ = false;
    char* line_ = nullptr;  // getdelim's buffer, grown by it to the longest name
    size_t lineSize_ = 0;
    std::vector<Level> walk_;
    bool ended_ = false;
};
