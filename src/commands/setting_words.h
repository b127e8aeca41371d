// The command line's words for the settings the picture and the formats name
// in their messages: its options, which the commands hand on with each call
// that words a message about a setting.
#pragma once

#include "picture/setting_words.h"

inline constexpr SettingWords CommandLineWords{
    "-m",
    "-m",
    "--nearest moves such colours to the nearest",
    "-m 0 makes it in 4 colours",
    "-m 0 --nearest makes it in 4 colours",
    "--nearest makes it in 4 colours",
    ", or without -m the picture takes ",
    "--to-picture reads",
};
