// kavlo --info NAME...: what each input holds, as one JSON object per line on
// standard output, in the order of the names (standard input when there are
// none):
//
//   {"name":"a.pic","header":true,"width":512,"height":256,"bytesPerLine":128,
//    "mode":0,"colours":4,"pictureBytes":32768,"fileBytes":32778,"missing":0}
//   {"name":"b.png","error":"input: is a PNG file, not a screen picture"}
//
// `name` is null for standard input. `missing` is how many bytes of the
// picture's rows the input lacks. A refused input has `error`, the line a
// conversion prints (control bytes shown as \xHH), and no picture fields.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/messages.h"
#include "formats/picture_input.h"

struct InfoSettings {
    std::vector<const char*> names;  // the inputs; none: standard input
    InputChoice input;
};

// Reads each input only as far as its header and its size, the way a
// conversion checks it (with -m for headerless dumps), and prints its line.
// Returns ExitFailure when any input was refused or standard output failed.
ExitStatus RunInfo(const InfoSettings& settings);
