// The way back for a library caller: an image in memory, rows of palette
// indices or of colours, made into a screen picture by the rules and with
// the refusals of to-picture (formats/made_picture.h). Only what is the
// caller's image lives here: its rows as the survey reads them, which can
// be read in any order and again, so the stream of stored rows is seekable
// and the pixels --nearest moves are counted at once.
#pragma once

#include <kavlo.h>

#include <memory>
#include <string>

#include "formats/image_reader.h"
#include "formats/made_picture.h"
#include "picture/colour_choice.h"
#include "picture/picture.h"

// Checks `image` (already copied to the current struct size) and makes it a
// picture by MakeFromImage, as `settings` ask. Fills `picture`'s header and
// mode and counts the pixels that move. Throws Failure, naming `label`, as
// to-picture refuses the same image, or one outside `limits`. The caller's
// pixels must outlive the picture.
std::unique_ptr<MadePicture> MakePicture(const kavlo_image& image, const MakeSettings& settings,
                                         const std::string& label, const ImageLimits& limits, Picture& picture);

// The bytes one pixel takes in a layout of kavlo_image; 0 for one it cannot
// have.
int ImagePixelBytes(int layout);
