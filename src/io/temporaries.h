// The temporary output files in flight, kept where a signal handler can
// remove them. The table is a fixed array of names prepared before each file
// is created, each a folder's descriptor (AT_FDCWD for a path) and a name in
// it, so the handler only walks it and calls unlinkat(), which is
// async-signal-safe; each slot is claimed and given back with atomic
// operations, so several threads may each hold outputs at once.
//
// Only the program installs the handlers (cli/run.cpp); libkavlo and
// kavlo_formats install none and never touch this table.
//
// A temporary's name says which process wrote it (TemporaryMark), so that a
// later run, about to write the same output, can tell that its writer is
// gone and remove it: RemoveStaleTemporaries.
#pragma once

#include <signal.h>

#include <climits>
#include <string>

#include "picture/buffer_sizes.h"

// The signals that end the program, removing the temporary files first.
inline constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals of a crash: the temporary files are removed and the program
// ends by the same signal, with its core dump if one is due.
inline constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// How many temporary files may be in flight at once. A conversion or a
// pipe request holds one; a batch's threads hold one each, at most MaxJobs
// (batch.cpp asserts it fits). Not shrunk in the fuzz build, which would
// only leave its files uncovered.
inline constexpr int MaxTemporaries = 64;
// The longest name a slot holds, its terminating NUL included: ClaimTemporary
// copies a name only when it fits. A longer one (the system takes up to
// PATH_MAX) still gets its file, only not covered by the handler.
inline constexpr int TemporaryPathSize = int(BufferSize(PATH_MAX, 96));

// Enters the file `name` in the folder `folder` (a descriptor, or AT_FDCWD
// for a path) in the table before the file is created; the calling thread
// then creates it and says so with TemporaryOpened. Returns its slot, or -1
// when the table is full or the name longer than a slot: the file is still
// made, but a signal leaves it behind. Once a signal is being handled no
// file may be begun: the call waits for the end. `folder` stays open until
// the slot is given back.
int ClaimTemporary(int folder, const char* name);

// The file of a claimed slot has been created (or not: ReleaseTemporary).
void TemporaryOpened(int slot);

// The file of a claimed slot is being copied into a hard-linked output, by
// a thread that holds SIGINT, SIGTERM and SIGHUP meanwhile: a signal handled
// by another thread waits for EndCopy before it ends the program. Returns
// false when a signal is already being handled; nothing may be begun then.
bool BeginCopy(int slot);
void EndCopy(int slot);

// Takes the name out of the table again, once the file is renamed or removed,
// or could not be created.
void ReleaseTemporary(int slot);

// Has SIGINT, SIGTERM and SIGHUP remove every temporary file in flight and
// end the program with status 128 + the signal's number. A signal ignored
// when the program starts (as nohup ignores SIGHUP) stays ignored. The
// crash signals (CrashSignals) remove them too, then end the program by the
// signal itself, as it would have ended without the handler.
void RemoveTemporariesOnSignals();

// For a program that takes the ending signals in one thread of its own (a
// batch, which says what it did before it ends): HoldEndingSignals(true)
// before any other thread starts, so that every thread holds them, then
// WaitForEndingSignal in a loop; it returns the signal that came within
// `milliseconds`, or 0, and returns early, with 0, once the descriptor
// `wake` (-1 for none) can be read.
void HoldEndingSignals(bool hold);
int WaitForEndingSignal(long milliseconds, int wake);

// Removes every temporary file in flight and lets no thread begin another,
// as the handler does; EndForSignal then ends the program with status 128
// + `signal`, the other threads with it.
void RemoveTemporariesNow();
[[noreturn]] void EndForSignal(int signal);

// What a temporary file's name carries of the process that writes it:
// "kavlo-HHHHHHHH-PPPPPPP-SSSSSSSSSSSSSSS", a hash of the machine and the
// process ID namespace, the process ID and the process's start time
// (/proc/self/stat's starttime), each of fixed width. Empty when the start
// time cannot be read: the temporaries then carry no mark, and no run can
// ever take them for stale.
const std::string& TemporaryMark();
inline constexpr size_t TemporaryMarkSize = 38;

// Removes the stale temporary files of the output named `base` in the folder
// `folder` (relative to `at`, a descriptor or AT_FDCWD; empty: `at` itself):
// the regular files named ".BASE.MARK.XXXXXX" whose MARK is of this machine
// and namespace and names a process that is gone, its ID free or taken by a
// process that started at another time. Nothing else is removed: neither
// hidden files of other names, nor temporaries without a mark, nor those of
// a live writer. Each folder is read once in the process's life, the first
// time an output is written into it, and what it held is remembered; `key`
// names the folder for that memory. Safe to call from several threads.
void RemoveStaleTemporaries(int at, const std::string& folder, const std::string& key, const std::string& base);
