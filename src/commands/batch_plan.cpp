#include "commands/batch_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "picture/failure.h"

namespace {

// What the plan needs of a file's status.
struct FileFacts {
    int error = 0;  // of stat(); 0 when the file exists
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
};

FileFacts StatFile(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return {errno ? errno : ENOENT};
    return {0, info.st_dev, info.st_ino, info.st_mode, info.st_mtim};
}

// A file as the file system knows it: an existing file by its device and
// inode, whatever name reaches it; a file still to be made by its folder's
// device and inode and its own name in that folder. Two names of one file
// give one key.
struct FileKey {
    dev_t device;
    ino_t inode;
    std::string name;  // empty for an existing file
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    size_t operator()(const FileKey& k) const {
        size_t h = std::hash<dev_t>()(k.device) * 31 + std::hash<ino_t>()(k.inode);
        return h * 31 + std::hash<std::string>()(k.name);
    }
};

// The folder part of `path` with its slash, or "" for a bare name.
std::string_view FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool Newer(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The key of the file an output name leads to; nothing when neither the file
// nor its folder can be found, which the conversion itself then reports.
// Folders are looked up once each.
std::optional<FileKey> OutputKey(const BatchItem& item, const FileFacts& output,
                                 std::map<std::string, FileFacts, std::less<>>& folders) {
    if (output.error == 0) return FileKey{output.device, output.inode, ""};
    if (output.error != ENOENT) return std::nullopt;
    std::string_view folder = FolderOf(item.output);
    auto found = folders.find(folder);
    if (found == folders.end()) {
        std::string name(folder.empty() ? "." : folder);
        found = folders.emplace(std::string(folder), StatFile(name.c_str())).first;
    }
    const FileFacts& facts = found->second;
    if (facts.error != 0) return std::nullopt;
    return FileKey{facts.device, facts.inode, item.output.substr(folder.size())};
}

// Calls `work(i)` for every i below n, on up to `threads` threads, each
// taking a stretch of its own; on this thread alone when no other starts.
template <typename Work>
void InParallel(size_t n, int threads, const Work& work) {
    // Below this many, starting a thread costs more than it saves.
    constexpr size_t LeastShare = 256;
    size_t shares = std::clamp<size_t>(n / LeastShare, 1, size_t(std::max(threads, 1)));
    std::vector<std::thread> started;
    size_t taken = 0;  // the end of the last stretch a thread took
    for (size_t k = 1; k < shares; k++) {
        size_t from = n * k / shares, to = n * (k + 1) / shares;
        try {
            started.emplace_back([&work, from, to] {
                for (size_t i = from; i < to; i++) work(i);
            });
        } catch (const std::system_error&) {
            break;
        }
        taken = to;
    }
    // This thread takes the first stretch and whatever no thread took.
    size_t first = n / shares;
    for (size_t i = 0; i < first; i++) work(i);
    for (size_t i = std::max(first, taken); i < n; i++) work(i);
    for (std::thread& t : started) t.join();
}

}  // namespace

std::string BatchOutputName(std::string_view input, const char* folder, std::string_view extension) {
    std::string_view inputFolder = FolderOf(input);
    std::string_view base = input.substr(inputFolder.size());
    base = base.substr(0, std::min(base.rfind('.'), base.size()));
    std::string name;
    if (folder) {
        name = folder;
        if (name.back() != '/') name += '/';
    } else {
        name = inputFolder;
    }
    return name.append(base).append(extension);
}

std::vector<BatchItem> PlanBatch(const BatchSettings& settings, std::string_view extension, int threads) {
    const size_t n = settings.names.size();
    std::vector<BatchItem> items(n);
    std::vector<FileFacts> inputs(n), outputs(n);
    InParallel(n, threads, [&](size_t i) {
        items[i].input = settings.names[i];
        items[i].output = BatchOutputName(items[i].input, settings.outputFolder, extension);
        inputs[i] = StatFile(items[i].input);
        outputs[i] = StatFile(items[i].output.c_str());
    });
    std::unordered_set<FileKey, FileKeyHash> inputKeys;
    for (const FileFacts& input : inputs)
        if (input.error == 0) inputKeys.insert(FileKey{input.device, input.inode, ""});

    // Which input each output went to first, in argument order.
    std::unordered_map<FileKey, size_t, FileKeyHash> claimed;
    std::map<std::string, FileFacts, std::less<>> folders;
    for (size_t i = 0; i < n; i++) {
        BatchItem& item = items[i];
        const FileFacts& input = inputs[i];
        const FileFacts& output = outputs[i];
        auto refuse = [&item](std::string why) {
            item.step = BatchStep::Refused;
            item.refusal = std::move(why);
        };
        if (input.error != 0) {
            refuse(SystemError("input", input.error));
            continue;
        }
        if (S_ISDIR(input.mode)) {
            refuse(SystemError("input", EISDIR));
            continue;
        }
        std::optional<FileKey> key = OutputKey(item, output, folders);
        if (key && inputKeys.count(*key)) {
            refuse("output: " + item.output + " is one of the inputs");
            continue;
        }
        if (key) {
            auto [first, isNew] = claimed.emplace(*key, i);
            if (!isNew) {
                refuse("output: " + item.output + " is also the output of " + items[first->second].input);
                continue;
            }
        }
        if (output.error == 0 && !S_ISREG(output.mode)) {
            refuse("output: " + item.output + " is not a regular file");
            continue;
        }
        if (settings.update && output.error == 0 && !Newer(input.modified, output.modified))
            item.step = BatchStep::UpToDate;
    }
    return items;
}

std::vector<size_t> ConversionOrder(const std::vector<BatchItem>& items, bool inArgumentOrder) {
    std::vector<size_t> order;
    std::vector<std::vector<size_t>> byFolder;  // in the order the folders first come
    std::unordered_map<std::string_view, size_t> folderIndex;
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].step != BatchStep::Convert) continue;
        if (inArgumentOrder) {
            order.push_back(i);
            continue;
        }
        auto [found, isNew] = folderIndex.emplace(FolderOf(items[i].output), byFolder.size());
        if (isNew) byFolder.emplace_back();
        byFolder[found->second].push_back(i);
    }
    for (size_t round = 0; !byFolder.empty(); round++) {
        std::erase_if(byFolder, [round](const std::vector<size_t>& folder) { return folder.size() <= round; });
        for (const std::vector<size_t>& folder : byFolder) order.push_back(folder[round]);
    }
    return order;
}
