#include "temporaries.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

enum SlotState : int {
    Free,
    Filling,   // a thread is copying a name in
    Ready,     // names a file that may exist
    Removing,  // the signal handler has it
};

struct Slot {
    std::atomic<int> state{Free};
    char path[TemporaryPathSize];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

Slot slots[MaxTemporaries];

void RemoveAndExit(int signal) {
    for (Slot& slot : slots) {
        int ready = Ready;
        // Claimed, the slot cannot be given back and filled anew under us.
        if (slot.state.compare_exchange_strong(ready, Removing)) unlink(slot.path);
    }
    _exit(128 + signal);
}

}  // namespace

int ClaimTemporary(const char* path) {
    size_t length = std::strlen(path);
    if (length >= size_t(TemporaryPathSize)) return -1;
    for (int i = 0; i < MaxTemporaries; i++) {
        int free = Free;
        if (!slots[i].state.compare_exchange_strong(free, Filling)) continue;
        std::memcpy(slots[i].path, path, length + 1);
        slots[i].state.store(Ready);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    int ready = Ready;
    // Fails only while the signal handler removes the file and ends the program.
    slots[slot].state.compare_exchange_strong(ready, Free);
}

void RemoveTemporariesOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveAndExit;
    // One handler at a time in a thread: a second signal waits for the exit.
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}
