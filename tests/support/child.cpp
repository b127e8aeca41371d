#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Long enough for the slowest conversion under the sanitizers: only a hung
// child meets it.
constexpr std::chrono::minutes RunPatience(10);

// Opens a pseudo-terminal and returns its controller; `follower` gets the
// other end for the child to use.
int OpenTerminal(int& follower) {
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0)
        throw std::runtime_error("no pseudo-terminal");
    follower = open(ptsname(controller), O_RDWR | O_NOCTTY);
    if (follower < 0) throw std::runtime_error("no pseudo-terminal follower");
    return controller;
}

// This process's environment with `changes` applied: "NAME=value" sets,
// "NAME" removes.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; e++) entries.push_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) entries.push_back(change);
    }
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void Limit(int resource, const std::optional<rlim_t>& value) {
    if (!value) return;
    rlimit limit = {*value, *value};
    if (setrlimit(resource, &limit) != 0) _exit(126);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const RunOptions& o) {
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    int follower = -1;
    if (o.terminalIn || o.terminalOut || o.terminalErr) terminal_ = OpenTerminal(follower);
    // Everything the child needs is made before it starts.
    std::vector<std::string> args = argv, environment = Environment(o.environment);
    std::vector<char*> argPointers = Pointers(args), environmentPointers = Pointers(environment);

    // Closed before the child starts, so that even its first write finds no
    // reader, however the two processes are scheduled.
    if (o.closedOut) close(out[0]);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The test may run with these ignored (as a background job does), and
        // an ignored signal stays ignored across exec: the tests that stop a
        // run need it to meet the program's own handlers.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        if (o.cwd && chdir(o.cwd->c_str()) != 0) _exit(126);
        Limit(RLIMIT_FSIZE, o.fileSizeLimit);
        Limit(RLIMIT_AS, o.memoryLimit);
        int stdinFd = in[0];
        if (o.inFile) stdinFd = open(o.inFile->c_str(), O_RDONLY);
        if (o.terminalIn) stdinFd = follower;
        int stdoutFd = out[1];
        if (o.outFile)
            stdoutFd = open(o.outFile->c_str(), O_WRONLY | O_CREAT | (o.appendOut ? O_APPEND : O_TRUNC), 0644);
        if (o.terminalOut) stdoutFd = follower;
        dup2(stdinFd, 0);
        dup2(stdoutFd, 1);
        dup2(o.terminalErr ? follower : err[1], 2);
        for (int fd = 3; fd < 256; fd++) close(fd);
        execvpe(argPointers[0], argPointers.data(), environmentPointers.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (follower >= 0) close(follower);
    toChild_ = in[1];
    fromOut_ = o.closedOut ? -1 : out[0];
    // The terminal's controller reads what the child writes to it; once the
    // child has gone, a read finds the end (EIO), as a pipe's would.
    if (o.terminalErr) {
        close(err[0]);
        fromErr_ = dup(terminal_);
    } else {
        fromErr_ = err[0];
    }
    for (int fd : {toChild_, fromOut_, fromErr_})
        if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
    if (o.input) pending_ = *o.input;
}

Child::~Child() {
    for (int fd : {toChild_, fromOut_, fromErr_, terminal_})
        if (fd >= 0) close(fd);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Child::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        pollfd fds[3];
        nfds_t n = 0;
        if (toChild_ >= 0 && sent_ < pending_.size()) fds[n++] = {toChild_, POLLOUT, 0};
        if (fromOut_ >= 0) fds[n++] = {fromOut_, POLLIN, 0};
        if (fromErr_ >= 0) fds[n++] = {fromErr_, POLLIN, 0};
        poll(fds, n, 10);  // wakes often, as `done` may watch files or the child
        for (nfds_t i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == toChild_) {
                ssize_t w = write(toChild_, pending_.data() + sent_, pending_.size() - sent_);
                if (w > 0) sent_ += size_t(w);
                if (w < 0 && errno != EAGAIN) CloseInput();  // the child has stopped reading
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == fromOut_ ? out : err).append(buffer, size_t(r));
            } else if (r == 0 || errno != EAGAIN) {
                close(fds[i].fd);
                (fds[i].fd == fromOut_ ? fromOut_ : fromErr_) = -1;
            }
        }
    }
    return true;
}

bool Child::Send(const Bytes& bytes, std::chrono::milliseconds patience) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    PumpUntil([&] { return sent_ == pending_.size() || toChild_ < 0; }, patience);
    return sent_ == pending_.size();
}

void Child::CloseInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
}

void Child::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

bool Child::HoldsOpen(const std::string& path) const {
    if (pid_ <= 0) return false;
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored))
        if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
    return false;
}

RunResult Child::Finish(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
    // What is still queued goes first; the input ends when it has gone.
    Send({}, left());
    CloseInput();
    RunResult result;
    int status = 0;
    if (PumpUntil([&] { return fromOut_ < 0 && fromErr_ < 0; }, left()) &&
        PumpUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, left())) {
        pid_ = -1;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    result.out = out;
    result.err = err;
    return result;
}

RunResult RunTool(const std::vector<std::string>& argv, const RunOptions& options) {
    Child child(argv, options);
    return child.Finish(RunPatience);
}

RunResult RunKavlo(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv = {KAVLO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, options);
}

RunResult RunShell(const std::string& command, const Bytes& input, const RunOptions& options) {
    RunOptions withInput = options;
    withInput.input = input;
    return RunTool({"/bin/sh", "-c", command}, withInput);
}
