// The whole help that --help prints on standard output.
#pragma once

#include <string>

// The usage, one line for each option the scanner accepts, the formats with
// their letters and extensions, the exit statuses and where the manual is.
// The "Formats:" section is meant for scripts too: after its heading, one
// line per format of its letter, name and extension, up to an empty line.
std::string HelpText();
