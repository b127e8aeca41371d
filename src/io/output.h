// Output files, replaced whole. An output that is a regular file, or that
// does not exist yet, is written to a new hidden file beside it,
// ".NAME.MARK.XXXXXX" (MARK: the writer's machine, process ID and start
// time, io/temporaries.h), which is renamed over the name only once the
// picture is complete and flushed; so a failure or a signal leaves the old
// file as it was, and two runs writing one name leave one whole picture.
// Before it is made, the temporaries of the same name whose writer is gone
// (killed with SIGKILL, or the machine stopped) are removed. The
// replacement keeps the old file's permission bits, and its owner and group
// where the process may set them.
//
// Through a symbolic link the link's final target is replaced, beside
// itself, and the link is kept. A file with more than one hard link keeps
// its inode, so that every link sees the new picture: it too is written to a
// temporary file first, which is then copied into it. Devices, FIFOs and
// standard output are written in place.
//
// A name that denotes one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link that leads to one) is that
// descriptor, written in place at its position as standard output is,
// whatever it is open on: a pipe, a socket, a terminal or a regular file,
// which is then neither replaced nor truncated. The name the system would
// give its target ("pipe:[123]", or the file's own path) is never used.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/digest.h"

enum class OutputKind {
    Replace,  // a temporary file renamed over `path`
    CopyIn,   // a temporary file copied into `path`, which keeps its inode
    InPlace,  // `path` itself, standard output, or a descriptor the name denotes
};

// What is done to an output beyond writing it.
struct OutputCare {
    // The file's bytes are made durable (fsync) before it is put in place,
    // and its new name after (fsync of its folder).
    bool sync = false;
    // The SHA-256 of the bytes written is taken, from the file once it is
    // flushed: `digest` then holds it.
    bool digest = false;
    // The name is known not to exist (a batch made its folder and gave no
    // other file that name), so it is not looked up: looking up a name
    // that is not there takes its folder's lock, which every thread making
    // a file in that folder also takes.
    bool absent = false;
    // A file that comes to the name while this one is written (another
    // process, or another batch run on a part of the same list) is kept:
    // the new file is put in place only where no file is, and otherwise
    // removed, and `kept` says so. Never writes into an existing file.
    bool keep = false;
    // The output gets its input's access and modification times (a command
    // gives them, SetOutputTimes).
    bool preserve = false;
    // Pipe mode's --within: a descriptor (O_PATH) of the folder every name
    // is taken beneath, or -1. A name that leads out of it, by "..", as an
    // absolute name or through a symbolic link, is refused; the file, its
    // temporary and the rename are reached through the descriptor of its
    // own folder, opened beneath this one, so that no link swapped into
    // the path meanwhile can take them elsewhere. `withinName` is the
    // folder's name as given, for the refusal. Standard output, and the
    // names of the process's descriptors (/dev/fd/N), are then never meant.
    int within = -1;
    const char* withinName = nullptr;
};

// What a command tells its caller of the output it finished, for a batch's
// report.
struct OutputFacts {
    bool written = false;  // the file is in place under its name
    bool kept = false;     // with OutputCare::keep: a file already there was kept, nothing written
    FileDigest digest;     // with OutputCare::digest
};

struct OutputFile {
    OutputFile() = default;
    OutputFile(OutputFile&&) = delete;
    // Closes an output that was not finished, and removes its temporary file.
    ~OutputFile();

    std::string name;       // as given, for messages: "standard output" when none was
    // Messages worded as pipe mode's front ends read them, "output: ..."
    // whatever the name; otherwise each names the output.
    bool pipeTexts = false;
    // What `path` and `temporary` are relative to: AT_FDCWD, or with
    // care.within the descriptor of the file's folder, which is the
    // output's own and closed with it.
    int at = AT_FDCWD;
    std::string path;       // the file written: `name`, or a symbolic link's final target
    std::string temporary;  // the file written first; empty for InPlace
    OutputKind kind = OutputKind::InPlace;
    FILE* stream = nullptr;
    // The stream is a regular file of this output's own, at its first byte:
    // the temporary file, or a name opened in place that proved a regular
    // file. A writer may then seek in it and write through its descriptor.
    // Never a descriptor handed to the process (standard output, /dev/fd/N),
    // even on a regular file: it may start past the file's first byte or
    // append, and whoever reads it next expects it at the picture's end.
    bool seekable = false;
    int slot = -1;  // the temporary file's slot in the signal handler's table
    std::unique_ptr<char[]> buffer;  // the stream's, which it must not outlive
    OutputCare care;
    bool setTimes = false;  // `times` (access, modification) are given to the file before it is put in place
    timespec times[2] = {};
    FileDigest digest;  // with care.digest, once FinishOutput has put the file in place
    bool kept = false;  // with care.keep: FinishOutput found a file at the name and kept it
};

// What becomes of an existing file at the output's name that holds a screen
// picture: refused when pictures are converted from, replaced by the way
// back, which writes them.
enum class ExistingPicture { Refused, Replaced };

// Opens the output named `name`, or standard output when it is null, for a
// picture read from `input` (null when that is not a regular file). Throws
// Failure, before anything is created or changed, when the output is the
// input file itself, cannot be opened, or (unless `existing` says Replaced)
// is a file that begins with the picture header's magic: most likely an
// original given by mistake as an output, as in `kavlo -p *.pic`.
void OpenOutput(OutputFile& output, const char* name, const struct stat* input,
                ExistingPicture existing = ExistingPicture::Refused);

// Has FinishOutput give the file these access and modification times
// before it is put in place, so that no moment shows it with another time.
void SetOutputTimes(OutputFile& output, const timespec& accessed, const timespec& modified);

// Has FinishOutput give the file a modification time a second older than
// the input's, `input` being its status: an output written for an input that
// failed (one cut short is written whole, padded) then never looks up to
// date beside it, even where a file system keeps whole seconds only.
void MarkOutputIncomplete(OutputFile& output, const struct stat& input);

// Flushes and closes the output and puts the picture in place, with the
// times, digest and durability asked for. Throws
// Failure, the temporary file removed and the old file untouched, when any of
// it fails.
void FinishOutput(OutputFile& output);

// A test seam, set only by tests and fuzz targets and never by kavlo
// itself: when not null, the path an output name is opened under, in place
// of the name. The fuzz target of pipe mode keeps every output in a folder
// of its own with it; messages still show the name.
extern std::string (*TestHookMapOutputName)(const std::string& name);

// A test seam, set only by tests: when true, --within's folders are walked
// one name at a time (openat with O_NOFOLLOW), as on a kernel without
// openat2, whose RESOLVE_BENEATH is used otherwise.
extern bool TestHookWalkBeneath;
