// The classic usage and version lines.
#pragma once

inline constexpr char UsageLine[] = "kavlo -gnptsxGNPSXv -mN -TC  infile outfile\n";
inline constexpr char VersionLine[] = "kavlo v0.06 for ????\n";
