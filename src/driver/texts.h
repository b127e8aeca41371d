// Fixed texts of the program.
#pragma once

inline constexpr char UsageLine[] = "kavlo -gnptsxGNPSXv -mN -TC  infile outfile\n";
inline constexpr char VersionLine[] = "kavlo v0.06 for ????\n";

// Names the program, its author and its year; GIF comments and TIFF image
// descriptions carry it, so its length is part of those files.
inline constexpr char IdentificationText[] = "kavlo by Johan Kavlo, (c) 1997";
static_assert(sizeof IdentificationText - 1 == 30, "the identification text is 30 characters");
