// Shared test tools: running the built program, making pictures, and an
// independent reading of stored pixels to compare decoded files against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::optional<Bytes> input = {};         // fed through a pipe on standard input
    std::optional<std::string> inFile = {};  // opened as standard input instead
    std::optional<std::string> outFile = {}; // standard output goes to this file instead of a pipe
    bool appendOut = false;              // outFile is opened for appending, not emptied
    bool terminalIn = false;             // standard input is a pseudo-terminal
    bool terminalOut = false;            // standard output is a pseudo-terminal
    bool closedOut = false;              // standard output is a pipe whose reader has gone
    std::optional<std::string> cwd = {};     // working directory of the child
};

// Runs the kavlo binary with `args` (not including the program name).
RunResult RunKavlo(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs any program found on PATH with its standard output captured.
RunResult RunTool(const std::vector<std::string>& argv);
// Runs a shell command line with `input` on its standard input.
RunResult RunShell(const std::string& command, const Bytes& input);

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

// An RGB image decoded by a netpbm tool (P6 with maxval 255).
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
};
std::optional<RgbImage> ParsePPM(const std::string& data);

// Every pixel of a decoded `image` is the palette colour of the stored pixel.
void ExpectStoredPixels(const std::optional<RgbImage>& image, int mode, int width, int height,
                        int bytesPerLine, const Bytes& rows);
