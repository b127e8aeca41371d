#include "io/temporaries.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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
            if (state == Creating && slot.owner.load() != self) continue;  // the other thread's open ends soon
            if (state == Copying) continue;                                  // and so does its copy
            if (state == Creating) {
                unlink(slot.path);
            } else if (state == Ready && slot.state.compare_exchange_strong(state, Removing)) {
                // Claimed, the slot cannot be given back and filled anew under us.
                unlink(slot.path);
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

int ClaimTemporary(const char* path) {
    size_t length = std::strlen(path);
    if (length >= size_t(TemporaryPathSize)) return -1;
    for (int i = 0; i < MaxTemporaries; i++) {
        int free = Free;
        if (!slots[i].state.compare_exchange_strong(free, Filling)) continue;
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

void TemporaryOpened(int slot) { slots[slot].state.store(Ready); }

bool BeginCopy(int slot) {
    int ready = Ready;
    return slots[slot].state.compare_exchange_strong(ready, Copying);
}

void EndCopy(int slot) { slots[slot].state.store(Ready); }

void ReleaseTemporary(int slot) {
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
}
