#include "picture/pack_row.h"

#include <cstring>

int LeastBytesPerLine(int width, int colours) {
    const int groups = (width + 7) / 8;
    return colours == 2 ? groups : 2 * groups;
}

// Every store lies within the LeastBytesPerLine(w, colours) bytes: in 2
// colours the last is byte (w - 1) / 8, in 4 and 8 byte 2g + 1 of the last
// group g = (w - 1) / 8 (in 8 colours stored pixel j <= (w - 1) / 2 is in
// group j / 4 <= (w - 1) / 8). Values are read below w.
void PackStoredRow(uint8_t* stored, const uint8_t* values, int width, int colours) {
    std::memset(stored, 0, size_t(LeastBytesPerLine(width, colours)));
    switch (colours) {
        case 2:  // pixel k: bit 7 - k % 8 of byte k / 8
            for (int k = 0; k < width; k++)
                stored[k / 8] |= uint8_t((values[k] & 1) << (7 - k % 8));
            return;
        case 4:  // pixel k of group g: the value's high bit in byte 2g, its low bit in 2g + 1
            for (int k = 0; k < width; k++) {
                const int g = k / 8, bit = 7 - k % 8;
                stored[2 * g] |= uint8_t((values[k] >> 1 & 1) << bit);
                stored[2 * g + 1] |= uint8_t((values[k] & 1) << bit);
            }
            return;
        default:  // stored pixel j of group g: green at bit 7 - 2i of A, red there in B, blue at 6 - 2i of B
            for (int j = 0; 2 * j < width; j++) {
                const int g = j / 4, i = j % 4, v = values[2 * j];
                stored[2 * g] |= uint8_t((v >> 1 & 1) << (7 - 2 * i));
                stored[2 * g + 1] |= uint8_t((v & 1) << (7 - 2 * i) | (v >> 2 & 1) << (6 - 2 * i));
            }
    }
}
