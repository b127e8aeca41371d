/*
 * Keeps the table of output encodings in static storage and answers lookups by letter, code or
 * file name with pointers into it, which callers do not free. The lookups and the option, name and
 * extension lists walk the live rows through All(), which a TestOutputFormat object lengthens by
 * one while it lives. PipeFormatTable instead reads the fixed rows and keeps its text from the
 * first call on. WriteNamingOutput and SizeRefusal use only their arguments: one puts the output's
 * name on a writer's failure, the other words a refusal.
 */
#include "formats/output_formats.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "picture/failure.h"

namespace {

// PNG's IHDR and TIFF's image length and rows per strip must be at least 1,
// and libtiff refuses a scanline of no bytes: those cannot hold a picture
// of no pixels.
constexpr OutputFormat Rows[] = {
    {.code = CodePCX, .title = "PCX", .name = "PCX", .letter = 'x', .argumentLetter = 0, .subLetter = 0, .variants = "",
     .option = "x", .pipePlace = 1, .pipeKey = 'X', .pipeText = "PCX", .extension = ".pcx", .alsoExtension = nullptr,
     .namedByExtension = true, .mimeType = "image/x-pcx", .seeksRows = false,
     .holdsNoPixels = true, .notice = nullptr, .write = WritePCX},
    {.code = CodeBMP, .title = "BMP", .name = "BMP", .letter = 'b', .argumentLetter = 0, .subLetter = 0, .variants = "",
     .option = "b", .pipePlace = 0, .pipeKey = 0, .pipeText = nullptr, .extension = ".bmp", .alsoExtension = nullptr,
     .namedByExtension = true, .mimeType = "image/bmp", .seeksRows = true,
     .holdsNoPixels = true, .notice = nullptr, .write = WriteBMP},
    {.code = CodeGIF, .title = "GIF", .name = "GIF", .letter = 'g', .argumentLetter = 0, .subLetter = 0, .variants = "",
     .option = "g", .pipePlace = 5, .pipeKey = 'G', .pipeText = "GIF", .extension = ".gif", .alsoExtension = nullptr,
     .namedByExtension = true, .mimeType = "image/gif", .seeksRows = false,
     .holdsNoPixels = true, .notice = GIFNoticeText, .write = WriteGIF},
    {.code = CodePNG, .title = "PNG", .name = "PNG", .letter = 'p', .argumentLetter = 0, .subLetter = 0, .variants = "",
     .option = "p", .pipePlace = 7, .pipeKey = 'P', .pipeText = "PNG", .extension = ".png", .alsoExtension = nullptr,
     .namedByExtension = true, .mimeType = "image/png", .seeksRows = false,
     .holdsNoPixels = false, .notice = nullptr, .write = WritePNG},
    {.code = CodeEPS, .title = "EPS", .name = "EPS", .letter = 's', .argumentLetter = 0, .subLetter = 0, .variants = "",
     .option = "s", .pipePlace = 6, .pipeKey = 'S', .pipeText = "EPSF", .extension = ".eps", .alsoExtension = nullptr,
     .namedByExtension = true, .mimeType = "application/postscript", .seeksRows = false,
     .holdsNoPixels = true, .notice = nullptr, .write = WriteEPS},
    {.code = CodeTIFFLZW, .title = "TIFF (LZW)", .name = "TIFF", .letter = 't', .argumentLetter = 'T', .subLetter = 0,
     .variants = "n none, p PackBits, anything else LZW", .option = "t", .pipePlace = 4, .pipeKey = 'T',
     .pipeText = "TIFF (LZW)", .extension = ".tif", .alsoExtension = ".tiff", .namedByExtension = true,
     .mimeType = "image/tiff", .seeksRows = false, .holdsNoPixels = false, .notice = nullptr,
     .write = WriteTIFF},
    {.code = CodeTIFFPackBits, .title = "TIFF (PackBits)", .name = "TIFF", .letter = 't', .argumentLetter = 'T', .subLetter = 'p',
     .variants = "", .option = "Tp", .pipePlace = 3, .pipeKey = 'I', .pipeText = "TIFF (packbits)",
     .extension = ".tif", .alsoExtension = ".tiff", .namedByExtension = false, .mimeType = "image/tiff",
     .seeksRows = false, .holdsNoPixels = false, .notice = nullptr, .write = WriteTIFF},
    {.code = CodeTIFFNone, .title = "TIFF (none)", .name = "TIFF", .letter = 't', .argumentLetter = 'T', .subLetter = 'n',
     .variants = "", .option = "Tn", .pipePlace = 2, .pipeKey = 'F', .pipeText = "TIFF (no compress)",
     .extension = ".tif", .alsoExtension = ".tiff", .namedByExtension = false, .mimeType = "image/tiff",
     .seeksRows = false, .holdsNoPixels = false, .notice = nullptr, .write = WriteTIFF},
    {.code = CodePicture, .title = "screen picture", .name = "screen picture", .letter = 0, .argumentLetter = 0,
     .subLetter = 0, .variants = "", .option = "", .pipePlace = 0, .pipeKey = 0, .pipeText = nullptr,
     .extension = PictureExtension, .alsoExtension = nullptr, .namedByExtension = false,
     .mimeType = "image/x-kavlo-picture", .seeksRows = false, .holdsNoPixels = true,
     .notice = nullptr, .write = WriteScreenPicture},
};

constexpr size_t RowCount = std::size(Rows);

// The rows, and room for the one a test may add after them (TestOutputFormat).
struct RowTable {
    OutputFormat rows[RowCount + 1];
    // Counts the live rows, not the array's size: the spare last slot stays out of reach until a
    // test fills it.
    size_t count = RowCount;
};

constexpr RowTable MakeRowTable() {
    // The braces zero the spare slot, so its pointers are null, its writer included; readers must
    // stop at `count`.
    RowTable table{};
    std::copy(std::begin(Rows), std::end(Rows), table.rows);
    return table;
}

// Changed only by TestOutputFormat; constant otherwise. Made at compile
// time, so that other files' static objects may read it as they start.
constinit RowTable Table = MakeRowTable();

// The span takes the count as it is now: one obtained before a TestOutputFormat is made does not
// show the added row.
std::span<const OutputFormat> All() { return {Table.rows, Table.count}; }

}  // namespace

std::span<const OutputFormat> OutputFormats() { return All(); }

// The row is copied but the strings it points to are not, so they must outlive this object. A
// second object alive at the same time would overwrite the first one's row.
TestOutputFormat::TestOutputFormat(const OutputFormat& row) {
    Table.rows[RowCount] = row;
    Table.count = RowCount + 1;
}

// Lowering the count is enough to hide the row; its data stays in the slot until the next test row
// replaces it.
TestOutputFormat::~TestOutputFormat() { Table.count = RowCount; }

// With 'T' and 'P' the letters fold to 't' and 'p': the LZW row becomes the fallback, then the
// PackBits row matches and is returned. With 't' and 'z' no variant matches, so the LZW fallback
// is the answer.
const OutputFormat* FindOutputFormat(char letter, char subLetter) {
    // The screen picture's row has letter 0, so without this test a zero letter would find it.
    if (letter == 0) return nullptr;
    const char folded = char(std::tolower(static_cast<unsigned char>(letter)));
    // The sub-letters, as the type letters, in either case.
    const char sub = char(std::tolower(static_cast<unsigned char>(subLetter)));
    const OutputFormat* fallback = nullptr;
    for (const OutputFormat& f : All()) {
        if (f.letter != folded) continue;
        // The search goes on after a default row, since its variants stand later in the table. A
        // sub-letter that no variant has is ignored: 'g' with 'q' still gives GIF.
        if (f.subLetter == 0) fallback = &f;
        else if (sub != 0 && f.subLetter == sub) return &f;
    }
    return fallback;
}

// Compares codes rather than indexing by them: codes start at 1, rows at 0.
const OutputFormat* FindOutputFormatByCode(int code) {
    for (const OutputFormat& f : All())
        if (f.code == code) return &f;
    return nullptr;
}

// Case matters here, unlike in FindOutputFormat: 'T' takes an argument, while 't' is a plain type
// letter. The test against 0 keeps a zero letter from matching the rows that have no argument
// letter.
bool IsArgumentLetter(char letter) {
    for (const OutputFormat& f : All())
        if (f.argumentLetter != 0 && f.argumentLetter == letter) return true;
    return false;
}

std::string OutputFormatOptions() {
    // Gathered apart so that argument letters follow all the type letters: "-x -b -g -p -s -t -T".
    // Only default rows are read, so the three TIFF rows give one -t and one -T.
    std::string list, arguments;
    for (const OutputFormat& f : All()) {
        if (!IsDefaultRow(f)) continue;
        list += std::string(list.empty() ? "-" : " -") + f.letter;
        if (f.argumentLetter) arguments += std::string(" -") + f.argumentLetter;
    }
    return list + arguments;
}

std::string OutputFormatNames() {
    // Collected before joining, because the separator depends on which name is last. For six
    // names, 1 to 4 follow ", " and 5 follows " or ", which ends the text in "EPS or TIFF"; a
    // single name gets no separator.
    std::vector<const char*> names;
    for (const OutputFormat& f : All())
        if (IsDefaultRow(f)) names.push_back(f.name);
    std::string text;
    for (size_t i = 0; i < names.size(); i++)
        text += (i == 0 ? "" : i + 1 < names.size() ? ", " : " or ") + std::string(names[i]);
    return text;
}

// The text holds NULs inside it, so a reader must go by its size(), not by the first NUL.
const std::string& PipeFormatTable() {
    static const std::string table = [] {
        std::vector<const OutputFormat*> entries;
        // Reads Rows, not All(): the text is built once, and a test row alive at that moment would
        // otherwise stay in it for good.
        for (const OutputFormat& f : Rows)
            if (f.pipePlace > 0) entries.push_back(&f);
        // Places must differ, as std::sort leaves the order of equal ones open. The table's run
        // from 1 to 7: PCX, the TIFFs from none to LZW, GIF, EPS, PNG.
        std::sort(entries.begin(), entries.end(),
                  [](const OutputFormat* a, const OutputFormat* b) { return a->pipePlace < b->pipePlace; });
        std::string text;
        for (const OutputFormat* f : entries) {
            // The PackBits row becomes "I:tp:TIFF (packbits)" and the LZW row "T:t:TIFF (LZW)". A
            // row with a place needs a non-null pipeText, which is appended unchecked.
            text += f->pipeKey;
            text += ':';
            text += f->letter;
            if (f->subLetter) text += f->subLetter;
            text += ':';
            text += f->pipeText;
            // Appended as a character: the string literal "\0" would count as empty and add
            // nothing.
            text += '\0';
        }
        text += '\0';
        text += '\n';
        text += '\0';
        return text;
    }();
    return table;
}

namespace {

// Whether `name` ends in `extension`, letters in any case.
bool EndsIn(std::string_view name, const char* extension) {
    // Only the name's letters are folded, so a row's extensions must be written in lower case to
    // match.
    const std::string_view e(extension);
    if (name.size() <= e.size()) return false;  // ".png" alone is a hidden file's name, not an extension
    const std::string_view end = name.substr(name.size() - e.size());
    for (size_t i = 0; i < e.size(); i++)
        if (std::tolower(static_cast<unsigned char>(end[i])) != e[i]) return false;
    return true;
}

}  // namespace

// `name` must not be null. Directories are cut off first, so "a.png/out" chooses nothing, and
// "dir/.png" is seen as ".png", which EndsIn turns down.
const OutputFormat* FindOutputFormatForName(const char* name) {
    std::string_view base(name);
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    for (const OutputFormat& f : All())
        if (f.namedByExtension && (EndsIn(base, f.extension) || (f.alsoExtension && EndsIn(base, f.alsoExtension))))
            return &f;
    return nullptr;
}

std::string OutputFormatExtensions() {
    std::string list;
    for (const OutputFormat& f : All()) {
        // The PackBits and uncompressed TIFF rows share the LZW row's extensions; passing over
        // them lists .tif and .tiff once.
        if (!f.namedByExtension) continue;
        for (const char* extension : {f.extension, f.alsoExtension}) {
            if (!extension) continue;
            if (!list.empty()) list += ' ';
            list += extension;
        }
    }
    return list;
}

void WriteNamingOutput(void (*write)(FILE* out, Picture& picture, const WriteSettings& settings), FILE* out,
                       Picture& picture, const WriteSettings& settings, const std::string& name) {
    try {
        write(out, picture, settings);
    } catch (const Failure& failure) {
        // The colon and space belong to the comparison, so a message starting with "out.tiff" is
        // not taken to name the output "out.tif" already.
        const std::string prefix = name + ": ";
        // A bare throw passes on the original exception object; the new one below keeps its kind.
        // Exceptions other than Failure go through untouched.
        if (std::string_view(failure.what()).starts_with(prefix)) throw;
        throw Failure(failure.kind, prefix + failure.what());
    }
}

std::string SizeRefusal(const OutputFormat& format, const PictureHeader& header, const std::string& label) {
    // When both sides are 0 the message names the width. It uses the row's `name`, so each TIFF
    // variant is refused as "a TIFF".
    if (format.holdsNoPixels || (header.width != 0 && header.height != 0)) return "";
    return label + ": a " + format.name + " cannot hold a picture of " + (header.width == 0 ? "width" : "height") +
           " 0";
}
