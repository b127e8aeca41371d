// Writes the seed corpus of the fuzz targets:
// make_seeds CONVERT_DIR PIPE_DIR TO_PICTURE_DIR.
// Small valid pictures of each colour mode for every format, headerless
// dumps, and request streams that pipe mode converts whole, so the fuzzers
// start from inputs that reach deep into every writer; and for to-picture
// the files those writers make, with a 24-bit BMP and an 8-bit PCX.
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/convert.h"
#include "formats/image_reader.h"
#include "formats/output_formats.h"
#include "harness.h"
#include "picture/header.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

Bytes HeaderBytes(int width, int height, int bytesPerLine, int mode) {
    const std::array<uint8_t, PictureHeaderSize> header =
        PictureHeaderBytes({.width = int16_t(width), .height = int16_t(height), .bytesPerLine = int16_t(bytesPerLine),
                            .mode = uint8_t(mode), .spare = 0});
    return Bytes(header.begin(), header.end());
}

// A header and rows: `width` pixels, 3 rows, as few bytes per line as the mode needs.
Bytes PictureBytes(int width, int mode, uint32_t seed) {
    int groups = (width + 7) / 8;
    int bytesPerLine = mode == 2 ? groups : 2 * groups;
    int height = 3;
    Bytes p = HeaderBytes(width, height, bytesPerLine, mode);
    Bytes rows = Random(size_t(height * bytesPerLine), seed);
    p.insert(p.end(), rows.begin(), rows.end());
    return p;
}

// The widest picture a header allows, 32767 pixels, in two rows of the
// fewest bytes per line of its mode (the fuzzer may raise the height up to
// MinFuzzedRows rows, which cost several times more). Its rows start with
// runs of every length from 1 to 40 and then runs around and far beyond the
// longest a coded run holds, of random values; the rest of the rows is
// missing: zeros in the first row, and in the second what the row buffer
// last held. So the writers code long runs and varied bytes in rows whose
// coded bytes cross their buffers' ends.
Bytes WidePictureBytes(int mode, uint32_t seed) {
    const int width = 32767;
    const int bytesPerLine = (mode == 2 ? 1 : 2) * ((width + 7) / 8);
    const int height = 2;
    Bytes p = HeaderBytes(width, height, bytesPerLine, mode);
    std::mt19937 random(seed);
    std::vector<int> runs;
    for (int n = 1; n <= 40; n++) runs.push_back(n);
    for (int n : {62, 63, 64, 65, 126, 127, 128, 200, 1300, 2000}) runs.push_back(n);
    for (int n : runs) p.insert(p.end(), size_t(n), uint8_t(random()));
    return p;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The inputs of to-picture, each after its option byte (harness of
// to_picture_fuzz.cpp): every format kavlo writes, from a small picture of
// each mode.
void WriteToPictureSeeds(const std::filesystem::path& folder,
                         const std::vector<std::pair<std::string, ConvertSettings>>& formats) {
    const std::string picture = (folder / "picture.tmp").string();
    const std::string file = (folder / "file.tmp").string();
    uint32_t seed = 1000;
    uint8_t flags = 0;
    for (const auto& [name, format] : formats) {
        for (int mode : {0, 2, 8}) {
            Write(picture, PictureBytes(22, mode, seed++));
            FILE* in = std::fopen(picture.c_str(), "rb");
            if (!in || ConvertPictureToImage(in, "seed", file.c_str(), format) != ExitSuccess) {
                std::fprintf(stderr, "make_seeds: cannot write %s\n", file.c_str());
                std::exit(1);
            }
            std::fclose(in);
            FILE* made = std::fopen(file.c_str(), "rb");
            Bytes bytes = {uint8_t(flags++ % 32)};
            for (int c; made && (c = std::fgetc(made)) != EOF;) bytes.push_back(uint8_t(c));
            if (made) std::fclose(made);
            Write(folder / (name + "-mode" + std::to_string(mode)), bytes);
        }
    }
    std::filesystem::remove(picture);
    std::filesystem::remove(file);

    // 3 x 2 pixels of 24 bits, rows of 12 bytes bottom-up: headers of 14 and 40 bytes.
    Bytes bmp = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    bmp.resize(54);
    for (int i = 0; i < 2; i++) {
        Bytes row = {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
        bmp.insert(bmp.end(), row.begin(), row.end());
    }
    Write(folder / "bmp-24", Join({0}, bmp));
    // 4 x 2 pixels of 8 bits: a 128-byte header, runs, the 769-byte palette.
    Bytes pcx = {0x0A, 5, 1, 8, 0, 0, 0, 0, 3, 0, 1, 0};
    pcx.resize(128);
    pcx[65] = 1;
    pcx[66] = 4;
    Bytes runs = {0xC4, 7, 0, 1, 0xC1, 0xC9, 3};
    pcx.insert(pcx.end(), runs.begin(), runs.end());
    pcx.push_back(0x0C);
    for (int i = 0; i < 256; i++)
        for (int channel = 0; channel < 3; channel++) pcx.push_back(uint8_t(i & (1 << channel) ? 255 : 0));
    Write(folder / "pcx-8", Join({4}, pcx));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds CONVERT_DIR PIPE_DIR TO_PICTURE_DIR\n");
        return 2;
    }
    const std::filesystem::path convert = argv[1], pipe = argv[2], toPicture = argv[3];
    std::filesystem::create_directories(convert);
    std::filesystem::create_directories(pipe);
    std::filesystem::create_directories(toPicture);

    // The convert target's option bytes: format index into FuzzFormatLetters(),
    // sub-letter, -m, flags (1 -v, 2 from a stream like a pipe). Every
    // format, and each variant its sub-letters choose.
    struct Variant {
        std::string name;
        uint8_t format;
        char subLetter;
        std::string requestLine;
    };
    const std::string& letters = FuzzFormatLetters();
    std::vector<Variant> variants;
    for (const OutputFormat& f : OutputFormats()) {
        const std::string stem = std::string(f.extension + 1);
        const std::string out = std::string("out") + f.extension + "\n";
        variants.push_back({stem, uint8_t(letters.find(f.letter)), 0, std::string(1, f.letter) + " " + out});
        for (const char* sub = f.subLetters; *sub; sub++)
            variants.push_back({stem + "-" + *sub, uint8_t(letters.find(f.argumentLetter)), *sub,
                                std::string(1, f.letter) + *sub + out});
    }
    const int modes[] = {0, 2, 8};
    uint32_t seed = 1;
    for (const Variant& f : variants) {
        for (int mode : modes) {
            std::string stem = f.name + "-mode" + std::to_string(mode);
            Bytes options = {f.format, uint8_t(f.subLetter), 0, uint8_t(seed % 4)};
            // An odd width, so the last byte of each row is partly used.
            Write(convert / (stem + "-header"), Join(options, PictureBytes(21, mode, seed++)));
            Bytes dump = Random(300, seed++);  // two whole lines and a part
            Write(convert / (stem + "-dump"), Join({f.format, uint8_t(f.subLetter), uint8_t(mode), 2}, dump));
        }
    }
    // The widest pictures, for every format and mode: most of their rows
    // are missing, so each is a few KiB.
    for (const Variant& f : variants) {
        for (int mode : modes) {
            Bytes options = {f.format, uint8_t(f.subLetter), 0, uint8_t(seed % 4)};
            Write(convert / (f.name + "-mode" + std::to_string(mode) + "-wide"),
                  Join(options, WidePictureBytes(mode, seed++)));
        }
    }
    // No format: the size line alone.
    Write(convert / "none", Join({uint8_t(letters.size()), 0, 0, 0}, PictureBytes(16, 0, seed++)));

    // Pipe streams: byte 0 is the flags (1 -v, 2 from memory rather than a
    // pipe), then requests.
    Bytes all = {0};
    for (const Variant& f : variants) {
        const std::string& line = f.requestLine;
        Bytes one = {0};
        for (int mode : modes) {
            Bytes request(line.begin(), line.end());
            request = Join(request, PictureBytes(13 + mode, mode, seed++));
            one = Join(one, request);
            all = Join(all, request);
        }
        Write(pipe / (std::string("each-mode-") + char(line[0]) + char(line[1] == ' ' ? '_' : line[1])), one);
    }
    // One widest picture a stream, its rows cut short by the stream's end.
    int wideMode = 0;
    for (const Variant& f : variants) {
        const std::string& line = f.requestLine;
        const int mode = modes[wideMode++ % 3];
        const Bytes request = Join(Bytes(line.begin(), line.end()), WidePictureBytes(mode, seed++));
        const std::string name = std::string("wide-") + char(line[0]) + char(line[1] == ' ' ? '_' : line[1]);
        Write(pipe / name, Join({0}, request));
    }
    Write(pipe / "every-format", all);
    all[0] = 1;
    Write(pipe / "every-format-progress", all);
    all[0] = 2;
    Write(pipe / "every-format-memory", all);
    // A failed request (no format) between two good ones keeps the stream in step.
    const uint8_t first = uint8_t(OutputFormats().front().letter), last = uint8_t(OutputFormats().back().letter);
    Bytes failing = Join({0}, Join(Bytes{first, ' ', 'a', '\n'}, PictureBytes(8, 0, seed++)));
    failing = Join(failing, Join(Bytes{'q', ' ', 'b', '\n'}, PictureBytes(8, 2, seed++)));
    failing = Join(failing, Join(Bytes{last, ' ', 'c', '\n'}, PictureBytes(8, 8, seed++)));
    Write(pipe / "failed-request", failing);

    std::vector<std::pair<std::string, ConvertSettings>> formats;
    for (const Variant& f : variants) {
        if (!FindInputFormat(FindOutputFormat(letters[f.format])->name)) continue;  // not read back
        ConvertSettings o;
        o.typeLetter = letters[f.format];
        o.subLetter = f.subLetter;
        o.quiet = true;
        formats.push_back({f.name, o});
    }
    WriteToPictureSeeds(toPicture, formats);
    return 0;
}
