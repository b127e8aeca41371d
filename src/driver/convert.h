// One conversion: read a picture, check it, open the output, call its writer.
#pragma once

#include <cstdio>
#include <string>

#include "failure.h"
#include "options.h"

// The format a type letter names when its writer has not been built yet, or
// nullptr when the letter is available (or no letter at all).
const char* PendingFormat(char typeLetter);

// Converts the picture at the current position of `in` (named `inputLabel`
// in messages) to `outputName`, or to standard output when it is null.
// Reports every failure on standard error and returns the exit status.
ExitStatus ConvertPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                          const Options& options);
