#include "io/name_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

NameList::NameList(const NameListSettings& settings) : settings_(settings), filter_(settings.rules) {}

NameList::~NameList() {
    if (ownsList_) std::fclose(list_);
    std::free(line_);
}

// The command line's names first, then the list's. Returns 1 with a name,
// 0 at the end, or the error of a list that could not be opened or read.
// Where a name read from the list lies, for an output folder to mirror, as
// rsync --files-from keeps it: its folders ("a/b/" for "a/b/c.pic"), or all
// of it for a folder, with "." parts left out. A name that could lead out of
// the output folder (one that begins with "/" or passes through "..") gets
// "", as a name given on the command line.
static std::string ListedBelow(const std::string& name, bool folder) {
    if (name.empty() || name[0] == '/') return "";
    std::string below;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        const bool last = end == name.size();
        if (part == "..") return "";
        if (!part.empty() && part != "." && (folder || !last)) below.append(part).push_back('/');
        start = end + 1;
    }
    return below;
}

int NameList::NextGiven(std::string& name) {
    if (nextGiven_ < settings_.names.size()) {
        name = settings_.names[nextGiven_++];
        return 1;
    }
    if (!settings_.listFile) return 0;
    if (!listOpened_) {
        listOpened_ = true;
        const bool standardInput = std::strcmp(settings_.listFile, "-") == 0;
        list_ = standardInput ? stdin : std::fopen(settings_.listFile, "rb");
        ownsList_ = !standardInput && list_;
        if (!list_) return -(errno ? errno : EIO);
    }
    const int end = settings_.nullSeparated ? '\0' : '\n';
    for (;;) {
        // getdelim grows line_ to hold the whole name with its end and a NUL.
        ssize_t length = getdelim(&line_, &lineSize_, end, list_);
        if (length < 0) return std::ferror(list_) ? -(errno ? errno : EIO) : 0;
        if (length > 0 && line_[length - 1] == char(end)) length--;
        if (length == 0) continue;  // an empty line names nothing
        name.assign(line_, size_t(length));
        return 2;
    }
}

bool NameList::Descend(const std::string& folder, const std::string& below, size_t top, ListedName& failure) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        failure = {folder, below, errno};
        return false;
    }
    Level level{folder.back() == '/' ? folder : folder + "/", below, top, {}};
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') level.entries.emplace_back(entry->d_name, entry->d_type);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        failure = {folder, below, error};
        return false;
    }
    std::sort(level.entries.begin(), level.entries.end());
    walk_.push_back(std::move(level));
    return true;
}

bool NameList::LeftOut(const Level& level, const std::string& entry, bool folder) const {
    RuleDecision decision = RuleDecision::None;
    // The rules see the path below the walk's top folder, "a/b.pic".
    if (!filter_.Empty()) decision = filter_.Decide(level.below.substr(level.top) + entry, folder);
    if (decision == RuleDecision::None) return !folder && settings_.onlyIncluded;
    return decision == RuleDecision::Exclude;
}

bool NameList::Next(ListedName& name) {
    for (;;) {
        while (!walk_.empty()) {
            Level& level = walk_.back();
            if (level.next == level.entries.size()) {
                walk_.pop_back();
                continue;
            }
            const auto& [entry, type] = level.entries[level.next++];
            std::string path = level.path + entry;
            // A regular file as its entry says needs no look: the batch
            // looks at each input itself. Any other type is looked at.
            if (type == DT_REG) {
                if (LeftOut(level, entry, false)) continue;
                name = {std::move(path), level.below, 0, false, true};
                return true;
            }
            struct stat info;
            const bool looked = lstat(path.c_str(), &info) == 0;
            if (looked && S_ISDIR(info.st_mode)) {
                if (LeftOut(level, entry, true)) continue;
                // Walked next, before the rest of this folder; `level` may move.
                std::string below = level.below + entry + "/";
                if (!Descend(path, below, level.top, name)) return true;
                continue;
            }
            // A symbolic link to a folder is not followed: only a link to a
            // file is converted, through the link.
            if (looked && S_ISLNK(info.st_mode) && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            if (LeftOut(level, entry, false)) continue;
            name = {std::move(path), level.below, 0, false, true};
            return true;
        }
        std::string given;
        const int got = NextGiven(given);
        if (got == 0) {
            ended_ = true;
            return false;
        }
        if (got < 0) {
            // The list itself failed: its name and the error, and no more names.
            name = {settings_.listFile, "", -got, true};
            settings_.listFile = nullptr;
            return true;
        }
        // With --recursive a name from the list keeps its place under the
        // output folder: the list names the tree.
        const bool mirrored = settings_.recursive && got == 2;
        struct stat info;
        if (settings_.recursive && stat(given.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            const std::string below = mirrored ? ListedBelow(given, true) : "";
            if (!Descend(given, below, below.size(), name)) return true;
            continue;
        }
        std::string below = mirrored ? ListedBelow(given, false) : "";
        name = {std::move(given), std::move(below), 0};
        return true;
    }
}
