// The temporary output files in flight, kept where a signal handler can
// remove them. The table is a fixed array of names prepared before each file
// is created, so the handler only walks it and calls unlink(), which is
// async-signal-safe; each slot is claimed and given back with atomic
// operations, so several threads may each hold outputs at once.
#pragma once

#include <signal.h>

#include <climits>

// The signals that end the program, removing the temporary files first.
inline constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How many temporary files may be in flight at once.
inline constexpr int MaxTemporaries = 64;
// The longest path a slot holds, its terminating NUL included.
inline constexpr int TemporaryPathSize = PATH_MAX;

// Enters `path` in the table before the file is created; the calling thread
// then creates it and says so with TemporaryOpened. Returns its slot, or -1
// when the table is full or the path too long for any system call. Once a
// signal is being handled no file may be begun: the call waits for the end.
int ClaimTemporary(const char* path);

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
// when the program starts (as nohup ignores SIGHUP) stays ignored.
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
