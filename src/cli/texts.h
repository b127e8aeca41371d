// The classic usage and version lines, and what the program says when it
// needs a standard output that was closed at start.
#pragma once

inline constexpr char UsageLine[] = "kavlo -gnptsxGNPSXv -mN -TC  infile outfile\n";
inline constexpr char VersionLine[] = "kavlo v0.06 for ????\n";
inline constexpr char OutputClosed[] = "standard output is closed";
