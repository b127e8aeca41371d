// Stored rows from pixel values: the layouts the row expanders read (see
// picture.h), written the other way.
#pragma once

#include <cstdint>

// The fewest bytes a stored row of `width` pixels takes in `colours` colours:
// a byte per 8 pixels for 2 colours, a byte pair per 8 pixels for 4 and for 8
// (4 stored pixels of two columns each).
int LeastBytesPerLine(int width, int colours);

// Packs `width` values (one per column; in 8 colours columns 2j and 2j + 1
// hold the same value, and column 2j's is taken) into the
// LeastBytesPerLine(width, colours) bytes of `stored`. Bits and bytes that
// hold no pixel are 0.
void PackStoredRow(uint8_t* stored, const uint8_t* values, int width, int colours);
