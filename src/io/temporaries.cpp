#include "io/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum SlotState : int {
    Free,
    Filling,   // a thread is copying a name in
    Creating,  // `owner` is creating the file, which may exist already
    Ready,     // names a file that may exist
    Copying,   // `owner` is copying the file into a hard-linked output
    Removing,  // the signal handler has it
};

struct Slot {
    std::atomic<int> state{Free};
    std::atomic<pid_t> owner{0};  // the thread that claimed it
    int folder = AT_FDCWD;         // what `path` is relative to, set with it while Filling
    char path[TemporaryPathSize];  // ClaimTemporary copies only a name that fits with its NUL
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

// Indexed only by the slots ClaimTemporary returns, 0 to MaxTemporaries - 1.
Slot slots[MaxTemporaries];

// Set once a signal is handled: from then on no thread begins a file.
std::atomic<bool> stopping{false};

// Other threads run on while one of them handles the signal. A file that
// another thread is creating is waited for, so that it is not made after
// its name was removed; one that has not reached Creating never will, as
// its thread then finds `stopping` set (both sides use sequentially
// consistent operations, so one of them sees the other). The handling
// thread's own file, if it was creating one, exists or never will. A file
// being copied into a hard-linked output is waited for too, so that the
// output is not left half copied; its thread holds the signals meanwhile.
void RemoveAll() {
    stopping.store(true);
    const pid_t self = gettid();
    for (Slot& slot : slots) {
        for (;;) {
            int state = slot.state.load();
            const bool own = slot.owner.load() == self;
            if (state == Creating && !own) continue;  // the other thread's open ends soon
            if (state == Copying && !own) continue;   // and so does its copy
            if (state == Creating || state == Copying) {
                // This thread's own file: a crash signal came while it
                // created it, or copied it (the ending signals are held then).
                unlinkat(slot.folder, slot.path, 0);
            } else if (state == Ready && slot.state.compare_exchange_strong(state, Removing)) {
                // Claimed, the slot cannot be given back and filled anew under us.
                unlinkat(slot.folder, slot.path, 0);
            } else if (state == Ready) {
                continue;  // given back or changed meanwhile: look again
            }
            break;
        }
    }
}

void RemoveAndExit(int signal) {
    RemoveAll();
    _exit(128 + signal);
}

// SA_RESETHAND has put back the default action as the handler began; the
// signal, raised again, is held until the handler unblocks it, and then ends
// the process as the first one would have. For a fault this is the thread
// that faulted, so its signal is not lost on a return to the instruction.
void RemoveAndCrash(int signal) {
    const int saved = errno;
    RemoveAll();
    raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved;  // not reached but for a signal whose default is to be ignored, which none of them is
}

}  // namespace

void RemoveTemporariesNow() { RemoveAll(); }

void EndForSignal(int signal) { _exit(128 + signal); }

void HoldEndingSignals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : EndingSignals) sigaddset(&set, signal);
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

int WaitForEndingSignal(long milliseconds, int wake) {
    // The held signals arrive on a descriptor of their own, made once, so
    // that one poll waits for them and for `wake` together.
    static const int signals = [] {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : EndingSignals) sigaddset(&set, signal);
        return signalfd(-1, &set, SFD_CLOEXEC);
    }();
    pollfd ready[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(ready, wake >= 0 ? 2 : 1, int(milliseconds)) <= 0 || !(ready[0].revents & POLLIN)) return 0;
    signalfd_siginfo info;  // the read asks for sizeof info, one signal's
    if (read(signals, &info, sizeof info) != ssize_t(sizeof info)) return 0;
    return int(info.ssi_signo);
}

int ClaimTemporary(int folder, const char* path) {
    size_t length = std::strlen(path);
    if (length >= size_t(TemporaryPathSize)) return -1;
    for (int i = 0; i < MaxTemporaries; i++) {
        int free = Free;
        if (!slots[i].state.compare_exchange_strong(free, Filling)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].path, path, length + 1);
        // Asked once in each thread: a system call saved on every file.
        static thread_local const pid_t thread = gettid();
        slots[i].owner.store(thread);
        slots[i].state.store(Creating);
        if (stopping.load()) {
            // No file after all; the handler, which may be waiting for this
            // slot, ends the program.
            slots[i].state.store(Free);
            for (;;) pause();
        }
        return i;
    }
    return -1;
}

void TemporaryOpened(int slot) {
    if (slot >= 0) slots[slot].state.store(Ready);
}

bool BeginCopy(int slot) {
    if (slot < 0) return true;  // not covered: no handler waits for it
    int ready = Ready;
    return slots[slot].state.compare_exchange_strong(ready, Copying);
}

void EndCopy(int slot) {
    if (slot >= 0) slots[slot].state.store(Ready);
}

void ReleaseTemporary(int slot) {
    if (slot < 0) return;
    // Fails only while the signal handler removes the file and ends the program.
    for (int state : {Ready, Creating})
        if (slots[slot].state.compare_exchange_strong(state, Free)) return;
}

void RemoveTemporariesOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveAndExit;
    // One handler at a time in a thread: a second signal waits for the exit.
    sigemptyset(&action.sa_mask);
    for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : EndingSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    // A crash: once, in the thread it came to. Another crash meanwhile, in
    // another thread, finds the default action and ends the process at once.
    struct sigaction crash = {};
    crash.sa_handler = RemoveAndCrash;
    crash.sa_flags = SA_RESETHAND;
    sigemptyset(&crash.sa_mask);
    for (int signal : EndingSignals) sigaddset(&crash.sa_mask, signal);
    for (int signal : CrashSignals) sigaction(signal, &crash, nullptr);
}

namespace {

// The start time of process `pid` in clock ticks after boot, field 22 of
// /proc/PID/stat; -1 when it cannot be read. The second field, the command
// name in parentheses, may itself hold spaces and parentheses: the fields
// after it are counted from its last ')'.
long long StartTime(const char* pid) {
    char path[BufferSize(64, 32)];  // snprintf stores "/proc/", at most 20 digits, "/stat" and its NUL: 32
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // One read of the whole line: the command name is at most 64 bytes and
    // the 50 numbers after it at most 21 bytes each, well within the room.
    char line[BufferSize(4096, 1200)];
    ssize_t got = read(fd, line, sizeof line - 1);
    close(fd);
    if (got <= 0) return -1;
    line[got] = '\0';
    const char* at = std::strrchr(line, ')');
    if (!at) return -1;
    // Fields 3 to 21 are skipped, each ending at a space.
    for (int field = 2; field < 22 && at; field++) at = std::strchr(at + 1, ' ');
    if (!at) return -1;
    char* end;
    errno = 0;
    long long start = std::strtoll(at + 1, &end, 10);
    return end == at + 1 || errno != 0 || start < 0 ? -1 : start;
}

// The hash of the machine (its /etc/machine-id, or the boot's ID where that
// is missing) and of the process ID namespace, so that a process ID is only
// judged by a process that sees the same processes.
unsigned MachineHash() {
    uint32_t hash = 2166136261u;  // FNV-1a
    auto add = [&](const char* bytes, size_t n) {
        for (size_t i = 0; i < n; i++) hash = (hash ^ uint8_t(bytes[i])) * 16777619u;
    };
    // Each read stores at most sizeof text: a machine ID is 33 bytes, a boot
    // ID 37, a namespace's link some 16 ("pid:[4026531836]").
    char text[BufferSize(256, 64)];
    for (const char* path : {"/etc/machine-id", "/proc/sys/kernel/random/boot_id"}) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t got = read(fd, text, sizeof text);
        close(fd);
        if (got <= 0) continue;
        add(text, size_t(got));
        break;
    }
    ssize_t got = readlink("/proc/self/ns/pid", text, sizeof text);
    if (got > 0) add(text, size_t(got));
    return hash;
}

constexpr int PidDigits = 7;     // process IDs are below 2^22 = 4194304
constexpr int StartDigits = 15;  // ticks after boot: at 100 a second, 300,000 years
const std::string MarkWord = "kavlo-";

// Whether `mark` (TemporaryMarkSize bytes) has this machine's hash and names
// a process that is gone. `gone` remembers the processes already looked at.
bool WriterGone(std::string_view mark, std::unordered_map<std::string, bool>& gone) {
    const std::string& own = TemporaryMark();
    if (own.empty() || mark.compare(0, MarkWord.size() + 8, own, 0, MarkWord.size() + 8) != 0) return false;
    const std::string_view pid = mark.substr(MarkWord.size() + 9, PidDigits);
    const std::string_view start = mark.substr(MarkWord.size() + 10 + PidDigits, StartDigits);
    if (mark[MarkWord.size() + 8] != '-' || mark[MarkWord.size() + 9 + PidDigits] != '-') return false;
    for (std::string_view digits : {pid, start})
        for (char c : digits)
            if (c < '0' || c > '9') return false;
    const std::string key(mark.substr(MarkWord.size() + 9));
    if (auto known = gone.find(key); known != gone.end()) return known->second;
    // Without the leading zeros, as /proc names the process.
    const std::string number = std::to_string(std::stol(std::string(pid)));
    bool isGone = false;
    if (std::stol(number) > 0) {
        if (kill(pid_t(std::stol(number)), 0) != 0 && errno == ESRCH) {
            isGone = true;
        } else {
            // Alive, or another user's: the same process only if it started then.
            const long long started = StartTime(number.c_str());
            isGone = started >= 0 && started != std::stoll(std::string(start));
        }
    }
    gone.emplace(key, isGone);
    return isGone;
}

bool IsSuffixLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The output a temporary's name is for, when `name` is ".BASE.MARK.XXXXXX"
// with a mark whose writer is gone; empty otherwise.
std::string StaleFor(std::string_view name, std::unordered_map<std::string, bool>& gone) {
    constexpr size_t Tail = 1 + TemporaryMarkSize + 1 + 6;  // ".MARK.XXXXXX"
    if (name.size() < 2 + Tail || name[0] != '.') return "";
    const size_t markAt = name.size() - 7 - TemporaryMarkSize;
    if (name[markAt - 1] != '.' || name[name.size() - 7] != '.') return "";
    for (char c : name.substr(name.size() - 6))
        if (!IsSuffixLetter(c)) return "";
    if (name.compare(markAt, MarkWord.size(), MarkWord) != 0) return "";
    if (!WriterGone(name.substr(markAt, TemporaryMarkSize), gone)) return "";
    return std::string(name.substr(1, markAt - 2));
}

// The stale temporaries of one folder, by the output they are for; they are
// removed, and forgotten, as that output is written. The folder is read by
// the first thread to write there, while others that write there too wait
// on its own lock, and those that write elsewhere go on.
struct StaleFolder {
    std::mutex lock;
    bool read = false;
    std::unordered_map<std::string, std::vector<std::string>> outputs;
};

// Every folder written to, by its key; none is ever forgotten, so that a
// folder's address stays good once the table's lock is let go.
struct StaleFolders {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<StaleFolder>> folders;
};

StaleFolders& Stale() {
    static StaleFolders stale;
    return stale;
}

}  // namespace

const std::string& TemporaryMark() {
    static const std::string mark = [] {
        const long long start = StartTime("self");
        if (start < 0) return std::string();
        // The mark with its fixed widths and snprintf's NUL, or a longer
        // text cut short and refused: a number past its width.
        char text[BufferSize(64, 48)];
        const int length = std::snprintf(text, sizeof text, "kavlo-%08x-%0*d-%0*lld", MachineHash(), PidDigits,
                                         int(getpid()), StartDigits, start);
        if (length != int(TemporaryMarkSize)) return std::string();
        return std::string(text, TemporaryMarkSize);
    }();
    return mark;
}

void RemoveStaleTemporaries(int at, const std::string& folder, const std::string& key, const std::string& base) {
    StaleFolder* place;
    {
        StaleFolders& stale = Stale();
        std::lock_guard<std::mutex> hold(stale.lock);
        std::unique_ptr<StaleFolder>& known = stale.folders[key];
        if (!known) known = std::make_unique<StaleFolder>();
        place = known.get();
    }
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> hold(place->lock);
        if (!place->read) {
            place->read = true;
            int fd = openat(at, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
            if (!dir && fd >= 0) close(fd);
            std::unordered_map<std::string, bool> gone;
            // A folder that cannot be read (a drop box, write and search
            // only) has no stale temporaries that can be found.
            while (dir) {
                dirent* entry = readdir(dir);
                if (!entry) break;
                if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
                std::string output = StaleFor(entry->d_name, gone);
                if (!output.empty()) place->outputs[output].push_back(entry->d_name);
            }
            if (dir) closedir(dir);
        }
        auto entry = place->outputs.find(base);
        if (entry == place->outputs.end()) return;
        names = std::move(entry->second);
        place->outputs.erase(entry);
    }
    for (const std::string& name : names) {
        const std::string path = folder.empty() ? name : folder + name;
        struct stat info;
        // Only a regular file: what the folder's listing said may have changed since.
        if (fstatat(at, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(at, path.c_str(), 0);
    }
}
