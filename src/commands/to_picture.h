// To-picture: a PNG, GIF, TIFF, BMP or PCX picture of up to 8 colours into
// a screen picture with the header.
#pragma once

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "commands/messages.h"
#include "io/picture_input.h"

// What one run of to-picture made: the picture's header and mode, and how
// many pixels --nearest moved.
struct ScreenPictureMade {
    Picture picture;
    long changed = 0;
};

// Reads `in` (named `inputLabel` in messages), chooses the colour mode and
// writes the screen picture to `outputName`, or to standard output when it
// is null, with the size line and progress lines as `options` ask. Sets
// `writing` once the output is open. Throws Failure.
ScreenPictureMade MakeScreenPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                    const Options& options, bool& writing);

// "NAME: N pixels changed to the nearest of the C colours".
std::string NearestLine(const std::string& inputLabel, const ScreenPictureMade& made);

// MakeScreenPicture, with every failure reported on standard error, and the
// --nearest count; returns the exit status.
ExitStatus ConvertToPicture(FILE* in, const std::string& inputLabel, const char* outputName, const Options& options);
