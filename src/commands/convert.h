// One conversion: read a picture, check it, open the output, call its writer.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "commands/messages.h"
#include "io/picture_input.h"

// The status of `in`, put in `info`, when it is a regular file; else null.
const struct stat* RegularInput(FILE* in, struct stat& info);

// The steps shared by both ways of running: for a picture whose header has
// been read and checked, opens `outputName` (standard output when null)
// unless it is the input, whose status `regularInput` holds when it is a
// regular file (RegularInput), or holds a picture (OpenOutput),
// prints the size line, calls the writer of the format `options.typeLetter` chooses, closes the
// output, and reports rows that could not be read. The rows are read once:
// afterwards `picture.rows` is spent. Throws Failure.
void ConvertPicture(const struct stat* regularInput, Picture& picture, const std::string& inputLabel,
                    const char* outputName, const Options& options);

// Prints the size line, "Size W x H (bytesPerLine), colours", on standard
// error, unless --quiet.
void PrintSizeLine(const Picture& picture, const Options& options);

// Throws Failure, naming `inputLabel`, when reading the picture's rows failed,
// or when a picture with a header ended before its last row.
void CheckRowsRead(const Picture& picture, const std::string& inputLabel);

// Converts the picture at the current position of `in` (named `inputLabel`
// in messages) to `outputName`, or to standard output when it is null.
// Reports every failure on standard error, an input with no byte among
// them, and returns the exit status.
ExitStatus ConvertInput(FILE* in, const std::string& inputLabel, const char* outputName,
                        const Options& options);
