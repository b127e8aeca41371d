// Reading a picture's start: the header, or the derived values of a
// headerless dump, checked before anything is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "formats/held_rows.h"
#include "picture/picture.h"
#include "picture/setting_words.h"

// The refusal of the input `label` without a single byte.
inline std::string NoPictureText(const std::string& label) { return label + ": holds no picture"; }

// The refusal of an input that has no header when no headerless mode was
// named (--batch without -m, the library without a mode): a dump is read
// only in a mode the user chose, the setting named in `words`.
inline std::string HeaderlessRefusal(const SettingWords& words) {
    return std::string("no picture header; give ") + words.dumpMode + " to convert headerless dumps";
}

// The same after the name of the input `label`.
inline std::string HeaderlessRefusalText(const std::string& label, const SettingWords& words) {
    return label + ": " + HeaderlessRefusal(words);
}

// Where a picture starts in an input that can be repositioned, and how many
// bytes it has from there to the input's end.
struct InputSpan {
    long start;
    uint64_t size;
};

// Which inputs are taken as screen pictures without the header, and in which
// colour mode: the choice every way of reading a picture is given.
struct InputChoice {
    uint8_t headerlessMode = 0;  // the colour mode of a headerless dump
    bool dumpGiven = false;      // the mode was named: an input without the header is a dump,
                                 // whatever its first bytes look like
};

// Reads the header of the picture that starts at the current position of
// `in`, or the whole of a headerless dump, and checks it. A dump takes its
// size from `span` when it is given, else from a regular file's size, the
// dump then starting at the file's first byte. Returns nothing when
// the input holds no byte at all. Throws Failure, naming `label` and the
// field, when the picture is rejected. An input without the header that
// begins with another file format's signature is refused, unless `dumpGiven`
// says the user named it a dump (-m). A dump from an input that cannot be
// repositioned is read whole into `dump`, and its rows come from there.
// `words` name the setting a dump's mode came from.
std::optional<Picture> ReadPicture(FILE* in, const InputChoice& choice, const std::string& label, HeldRows& dump,
                                   const SettingWords& words,
                                   std::optional<InputSpan> span = std::nullopt);

// ReadPicture, with an input of no byte at all refused (NoPictureText): how
// the commands and the library open a picture to convert or inspect it.
Picture OpenPicture(FILE* in, const InputChoice& choice, const std::string& label, HeldRows& dump,
                    const SettingWords& words, std::optional<InputSpan> span = std::nullopt);

// Why an input whose first `got` bytes are `bytes` (its size `fileSize`,
// when known) is not a screen picture that begins with the header: "an
// empty file", "a PNG file, not a screen picture", or "no picture header"
// (fewer bytes than a header, or not its magic); empty when it begins with
// a whole header.
std::string LackingHeader(const uint8_t* bytes, size_t got, std::optional<uint64_t> fileSize);

// ReadPicture for an input taken only when it begins with the header (a
// file a walk found, which may be anything): returns nothing, with
// `lacking` saying why (LackingHeader), when it does not; reads no further
// than the header then. A picture with the header is read and checked as
// ReadPicture reads it, and throws as that does.
std::optional<Picture> ReadPictureWithHeader(FILE* in, const std::string& label, const SettingWords& words,
                                             std::string& lacking);

// Throws Failure, naming `label`, when reading the picture's rows failed, or
// when a picture with a header ended before its last row.
void CheckRowsRead(const Picture& picture, const std::string& label);

// Reads the header of a picture that has to have one, because the input is a
// stream of pictures (pipe mode); `taken` holds its first bytes when they
// were read already. Returns nothing when there is no byte at all. Without
// the magic, `hasHeader` is false and the fields are unset. Nothing is
// checked, and no headerless fallback reads further.
// Throws Failure, naming `label`, on a read error or an incomplete header.
std::optional<Picture> ReadPictureHeader(FILE* in, const std::string& label,
                                         std::string_view taken = {});
