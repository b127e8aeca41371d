// The library's words for the settings the picture and the formats name in
// their messages: the arguments and fields of its calls, where the command
// line names its options.
#pragma once

#include "picture/setting_words.h"

inline constexpr SettingWords LibraryWords{
    "mode",
    "headerless_mode",
    "kavlo_make_options.nearest moves such colours to the nearest",
    "kavlo_make_options.mode 0 makes it in 4 colours",
    "kavlo_make_options.mode 0 with kavlo_make_options.nearest makes it in 4 colours",
    "kavlo_make_options.nearest makes it in 4 colours",
    ", or kavlo_make_options.mode KAVLO_MODE_AUTO takes ",
    "kavlo_open_image_memory and kavlo_open_image_file read",
};
