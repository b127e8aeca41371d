// The PCX run coder without vector instructions. PCXEncodeLine (writers.h)
// uses it where the processor lacks SSSE3; the tests check it against the
// plain coder there too.
#pragma once

#include <cstdint>
#include <cstdio>

// The same bytes as PCXEncodeLine, from the portable coder.
void PCXEncodeLinePortable(FILE* out, const uint8_t* line, int n);
