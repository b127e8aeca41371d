// kavlo --show [NAME]: the picture drawn on the terminal in its own palette.
//
// Each character cell is the upper-half block U+2580: its foreground colour
// is one dot, its background the dot below, so a text row shows two rows of
// dots; a last dot row of its own has the terminal's own background below.
// A dot is a block of picture pixels: the picture is scaled down, never up,
// its aspect kept, to the terminal's width and its height less a line for the
// size line (unless --quiet) and one for the prompt, or to --width=N cells
// across, and the dot
// takes the colour most of its pixels have, the lower pixel value on a tie. Colours are 24-bit SGR escapes, set only when they change along a
// row; each row ends with a reset and a newline.
#pragma once

#include <cstdint>

#include "commands/messages.h"
#include "formats/picture_input.h"

struct ShowSettings {
    const char* inputName = nullptr;  // none: standard input
    InputChoice input;
    bool quiet = false;               // no size line, and one more line for the drawing
    int width = 0;                    // the drawing's width in cells; 0 fits the terminal
};

// Prints the size line on standard error (unless quiet) and the drawing on
// standard output, reading the picture one row at a time. Returns the exit
// status; failures are reported as a conversion reports them.
ExitStatus RunShow(const ShowSettings& settings);
