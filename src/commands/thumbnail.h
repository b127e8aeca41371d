// kavlo --thumbnail SIZE [IN [OUT]]: a PNG of the picture at most SIZE
// pixels on its longer side, as a file manager's thumbnailer asks for.
//
// The picture is scaled down, never up, its aspect kept, each side rounded
// down and at least 1; each thumbnail pixel is the colour most of the
// picture pixels it covers have, the lower value on a tie, as --show
// chooses its dots (picture/dot_rows.h). The PNG is the program's own PNG
// writer's over that smaller picture, in the picture's palette, so it holds
// the mode's colours exactly. The rows are read and written one at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/messages.h"
#include "formats/picture_input.h"

// The largest SIZE: a picture is at most this many pixels on a side.
inline constexpr int MaxThumbnailSize = 32767;

struct ThumbnailSettings {
    int size = 0;                // the longer side's most pixels, 1 to MaxThumbnailSize
    InputChoice input;
    MessageChoice messages;      // quiet: no size line
    bool noText = false;         // no identification, author or copyright text
};

// Writes the thumbnail of the picture at the current position of `in`
// (named `inputLabel` in messages) to `outputName`, or to standard output
// when it is null, replacing a file only once it is complete; prints the
// size line as a conversion does. Reports every failure on standard error
// and returns the exit status. A picture that ends early gets the
// thumbnail of its rows as a conversion gives them, and is then reported.
ExitStatus ConvertPictureToThumbnail(FILE* in, const std::string& inputLabel, const char* outputName,
                                     const ThumbnailSettings& settings);
