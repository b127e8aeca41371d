#include "io/output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <stdio_ext.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "io/temporaries.h"
#include "picture/buffer_sizes.h"
#include "picture/failure.h"
#include "picture/header.h"

std::string (*TestHookMapOutputName)(const std::string& name) = nullptr;
bool TestHookWalkBeneath = false;

namespace {

// Large output writes: fewer system calls for pictures of many megabytes.
// Only the C library stores into it, never past the size it was given; any
// size writes the same bytes, in more or fewer writes.
constexpr size_t OutputBufferSize = BufferSize(1 << 20, 64);

// Symbolic links followed before the name counts as a loop, as the system's.
constexpr int MaxLinks = 40;

// The longest file name the usual file systems take, and the part of it the
// temporary file's name adds: a dot before, a dot, the writer's mark and a
// dot, and six characters after.
constexpr size_t NameMax = 255;
constexpr size_t TemporaryAdds = 8 + TemporaryMarkSize + 1;

// The permission bits a file created with 0666 gets, as fopen creates it.
// umask() can only be read by setting it, for a moment, to 0, so it is read
// once as the program starts, before any thread can be creating a file.
const mode_t CreatedMode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666 & ~mask);
}();

// What a message calls the output.
std::string Label(const OutputFile& output) { return output.pipeTexts ? "output" : output.name; }

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The path of the folder `path` names, every link in it followed; empty
// when it cannot be had.
std::string RealPath(const std::string& path) {
    // realpath allocates the path it makes, as long as it needs.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The descriptor `path` denotes when it is an entry of the process's own
// table of descriptors, /proc/PID/fd (/dev/fd, /proc/self/fd), or of one of
// its threads', which is the same table: the number, or -1. Only a name of
// digits in a folder on procfs has its folder's path looked up.
int OwnDescriptor(const std::string& path) {
    const std::string folder = Folder(path);
    const std::string base = path.substr(folder.size());
    if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const std::string where = folder.empty() ? "." : folder;
    struct statfs system;
    if (statfs(where.c_str(), &system) != 0 || system.f_type != PROC_SUPER_MAGIC) return -1;
    const std::string real = RealPath(where), self = RealPath("/proc/self");
    if (real.empty() || self.empty()) return -1;
    bool own = real == self + "/fd";
    const std::string tasks = self + "/task/";
    if (!own && real.size() > tasks.size() + 3 && real.compare(0, tasks.size(), tasks) == 0 &&
        real.compare(real.size() - 3, 3, "/fd") == 0) {
        const std::string task = real.substr(tasks.size(), real.size() - tasks.size() - 3);
        own = task.find_first_not_of("0123456789") == std::string::npos;
    }
    return own ? std::atoi(base.c_str()) : -1;
}

// Follows `path` through symbolic links to the file it finally names, whose
// status goes to `info`. Returns false when that file does not exist. A
// link that is one of the process's descriptors ends the walk there: its
// target is a name for what the descriptor is open on ("pipe:[123]",
// "socket:[45]", a file's path), not the way to it. `descriptor` is then
// that descriptor, and `info` its status; otherwise it is -1.
bool FollowLinks(const OutputFile& output, std::string& path, struct stat& info, int& descriptor) {
    descriptor = -1;
    for (int links = 0; links <= MaxLinks; links++) {
        if (lstat(path.c_str(), &info) != 0) {
            const int error = errno;
            // A descriptor the process does not have open.
            if (error == ENOENT && OwnDescriptor(path) >= 0)
                throw Failure(FailureKind::Write, SystemError(Label(output), EBADF));
            if (error == ENOENT) return false;
            throw Failure(FailureKind::Write, SystemError(Label(output), error));
        }
        if (!S_ISLNK(info.st_mode)) return true;
        if (const int fd = OwnDescriptor(path); fd >= 0) {
            if (fstat(fd, &info) != 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
            descriptor = fd;
            return true;
        }
        // readlink stores at most target.size() bytes, and no NUL. Linux
        // keeps a link's target below PATH_MAX bytes, so none is cut short.
        std::string target(PATH_MAX, '\0');
        ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
        target.resize(size_t(length));
        path = target[0] == '/' ? target : Folder(path) + target;
    }
    throw Failure(FailureKind::Write, SystemError(Label(output), ELOOP));
}

// The refusal of a name that leads out of --within's folder.
Failure LeavesWithin(const OutputFile& output) {
    return Failure(FailureKind::Write, Label(output) + ": the name leads out of " + output.care.withinName +
                                           ", the folder of --within");
}

// The folder `folder` (relative; empty: `within` itself) opened beneath
// `within` one name at a time, as openat2's RESOLVE_BENEATH would: ".."
// goes back to the folder the walk came from, never above `within`; a
// symbolic link's target is walked in its place, unless it is absolute; no
// name is followed by the system itself (O_NOFOLLOW), so a link swapped in
// after it was looked at fails the open. The descriptor (O_PATH), or -1
// with errno, EXDEV for a name that leads out.
int WalkBeneath(int within, const std::string& folder) {
    std::vector<int> walked;  // the folders below `within`, innermost last
    auto fail = [&](int error) {
        for (int fd : walked) close(fd);
        errno = error;
        return -1;
    };
    auto push = [](std::vector<std::string>& names, const std::string& path) {
        // Pushed last first, so that the first name is taken first.
        size_t end = path.size();
        while (true) {
            const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
            const size_t begin = slash == std::string::npos ? 0 : slash + 1;
            names.push_back(path.substr(begin, end - begin));
            if (slash == std::string::npos) break;
            end = slash;
        }
    };
    if (!folder.empty() && folder[0] == '/') return fail(EXDEV);
    std::vector<std::string> names;
    push(names, folder);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.back());
        names.pop_back();
        const int top = walked.empty() ? within : walked.back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (walked.empty()) return fail(EXDEV);
            close(walked.back());
            walked.pop_back();
            continue;
        }
        struct stat info;
        if (fstatat(top, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (S_ISLNK(info.st_mode)) {
            if (++links > MaxLinks) return fail(ELOOP);
            // readlinkat stores at most target.size() bytes, and no NUL; Linux
            // keeps a link's target below PATH_MAX bytes.
            std::string target(PATH_MAX, '\0');
            const ssize_t length = readlinkat(top, name.c_str(), target.data(), target.size());
            if (length < 0) return fail(errno);
            target.resize(size_t(length));
            if (target.empty()) return fail(ENOENT);
            if (target[0] == '/') return fail(EXDEV);
            push(names, target);
            continue;
        }
        const int fd = openat(top, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(errno);
        walked.push_back(fd);
    }
    if (walked.empty()) return fcntl(within, F_DUPFD_CLOEXEC, 0);
    const int fd = walked.back();
    walked.pop_back();
    for (int other : walked) close(other);
    return fd;
}

// The folder `folder` opened beneath `within`: by openat2 with
// RESOLVE_BENEATH, or by WalkBeneath on a kernel without it. The
// descriptor (O_PATH), or -1 with errno, EXDEV for a name that leads out.
int OpenBeneath(int within, const std::string& folder) {
    static std::atomic<bool> noOpenat2{false};
    if (!TestHookWalkBeneath && !noOpenat2.load(std::memory_order_relaxed)) {
        open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 8; attempt++) {
            const long fd = syscall(SYS_openat2, within, folder.empty() ? "." : folder.c_str(), &how, sizeof how);
            if (fd >= 0) return int(fd);
            // EAGAIN: a rename meanwhile kept the system from being sure a
            // ".." stayed beneath; it is asked again.
            if (errno != EAGAIN) break;
        }
        if (errno != ENOSYS) return -1;
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return WalkBeneath(within, folder);
}

// Finds the output's file beneath --within's folder, as FollowLinks does
// outside it: `output.at` gets the descriptor of the file's folder, opened
// beneath it, and `output.path` the file's name in that folder. A symbolic
// link as the last name is followed, beneath the folder too. Returns
// whether the file exists, with its status in `info`.
bool FindBeneath(OutputFile& output, std::string path, struct stat& info) {
    for (int links = 0; links <= MaxLinks; links++) {
        if (!path.empty() && path[0] == '/') throw LeavesWithin(output);
        const std::string folder = Folder(path);
        const std::string base = path.substr(folder.size());
        // A name that ends in a folder is that folder, which no picture is written to.
        const bool isFolder = base.empty() || base == "." || base == "..";
        const int fd = OpenBeneath(output.care.within, isFolder ? path : folder);
        if (fd < 0 && errno == EXDEV) throw LeavesWithin(output);
        if (fd < 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
        if (output.at >= 0) close(output.at);
        output.at = fd;
        output.path = isFolder ? "." : base;
        if (fstatat(fd, output.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return false;
            throw Failure(FailureKind::Write, SystemError(Label(output), errno));
        }
        if (!S_ISLNK(info.st_mode)) return true;
        std::string target(PATH_MAX, '\0');  // as in FollowLinks
        const ssize_t length = readlinkat(fd, output.path.c_str(), target.data(), target.size());
        if (length < 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
        target.resize(size_t(length));
        path = folder + target;
        if (target[0] == '/') throw LeavesWithin(output);
    }
    throw Failure(FailureKind::Write, SystemError(Label(output), ELOOP));
}

// Opens the output's stream on a duplicate of `fd`, one of the process's
// descriptors, which shares its position: the picture goes where the
// descriptor is, and closing the stream leaves `fd` open as it was handed
// over. One open for reading only is refused as the system refuses a write.
void OpenDescriptor(OutputFile& output, int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
    if ((flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH)) throw Failure(FailureKind::Write, SystemError(Label(output), EBADF));
    // Anything standard output's stream holds goes out before the picture.
    if (fd == STDOUT_FILENO) std::fflush(stdout);
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw Failure(FailureKind::Write, SystemError(Label(output), errno));
    output.stream = fdopen(copy, "wb");
    if (!output.stream) {
        const int error = errno;
        close(copy);
        throw Failure(FailureKind::Write, SystemError(Label(output), error));
    }
}

// Six characters for a temporary file's name, different in every call.
std::string RandomSuffix() {
    static std::atomic<uint64_t> calls{0};
    static const pid_t process = getpid();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(process) << 20) ^
                 (++calls * 0x9E3779B97F4A7C15u);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'a');
    for (char& c : suffix) {
        c = digits[x % 62];
        x /= 62;
    }
    return suffix;
}

// Creates the hidden temporary file beside `output.path`, entered in the
// signal handler's table before it exists, with the permission bits, owner
// and group of `old` when there is an old file. The stale temporaries of
// the same name go first, unless the name is known to be new in a new folder.
void CreateTemporary(OutputFile& output, const struct stat* old) {
    const std::string folder = Folder(output.path);
    std::string base = output.path.substr(folder.size());
    if (base.size() > NameMax - TemporaryAdds) base.resize(NameMax - TemporaryAdds);
    const std::string& mark = TemporaryMark();
    if (!output.care.absent && !mark.empty()) {
        // The folder's memory is kept by its path, or beneath --within by the
        // folder itself, which the same path may not always reach.
        struct stat place;
        if (output.at == AT_FDCWD)
            RemoveStaleTemporaries(output.at, folder, "path " + folder, base);
        else if (fstat(output.at, &place) == 0)
            RemoveStaleTemporaries(output.at, folder, "folder " + std::to_string(place.st_dev) + " " +
                                                          std::to_string(place.st_ino), base);
    }
    const std::string named = folder + "." + base + "." + (mark.empty() ? "" : mark + ".");
    for (int attempt = 0; attempt < 100 && !output.stream; attempt++) {
        output.temporary = named + RandomSuffix();
        // The path may still be too long for any system call, which the open says.
        output.slot = ClaimTemporary(output.at, output.temporary.c_str());
        // Read back when the picture is copied into a hard-linked file, and
        // when its digest is taken.
        const int fd = openat(output.at, output.temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            output.stream = fdopen(fd, "w+b");
            if (!output.stream) {
                const int error = errno;
                unlinkat(output.at, output.temporary.c_str(), 0);
                close(fd);
                ReleaseTemporary(output.slot);
                output.slot = -1;
                output.temporary.clear();
                throw Failure(FailureKind::Write, SystemError(Label(output), error));
            }
            TemporaryOpened(output.slot);
            break;
        }
        int error = errno;
        ReleaseTemporary(output.slot);
        output.slot = -1;
        output.temporary.clear();  // not ours to remove
        if (error == EEXIST) continue;
        // The output's own failure, when it does not exist yet; when it
        // does, one it would not have had before it was written this way.
        // A folder that is there and still has no such file takes no new
        // file at all (/proc, /sys), which "No such file or directory" hides.
        if (output.pipeTexts) {
            if (!old) throw Failure(FailureKind::Write, SystemError("output", error));
            throw Failure(FailureKind::Write, SystemError("output: cannot create a temporary file in its folder", error));
        }
        struct stat place;
        if (error == ENOENT && fstatat(output.at, folder.empty() ? "." : folder.c_str(), &place, 0) == 0 &&
            S_ISDIR(place.st_mode))
            throw Failure(FailureKind::Write, output.name + ": its folder takes no new file, so it cannot be " +
                          (old ? "replaced" : "created"));
        if (!old) throw Failure(FailureKind::Write, SystemError(output.name, error));
        throw Failure(FailureKind::Write, SystemError(output.name + ": cannot create a temporary file in its folder", error));
    }
    if (!output.stream)
        throw Failure(FailureKind::Write, SystemError(Label(output) + ": no free temporary name in its folder", EEXIST));
    if (!old) return;
    const int fd = fileno(output.stream);
    bool setMode = (old->st_mode & 07777) != CreatedMode;
    static const uid_t user = geteuid();
    static const gid_t group = getegid();
    if (old->st_uid != user || old->st_gid != group) {
        // Not every process may give a file away; the group alone may still
        // be set. Either way the bits are set afresh after it, as a change of
        // owner clears the set-user-ID and set-group-ID bits.
        [[maybe_unused]] bool given =
            fchown(fd, old->st_uid, old->st_gid) == 0 || fchown(fd, uid_t(-1), old->st_gid) == 0;
        setMode = true;
    }
    if (setMode) fchmod(fd, old->st_mode & 07777);
}

// Whether the process may write the existing file `info` at `path`. The
// owner's write bit decides for the owner; only others need the system asked.
bool MayWrite(int at, const std::string& path, const struct stat& info) {
    static const uid_t user = geteuid();
    if (user == 0) return true;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    return faccessat(at, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Whether the existing regular file `info` at `path` begins with the
// picture header's magic.
bool HoldsPicture(int at, const std::string& path, const struct stat& info) {
    if (info.st_size < 2) return false;
    // An output that cannot be read is left for its open to report.
    int fd = openat(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t magic[2];  // the read asks for sizeof magic
    bool picture = read(fd, magic, sizeof magic) == ssize_t(sizeof magic) && HasPictureMagic(magic, sizeof magic);
    close(fd);
    return picture;
}

// A temporary name is kept only while its slot is claimed, so `slot` is a
// valid index into the table whenever there is a name.
// Renames `from` to `to` only when no file has the name `to`: EEXIST when one
// has, so a file that came there meanwhile is never replaced. A file system
// without renameat2's RENAME_NOREPLACE gets a hard link, which fails on an
// existing name too, and the old name's removal. Returns 0 or the error.
int RenameWhereNoFileIs(int at, const std::string& from, const std::string& to) {
    if (renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return errno;
    unlinkat(at, from.c_str(), 0);
    return 0;
}

void RemoveTemporary(OutputFile& output) {
    if (output.temporary.empty()) return;
    unlinkat(output.at, output.temporary.c_str(), 0);
    ReleaseTemporary(output.slot);
    output.slot = -1;
    output.temporary.clear();
}

// Copies the flushed temporary file into the hard-linked file, which keeps
// its inode. The signals that remove temporary files wait until it is done,
// in this thread and in any other of a batch, so the file is not left half
// copied. Returns 0 or the error.
int CopyIntoPlace(OutputFile& output) {
    sigset_t held, previous;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    if (!BeginCopy(output.slot)) {
        // Another thread is ending the program for a signal: the old file stays.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return EINTR;
    }
    int error = 0;
    int to = openat(output.at, output.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0) error = errno;
    const int from = fileno(output.stream);
    // Each pread stores at most sizeof block; the size only decides how many
    // reads and writes the copy takes.
    char block[BufferSize(1 << 16, 64)];
    for (off_t at = 0; error == 0;) {
        ssize_t got = pread(from, block, sizeof block, at);
        if (got < 0) error = errno;
        if (got <= 0) break;
        for (ssize_t done = 0; done < got && error == 0;) {
            ssize_t put = write(to, block + done, size_t(got - done));
            if (put < 0) error = errno;
            else done += put;
        }
        at += got;
    }
    if (to >= 0 && error == 0 && output.setTimes && futimens(to, output.times) != 0) error = errno;
    if (to >= 0 && error == 0 && output.care.sync && fsync(to) != 0) error = errno;
    if (to >= 0) {
        // Empty rather than half a picture.
        if (error != 0) {
            [[maybe_unused]] int emptied = ftruncate(to, 0);
        }
        if (close(to) != 0 && error == 0) error = errno;
    }
    EndCopy(output.slot);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// Makes the folder that holds `path` durable, with the names in it.
// Returns 0 or the error.
int SyncFolder(int at, const std::string& path) {
    const std::string folder = Folder(path);
    int fd = openat(at, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

// fsync of a file kavlo writes in place, which may be a device or a pipe:
// those that cannot be synced (EINVAL) hold nothing a sync would keep.
int SyncFile(int fd) {
    if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

}  // namespace

OutputFile::~OutputFile() {
    if (stream) std::fclose(stream);
    RemoveTemporary(*this);
    if (at >= 0) close(at);
}

void OpenOutput(OutputFile& output, const char* name, const struct stat* input, ExistingPicture existing) {
    struct stat info;
    if (!name && output.care.within >= 0) {
        output.name = "standard output";
        throw LeavesWithin(output);
    }
    if (!name) {
        output.name = "standard output";
        if (input && fstat(STDOUT_FILENO, &info) == 0 && info.st_dev == input->st_dev &&
            info.st_ino == input->st_ino)
            throw Failure(FailureKind::Write, Label(output) + ": is the same file as the input");
        output.stream = stdout;
    } else {
        output.name = name;
        output.path = TestHookMapOutputName ? TestHookMapOutputName(name) : name;
        int descriptor = -1;
        const bool exists = output.care.within >= 0 ? FindBeneath(output, output.path, info)
                            : !output.care.absent && FollowLinks(output, output.path, info, descriptor);
        if (exists && input && info.st_dev == input->st_dev && info.st_ino == input->st_ino)
            throw Failure(FailureKind::Write, Label(output) + ": is the same file as the input");
        const bool hasName = !output.path.empty() && output.path.back() != '/';
        if (descriptor >= 0) {
            OpenDescriptor(output, descriptor);
        } else if (!exists && hasName) {
            output.kind = OutputKind::Replace;
            CreateTemporary(output, nullptr);
        } else if (exists && S_ISREG(info.st_mode)) {
            if (existing == ExistingPicture::Refused && HoldsPicture(output.at, output.path, info))
                throw Failure(FailureKind::Write, output.pipeTexts ? "output: " + output.name + " holds a screen picture; not overwritten"
                                               : output.name + ": holds a screen picture; not overwritten");
            if (!MayWrite(output.at, output.path, info)) throw Failure(FailureKind::Write, SystemError(Label(output), EACCES));
            output.kind = info.st_nlink > 1 && !output.care.keep ? OutputKind::CopyIn : OutputKind::Replace;
            CreateTemporary(output, &info);
        } else {
            // As fopen's "wb"; beneath --within not through a link come since.
            const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (output.care.within >= 0 ? O_NOFOLLOW : 0);
            const int fd = openat(output.at, output.path.c_str(), flags, 0666);
            output.stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
            if (!output.stream) {
                const int error = errno;
                if (fd >= 0) close(fd);
                throw Failure(FailureKind::Write, SystemError(Label(output), error));
            }
            // Opened for this picture, and emptied: a device or a FIFO as a
            // rule, a regular file when one came to the name since it was
            // looked up.
            output.seekable = fstat(fileno(output.stream), &info) == 0 && S_ISREG(info.st_mode);
        }
        // The temporary file, made for this picture: created by this open
        // (O_CREAT | O_EXCL), so a regular file, at its start.
        if (output.kind != OutputKind::InPlace) output.seekable = true;
    }
    // The buffer must be given: with none, the C library picks its own small
    // one whatever size is asked for.
    output.buffer.reset(new char[OutputBufferSize]);
    std::setvbuf(output.stream, output.buffer.get(), _IOFBF, OutputBufferSize);
}

void SetOutputTimes(OutputFile& output, const timespec& accessed, const timespec& modified) {
    output.setTimes = true;
    output.times[0] = accessed;
    output.times[1] = modified;
}

void MarkOutputIncomplete(OutputFile& output, const struct stat& input) {
    timespec older = input.st_mtim;
    older.tv_sec -= 1;
    SetOutputTimes(output, output.setTimes ? output.times[0] : input.st_atim, older);
}

void FinishOutput(OutputFile& output) {
    // A picture of less than the buffer, written through the stream alone,
    // is still all in the buffer: nothing has been written out, so the file
    // is at its first byte and every byte is pending. Its digest is taken
    // there, before it goes, rather than by reading the file back.
    int64_t buffered = -1;  // the bytes digested from the buffer, or -1
    if (output.care.digest && !std::ferror(output.stream)) {
        const off_t at = ftello(output.stream);
        const size_t pending = __fpending(output.stream);
        if (at >= 0 && uint64_t(at) == pending && pending <= OutputBufferSize) {
            DigestBytes(output.buffer.get(), pending, output.digest);
            buffered = int64_t(pending);
        }
    }
    bool failed = std::fflush(output.stream) != 0 || std::ferror(output.stream);
    int error = failed ? errno : 0;
    const int fd = fileno(output.stream);
    struct stat info;
    const bool inPlace = output.kind == OutputKind::InPlace;
    const bool regular = !inPlace || (fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
    // The temporary file, or the file written in place, holds every byte now.
    // The buffer's digest holds when the file is just those bytes: a writer
    // that also wrote through the descriptor (libtiff) made it longer.
    if (!failed && output.care.digest && regular) {
        if (buffered >= 0 && !inPlace && fstat(fd, &info) != 0) buffered = -1;
        if (buffered < 0 || info.st_size != buffered) error = DigestFile(fd, output.digest);
    }
    if (!failed && error == 0 && output.kind != OutputKind::CopyIn) {
        if (output.setTimes && regular && futimens(fd, output.times) != 0) error = errno;
        if (error == 0 && output.care.sync && regular) error = SyncFile(fd);
    }
    if (!failed && error == 0 && output.kind == OutputKind::CopyIn) error = CopyIntoPlace(output);
    FILE* stream = output.stream;
    output.stream = nullptr;
    if (std::fclose(stream) != 0 && error == 0) error = errno;
    if (error == 0 && failed) error = EIO;
    if (error == 0 && output.kind == OutputKind::Replace) {
        error = output.care.keep ? RenameWhereNoFileIs(output.at, output.temporary, output.path)
                                 : renameat(output.at, output.temporary.c_str(), output.at, output.path.c_str()) != 0 ? errno : 0;
        // Kept: the temporary file is removed below, and nothing is wrong.
        if (output.care.keep && error == EEXIST) output.kept = true, error = 0;
    }
    if (output.kind == OutputKind::Replace && error == 0 && !output.kept) {
        // Renamed: the name in the table no longer names a file of ours.
        ReleaseTemporary(output.slot);
        output.slot = -1;
        output.temporary.clear();
        if (output.care.sync) error = SyncFolder(output.at, output.path);
    }
    RemoveTemporary(output);
    if (error != 0) throw Failure(FailureKind::Write, SystemError(output.name, error));
}
