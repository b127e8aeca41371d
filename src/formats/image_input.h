// An image given to be made into a screen picture, prepared for its reader:
// made seekable, and its format recognised by its first bytes. The command
// and the library both go this way, each naming itself in the refusals.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/held_rows.h"
#include "formats/image_reader.h"
#include "picture/setting_words.h"

// The input as the readers need it: a regular file, read from its first byte.
struct SeekableInput {
    FILE* stream = nullptr;
    uint64_t size = 0;
    std::unique_ptr<FILE, FileCloser> copy;
    bool regular = false;  // the input is a regular file, whose status `info` holds
    struct stat info;
};

// Makes `in` seekable: a regular file as it is, rewound to its first byte;
// anything else copied into a temporary file. With `fromPosition` the image
// is what lies from the stream's position on: a regular file is taken as it
// is only when it stands at its first byte, and copied from there
// otherwise. Throws Failure, naming `label`, when reading fails or the
// temporary cannot be written.
void MakeSeekable(FILE* in, const std::string& label, SeekableInput& input, bool fromPosition = false);

// The format of `input`, read from its first bytes and rewound. Throws
// Failure, naming `label`, for an empty input, a screen picture, or a file
// of a format no reader takes ("...; --to-picture reads PNG, ..." in the
// surface's words, `words.readsImages`).
const InputFormat& RecogniseInput(const SeekableInput& input, const std::string& label, const SettingWords& words);
