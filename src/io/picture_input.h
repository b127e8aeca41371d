// Reading a picture's start: the header, or the derived values of a
// headerless dump, checked before anything is written.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "io/row_sources.h"
#include "picture/picture.h"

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
