// Output files, replaced whole. An output that is a regular file, or that
// does not exist yet, is written to a new hidden file beside it,
// ".NAME.XXXXXX", which is renamed over the name only once the picture is
// complete and flushed; so a failure or a signal leaves the old file as it
// was, and two runs writing one name leave one whole picture. The
// replacement keeps the old file's permission bits, and its owner and group
// where the process may set them.
//
// Through a symbolic link the link's final target is replaced, beside
// itself, and the link is kept. A file with more than one hard link keeps
// its inode, so that every link sees the new picture: it too is written to a
// temporary file first, which is then copied into it. Devices, FIFOs and
// standard output are written in place.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

enum class OutputKind {
    Replace,  // a temporary file renamed over `path`
    CopyIn,   // a temporary file copied into `path`, which keeps its inode
    InPlace,  // `path` itself, or standard output
};

struct OutputFile {
    OutputFile() = default;
    OutputFile(OutputFile&&) = delete;
    // Closes an output that was not finished, and removes its temporary file.
    ~OutputFile();

    std::string name;       // as given, for messages: "standard output" when none was
    std::string path;       // the file written: `name`, or a symbolic link's final target
    std::string temporary;  // the file written first; empty for InPlace
    OutputKind kind = OutputKind::InPlace;
    FILE* stream = nullptr;
    int slot = -1;  // the temporary file's slot in the signal handler's table
    std::unique_ptr<char[]> buffer;  // the stream's, which it must not outlive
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

// Flushes and closes the output and puts the picture in place. Throws
// Failure, the temporary file removed and the old file untouched, when any of
// it fails.
void FinishOutput(OutputFile& output);

// The path an output name is opened under: the name itself unless this
// points elsewhere. A fuzzer sets it to keep every output in a folder of its
// own; messages still show the name.
extern std::string (*MapOutputName)(const std::string& name);
