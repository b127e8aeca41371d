#include "commands/show.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/convert.h"
#include "commands/setting_words.h"
#include "io/input.h"
#include "formats/picture_input.h"
#include "picture/dot_rows.h"

namespace {

constexpr char UpperHalfBlock[] = "\xE2\x96\x80";  // U+2580 in UTF-8

struct TerminalSize {
    int columns;
    int lines;
};

// A positive number from the environment, or `fallback`.
int EnvironmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= INT16_MAX ? int(value) : fallback;
}

// The terminal that standard output writes to; COLUMNS and LINES when it is
// not one (or does not know its size); 80 x 24 when they are not set either.
TerminalSize FindTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return {size.ws_col, size.ws_row};
    return {EnvironmentNumber("COLUMNS", 80), EnvironmentNumber("LINES", 24)};
}

Dots ChooseDots(int width, int height, const ShowSettings& settings) {
    if (width == 0 || height == 0) return {0, 0};
    if (settings.width) {
        const int across = std::min(settings.width, width);
        return {across, std::max(1, int(long(height) * across / width))};
    }
    // Lines are left for the size line above the drawing and the prompt below.
    const TerminalSize terminal = FindTerminalSize();
    const int textRows = std::max(1, terminal.lines - (settings.quiet ? 1 : 2));
    return FitDots(width, height, terminal.columns, 2 * textRows);
}

void AppendColour(std::string& line, const char* layer, const ColourMode& mode, int value) {
    line += "\x1b[";
    line += layer;
    line += ";2;" + std::to_string(mode.red[value]) + ';' + std::to_string(mode.green[value]) +
            ';' + std::to_string(mode.blue[value]) + 'm';
}

// One text row: `upper` dots in the foreground over `lower` dots in the
// background, or over the terminal's own background when `lower` is null
// (the reset that ends each row has restored it).
void AppendTextRow(std::string& line, const ColourMode& mode, const std::vector<uint8_t>& upper,
                   const std::vector<uint8_t>* lower) {
    int foreground = -1, background = -1;  // as last set on this row; -1 unset
    for (size_t d = 0; d < upper.size(); d++) {
        if (upper[d] != foreground) {
            foreground = upper[d];
            AppendColour(line, "38", mode, foreground);
        }
        if (lower && (*lower)[d] != background) {
            background = (*lower)[d];
            AppendColour(line, "48", mode, background);
        }
        line += UpperHalfBlock;
    }
    line += "\x1b[0m\n";
}

// Draws the picture's rows, read from `picture.rows` one at a time, as
// `dots`: only one row of dots is kept.
void DrawPicture(FILE* out, Picture& picture, Dots dots) {
    const PictureHeader& h = picture.header;
    const ColourMode& mode = *picture.mode;
    if (dots.across == 0) {
        // No pixels to draw; the rows are read all the same, to be checked.
        Block stored = AllocZeroed(size_t(h.bytesPerLine));  // ReadStoredRow stores bytesPerLine
        for (int y = 0; y < h.height; y++) ReadStoredRow(picture.rows, stored.get(), h.bytesPerLine);
        return;
    }
    DotRows rows(picture, dots);
    std::vector<uint8_t> upper(size_t(dots.across)), lower(size_t(dots.across));
    std::string line;
    for (int r = 0; r < dots.down; r++) {
        std::vector<uint8_t>& colour = r % 2 == 0 ? upper : lower;  // dots.across values
        rows.Next(colour.data());
        if (r % 2 == 1 || r == dots.down - 1) {
            line.clear();
            AppendTextRow(line, mode, upper, r % 2 == 1 ? &lower : nullptr);
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
}

}  // namespace

ExitStatus RunShow(const ShowSettings& settings) {
    std::optional<Input> input;
    ExitStatus status = ExitFailure;
    try {
        input.emplace(settings.inputName, InputReading::InOrder);
        const std::string& label = input->label();
        HeldRows dump;
        std::optional<Picture> picture = OpenPicture(input->stream(), settings.input, label, dump, CommandLineWords);
        const Dots dots = ChooseDots(picture->header.width, picture->header.height, settings);
        PrintSizeLine(*picture, settings.quiet);
        DrawPicture(stdout, *picture, dots);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw Failure(FailureKind::Write, SystemError("standard output", errno ? errno : EIO));
        CheckRowsRead(*picture, label);
        status = ExitSuccess;
    } catch (...) {
        status = PrintFailure("");
    }
    return status;
}
