#include "decoders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <utility>

namespace {

// A tool's standard output, or a failure naming the tool and what it said.
std::optional<std::string> Output(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    RunResult r = RunTool(argv, options);
    if (r.status == 0) return r.out;
    ADD_FAILURE() << argv[0] << " failed (status " << r.status << "): " << r.err << r.out;
    return std::nullopt;
}

// Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise extend its sign over the higher colours. One or two bytes left over at the end are
// dropped.
std::vector<uint32_t> RgbPixels(const std::string& bytes, size_t from) {
    std::vector<uint32_t> pixels;
    for (size_t at = from; at + 2 < bytes.size(); at += 3)
        pixels.push_back(uint32_t(uint8_t(bytes[at])) << 16 | uint8_t(bytes[at + 1]) << 8 |
                         uint8_t(bytes[at + 2]));
    return pixels;
}

// A P6 image with maxval 255 and no comment.
std::optional<RgbImage> ParsePPM(const std::optional<std::string>& data) {
    if (!data) return std::nullopt;
    RgbImage image;
    int maxval = 0, consumed = 0;
    // %n stores how many characters were read but does not count in sscanf's result, so three
    // numbers make 3. For "P6\n2 1\n255\n" consumed is 10, the pixels start at 11, and the data
    // must hold at least 17 bytes.
    if (std::sscanf(data->c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &consumed) != 3 ||
        maxval != 255) {
        ADD_FAILURE() << "not a P6 image of maxval 255";
        return std::nullopt;
    }
    size_t start = size_t(consumed) + 1;  // one white-space byte ends the header
    size_t count = size_t(image.width) * size_t(image.height);
    if (data->size() < start + 3 * count) {
        ADD_FAILURE() << "P6 image shorter than its header says";
        return std::nullopt;
    }
    // Cutting the data at its computed end keeps bytes after the picture from becoming extra
    // pixels.
    image.pixels = RgbPixels(data->substr(0, start + 3 * count), start);
    return image;
}

// The two numbers of the document's first line that ends in `op`, as
// written; empty when it has none.
std::pair<std::string, std::string> Operands(const std::string& document, const std::string& op) {
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string x, y, word;
        // Only the third word is compared with `op`, so "1 2 3 scale" does not match. The numbers
        // stay text so that they can go back into PostScript exactly as the document has them.
        if (words >> x >> y >> word && word == op) return {x, y};
    }
    return {};
}

// Ghostscript's PPM header carries a comment line, which ParsePPM does not take.
std::string WithoutComments(std::string ppm) {
    while (ppm.size() > 3 && ppm.compare(0, 3, "P6\n") == 0 && ppm[3] == '#') {
        size_t end = ppm.find('\n', 3);
        if (end == std::string::npos) break;
        // Erases from the '#' through the line's newline, which is end - 3 + 1 characters. In
        // "P6\n# x\n2 1" the newline is at 6, so 4 characters go and "P6\n2 1" is left; the loop
        // then looks for another comment in the same place.
        ppm.erase(3, end - 2);
    }
    return ppm;
}

}  // namespace

std::unique_ptr<TempDir> MadeImages(const char* script) {
    auto dir = std::make_unique<TempDir>();
    RunResult made = RunTool({"/usr/bin/python3", script, dir->path});
    // EXPECT, not ASSERT, because googletest's ASSERT macros return without a value. The folder is
    // handed over even when the script failed.
    EXPECT_EQ(made.status, 0) << made.err;
    return dir;
}

std::optional<PillowImage> DecodeWithPillow(const std::string& path, bool mayRefuse) {
    // One line each: the size, the format, the version and the comment;
    // then the RGB bytes.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "head = b'%d %d\\n%s\\n%s\\n%s\\n' % (im.size[0], im.size[1], im.format.encode(),\n"
        "                                  im.info.get('version', b''), im.info.get('comment', b''))\n"
        "sys.stdout.buffer.write(head + im.convert('RGB').tobytes())\n";
    const std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, path};
    std::optional<std::string> out;
    // Output would record a test failure for a bad status, so a file that may be refused is run
    // directly and its status only decides whether there is a result.
    if (!mayRefuse) {
        out = Output(argv);
    } else if (RunResult r = RunTool(argv); r.status == 0) {
        out = r.out;
    }
    if (!out) return std::nullopt;
    std::istringstream lines(*out);
    PillowImage image;
    std::string size;
    // A missing version or comment is printed as an empty line, which getline still reads
    // successfully, so all four reads work for formats that have neither.
    if (!std::getline(lines, size) || std::sscanf(size.c_str(), "%d %d", &image.width, &image.height) != 2 ||
        !std::getline(lines, image.format) || !std::getline(lines, image.version) ||
        !std::getline(lines, image.comment)) {
        ADD_FAILURE() << "Pillow's reading of " << path << " has no header";
        return std::nullopt;
    }
    // After the fourth getline the stream stands just past the header's last newline, and that
    // offset is where the pixels begin in `out`. They are taken from the string by position, since
    // a pixel byte may itself equal a newline.
    image.pixels = RgbPixels(*out, size_t(lines.tellg()));
    return image;
}

std::optional<std::string> PillowTexts(const std::string& path) {
    // Sorting the names makes the text independent of the order in the file. Latin-1 gives every
    // byte a character, so decoding a comment cannot fail.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "texts = {}\n"
        "if im.format == 'PNG':\n"
        "    texts = dict(im.text)\n"
        "elif im.format == 'TIFF':\n"
        "    tags = {270: 'ImageDescription', 305: 'Software', 315: 'Artist', 33432: 'Copyright'}\n"
        "    texts = {name: im.tag_v2[tag] for tag, name in tags.items() if tag in im.tag_v2}\n"
        "elif 'comment' in im.info:\n"
        "    texts = {'comment': im.info['comment'].decode('latin-1')}\n"
        "for name in sorted(texts):\n"
        "    print('%s: %s' % (name, texts[name]))\n";
    return Output({"/usr/bin/python3", "-c", script, path});
}

std::optional<RgbImage> DecodeWithGiflib(const std::string& gif) {
    std::optional<std::string> out = Output({"gif2rgb", gif});  // bare RGB triplets
    const Bytes file = ReadFile(gif);
    if (!out || file.size() < 10) return std::nullopt;
    // The tool's output has no size, so it is read from bytes 6 to 9 of the GIF, low byte first:
    // 0x40 0x01 is 320. The pixel count check below ties the two sources together.
    RgbImage image{file[6] | file[7] << 8, file[8] | file[9] << 8, RgbPixels(*out, 0)};
    if (image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        ADD_FAILURE() << "gif2rgb gives " << image.pixels.size() << " pixels for a screen of " << image.width
                      << " x " << image.height;
        return std::nullopt;
    }
    return image;
}

// ParsePPM takes the optional as it is, so a failed tool is reported once, by Output.
std::optional<RgbImage> DecodeWithPcxtoppm(const std::string& pcx) { return ParsePPM(Output({"pcxtoppm", pcx})); }

std::optional<RgbImage> DecodeWithBmptopnm(const std::string& bmp) {
    // bmptopnm writes 2 colours as a bitmap; ppmtoppm makes every reading P6.
    std::optional<std::string> pnm = Output({"bmptopnm", bmp});
    if (!pnm) return std::nullopt;
    return ParsePPM(Output({"ppmtoppm"}, {.input = Bytes(pnm->begin(), pnm->end())}));
}

std::optional<RgbImage> DecodeWithPngtopnm(const std::string& png) {
    // pngtopnm writes a palette of black and white as a bitmap.
    std::optional<std::string> pnm = Output({"pngtopnm", png});
    if (!pnm) return std::nullopt;
    return ParsePPM(Output({"ppmtoppm"}, {.input = Bytes(pnm->begin(), pnm->end())}));
}

std::optional<RgbImage> RenderWithGhostscript(const std::string& eps, int width, int height, bool unshrink) {
    const Bytes bytes = ReadFile(eps);
    const std::string document(bytes.begin(), bytes.end());
    // The translate line's numbers, negated, move the picture's lower left
    // corner to the device origin.
    const auto [x, y] = Operands(document, "translate");
    if (x.empty()) {
        ADD_FAILURE() << eps << " has no translate line";
        return std::nullopt;
    }
    // "36 72 translate" in the document becomes "-36 -72 translate" here. The minus is simply put
    // in front, so the document's numbers must carry no sign themselves.
    std::string undo = "-" + x + " -" + y + " translate";
    if (unshrink) {
        // Scaling first by the natural size over the document's own makes
        // the product of the two the natural size.
        const auto [w, h] = Operands(document, "scale");
        if (w.empty()) {
            ADD_FAILURE() << eps << " has no scale line";
            return std::nullopt;
        }
        char scale[128];
        // One pixel at 75 dots per inch is 72 / 75 = 0.96 point. A picture 1000 wide is 960
        // points; if the document scales it to 480, the factor is 2. Seventeen digits keep the
        // double's exact value.
        std::snprintf(scale, sizeof scale, "%.17g %.17g scale ", 0.96 * width / std::stod(w),
                      0.96 * height / std::stod(h));
        // The scale has to stand before the translation: then the document's own translate runs in
        // the same scaled units and cancels the negated one. The other way round, its offset would
        // be multiplied by the factor and the picture would miss the origin.
        undo = scale + undo;
    }
    // The -c program runs before the file, so its transformation is already in force when the
    // document draws. PostScript's own printing is sent to stderr to keep it out of the image on
    // standard output.
    RunResult rendered = RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r75",
                                  "-g" + std::to_string(width) + "x" + std::to_string(height),
                                  "-sstdout=%stderr", "-sOutputFile=-", "-c", undo, "-f", eps});
    // Text on stderr counts as a failure even with status 0, since that is where the document's
    // messages arrive.
    if (rendered.status != 0 || !rendered.err.empty()) {
        ADD_FAILURE() << "Ghostscript: status " << rendered.status << ": " << rendered.err;
        return std::nullopt;
    }
    return ParsePPM(WithoutComments(rendered.out));
}

std::map<int, std::string> TIFFDumpFields(const std::string& tiff) {
    std::map<int, std::string> fields;
    std::optional<std::string> dump = Output({"tiffdump", tiff});
    if (!dump) return fields;
    // Matches a name, the tag number, a type, its number, a count and the value: "ImageWidth (256)
    // SHORT (3) 1<320>" stores "320" under 256. Lines of another shape are skipped, and a tag met
    // again replaces the earlier value.
    std::regex line(R"(^\S+ \((\d+)\) \S+ \(\d+\) \d+<(.*)>$)");
    std::istringstream lines(*dump);
    std::smatch m;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_match(text, m, line)) fields[std::stoi(m[1])] = m[2];
    return fields;
}

std::optional<std::string> TIFFInfo(const std::string& tiff) { return Output({"tiffinfo", "-c", tiff}); }

std::optional<std::string> PNGCheck(const std::string& png) { return Output({"pngcheck", "-vvpt", png}); }

void ExpectStoredPixels(const std::optional<RgbImage>& image, int mode, int width, int height,
                        int bytesPerLine, const Bytes& rows) {
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    ASSERT_EQ(image->pixels.size(), size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t expected = PaletteColour(mode, StoredPixel(rows.data() + y * bytesPerLine, mode, x));
            // Stops at the first wrong pixel, so a shifted picture gives one message and not
            // thousands.
            ASSERT_EQ(image->pixels[size_t(y * width + x)], expected) << "pixel " << x << ", " << y;
        }
}

// The value of the mode's palette colour nearest to `colour`: least squared
// distance, the lower value of equals.
int NearestInMode(int mode, uint32_t colour) {
    const int colours = mode == 2 ? 2 : mode == 0 ? 4 : 8;
    int best = 0;
    // A negative distance means that no colour has been tried yet, so value 0 is always accepted.
    // Later values must be strictly nearer, which is how the lower of two equals wins.
    long bestDistance = -1;
    for (int v = 0; v < colours; v++) {
        long distance = 0;
        for (int shift : {16, 8, 0}) {
            // Signed long lets the difference go below zero before it is squared. A red of 0x80 is
            // 128 from 0 and 127 from 0xFF, so it adds 16384 or 16129 and leans to 0xFF.
            long d = long(colour >> shift & 0xFF) - long(PaletteColour(mode, v) >> shift & 0xFF);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

// The screen picture `pic` shows exactly `image`, each colour moved to its
// nearest palette colour when `nearest`; its row length is the least its
// width needs, and every bit that holds no pixel is 0.
void ExpectPictureOf(const Bytes& pic, const RgbImage& image, int mode, bool nearest) {
    ASSERT_GE(pic.size(), 10u);
    // Header fields are two bytes, high byte first: 0x01 0x40 is 320.
    auto field = [&](int at) { return pic[size_t(at)] << 8 | pic[size_t(at) + 1]; };
    ASSERT_EQ(field(0), 0x4AFC);
    ASSERT_EQ(field(2), image.width);
    ASSERT_EQ(field(4), image.height);
    const int bytesPerLine = NeededBytes(mode, image.width);
    ASSERT_EQ(field(6), bytesPerLine);
    ASSERT_EQ(pic[8], mode);
    EXPECT_EQ(pic[9], 0);
    // With the exact size settled, the row pointers and byte loops below stay inside `pic`.
    ASSERT_EQ(pic.size(), 10 + size_t(bytesPerLine) * size_t(image.height));
    int wrong = 0;
    for (int y = 0; y < image.height; y++) {
        const uint8_t* row = &pic[10 + size_t(y) * size_t(bytesPerLine)];
        // At most five wrong pixels are reported for the whole picture, not for each row. The
        // checks past the width still run on the remaining rows.
        for (int x = 0; x < image.width && wrong < 5; x++) {
            uint32_t colour = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if (nearest) colour = PaletteColour(mode, NearestInMode(mode, colour));
            const uint32_t shown = PaletteColour(mode, StoredPixel(row, mode, x));
            if (shown != colour) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shown << ", not " << colour;
                wrong++;
            }
        }
        // Past the width: pixels of value 0 up to the row's end, and in 8
        // colours the unused bit of each first byte clear too.
        const int pixelsInRow = mode == 2 ? 8 * bytesPerLine : 4 * bytesPerLine;
        // In 8 colours two neighbouring pixels share one stored value, so after an odd width the
        // next pixel repeats the last one and need not be 0. With a width of 5 the check starts at
        // column 6.
        for (int x = image.width + (mode == 8 && image.width % 2); x < pixelsInRow; x++)
            EXPECT_EQ(StoredPixel(row, mode, x), 0) << "bit past the width, row " << y << " column " << x;
        if (mode == 8) {
            // 0x55 picks bits 6, 4, 2 and 0, and the step of 2 visits the first byte of each pair.
            for (int g = 0; g < bytesPerLine; g += 2) EXPECT_EQ(row[g] & 0x55, 0) << "row " << y << " byte " << g;
        }
    }
}
