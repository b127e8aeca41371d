// The classic usage and version lines, --version's text, and what the
// program says when it needs a standard output that was closed at start.
#pragma once

inline constexpr char UsageLine[] = "kavlo -gnptsxGNPSXv -mN -TC  infile outfile\n";
// -V's line, byte for byte as scripts have always read it.
inline constexpr char VersionLine[] = "kavlo v0.06 for ????\n";
// --version's: the program and its version, then who holds the copyright
// and under which licence (both from LICENSE, through the build).
#include "cli/licence_line.h"  // KAVLO_LICENCE_LINE, made by the build from LICENSE
inline constexpr char VersionText[] = "kavlo " KAVLO_PROGRAM_VERSION "\n" KAVLO_LICENCE_LINE "\n";
inline constexpr char OutputClosed[] = "standard output is closed";
