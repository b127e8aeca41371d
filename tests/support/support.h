// Shared test tools: files, pictures, and an independent reading of stored
// pixels to compare decoded files against.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child.h"

// A fresh directory that is removed with everything in it at destruction.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);
// The names of the entries of a folder, hidden ones included.
std::set<std::string> FilesIn(const std::string& folder);
// The bytes of a text.
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `text` with every `from` in it made `to`: messages name files by their
// whole paths, which tests compare without their temporary folder.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// A picture file: the 10-byte header followed by `rows`.
Bytes MakePicture(int width, int height, int bytesPerLine, int mode, const Bytes& rows);
Bytes RandomBytes(size_t n, uint32_t seed);

// The value of pixel x of a stored row, read straight from the documented
// bit layout of each mode (mode 0: 4 colours, 2: 2 colours, 8: 8 colours).
int StoredPixel(const uint8_t* row, int mode, int x);
// The palette colour of a pixel value as 0xRRGGBB.
uint32_t PaletteColour(int mode, int value);
// The fewest bytes per stored row that hold `width` pixels in a mode.
int NeededBytes(int mode, int width);
// The number of colours of a mode.
int Colours(int mode);

Bytes Concat(std::initializer_list<Bytes> parts);
// Lists of names and lines, as the batch and walk tests compare them: the
// lines of a text without their newlines, a list sorted, and two joined.
std::vector<std::string> TextLines(const std::string& text);
std::vector<std::string> Sorted(std::vector<std::string> names);
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b);
Bytes Repeat(size_t n, uint8_t value);
// The little-endian number of `size` bytes at `at`; a Word is two bytes.
uint32_t Little(const Bytes& b, size_t at, int size);
inline int Word(const Bytes& b, size_t at) { return int(Little(b, at, 2)); }
