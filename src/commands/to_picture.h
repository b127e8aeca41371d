// To-picture: an image (a PNG, GIF, TIFF, BMP, PCX, JPEG or WebP picture) of up to 8
// colours into a screen picture with the header. As in convert.h, XToY does
// the work and throws; ConvertXToY reports its failures and returns the
// status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/messages.h"
#include "formats/image_reader.h"
#include "formats/made_picture.h"
#include "formats/picture_input.h"
#include "io/output.h"

// How an image becomes a screen picture, as the command line chose.
struct ToPictureSettings {
    InputChoice mode;            // with its mode named (dumpGiven), the mode to write, not the
                                 // one the colours choose
    bool nearest = false;        // colours outside the mode's palette move to its nearest
    MakeShape shape;             // --fit, --size, --smooth, --dither
    MessageChoice messages;
    OutputCare care;
    ImageLimits limits;          // what an image may hold and a reader hold of it
};

// What one run of to-picture made: the picture's header and mode, and how
// many pixels --nearest moved.
struct ScreenPictureMade {
    Picture picture;
    long changed = 0;
    // Empty, or why --nearest took 4 colours instead of 8 (UnpairedText).
    std::string unpaired;
};

// Reads `in` (named `inputLabel` in messages), chooses the colour mode and
// writes the screen picture to `outputName`, or to standard output when it
// is null, with the size line and progress lines as `settings` ask. Sets
// `writing` once the output is open, and fills `facts`, when given, once it
// is in place. Throws Failure.
ScreenPictureMade ImageToPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ToPictureSettings& settings, bool& writing,
                                 OutputFacts* facts = nullptr);

// "NAME: N pixels changed to the nearest of the C colours", after what made
// --nearest take 4 colours when it did: "NAME: columns 6 and 7 of row 2
// differ, ...: made in 4 colours; N pixels changed ...".
std::string NearestLine(const std::string& inputLabel, const ScreenPictureMade& made);

// ImageToPicture, with every failure reported on standard error, and the
// --nearest count; returns the exit status.
ExitStatus ConvertImageToPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ToPictureSettings& settings);
