// kavlo --show: its escapes read back into cells and compared with a model
// of the drawing written here from the rule (each dot the colour most of its
// pixels have, the lower value on a tie), on small pictures in every mode at
// several sizes, and once on a real terminal (tmux).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

#include "support.h"

namespace {

constexpr uint32_t Default = 0xFFFFFFFF;  // the terminal's own colour

struct Cell {
    uint32_t foreground, background;  // 0xRRGGBB, or Default
    bool operator==(const Cell&) const = default;
};
using Cells = std::vector<std::vector<Cell>>;

void PrintTo(const Cell& c, std::ostream* os) {
    *os << std::hex << c.foreground << "/" << c.background << std::dec;
}

// The cells of the lines of `text` that hold upper-half blocks, by the SGR
// escapes before them: 0 resets, 39 and 49 take the default colours,
// 38;2;R;G;B and 48;2;R;G;B set one. `strict` asks for kavlo's own output:
// nothing but escapes, blocks and newlines, and every line ending with the
// colours reset. A terminal's copy (tmux) carries colours across lines and
// holds other lines too.
Cells ReadCells(const std::string& text, bool strict) {
    const std::string block = "\xE2\x96\x80";
    Cells cells;
    std::vector<Cell> line;
    Cell now{Default, Default};
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\x1b[") == 0) {
            const size_t end = text.find('m', i);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unended escape at " << i;
                break;
            }
            std::vector<int> codes;
            std::string parameters = text.substr(i + 2, end - i - 2);
            for (size_t start = 0;;) {
                size_t semicolon = parameters.find(';', start);
                std::string code = parameters.substr(start, semicolon - start);
                codes.push_back(code.empty() ? 0 : std::stoi(code));
                if (semicolon == std::string::npos) break;
                start = semicolon + 1;
            }
            for (size_t k = 0; k < codes.size(); k++) {
                if (codes[k] == 0) now = {Default, Default};
                else if (codes[k] == 39) now.foreground = Default;
                else if (codes[k] == 49) now.background = Default;
                else if ((codes[k] == 38 || codes[k] == 48) && k + 4 < codes.size() && codes[k + 1] == 2) {
                    uint32_t rgb = uint32_t(codes[k + 2] << 16 | codes[k + 3] << 8 | codes[k + 4]);
                    (codes[k] == 38 ? now.foreground : now.background) = rgb;
                    k += 4;
                } else {
                    ADD_FAILURE() << "unexpected escape " << parameters;
                }
            }
            i = end + 1;
        } else if (text.compare(i, block.size(), block) == 0) {
            line.push_back(now);
            i += block.size();
        } else if (text[i] == '\n') {
            if (strict) {
                EXPECT_EQ(now, (Cell{Default, Default})) << "colours left set at a line's end";
            }
            if (!line.empty()) cells.push_back(line);
            line.clear();
            i++;
        } else {
            if (strict) ADD_FAILURE() << "unexpected byte " << int(text[i]) << " at " << i;
            i++;
        }
    }
    if (strict) {
        EXPECT_TRUE(line.empty()) << "the last line has no newline";
    }
    if (!line.empty()) cells.push_back(line);
    return cells;
}

struct Picture {
    int mode, width, height, bytesPerLine;
    Bytes rows;
    Bytes File() const { return MakePicture(width, height, bytesPerLine, mode, rows); }
};

// The drawing of `p` at `across` x `down` dots. Pixel x falls in dot
// ((x + 1) * across - 1) / width: dot d starts at pixel d * width / across,
// rounded down. Rows likewise.
Cells Model(const Picture& p, int across, int down) {
    std::vector<std::vector<std::array<int, 8>>> counts(down, std::vector<std::array<int, 8>>(across));
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            int value = StoredPixel(&p.rows[size_t(y) * p.bytesPerLine], p.mode, x);
            counts[((y + 1) * down - 1) / p.height][((x + 1) * across - 1) / p.width][value]++;
        }
    auto colour = [&](int r, int d) {
        int best = 0;
        for (int v = 1; v < 8; v++)
            if (counts[r][d][v] > counts[r][d][best]) best = v;
        return PaletteColour(p.mode, best);
    };
    Cells cells;
    for (int r = 0; r < down; r += 2) {
        std::vector<Cell> line;
        for (int d = 0; d < across; d++)
            line.push_back({colour(r, d), r + 1 < down ? colour(r + 1, d) : Default});
        cells.push_back(line);
    }
    return cells;
}

// How many dots the picture is drawn as: at most `columns` across and two
// per line of `lines`, less the size line (unless quiet) and the prompt,
// scaled by the smallest of 1, columns / width and dots down / height.
std::pair<int, int> FitModel(const Picture& p, int columns, int lines, bool quiet = false) {
    const long down = 2L * std::max(1, lines - (quiet ? 1 : 2));
    long num = 1, den = 1;  // the scale
    if (columns * den < num * p.width) num = columns, den = p.width;
    if (down * den < num * p.height) num = down, den = p.height;
    return {int(std::max(1L, p.width * num / den)), int(std::max(1L, p.height * num / den))};
}

std::string SizeLine(const Picture& p) {
    return "Size " + std::to_string(p.width) + " x " + std::to_string(p.height) + " (" +
           std::to_string(p.bytesPerLine) + "), " + std::to_string(p.mode == 2 ? 2 : p.mode == 0 ? 4 : 8) + "\n";
}

Picture RandomPicture(int mode, int width, int height, uint32_t seed) {
    const int bytesPerLine = NeededBytes(mode, width) + 1;  // a spare byte the drawing ignores
    return {mode, width, height, bytesPerLine, RandomBytes(size_t(height) * bytesPerLine, seed)};
}

TEST(Show, DrawsEachModeAtEachSizeByTheMajorityOfEachDot) {
    const Picture pictures[] = {
        RandomPicture(0, 40, 13, 1),
        RandomPicture(2, 37, 9, 2),
        RandomPicture(8, 30, 11, 3),
        RandomPicture(8, 9, 4, 4),
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        int columns, lines;  // the terminal the model fits, or 0 for --width
        int width;
    } sizes[] = {
        {"80x24 when nothing says", {}, {"COLUMNS", "LINES"}, 80, 24, 0},
        {"narrow", {}, {"COLUMNS=9", "LINES=50"}, 9, 50, 0},
        {"low", {}, {"COLUMNS=100", "LINES=5"}, 100, 5, 0},
        {"low and quiet", {"--quiet"}, {"COLUMNS=100", "LINES=5"}, 100, 5, 0},
        {"width 5 and quiet", {"--quiet", "--width=5"}, {}, 0, 0, 5},
        {"tiny", {}, {"COLUMNS=2", "LINES=1"}, 2, 1, 0},
        {"bad numbers are 80x24", {}, {"COLUMNS=wide", "LINES=0"}, 80, 24, 0},
        {"width 7", {"--width=7"}, {"COLUMNS=3", "LINES=3"}, 0, 0, 7},
        {"width 1", {"--width", "1"}, {}, 0, 0, 1},
        {"width 16", {"--width=16"}, {}, 0, 0, 16},
        {"width past the picture", {"--width=500"}, {}, 0, 0, 500},
    };
    for (const Picture& p : pictures) {
        for (const auto& size : sizes) {
            SCOPED_TRACE("mode " + std::to_string(p.mode) + ", " + std::to_string(p.width) + " x " +
                         std::to_string(p.height) + ", " + size.name);
            const bool quiet = std::ranges::count(size.options, "--quiet") > 0;
            int across, down;
            if (size.width) {
                across = std::min(size.width, p.width);
                down = std::max(1, p.height * across / p.width);
            } else {
                std::tie(across, down) = FitModel(p, size.columns, size.lines, quiet);
            }
            std::vector<std::string> args = size.options;
            args.push_back("--show");
            RunResult r = RunKavlo(args, {.input = p.File(), .environment = size.environment});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, quiet ? "" : SizeLine(p));
            EXPECT_EQ(ReadCells(r.out, true), Model(p, across, down));
        }
    }
}

TEST(Show, GivesTiesToTheLowerValue) {
    // 2 colours, 8 x 2: white and black pixels in turn, so every dot of a
    // 2 x 2 or 4 x 2 block is a tie; and in 4 colours red beside green.
    const Picture stripes{2, 8, 2, 1, {0x55, 0xAA}};
    const Picture redGreen{0, 8, 1, 2, {0x33, 0xCC}};  // green plane, red plane: 1 1 2 2 1 1 2 2
    const Cell black{0x000000, Default};
    const Cell red{0xFF0000, Default};
    const struct {
        const Picture& picture;
        const char* width;
        Cells cells;
    } cases[] = {
        {stripes, "--width=4", {{black, black, black, black}}},
        {stripes, "--width=2", {{black, black}}},
        {redGreen, "--width=2", {{red, red}}},
        {redGreen, "--width=4", {{red, Cell{0x00FF00, Default}, red, Cell{0x00FF00, Default}}}},
    };
    for (const auto& c : cases) {
        RunResult r = RunKavlo({"--show", c.width}, {.input = c.picture.File()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadCells(r.out, true), c.cells) << c.width;
    }
}

TEST(Show, RefusesAsAConversionDoesAndReportsAShortPicture) {
    TempDir dir;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(300);
    WriteFile(dir / "a.png", png);
    RunResult refused = RunKavlo({"--show", "a.png"}, {.cwd = dir.path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "a.png: is a PNG file, not a screen picture\n");
    EXPECT_EQ(refused.out, "");

    RunResult missing = RunKavlo({"--show", "none.pic"}, {.cwd = dir.path});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "none.pic: No such file or directory\n");

    // Drawn whole, as a conversion writes it whole, then reported.
    Picture p = RandomPicture(2, 16, 6, 5);
    Bytes file = p.File();
    file.resize(file.size() - 5);
    WriteFile(dir / "short.pic", file);
    RunResult cut = RunKavlo({"--show", "short.pic"}, {.cwd = dir.path});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, SizeLine(p) + "short.pic: input ends 5 bytes before the end of the picture\n");
    EXPECT_EQ(ReadCells(cut.out, true).size(), 3u);
}

// A picture of no columns or no rows is a picture, as a conversion to PCX
// takes it: its size line, and no cells; its rows are still checked.
TEST(Show, DrawsNothingOfAPictureOfNoPixels) {
    for (const Picture& p : {Picture{0, 0, 4, 2, Bytes(8)}, Picture{0, 8, 0, 2, {}}}) {
        for (const char* option : {"--width=3", "--quiet"}) {
            SCOPED_TRACE(SizeLine(p) + option);
            RunResult r = RunKavlo({"--show", option}, {.input = p.File()});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, option[2] == 'q' ? "" : SizeLine(p));
            EXPECT_EQ(r.out, "");
        }
    }
    RunResult cut = RunKavlo({"--show", "--quiet"}, {.input = MakePicture(0, 4, 2, 0, Bytes(3))});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "standard input: input ends 5 bytes before the end of the picture\n");
}

TEST(Show, KeepsOneRowOfCellsInMemory) {
#ifdef KAVLO_SANITIZE
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    // 12 MB of address space holds the program, not 4 MB of picture on top.
    const Picture p = {2, 8000, 4000, 1000, RandomBytes(4000000, 6)};
    RunResult r = RunKavlo({"--show", "--width=50"}, {.input = p.File(), .memoryLimit = 12000 * 1024});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadCells(r.out, true).size(), 13u);  // 50 x 25 dots
}

// A terminal of its own: a tmux server on a socket in a fresh folder, with a
// plain shell in a 40 x 12 window.
struct Tmux {
    TempDir dir;
    std::string socket = dir / "socket";
    std::vector<std::string> Command(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-S", socket, "-f", "/dev/null"});
        return args;
    }
    ~Tmux() { RunTool(Command({"kill-server"})); }
};

TEST(Show, DrawsTheSameCellsOnARealTerminal) {
    Tmux tmux;
    RunResult started = RunTool(tmux.Command({"new-session", "-d", "-x", "40", "-y", "12",
                                              "env -i PATH=/usr/bin:/bin PS1='$ ' sh"}));
    ASSERT_EQ(started.status, 0) << started.err;
    RunResult sent = RunTool(tmux.Command({"send-keys", std::string(KAVLO_BINARY) + " --show " + TESTCARD_PIC, "Enter"}));
    ASSERT_EQ(sent.status, 0) << sent.err;

    const Bytes card = ReadFile(TESTCARD_PIC);
    const Picture p{0, 512, 256, 128, Bytes(card.begin() + 10, card.end())};
    const auto [across, down] = FitModel(p, 40, 12);
    const Cells expected = Model(p, across, down);
    // The drawing is whole once the shell prompts again below it.
    std::string screen;
    for (int tries = 0; tries < 100; tries++) {
        screen = RunTool(tmux.Command({"capture-pane", "-p", "-e"})).out;
        if (screen.find("Size 512 x 256 (128), 4\n") != std::string::npos &&
            ReadCells(screen, false).size() == expected.size() && screen.find("\n$ ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ReadCells(screen, false), expected) << screen;
    EXPECT_EQ(across, 40);
}

}  // namespace
