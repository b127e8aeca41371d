#include "commands/batch_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "formats/picture_input.h"
#include "picture/failure.h"
#include "picture/header.h"

namespace {

// The folder part of `path` with its slash, or "" for a bare name.
std::string_view FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

bool Newer(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Calls `work(i)` for every i below n, on up to `threads` threads, each
// taking a stretch of its own; on this thread alone when no other starts.
// Each thread takes `leastShare` at least: below that, starting a thread
// costs more than it saves.
template <typename Work>
void InParallel(size_t n, int threads, size_t leastShare, const Work& work) {
    size_t shares = std::clamp<size_t>(n / leastShare, 1, size_t(std::max(threads, 1)));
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

// Makes `folder` and the folders above it that are missing, as mkdir -p.
// Returns whether `folder` itself was made now (and so held nothing).
bool MakeFolders(const std::string& folder) {
    // Most folders have their parent already: try the folder alone first.
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno != ENOENT) return false;
    // The folders above it, each up to a slash before its own last name.
    const size_t last = folder.find_last_not_of('/');
    const size_t parents = last == std::string::npos ? 0 : folder.rfind('/', last);
    for (size_t slash = folder.find('/', 1); slash != std::string::npos && slash <= parents;
         slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0777);
    return mkdir(folder.c_str(), 0777) == 0;
}

}  // namespace

// What the plan needs of a file's status.
struct BatchPlanner::Facts {
    int error = 0;  // of stat(); 0 when the file exists
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
    bool madeEmpty = false;  // a folder this batch made: no file in it is older than the batch

    static Facts Of(const char* path) {
        struct stat info;
        if (stat(path, &info) != 0) return {errno ? errno : ENOENT};
        return {0, info.st_dev, info.st_ino, info.st_mode, info.st_mtim};
    }
};

// One input's answers, looked up ahead of its plan.
struct BatchPlanner::Ahead {
    std::string input;  // the name, to tell that Plan is asked about this one
    std::string output;
    Facts in;
    Facts out;
    bool outLooked = false;  // false: its folder was made by the batch, so it is not looked for
};

// A file as the file system knows it, as bytes: an existing file by its
// device and inode ('E'), whatever name reaches it; a file by its folder's
// device and inode and its own name in that folder ('N'). Two names of one
// existing file give one E key; a name and the file it makes, one N key.
// Among the inputs, a file a walk found has its E key with 'W' instead.
struct BatchPlanner::Record {
    // The arena: blocks that never move, so views into them stay valid.
    static constexpr size_t BlockSize = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = BlockSize;  // of the last block

    std::unordered_map<std::string_view, std::string_view> claimed;  // an output's key -> the input that has it
    std::unordered_set<std::string_view> inputs;                      // the inputs' keys
    std::map<std::string, Facts, std::less<>> folders;               // looked up once each

    std::string_view Store(std::string_view bytes) {
        if (bytes.size() > BlockSize - used) {
            blocks.emplace_back(new char[std::max(bytes.size(), BlockSize)]);
            used = 0;
        }
        char* at = blocks.back().get() + used;
        std::memcpy(at, bytes.data(), bytes.size());
        used += bytes.size();
        return {at, bytes.size()};
    }
};

namespace {

std::string Key(char kind, dev_t device, ino_t inode, std::string_view name = {}) {
    std::string key(1, kind);
    key.append(reinterpret_cast<const char*>(&device), sizeof device);
    key.append(reinterpret_cast<const char*>(&inode), sizeof inode);
    return key.append(name);
}

}  // namespace

std::string BatchOutputName(std::string_view input, const char* folder, std::string_view extension,
                            std::string_view below) {
    std::string_view inputFolder = FolderOf(input);
    std::string_view base = input.substr(inputFolder.size());
    base = base.substr(0, std::min(base.rfind('.'), base.size()));
    std::string name;
    if (folder) {
        name = folder;
        if (name.back() != '/') name += '/';
        name.append(below);
    } else {
        name = inputFolder;
    }
    return name.append(base).append(extension);
}

BatchPlanner::BatchPlanner(const BatchSettings& settings, std::string_view extension,
                           const std::vector<const char*>* argumentInputs, int threads)
    : settings_(settings),
      extension_(extension),
      argumentInputs_(argumentInputs != nullptr),
      headerRequired_(!settings.toPicture && !settings.conversion.input.dumpGiven),
      record_(new Record) {
    if (!argumentInputs) return;
    // Every input and output looked up now, before any file is made: a
    // look-up then waits for no folder, and every input's key is known
    // before the first output is claimed.
    Inputs inputs;
    inputs.reserve(argumentInputs->size());
    for (const char* name : *argumentInputs) inputs.emplace_back(name, std::string_view());
    LookUp(inputs, threads);
    for (const Ahead& a : ahead_)
        if (a.input != "-" && a.in.error == 0)
            record_->inputs.insert(record_->Store(Key('E', a.in.device, a.in.inode)));
}

BatchPlanner::~BatchPlanner() = default;

bool BatchPlanner::FolderFacts(const std::string& folder, Facts& facts) {
    auto found = record_->folders.find(folder);
    if (found == record_->folders.end())
        found = record_->folders.emplace(folder, Facts::Of(folder.empty() ? "." : folder.c_str())).first;
    facts = found->second;
    return facts.error == 0;
}

std::string BatchPlanner::Lacking(const std::string& path) const {
    if (!headerRequired_) return "";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat info;
    // A read stores at most the room left; a header's bytes tell a header
    // and the signatures that fit in them (LackingHeader).
    uint8_t bytes[PictureHeaderSize];
    size_t got = 0;
    bool known = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (known && got < sizeof bytes) {
        const ssize_t put = read(fd, bytes + got, sizeof bytes - got);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            known = put == 0;
            break;
        }
        got += size_t(put);
    }
    close(fd);
    return known ? LackingHeader(bytes, got, uint64_t(info.st_size)) : "";
}

void BatchPlanner::LookAhead(const Inputs& inputs, int threads) {
    // The command line's names were all looked up at the start.
    if (!argumentInputs_) LookUp(inputs, threads);
}

void BatchPlanner::LookUp(const Inputs& inputs, int threads) {
    ahead_.assign(inputs.size(), Ahead());
    aheadNext_ = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        Ahead& a = ahead_[i];
        a.input = inputs[i].first;
        if (a.input == "-") continue;
        a.output = BatchOutputName(a.input, settings_.outputFolder, extension_, inputs[i].second);
        // Not in a folder the batch made, where no output is yet; nor in a
        // folder of a mirrored tree that Plan has not met, which it makes
        // then, and looks for the output itself if the folder was there.
        auto made = record_->folders.find(FolderOf(a.output));
        const bool mirrored = settings_.outputFolder && !inputs[i].second.empty();
        a.outLooked = made == record_->folders.end() ? !mirrored : !made->second.madeEmpty;
    }
    // Each look-up is a system call or two, and a thread started for a lot
    // costs about as much as a hundred of them: a walk, whose names come a
    // few at a time, looks them up on this thread.
    constexpr size_t LeastShare = 128;
    InParallel(ahead_.size(), threads, LeastShare, [this](size_t i) {
        Ahead& a = ahead_[i];
        if (a.input == "-") return;
        a.in = Facts::Of(a.input.c_str());
        if (a.outLooked) a.out = Facts::Of(a.output.c_str());
    });
}

BatchItem BatchPlanner::Plan(size_t index, std::string input, std::string_view below, bool walked) {
    // The answers LookAhead found for this input, if it looked.
    const Ahead* ahead = nullptr;
    if (aheadNext_ < ahead_.size() && ahead_[aheadNext_].input == input) ahead = &ahead_[aheadNext_++];
    BatchItem item;
    item.index = index;
    item.input = std::move(input);
    item.walked = walked;
    auto refuse = [&item](std::string why) {
        item.step = BatchStep::Refused;
        item.refusal = std::move(why);
        return std::move(item);
    };
    auto passOver = [&item](std::string why) {
        item.step = BatchStep::PassedOver;
        item.refusal = std::move(why);
        return std::move(item);
    };
    // Why this input, which a walk found, is no picture: looked for only
    // when it meets another's output, and then once.
    std::optional<std::string> lacking;
    auto lacks = [&]() -> const std::string& {
        if (!lacking) lacking = walked ? Lacking(item.input) : "";
        return *lacking;
    };
    if (item.input == "-") {
        const bool taken = standardInputTaken_;
        standardInputTaken_ = true;
        item.standardStreams = true;
        item.output = "-";
        if (settings_.listFile && std::strcmp(settings_.listFile, "-") == 0)
            return refuse("standard input: holds the list of names (--files-from -)");
        if (taken) return refuse("standard input: was given once already");
        if (isatty(STDIN_FILENO)) return refuse("standard input: is a terminal");
        if (settings_.reportFile && std::strcmp(settings_.reportFile, "-") == 0)
            return refuse("standard input: its output, standard output, holds the report (--report -)");
        if (isatty(STDOUT_FILENO)) return refuse("standard input: its output, standard output, is a terminal; redirect it");
        return item;
    }
    const Facts in = ahead ? ahead->in : Facts::Of(item.input.c_str());
    if (in.error != 0) {
        struct stat link;
        if (walked && in.error == ENOENT && lstat(item.input.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return passOver("a symbolic link to nothing");
        return refuse(SystemError(item.input, in.error));
    }
    if (S_ISDIR(in.mode)) return refuse(SystemError(item.input, EISDIR));
    // A device, a FIFO (whose opening would wait for a writer) or a socket.
    if (walked && !S_ISREG(in.mode)) return passOver("not a regular file");
    Record& record = *record_;
    if (!argumentInputs_) {
        // An input that an earlier one writes would be read while it is
        // being replaced, or after.
        Facts folder;
        const std::string_view inFolder = FolderOf(item.input);
        for (const std::string& key :
             {Key('E', in.device, in.inode),
              FolderFacts(std::string(inFolder), folder)
                  ? Key('N', folder.device, folder.inode, std::string_view(item.input).substr(inFolder.size()))
                  : std::string()}) {
            auto earlier = key.empty() ? record.claimed.end() : record.claimed.find(key);
            if (earlier != record.claimed.end()) {
                if (!lacks().empty()) return passOver(lacks());
                return refuse(item.input + ": is the output of " + std::string(earlier->second.substr(1)));
            }
        }
        record.inputs.insert(record.Store(Key(walked ? 'W' : 'E', in.device, in.inode)));
    }

    item.output = ahead ? ahead->output : BatchOutputName(item.input, settings_.outputFolder, extension_, below);
    const std::string outFolder(FolderOf(item.output));
    if (settings_.outputFolder && !below.empty() && !record.folders.count(outFolder) && MakeFolders(outFolder)) {
        Facts made = Facts::Of(outFolder.c_str());
        made.madeEmpty = made.error == 0;
        record.folders.emplace(outFolder, made);
    }
    // In a folder the batch made, an output is there only if an earlier
    // input claimed it, which its key below finds: no need to look. The
    // look costs more than the call: a name that is not there takes the
    // folder's lock, which the threads making files in it hold.
    Facts out;
    auto made = record.folders.find(outFolder);
    if (made != record.folders.end() && made->second.madeEmpty) out.error = ENOENT;
    else if (ahead && ahead->outLooked) out = ahead->out;
    else out = Facts::Of(item.output.c_str());
    item.outputAbsent = made != record.folders.end() && made->second.madeEmpty;
    // The keys of the file the output name leads to; none when neither the
    // file nor its folder can be found, which the conversion then reports.
    std::vector<std::string> keys;
    Facts folder;
    const bool hasFolder = (out.error == 0 || out.error == ENOENT) && FolderFacts(outFolder, folder);
    if (out.error == 0) keys.push_back(Key('E', out.device, out.inode));
    if (hasFolder) {
        keys.push_back(Key('N', folder.device, folder.inode, std::string_view(item.output).substr(outFolder.size())));
        fileSystems_.emplace(folder.device, outFolder.empty() ? "." : outFolder);
    }
    if (out.error == 0 && record.inputs.count(keys[0])) return refuse("its output " + item.output + " is one of the inputs");
    // An input a walk found, which is no picture, is passed over without
    // writing a byte: its file may be replaced, as any file that is no
    // picture is.
    if (out.error == 0 && record.inputs.count(Key('W', out.device, out.inode))) {
        if (!lacks().empty()) return passOver(lacks());
        if (Lacking(item.output).empty()) return refuse("its output " + item.output + " is one of the inputs");
    }
    for (const std::string& key : keys) {
        auto earlier = record.claimed.find(key);
        if (earlier == record.claimed.end()) continue;
        if (!lacks().empty()) return passOver(lacks());
        // An earlier input a walk found that is no picture writes nothing:
        // this one takes its output.
        const std::string_view claimer = earlier->second;
        if (!claimer.empty() && claimer[0] == 'W' && !Lacking(std::string(claimer.substr(1))).empty()) continue;
        return refuse("its output " + item.output + " is also the output of " + std::string(claimer.substr(1)));
    }
    const std::string_view claimer =
        keys.empty() ? std::string_view() : record.Store(std::string(1, walked ? 'W' : 'N') + item.input);
    for (const std::string& key : keys) {
        auto earlier = record.claimed.find(key);
        if (earlier != record.claimed.end()) earlier->second = claimer;
        else record.claimed.emplace(record.Store(key), claimer);
    }
    if (out.error == 0 && !S_ISREG(out.mode)) return refuse("its output " + item.output + " is not a regular file");
    if (out.error == 0 && settings_.care.keep) item.step = BatchStep::Kept;
    else if (out.error == 0 && settings_.update && !Newer(in.modified, out.modified)) item.step = BatchStep::UpToDate;
    return item;
}
