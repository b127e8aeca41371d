// One encoding of a screen picture, as the commands and the library both
// run it: the row and its options, the checks made before an output is
// opened, and the call of the row's writer. Each caller adds only its own
// output (a file, a callback, memory) and its own messages.
#pragma once

#include <cstdio>
#include <string>

#include "formats/held_rows.h"
#include "formats/output_formats.h"
#include "picture/picture.h"

// Which encoding, and how it is written.
struct WriteChoice {
    const OutputFormat* format = nullptr;  // the row; null when none was chosen
    bool noText = false;                   // no identification and no Software text
    int threads = 1;                       // the threads the writer may use (WriteSettings)
};

// Whoever prints: called as rows are written and with the loaded libraries'
// warnings (WriteSettings).
struct WriteHooks {
    void (*progress)(void* user, int done, int height) = nullptr;
    void* progressUser = nullptr;
    void (*warning)(void* user, const char* line) = nullptr;
    void* warningUser = nullptr;
};

// Throws the refusal (SizeRefusal), naming `label`, when the row cannot
// hold the picture's size.
void CheckSize(const OutputFormat& format, const PictureHeader& header, const std::string& label);

// For a row that writes the bottom row first, holds the rows in `held`
// unless `rowsSeekable` says their stream can be repositioned; whether it
// held them, which makes them seekable, from their first row.
bool HoldRowsToSeek(Picture& picture, const OutputFormat& format, const std::string& label, HeldRows& held,
                    bool rowsSeekable);

// Before any output is opened: CheckSize, then HoldRowsToSeek.
void PrepareEncoding(Picture& picture, const OutputFormat& format, const std::string& label, HeldRows& held,
                     bool rowsSeekable);

// Writes the picture, its rows at row 0, to `out` with the chosen row's
// writer. `outputName` names the output in the writer's messages (null:
// standard output); `outputIsFile`: `out` is a regular file of its own, at
// its start (WriteSettings). A failure is thrown with `failureName` before
// it unless it begins with that already; with null, as the writer or its
// library words it. The rows are spent afterwards: the caller checks them
// (CheckRowsRead) once its output is complete.
void EncodePicture(FILE* out, Picture& picture, const WriteChoice& choice, const WriteHooks& hooks,
                   const char* outputName, bool outputIsFile, const std::string* failureName);
