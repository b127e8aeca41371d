// The command line's words for the settings the picture and the formats name
// in their messages, and the command line's forms of the calls that take
// them: each is the call of the same name given CommandLineWords, so that a
// command's messages name its options.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "formats/held_rows.h"
#include "formats/picture_input.h"
#include "picture/colour_choice.h"
#include "picture/picture.h"
#include "picture/setting_words.h"

inline constexpr SettingWords CommandLineWords{
    "-m",
    "-m",
    "--nearest moves such colours to the nearest",
    "-m 0 makes it in 4 colours",
    "-m 0 --nearest makes it in 4 colours",
    "--nearest makes it in 4 colours",
    ", or without -m the picture takes ",
};

inline void CheckPicture(Picture& picture, const std::string& label) {
    CheckPicture(picture, label, CommandLineWords);
}

inline const ColourMode& ForcedColourMode(uint8_t mode) { return ForcedColourMode(mode, CommandLineWords); }

inline void CheckColours(const ImageSurvey& survey, const ModeChoice& choice, bool nearest, bool forced,
                         const std::string& label) {
    CheckColours(survey, choice, nearest, forced, label, CommandLineWords);
}
