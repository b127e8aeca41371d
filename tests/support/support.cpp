/*
 * Builds picture files in memory, reads single pixels back from their stored rows and gives them
 * colours, beside small helpers for temporary folders, files, bytes and text. MakePicture puts a
 * header before rows whose least length NeededBytes gives; StoredPixel turns a place in such a row
 * into a value, and PaletteColour turns that value into 0xRRGGBB. Both must be given the same
 * mode, which decides the bit layout and what a value means.
 */
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavlo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner rights come back first, since a folder left without write permission could not be
    // emptied; the error codes keep the destructor from throwing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

// A file that cannot be opened gives no bytes and no error, just as an empty one does.
Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

Bytes MakePicture(int width, int height, int bytesPerLine, int mode, const Bytes& rows) {
    Bytes file = {0x4A, 0xFC};
    // High byte first: a width of 320 is stored as 01 40.
    for (int v : {width, height, bytesPerLine}) {
        file.push_back(uint8_t(v >> 8));
        file.push_back(uint8_t(v));
    }
    file.push_back(uint8_t(mode));
    file.push_back(0);
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

int StoredPixel(const uint8_t* row, int mode, int x) {
    auto bit = [](uint8_t byte, int n) { return (byte >> n) & 1; };
    switch (mode) {
        case 2: return bit(row[x / 8], 7 - x % 8);
        case 0: {
            uint8_t green = row[2 * (x / 8)], red = row[2 * (x / 8) + 1];
            return 2 * bit(green, 7 - x % 8) + bit(red, 7 - x % 8);
        }
        case 8: {
            int stored = x / 2;  // each stored pixel is shown two pixels wide
            uint8_t a = row[2 * (stored / 4)], b = row[2 * (stored / 4) + 1];
            int i = stored % 4;
            // For x = 5, stored and i are both 2: red is bit 3 of b, green bit 3 of a, blue bit 2
            // of b.
            return bit(b, 7 - 2 * i) | bit(a, 7 - 2 * i) << 1 | bit(b, 6 - 2 * i) << 2;
        }
    }
    throw std::invalid_argument("mode");
}

uint32_t PaletteColour(int mode, int value) {
    static const uint32_t four[4] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    if (mode == 2) return value ? 0xFFFFFF : 0x000000;
    if (mode == 0) return four[value];
    return (value & 1 ? 0xFF0000 : 0) | (value & 2 ? 0x00FF00 : 0) | (value & 4 ? 0x0000FF : 0);
}

// Rows grow by whole groups of eight pixels: width 9 needs 2 bytes in mode 2 and 4 in the others.
int NeededBytes(int mode, int width) { return (mode == 2 ? 1 : 2) * ((width + 7) / 8); }

int Colours(int mode) { return mode == 0 ? 4 : mode; }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Repeat(size_t n, uint8_t value) { return Bytes(n, value); }

uint32_t Little(const Bytes& b, size_t at, int size) {
    uint32_t value = 0;
    // Starts from the last byte, the highest: 34 12 gives 0x1234.
    for (int i = size - 1; i >= 0; i--) value = value << 8 | b[at + size_t(i)];
    return value;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
