// One conversion of a screen picture to an image: read the picture, check
// it, open the output, call its writer. As in to_picture.h, XToY does the
// work and throws; ConvertXToY reports its failures and returns the status.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/messages.h"
#include "commands/setting_words.h"
#include "formats/encoding.h"
#include "formats/picture_input.h"
#include "io/output.h"

// How a screen picture becomes an image, as the command line or a pipe
// request chose.
struct ConvertSettings {
    InputChoice input;
    // The row (none: the size line alone, or a refusal when an output was
    // given), --no-text and the writer's threads.
    WriteChoice write;
    OutputCare care;
    MessageChoice messages;
    bool outputGiven = false;    // an output was named, "-" for standard output too
    bool fromRequests = false;   // the input is pipe mode's stream of requests, which
                                 // must end up just past this picture
};

// The processors this process may run on, at least 1: what a writer may use
// when nothing else of the program is busy, and a batch's threads.
int UsableProcessors();

// The status of `in`, put in `info`, when it is a regular file; else null.
const struct stat* RegularInput(FILE* in, struct stat& info);

// The steps shared by both ways of running: for a picture whose header has
// been read and checked, opens `outputName` (standard output when null)
// unless it is the input, whose status `regularInput` holds when it is a
// regular file (RegularInput), or holds a picture (OpenOutput),
// prints the size line, calls the writer of the row `settings.write` chooses, closes the
// output, and reports rows that could not be read. The rows are read once:
// afterwards `picture.rows` is spent. An output written for an input cut
// short is given a time older than the input's (MarkOutputIncomplete).
// Fills `facts`, when given, once the output is in place, before a
// shortfall is thrown. Throws Failure.
void PictureToImage(const struct stat* regularInput, Picture& picture, const std::string& inputLabel,
                    const char* outputName, const ConvertSettings& settings, OutputFacts* facts = nullptr);

// Prints the size line, "Size W x H (bytesPerLine), colours", on standard
// error, unless `quiet`.
void PrintSizeLine(const Picture& picture, bool quiet);

// Converts the screen picture at the current position of `in` (named
// `inputLabel` in messages) to an image in `outputName`, or on standard
// output when it is null. Reports every failure on standard error, an input
// with no byte among them, and returns the exit status.
ExitStatus ConvertPictureToImage(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ConvertSettings& settings);
