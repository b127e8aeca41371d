// The fixed palettes of the three colour modes. All intensities are 0 or 255.
#include "picture/picture.h"

namespace {

// 2 colours: black, white; one table serves as red, green and blue.
constexpr uint8_t Mono[2] = {0, 255};

// 4 colours: black, red, green, white.
constexpr uint8_t Red4[4] = {0, 255, 0, 255};
constexpr uint8_t Green4[4] = {0, 0, 255, 255};
constexpr uint8_t Blue4[4] = {0, 0, 0, 255};

// 8 colours: bit 0 of the value is red, bit 1 green, bit 2 blue.
constexpr uint8_t Red8[8] = {0, 255, 0, 255, 0, 255, 0, 255};
constexpr uint8_t Green8[8] = {0, 0, 255, 255, 0, 0, 255, 255};
constexpr uint8_t Blue8[8] = {0, 0, 0, 0, 255, 255, 255, 255};

constexpr ColourMode Mode2 = {2, Mono, Mono, Mono, ExpandRow2};
constexpr ColourMode Mode4 = {4, Red4, Green4, Blue4, ExpandRow4};
constexpr ColourMode Mode8 = {8, Red8, Green8, Blue8, ExpandRow8};

}  // namespace

const ColourMode* FindColourMode(uint8_t mode) {
    switch (mode) {
        case 0: return &Mode4;
        case 2: return &Mode2;
        case 8: return &Mode8;
        default: return nullptr;
    }
}
