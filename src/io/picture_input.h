// Reading a picture's start: the header, or the derived values of a
// headerless dump, checked before anything is written.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "io/row_sources.h"
#include "picture/buffer_sizes.h"
#include "picture/picture.h"

// The buffer an input read in order is given (setvbuf), so that its rows
// come in few system calls. Only the C library stores into it, never past
// the size it was given; any size reads the same bytes, in more or fewer
// reads.
inline constexpr size_t InputBufferSize = BufferSize(1 << 16, 64);

// Opens the input named `name` for reading raw bytes, or gives standard
// input when it is null. Throws Failure ("input: " and the system's text) when
// it cannot be opened or is a directory.
FILE* OpenInput(const char* name);

// Reads the header of the picture that starts at the current position of
// `in`, or the whole of a headerless dump, and checks it. Returns nothing when
// the input holds no byte at all. Throws Failure, naming `label` and the
// field, when the picture is rejected. An input without the header that
// begins with another file format's signature is refused, unless `dumpGiven`
// says the user named it a dump (-m). A dump from an input that cannot be
// repositioned is read whole into `dump`, and its rows come from there.
std::optional<Picture> ReadPicture(FILE* in, uint8_t headerlessMode, bool dumpGiven,
                                   const std::string& label, HeldRows& dump);

// Reads the header of a picture that has to have one, because the input is a
// stream of pictures (pipe mode); `taken` holds its first bytes when they
// were read already. Returns nothing when there is no byte at all. Without
// the magic, `hasHeader` is false and the fields are unset. Nothing is
// checked, and no headerless fallback reads further.
// Throws Failure, naming `label`, on a read error or an incomplete header.
std::optional<Picture> ReadPictureHeader(FILE* in, const std::string& label,
                                         std::string_view taken = {});
