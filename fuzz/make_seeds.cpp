// Writes the seed corpus of the fuzz targets:
// make_seeds CONVERT_DIR PIPE_DIR TO_PICTURE_DIR [LIBRARY_DIR].
// Small valid pictures of each colour mode for every format, headerless
// dumps, and request streams that pipe mode converts whole, so the fuzzers
// start from inputs that reach deep into every writer; for to-picture
// the files those writers make, with BMPs of every header and kind and an
// 8-bit PCX; and for the library's target pictures of each mode and dumps
// through each opening,
// a picture cut short, and images for kavlo_make in each mode's colours.
#include <algorithm>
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
#include "picture/picture.h"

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

// A BMP of `w` x `h` pixels: an info header of `infoSize` bytes (12 is
// OS/2 1.x's, with 16-bit sizes and 3-byte palette entries), the masks after
// a 40-byte header or in a longer one, `entries` palette colours, and `data`.
Bytes BmpSeed(uint32_t infoSize, int w, int h, int bits, uint32_t compression, int entries,
              const std::vector<uint32_t>& masks, const Bytes& data) {
    auto put = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> 8 * i));
    };
    Bytes info;
    put(info, infoSize, 4);
    if (infoSize == 12) {
        put(info, uint32_t(w), 2), put(info, uint32_t(h), 2), put(info, 1, 2), put(info, uint32_t(bits), 2);
    } else {
        put(info, uint32_t(w), 4), put(info, uint32_t(h), 4), put(info, 1, 2), put(info, uint32_t(bits), 2);
        put(info, compression, 4), put(info, uint32_t(data.size()), 4), put(info, 0, 4), put(info, 0, 4);
        put(info, uint32_t(entries), 4), put(info, 0, 4);
        if (infoSize > 40)
            for (uint32_t m : masks) put(info, m, 4);
    }
    info.resize(infoSize);
    if (infoSize == 40)
        for (uint32_t m : masks) put(info, m, 4);
    for (int i = 0; i < entries; i++) {
        const uint8_t v = uint8_t(i * 255 / std::max(entries - 1, 1));
        info.insert(info.end(), {v, uint8_t(255 - v), uint8_t(i & 1 ? 255 : 0)});
        if (infoSize != 12) info.push_back(0);
    }
    Bytes b = {'B', 'M'};
    put(b, uint32_t(14 + info.size() + data.size()), 4), put(b, 0, 4), put(b, uint32_t(14 + info.size()), 4);
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// JPEG and WebP inputs, which kavlo does not write: each made by Pillow 9.4
// from one 16 x 8 picture of the 4 colours in 2 x 2 blocks. JPEG grey,
// colour turned by EXIF orientation 6, progressive upside down (3), Adobe
// CMYK; WebP lossless, lossy, with alpha, and an animation of two frames.
// Each is its bytes in hexadecimal.
struct EmbeddedSeed {
    const char* name;
    const char* hex;
};

constexpr EmbeddedSeed ImageSeeds[] = {
    {"jpeg-grey",
     "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d"
     "283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc0000b08000800100101"
     "1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505"
     "04040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
     "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a8384858687"
     "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2"
     "e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00924d5b46b3d734d9de6f92dfcdccfb1fe6dcb8fbb8e3"
     "ae2b9bb3b14b8bcf2efa7f2606ff005936cddbf8e3e51c8c1c0e2bffd9"},
    {"jpeg-colour-exif6",
     "ffd8ffe000104a46494600010100000100010000ffe100224578696600004d4d002a00000008000101120003000000010006"
     "000000000000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e40"
     "4457453738506d51575f626768673e4d71797064785c656763ffdb0043011112121815182f1a1a2f63423842636363636363"
     "6363636363636363636363636363636363636363636363636363636363636363636363636363636363636363ffc000110800"
     "08001003012200021101031101ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b5"
     "100002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f024"
     "33627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a7374"
     "75767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9ca"
     "d2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000"
     "000102030405060708090a0bffc400b511000201020404030407050404000102770001020311040521310612415107617113"
     "22328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a35363738393a434445464748494a53"
     "5455565758595a636465666768696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aa"
     "b2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03"
     "010002110311003f00924d5b46b3d734d9de6f92dfcdccfb1fe6dcb8fbb8e3ae2b9bb3b14b8bcf2efa7f2606ff005936cddb"
     "f8e3e51c8c1c0e28a2b86fc908dbcffafebd773e830781a54e73a11da36b7ceef5e8f7b6db68ef777fffd9"},
    {"jpeg-progressive-exif3",
     "ffd8ffe000104a46494600010100000100010000ffe100224578696600004d4d002a00000008000101120003000000010003"
     "000000000000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e40"
     "4457453738506d51575f626768673e4d71797064785c656763ffdb0043011112121815182f1a1a2f63423842636363636363"
     "6363636363636363636363636363636363636363636363636363636363636363636363636363636363636363ffc200110800"
     "08001003012200021101031101ffc400160001010100000000000000000000000000000205ffc40015010101000000000000"
     "00000000000000000305ffda000c03010002100310000001acd0287fffc40017100101010100000000000000000000000002"
     "030112ffda0008010100010502dac45c0e9fffc4001811000301010000000000000000000000000102030041ffda00080103"
     "01013f018c154941cdffc400161101010100000000000000000000000000010031ffda0008010201013f01c0bfffc4001b10"
     "000201050000000000000000000000000111000203213241ffda0008010100063f02b65eaf315650e99fffc4001a10000203"
     "0101000000000000000000000001110021415181ffda0008010100013f2128eb84db1c81b1f8b7e4ffda000c030100020003"
     "0000001003ffc400191100030101010000000000000000000000011131214181ffda0008010301013f1085c8bd67786a930b"
     "65ff00ffc4001a1100010501000000000000000000000000f0001121316171ffda0008010201013f1078da1db5ffc4001b10"
     "0001040300000000000000000000000021000111413151a1ffda0008010100013f10b235d7141985c2145005a1e182ffd9"},
    {"jpeg-cmyk",
     "ffd8ffee000e41646f626500640000000000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a"
     "333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffc00014080008001004431100"
     "4d11005911004b1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b510000201"
     "0303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282"
     "090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778"
     "797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5"
     "d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda000e0443004d0059004b00003f00b16163a37846f236d5"
     "63f2e78f3f67bedce7ed190777eed72176860bcf5eb56352f14e8d3f88f45bb8af37416de7f9ade538dbb9005e3193cfa563"
     "e8f7da3693e23d3da2937416de679b7db5c79db90edfddf25704ede3af5af40ad087c3d717379731ea4de64126dfb54d803f"
     "b4303e4f954e62d87038fbddebcfec21b79ef238ef2ebecb036774de597dbc1c7ca393ce07e35cfd8436f3de471de5d7d960"
     "6cee9bcb2fb7838f947279c0fc68afffd9"},
    {"webp-lossless",
     "524946463e000000574542505650384c310000002f0fc001001f201048de1f3a8df99ffff98f0887a034921409bdf9a1490d"
     "bdd171ff63378988fe8717a0f533151f5f345200"},
    {"webp-lossy",
     "52494646a600000057454250565038209a000000f002009d012a1000080002c04c25b0027447ffd909fea4feb31370c72e9c"
     "180000fed8613527337f14c88ff9f40f7fe8568745fdd7902219c3783108867086e56c76bd4280b687a73198dd067c1aab41"
     "c01cbf7c83b936e6df92db21cd22adddb84cfd529d990d58464fde9e5fd7ac5e7d6e77e327f1b89ff9ffcfffb789e792bbd3"
     "a7fffc48b1e7e70cc6e2da3eff817feac59dcdffaf000000"},
    {"webp-alpha",
     "524946463e000000574542505650384c310000002f0fc001101f201048de1f3a8df99fff018c0887a034921409bdf9a1490d"
     "bdd171ff63378988fe8717a0f533151f5f345200"},
    {"webp-animated",
     "52494646fc00000057454250565038580a000000120000000f0000070000414e494d06000000000000000000414e4d464c00"
     "00000000000000000f0000070000000000025650384c330000002f0fc001001f201048de1f3a8df99ffff98f0887a0249224"
     "e7f0fa3bfcd60e8fbacf899e8988fe875729d78fc8f2f513030c0000414e4d467c0000000000000000000f00000700000000"
     "00005650384c640000002f0fc0011047201048da1f7a8df9171014fc1fddfc07a1b041071b80a96cdb4ae5cd4b105da24be4"
     "b597d1eed5213b449788fec743593977067358372a6e10dd56046582c9c136f6b4eeab1774f7ec8f6f7b3e11292ea7ee9a3f"
     "bacfd6296f6587a01500"},
};

Bytes FromHex(const char* hex) {
    Bytes b;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) b.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return b;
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
    // --nearest, so that their lossy colours go on to the picture.
    for (const EmbeddedSeed& image : ImageSeeds) Write(folder / image.name, Join({4}, FromHex(image.hex)));
    // Every other header and kind, 4 x 2 pixels (RLE: 6 x 3), rows of 4 or
    // 8 bytes, 16 and 32 bits in the default masks and others.
    const Bytes rows4 = {0x1B, 0xE4, 0, 0, 0x6C, 0x93, 0, 0};
    const Bytes rows8 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F,
                         0x21, 0x04, 0x00, 0x00, 0x10, 0x42, 0xFF, 0xFF};
    const Bytes rows32(32, 0x5A);
    Write(folder / "bmp-os2-12", Join({0}, BmpSeed(12, 4, 2, 4, 0, 16, {}, rows4)));
    Write(folder / "bmp-os2-16", Join({1}, BmpSeed(16, 4, 2, 8, 0, 256, {}, rows4)));
    Write(folder / "bmp-os2-64", Join({0}, BmpSeed(64, 4, 2, 1, 0, 2, {}, rows4)));
    Write(folder / "bmp-bits2", Join({0}, BmpSeed(40, 4, 2, 2, 0, 4, {}, rows4)));
    Write(folder / "bmp-bits16", Join({0}, BmpSeed(124, 4, 2, 16, 0, 0, {}, rows8)));
    Write(folder / "bmp-fields16", Join({4}, BmpSeed(40, 4, 2, 16, 3, 0, {0xF800, 0x07E0, 0x001F}, rows8)));
    Write(folder / "bmp-v52", Join({0}, BmpSeed(52, 4, 2, 16, 3, 0, {0x0F00, 0x00F0, 0x000F}, rows8)));
    Write(folder / "bmp-bits32", Join({0}, BmpSeed(40, 4, 2, 32, 0, 0, {}, rows32)));
    Write(folder / "bmp-v56", Join({4}, BmpSeed(56, 4, 2, 32, 6, 0,
                                                {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, rows32)));
    Write(folder / "bmp-v4", Join({16}, BmpSeed(108, 4, 2, 32, 3, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, rows32)));
    // A run, stored pixels and their pad, end of line; a move; end of picture.
    Write(folder / "bmp-rle8", Join({0}, BmpSeed(40, 6, 3, 8, 1, 4, {},
                                                 {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 9, 3, 0, 1})));
    Write(folder / "bmp-rle4", Join({4}, BmpSeed(124, 6, 3, 4, 2, 4, {},
                                                 {3, 0x12, 0, 3, 0x30, 0x10, 0, 0, 0, 2, 2, 1, 6, 0x33, 0, 1})));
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

// The library's target (library_fuzz.cpp): 9 option bytes, then the
// picture, whose last bytes are also kavlo_make's image.
struct LibraryOptions {
    uint8_t mode = 0;         // byte 0 bits 0-1: AUTO, 0, 2, 8
    uint8_t opener = 0;       // bits 2-3: none, pieces, FILE*, failing pieces
    uint8_t seed = 0;         // bits 4-7
    uint8_t formats = 0x21;   // byte 1: two formats, a nibble each (PCX, BMP)
    uint8_t flags = 1;        // byte 2: bit 0 the screen picture too, ...
    uint8_t failWrite = 0;    // byte 3
    uint8_t make = 0x80;      // byte 4: bit 7 the picture alone, else kavlo_make alone
    int width = 1, height = 1, padding = 0, paletteSize = 1;
    int secondFormat = 1;     // byte 8 bits 0-3: the format the second opening encodes
    int ways = 0;             // bits 4-5: a FILE* rather than memory (1), memory once more (2)

    Bytes OptionBytes() const {
        return {uint8_t(mode | opener << 2 | seed << 4), formats, flags, failWrite, make, uint8_t(width - 1),
                uint8_t((height - 1) | padding << 4), uint8_t(paletteSize - 1),
                uint8_t((secondFormat - 1) | ways << 4)};
    }
};

// The palette of mode `mode` as red, green, blue bytes, value 0 first.
Bytes ModePalette(int mode) {
    const ColourMode& m = *FindColourMode(uint8_t(mode));
    Bytes rgb;
    for (int v = 0; v < m.colours; v++) rgb.insert(rgb.end(), {m.red[v], m.green[v], m.blue[v]});
    return rgb;
}

void WriteLibrarySeeds(const std::filesystem::path& folder, uint32_t& seed) {
    const int modes[] = {0, 2, 8};
    const uint8_t modeChoice[] = {1, 2, 3};  // byte 0's choice of 0, 2, 8
    for (int m = 0; m < 3; m++) {
        const int mode = modes[m];
        // A picture of each mode, encoded in every format two at a time,
        // its rows read in each layout, opened a second way; and the same
        // bytes made into a picture, an image of indices in the mode's
        // palette (as kavlo_make keeps them), in pairs for 8 colours, after
        // the picture's rows.
        for (int pair = 0; pair < 4; pair++) {
            LibraryOptions o;
            o.opener = uint8_t(1 + m);
            o.seed = uint8_t(seed % 16);
            o.formats = uint8_t((2 * pair + 1) | (2 * pair + 2) << 4);
            o.ways = (m + pair) % 4;
            o.flags = uint8_t(1 | (m == 1 ? 2 : 0) | ((m + pair) % 4) << 5 | (m != 1 ? 128 : 0));
            // From a stream, a BMP, whose rows go out bottom first and are held,
            // and a screen picture.
            o.secondFormat = m == 0 ? 2 : 9;
            o.make = uint8_t(1 << 3 | (mode == 8 ? 64 : 0));
            o.width = 12;
            o.height = 3;
            o.paletteSize = FindColourMode(uint8_t(mode))->colours;
            std::mt19937 random(seed);
            Bytes image = ModePalette(mode);
            const int columns = mode == 8 ? (o.width + 1) / 2 : o.width;  // the others copy their pair's
            for (int k = 0; k < columns * o.height; k++) image.push_back(uint8_t(random() % o.paletteSize));
            const Bytes bytes = Join(PictureBytes(21, mode, seed++), image);
            const std::string formats = std::to_string(2 * pair + 1) + std::to_string(2 * pair + 2);
            Write(folder / ("make-mode" + std::to_string(mode) + "-formats" + formats), Join(o.OptionBytes(), bytes));
            o.make |= 128;
            Write(folder / ("picture-mode" + std::to_string(mode) + "-formats" + formats), Join(o.OptionBytes(), bytes));
        }

        // A dump in the mode, read from pieces, with older callers' structs.
        LibraryOptions d;
        d.mode = modeChoice[m];
        d.opener = 1;
        d.seed = uint8_t(seed % 16);
        d.formats = uint8_t((1 + 3 * m) | (3 + 2 * m) << 4);
        d.flags = uint8_t(1 | 4 | (1 + m) << 3 | (m + 1) << 5);
        Write(folder / ("dump-mode" + std::to_string(mode)), Join(d.OptionBytes(), Random(300, seed++)));
    }
    // A picture cut short: every format two at a time, the rows read from
    // a FILE*.
    for (int pair = 0; pair < 4; pair++) {
        LibraryOptions cut;
        cut.opener = 2;
        cut.formats = uint8_t((2 * pair + 1) | (2 * pair + 2) << 4);
        cut.flags = uint8_t(1 | pair << 5);
        cut.ways = pair;
        Bytes shortPicture = PictureBytes(21, 0, seed++);
        shortPicture.resize(shortPicture.size() - 5);
        Write(folder / ("picture-cut-short-formats" + std::to_string(2 * pair + 1) + std::to_string(2 * pair + 2)),
              Join(cut.OptionBytes(), shortPicture));
    }
    // A stream that fails part way, and writes that fail.
    LibraryOptions failing;
    failing.opener = 3;
    failing.seed = 12;  // after three quarters of the picture, in its rows
    failing.failWrite = 1;
    failing.formats = 4;  // PNG
    Write(folder / "failing-reads-and-writes", Join(failing.OptionBytes(), PictureBytes(40, 2, seed++)));
    // Images for kavlo_make alone: colours of the 8 corners in pairs (RGB),
    // and colours of any kind moved to the nearest of 4 (RGBA, padded rows).
    LibraryOptions corners;
    corners.formats = 0x61;  // PCX, TIFF with LZW
    corners.make = uint8_t(2 << 3 | 32 | 64);
    corners.width = 31;
    corners.height = 5;
    Write(folder / "make-corners", Join(corners.OptionBytes(), Random(16 * 5 * 3, seed++)));
    LibraryOptions nearest;
    nearest.formats = 0x04;  // PNG
    nearest.make = uint8_t(1 | 4 | 3 << 3);
    nearest.width = 20;
    nearest.height = 4;
    nearest.padding = 3;
    Write(folder / "make-nearest", Join(nearest.OptionBytes(), Random(20 * 4 * 4, seed++)));
    // The widest picture, in two formats.
    LibraryOptions wide;
    wide.formats = 0x31;  // PCX, GIF
    Write(folder / "picture-wide", Join(wide.OptionBytes(), WidePictureBytes(0, seed++)));
    // Nothing, and a file of another format.
    Write(folder / "empty", LibraryOptions().OptionBytes());
    Write(folder / "png-signature", Join(LibraryOptions().OptionBytes(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: make_seeds CONVERT_DIR PIPE_DIR TO_PICTURE_DIR [LIBRARY_DIR]\n");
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
        if (f.letter == 0) continue;  // no type letter writes it
        const std::string stem = std::string(f.extension + 1);
        const std::string out = std::string("out") + f.extension + "\n";
        if (f.subLetter == 0)
            variants.push_back({stem, uint8_t(letters.find(f.letter)), 0, std::string(1, f.letter) + " " + out});
        else
            variants.push_back({stem + "-" + f.subLetter, uint8_t(letters.find(f.argumentLetter)), f.subLetter,
                                std::string(1, f.letter) + f.subLetter + out});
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
    const uint8_t first = uint8_t(OutputFormats().front().letter), last = uint8_t(FindOutputFormatByCode(CodeTIFFLZW)->letter);
    Bytes failing = Join({0}, Join(Bytes{first, ' ', 'a', '\n'}, PictureBytes(8, 0, seed++)));
    failing = Join(failing, Join(Bytes{'q', ' ', 'b', '\n'}, PictureBytes(8, 2, seed++)));
    failing = Join(failing, Join(Bytes{last, ' ', 'c', '\n'}, PictureBytes(8, 8, seed++)));
    Write(pipe / "failed-request", failing);

    std::vector<std::pair<std::string, ConvertSettings>> formats;
    for (const Variant& f : variants) {
        if (!FindInputFormat(FindOutputFormat(letters[f.format])->name)) continue;  // not read back
        ConvertSettings o;
        o.write.format = FindOutputFormat(letters[f.format], f.subLetter);
        o.messages.quiet = true;
        formats.push_back({f.name, o});
    }
    WriteToPictureSeeds(toPicture, formats);
    if (argc == 5) {
        const std::filesystem::path library = argv[4];
        std::filesystem::create_directories(library);
        WriteLibrarySeeds(library, seed);
    }
    return 0;
}
