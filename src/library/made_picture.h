// The way back for a library caller: an image in memory, rows of palette
// indices or of colours, made into a screen picture by the rules and with
// the refusals of to-picture (picture/colour_choice.h). The image is
// surveyed once when the picture is made; its stored rows are then made
// again whenever a reader asks for them, through a stream that behaves like
// the file to-picture would have written, so that every writer reads them as
// it reads any picture and nothing grows with the image's height.
#pragma once

#include <kavlo.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/image_reader.h"
#include "picture/colour_choice.h"
#include "picture/picture.h"

struct MadePicture {
    kavlo_image image;  // the caller's, checked
    ValueMap map;
    int bytesPerLine = 0;
    long changed = 0;  // pixels that took a colour other than their own

    // The stream's state: its place in the stored rows, and the one row it
    // made last.
    off64_t position = 0;
    int madeRow = -1;
    std::vector<uint32_t> pixels;  // `width` of them, as ReadImageRow stores
    std::vector<uint8_t> values;   // `width`, as MapRow stores
    std::vector<uint8_t> stored;   // bytesPerLine, as PackStoredRow stores
};

// Checks `image` (already copied to the current struct size) and chooses
// its mode: `forced` is the mode to write, or null for the one the colours
// choose; with `nearest` colours outside the mode move to its nearest.
// Fills `picture`'s header and mode and counts the pixels that move. Throws
// Failure, naming `label`, as to-picture refuses the same image, or one
// outside `limits`.
std::unique_ptr<MadePicture> MakePicture(const kavlo_image& image, const ColourMode* forced, bool nearest,
                                         const std::string& label, const ImageLimits& limits, Picture& picture);

// A seekable read-only stream of the made picture's stored rows, which
// must outlive it. Null, with errno set, when it cannot be made.
FILE* OpenMadeRows(MadePicture& made);

// The bytes one pixel takes in a layout of kavlo_image; 0 for one it cannot
// have.
int ImagePixelBytes(int layout);
