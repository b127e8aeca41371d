// The readers of to-picture, called directly on small files built byte by
// byte here: what each gives (size, palette, every row), or the one line it
// refuses a damaged or unusual file with. The way-back tests of the binary
// read what Pillow and netpbm write, which is always well formed; these are
// the files they never write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/image_reader.h"
#include "picture/failure.h"
#include "support.h"

namespace {

using Colours = std::vector<uint32_t>;

// Appends the low `bytes` bytes of v, least significant first unless `big` is set. Higher bits are
// dropped without a word, which the builders below rely on: a height of -2 cast to unsigned goes
// out as FE FF FF FF, and a width of 0xFFFF fits a 2-byte field as FF FF.
void Put(Bytes& b, uint32_t v, int bytes, bool big = false) {
    // The multiplication binds before the shift, so byte i comes from bit 8 * i, or from the far
    // end when big: 0x1234 in 2 bytes gives 34 12, or 12 34 when big. `bytes` must stay at 4 or
    // below, because shifting a 32-bit value by 32 or more is undefined.
    for (int i = 0; i < bytes; i++) b.push_back(uint8_t(v >> 8 * (big ? bytes - 1 - i : i)));
}

// A Windows BMP (an info header of 40 or more bytes), an OS/2 2.x one (16
// to 64 bytes; 16 ends after the bits per pixel) or an OS/2 1.x one (12
// bytes): the masks of bit fields after a 40-byte header or in a longer one,
// the palette after them and the rows, as given, right after the palette.
struct BmpHeader {
    // A negative height marks rows stored from the top down, a positive one rows from the bottom
    // up. The sign only reaches the file: Bmp never reorders the rows it is given. In a 12-byte
    // header both sizes keep just their low 16 bits.
    int32_t width = 1, height = 1;
    // Written as given and not checked against the palette or the rows, so that a case can ask for
    // 0 or 64 bits and see the refusal.
    uint16_t bits = 1;
    // coloursUsed is not worked out from the palette: 300 may stand beside 256 entries, and 0
    // beside two. A 12-byte header has no room for it or for the compression, and a 16-byte one is
    // cut before both, so setting them there has no effect on the file.
    uint32_t compression = 0, coloursUsed = 0, infoSize = 40;
    // Each entry is 0xRRGGBB, the same form as the palette a case expects, so one list can serve
    // as input and as expected result.
    Colours palette = {};
    // In the order red, green, blue and, where given, alpha. They are written even if the
    // compression is not one of bit fields, so a case has to set both.
    std::vector<uint32_t> masks = {};
};

// Lays out a whole file in order: 14 bytes of file header, info header, masks, palette, rows.
// Nothing here pads or checks the rows. A row has to reach a multiple of 4 bytes by the caller's
// own zeros, as 0x30, 0x20, 0x10, 0 does for one pixel of 24 bits.
Bytes Bmp(const BmpHeader& h, const Bytes& rows) {
    const bool os1 = h.infoSize == 12;
    const uint32_t entrySize = os1 ? 3 : 4;
    // Masks take room of their own only behind a 40-byte header. In a longer header they lie
    // within infoSize, and counting them again would move the data offset past the first rows.
    const uint32_t after = h.infoSize == 40 ? 4 * uint32_t(h.masks.size()) : 0;
    // Two colours behind a 40-byte header put the rows at 14 + 40 + 0 + 8 = 62; behind a 12-byte
    // one, with entries of 3 bytes, at 14 + 12 + 0 + 6 = 32. Three masks and no palette give 14 +
    // 40 + 12 = 66.
    const uint32_t offset = 14 + h.infoSize + after + entrySize * uint32_t(h.palette.size());
    Bytes b = {'B', 'M'};
    // With the two letters before them, these three fields of 4 bytes make up the 14-byte file
    // header: file size, reserved, data offset. The comma operator runs the calls from left to
    // right, so the order read here is the order in the file.
    Put(b, offset + uint32_t(rows.size()), 4), Put(b, 0, 4), Put(b, offset, 4);
    Put(b, h.infoSize, 4);
    if (os1) {
        // Sizes of 16 bits, then the plane count of 1 and the bits: with the size field that is 4
        // + 2 + 2 + 2 + 2 = 12 bytes, the whole of this header.
        Put(b, uint32_t(h.width), 2), Put(b, uint32_t(h.height), 2), Put(b, 1, 2), Put(b, h.bits, 2);
    } else {
        // The same four fields with sizes of 32 bits. They end at 4 + 4 + 4 + 2 + 2 = 16 bytes,
        // which is why a header of 16 bytes still holds all that is needed to read plain rows.
        Put(b, uint32_t(h.width), 4), Put(b, uint32_t(h.height), 4), Put(b, 1, 2), Put(b, h.bits, 2);
        Put(b, h.compression, 4), Put(b, uint32_t(rows.size()), 4), Put(b, 2835, 4), Put(b, 2835, 4);
        // These two fields complete the 40 bytes. Whatever infoSize says, this branch writes all
        // 40 and leaves it to the resize below to bring them to the length asked for.
        Put(b, h.coloursUsed, 4), Put(b, 0, 4);
        // Inside a longer header the masks start right at its byte 40. Four of them end at byte
        // 56, so they exactly fill a header of 56 bytes and leave 52 zero bytes in one of 108.
        if (h.infoSize > 40)
            for (uint32_t m : h.masks) Put(b, m, 4);
    }
    // Works in both directions: a header of 13 or 16 bytes is cut back to its length, one of 64,
    // 108 or 124 is filled up with zeros. It makes the bytes written agree with infoSize, on which
    // the data offset was computed.
    b.resize(14 + h.infoSize, 0);
    // These masks lie beyond the header's 40 bytes and so have to come after the resize, which
    // would cut them off again.
    if (h.infoSize == 40)
        for (uint32_t m : h.masks) Put(b, m, 4);
    // Entries go out blue, green, red, the reverse of their order in 0xRRGGBB: 0x102030 becomes 30
    // 20 10, with a zero byte after it except in the 12-byte form. That fourth byte has to agree
    // with entrySize above, or the data offset would be wrong.
    for (uint32_t c : h.palette) {
        b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c >> 16));
        if (!os1) b.push_back(0);
    }
    // Appended untouched, so that damaged run-length data or too few rows reach the reader as the
    // case wrote them.
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Keeps the first `size` bytes of a file built whole, so that its headers still promise what is
// gone. The cases write the size as a sum of parts: 14 + 40 + 10 ends 2 bytes short of three
// masks. A size beyond the end would add zeros instead of cutting.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

// Colours whose three bytes all differ, so that an order mixed up shows.
Colours Ramp(int n) {
    Colours c;
    // Entry 0 is 0x00FF5A, entry 1 is 0x01FE5B and entry 255 is 0xFF00A5. An entry does not depend
    // on n, so Ramp(2) is the start of Ramp(5), which lets a case expect a shortened palette. Only
    // entries up to 255 are true 0xRRGGBB values; Ramp(257) serves just to make a table one entry
    // too long.
    for (int i = 0; i < n; i++) c.push_back(uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i ^ 0x5A));
    return c;
}

// Neither black nor white, so a reader that fell back on a palette of those two instead of the
// file's would be noticed.
const Colours TwoColours = {0x102030, 0xA0B0C0};

// A PCX: its 128-byte header, then the run-length data as given.
struct PcxHeader {
    // planeBytes is the length of one plane's row once the runs are undone, and it may exceed what
    // the width needs. One picture row then takes planes * planeBytes bytes of decoded data.
    int bits = 1, planes = 1, planeBytes = 1;
    // Both ends count, so a window from 5 to 7 is 3 pixels wide and the defaults describe a single
    // pixel. The file holds 16 bits of each value; right = 0xFFFF with left = 0 gives a width of
    // 65536, one more than 16 bits can hold.
    int left = 0, top = 0, right = 0, bottom = 0;  // the last pixel's column and row
    // The run-length form is 1; another value is there to have the file refused.
    int encoding = 1;
    Colours palette = {};  // the header's 16 entries, as many as given
};

// Sets the header bytes at their fixed places and leaves the rest zero. The data is not encoded
// here: a case writes its own run bytes, so it can also write an empty run or a run that lacks its
// byte.
Bytes Pcx(const PcxHeader& h, const Bytes& data) {
    // The full 128 bytes exist from the start, which allows the writes below by index and makes
    // the run-length data begin at byte 128 whatever the header holds.
    Bytes b(128, 0);
    b[0] = 0x0A, b[1] = 5, b[2] = uint8_t(h.encoding), b[3] = uint8_t(h.bits);
    // The order of the file: the four values take bytes 4 to 11, low byte first, so that `right`,
    // the third, lands in bytes 8 and 9.
    const int window[] = {h.left, h.top, h.right, h.bottom};
    for (int i = 0; i < 4; i++)
        b[size_t(4 + 2 * i)] = uint8_t(window[i]), b[size_t(5 + 2 * i)] = uint8_t(window[i] >> 8);
    // Entry i starts at byte 16 + 3 * i, red first: entry 1 fills bytes 19 to 21. Sixteen entries
    // end at byte 63, just before the fields set next. A longer palette would run into those
    // fields and, longer still, past the header's 128 bytes, so it must not hold more than 16.
    for (size_t i = 0; i < h.palette.size(); i++)
        for (int k = 0; k < 3; k++) b[16 + 3 * i + size_t(k)] = uint8_t(h.palette[i] >> (16 - 8 * k));
    // One byte for the number of planes and two, low byte first, for the bytes of a plane's row.
    b[65] = uint8_t(h.planes), b[66] = uint8_t(h.planeBytes), b[67] = uint8_t(h.planeBytes >> 8);
    b[68] = 1;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The 256-colour palette that ends a PCX of 8 bits.
Bytes PcxPalette(const Colours& colours) {
    // The marker byte in front of the colours. With 256 entries of 3 bytes the block is 1 + 768 =
    // 769 bytes long.
    Bytes b = {0x0C};
    for (uint32_t c : colours) b.push_back(uint8_t(c >> 16)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c));
    // Fills a shorter list up with black. The length has to be 769 in any case, since the palette
    // is found by counting back from the end of the file, not from an offset in the header.
    b.resize(769, 0);
    return b;
}

// Red, green, blue, as GIF tables and PNG's PLTE have them, the other way round from the BMP
// palette. Only the low 24 bits of an entry are written.
void PutTable(Bytes& b, const Colours& table) {
    for (uint32_t c : table) b.push_back(uint8_t(c >> 16)), b.push_back(uint8_t(c >> 8)), b.push_back(uint8_t(c));
}

// The size field of a table of `n` entries, n a power of 2 from 2 to 256.
uint8_t TableSize(size_t n) {
    // A field f stands for 2 << f entries: 2 gives 0, 4 gives 1, 256 gives 7. A count between two
    // powers would be rounded up, 3 to a field of 1, and a decoder would then take the next 3
    // bytes of the file for the missing fourth colour.
    uint8_t field = 0;
    while (size_t(2) << field < n) field++;
    return field;
}

// A GIF's signature, logical screen and global table (none when empty).
Bytes GifScreen(int width, int height, const Colours& global) {
    // The signature's 6 bytes and the screen's 7 make 13 before the table. The cases that cut a
    // GIF count with this: 13 + 6 is the end of a global table of two colours.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put(b, uint32_t(width), 2), Put(b, uint32_t(height), 2);
    // The top bit says that a table follows, the low three bits give its size: four colours make
    // 0x81. For an empty list the byte is 0 and PutTable below adds nothing, so flag and table
    // agree.
    b.push_back(global.empty() ? 0 : uint8_t(0x80 | TableSize(global.size())));
    // The last two bytes of the screen descriptor, both left at 0.
    b.push_back(0), b.push_back(0);
    PutTable(b, global);
    return b;
}

// The pixels coded with a clear code before each, so that every code keeps
// the first width: no string table to build, and any decoder reads it.
Bytes GifData(const Bytes& pixels, int minCodeSize) {
    // The two control codes come right after the pixel values: a minimum code size of 2 gives
    // clear 4 and end 5, one of 8 gives 256 and 257. Each pixel therefore has to be below `clear`,
    // or it would be read as a control code.
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    // One bit more than the minimum, since the control codes need it: 3 bits for a minimum of 2, 9
    // for 8. The width can stay fixed because a decoder adds no string for the first code after a
    // clear, and here there is never a second one.
    const int width = minCodeSize + 1;
    Bytes packed;
    uint32_t bits = 0;
    int held = 0;
    // Appends one code above the bits still waiting, lowest bit first as GIF packs them. Fewer
    // than 8 bits wait between calls, so even a code of 9 bits reaches no further than 16 and fits
    // the 32 of `bits`.
    auto code = [&](uint32_t c) {
        bits |= c << held;
        // Counts the new code in first, then moves out whole bytes. For a single pixel 1 at a
        // minimum size of 2 the codes are 4, 1 and 5: 4 | 1 << 3 | 5 << 6 = 0x14C, so 0x4C leaves
        // here and one bit stays behind.
        for (held += width; held >= 8; held -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
    };
    for (uint8_t p : pixels) code(clear), code(p);
    // Written however many pixels there were. An image given too few of them thus ends in proper
    // form and fails for the missing pixels, not for a cut file.
    code(end);
    // The last code seldom ends on a byte boundary; without this its upper bits would be lost. In
    // the example above this adds 0x01, and the finished data is 02 02 4C 01 00.
    if (held > 0) packed.push_back(uint8_t(bits));
    Bytes b = {uint8_t(minCodeSize)};
    // The packed bytes go out in blocks, each led by its length in a single byte, hence at most
    // 255 at a time. There is at least one block, as the end code is packed even for an image
    // without pixels.
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        b.push_back(uint8_t(n));
        b.insert(b.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    // A block of length 0 closes the image data; without it the next record would be taken for
    // another block.
    b.push_back(0);
    return b;
}

struct GifImage {
    // The image's own place and size, independent of the screen's. The size is not checked against
    // the number of pixels, which lets a case leave some out or have a width of 0.
    int left = 0, top = 0, width = 1, height = 1;
    // Empty means no local table, and then the image has only the global one to go by.
    Colours local = {};
    // Sets the flag in the descriptor and nothing else: the pixels are not reordered for it.
    bool interlaced = false;
    Bytes pixels = {};  // in the order stored: an interlaced image's by pass
    // 2 is the smallest that GIF allows, also for a table of two colours, and it carries the
    // indices 0 to 3. Larger indices need a larger value: 255 needs 8.
    int minCodeSize = 2;
};

// One image record: a descriptor of 10 bytes, the local table if there is one, the coded pixels.
// With no local table, 10 + 2 bytes into the record lie behind the code size and the first block's
// length, which is where the cases named for cut data end the file.
Bytes Gif(const GifImage& image) {
    Bytes b = {','};
    Put(b, uint32_t(image.left), 2), Put(b, uint32_t(image.top), 2);
    Put(b, uint32_t(image.width), 2), Put(b, uint32_t(image.height), 2);
    // The top bit and the low three announce a local table and its size as in the screen
    // descriptor, and 0x40 marks interlaced rows. Four local colours give 0x81, or 0xC1 when
    // interlaced.
    b.push_back(
        uint8_t((image.local.empty() ? 0 : 0x80 | TableSize(image.local.size())) | (image.interlaced ? 0x40 : 0)));
    PutTable(b, image.local);
    const Bytes data = GifData(image.pixels, image.minCodeSize);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The record that ends a GIF. Gif does not add it, so a case can put several records before it or
// leave it out.
const Bytes GifEnd = {';'};
// The first entry equals that of TwoColours and the second does not, and the lengths differ. When
// one is the global and the other the local table, the palette read therefore tells which was
// used.
const Colours FourColours = {0x102030, 0x405060, 0x708090, 0xA0B0C0};

// The check sum of a PNG chunk, over its type and data.
uint32_t Crc(const uint8_t* p, size_t n) {
    // Starting from all ones makes leading zero bytes count; from 0 they would leave the sum
    // unchanged.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        // One bit at a time from the low end, the polynomial in its mirrored form, with no table
        // to prepare. The files here are small enough for that.
        for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    // The final inversion belongs to the sum as PNG defines it. The four letters IEND alone give
    // 0xAE426082, a handy value to check a change against.
    return ~crc;
}

// Length, type, data, check sum: 12 bytes more than the data. Exactly four characters are read
// from `type`. The sum is correct whatever the data says, so a chunk with wrong contents is
// refused for those and not for its sum.
Bytes Chunk(const char* type, const Bytes& data) {
    Bytes b;
    // Counts the data alone, without the type or the check sum. PNG's numbers have their high byte
    // first.
    Put(b, uint32_t(data.size()), 4, true);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    // Skips the 4 length bytes, which the sum leaves out. The argument is worked out before Put
    // appends anything, so the sum cannot take in its own bytes.
    Put(b, Crc(b.data() + 4, b.size() - 4), 4, true);
    return b;
}

// Stands at the front of every PNG case, and is the whole file in one of them, to see the read
// fail right after it.
const Bytes PngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The header chunk with its 13 data bytes. The colour type is PNG's own number: 0 grey, 2 colour,
// 3 palette, 4 grey with alpha, 6 colour with alpha. Width 0 and other values that PNG forbids
// pass through, for the library to refuse.
Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType) {
    Bytes d;
    Put(d, width, 4, true), Put(d, height, 4, true);
    // The last three zeros are compression, filter method and interlacing; the rows in Idat
    // therefore simply follow each other from the top.
    d.push_back(uint8_t(depth)), d.push_back(uint8_t(colourType)), d.push_back(0), d.push_back(0), d.push_back(0);
    return Chunk("IHDR", d);
}

// The number of colours is not limited, so 257 of them make a chunk of 771 bytes, more than a PLTE
// may hold.
Bytes Plte(const Colours& colours) {
    Bytes d;
    PutTable(d, colours);
    return Chunk("PLTE", d);
}

// Rows, each led by its filter byte, in one stored (uncompressed) block.
Bytes Idat(const Bytes& rows) {
    // Two bytes of zlib header, then the byte that opens a block: last one, stored. Storing the
    // rows means that no compressor is needed and that the bytes in a case are the bytes the
    // decoder unpacks.
    Bytes d = {0x78, 0x01, 0x01};
    // The length and its complement, low byte first, unlike the rest of a PNG. Three bytes of rows
    // give 03 00 FC FF. With 16 bits for the length, one call can hold 65535 bytes at most.
    Put(d, uint32_t(rows.size()), 2), Put(d, uint32_t(~rows.size() & 0xFFFF), 2);
    d.insert(d.end(), rows.begin(), rows.end());
    // The Adler-32 sum that ends a zlib stream: `a` starts at 1, `b` at 0.
    uint32_t a = 1, b = 0;
    // The second sum uses `a` as just updated, so the order of the two matters. For the rows 00 10
    // they go 1, 1 and then 17, 18, which makes the sum 0x00120011.
    for (uint8_t v : rows) a = (a + v) % 65521, b = (b + a) % 65521;
    // High byte first again, and taken over the unpacked rows, where the chunk's own check sum
    // covers the packed data.
    Put(d, b << 16 | a, 4, true);
    return Chunk("IDAT", d);
}

// Carries no data, so it is just length 0, type and check sum, 12 bytes.
const Bytes Iend = Chunk("IEND", {});

// TIFF's type numbers for values of 16 and of 32 bits.
constexpr uint16_t Short = 3, Long = 4;

// One directory entry before it is laid out. The values are kept as 32-bit numbers whatever the
// type, and Tiff writes them in the type's size and the file's byte order.
struct TiffField {
    uint16_t tag;
    // Short or Long. Tiff writes any type but Short with 4 bytes a value, so a type of another
    // size would need a change there.
    uint16_t type;
    std::vector<uint32_t> values;
};

// A TIFF of one directory: the strips first, from byte 8, then the values
// too long for their entries, then the directory. StripOffsets and
// StripByteCounts are added for the strips unless `strips` is empty.
Bytes Tiff(std::vector<TiffField> fields, const std::vector<Bytes>& strips, bool big = false) {
    // The two letters name the byte order and the 42 after them is already in it. From here on
    // each number has to go through Put with the same `big`.
    Bytes b = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    Put(b, 0, 4);  // the directory's offset, set below
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& strip : strips) {
        // Noted before the strip is appended, so it points at the strip's first byte. Three strips
        // of 2 bytes start at 8, 10 and 12.
        offsets.push_back(uint32_t(b.size()));
        counts.push_back(uint32_t(strip.size()));
        b.insert(b.end(), strip.begin(), strip.end());
    }
    // Leaving both out for an empty list has two uses: a case can have a directory without strips,
    // or bring its own 273 and 279 that point wherever it likes, as TiffStripCut does.
    if (!strips.empty()) fields.push_back({273, Long, offsets}), fields.push_back({279, Long, counts});
    // TIFF wants the entries in rising order of their tags, while the strip fields and a case's
    // extra ones come in at the end. A tag given twice would stay twice, in no fixed order, so
    // each may be given once only.
    std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& c) { return a.tag < c.tag; });
    std::vector<Bytes> entries;
    for (const TiffField& f : fields) {
        const int size = f.type == Short ? 2 : 4;
        Bytes value;
        for (uint32_t v : f.values) Put(value, v, size, big);
        Bytes entry;
        Put(entry, f.tag, 2, big), Put(entry, f.type, 2, big), Put(entry, uint32_t(f.values.size()), 4, big);
        // Up to 4 bytes of values stand in the entry itself, where an offset would be otherwise.
        // One Short or one Long fits; the bits of three samples, 6 bytes, do not.
        if (value.size() <= 4) {
            // The zeros go behind the value also when big, since short values sit at the left of
            // the field: a Short of 8 becomes 00 08 00 00.
            value.resize(4, 0);
            entry.insert(entry.end(), value.begin(), value.end());
        } else {
            // TIFF puts values at even offsets. After a single strip of one byte the file is 9
            // bytes long, so a zero brings the next value to 10.
            if (b.size() % 2) b.push_back(0);
            // The offset is the file's present length and has to be taken before the value is
            // appended in the next step.
            Put(entry, uint32_t(b.size()), 4, big);
            b.insert(b.end(), value.begin(), value.end());
        }
        // Entries are held back until the end, because the values still being appended to the file
        // would otherwise land between them.
        entries.push_back(entry);
    }
    // The directory too has to begin at an even offset.
    if (b.size() % 2) b.push_back(0);
    const uint32_t directory = uint32_t(b.size());
    // Fills in bytes 4 to 7, left at 0 until now, since the directory's place is known only after
    // all strips and long values are in.
    for (int i = 0; i < 4; i++) b[size_t(4 + i)] = uint8_t(directory >> 8 * (big ? 3 - i : i));
    // The number of entries, which are 12 bytes each: tag 2, type 2, count 4, value or offset 4.
    Put(b, uint32_t(entries.size()), 2, big);
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    // No further directory. Being 0, it needs no byte order. These are the last 4 bytes of the
    // file, which TiffStripCut makes use of.
    Put(b, 0, 4);
    return b;
}

// The fields of a width x height image of one strip, without compression.
std::vector<TiffField> TiffImage(uint32_t width, uint32_t height, std::vector<uint32_t> bits, uint32_t photometric,
                                 std::vector<TiffField> more = {}) {
    // The tags are width, height, bits per sample, compression (1 is none), photometric and
    // samples per pixel. The last follows from the list of bits, so {8, 8, 8} says three samples.
    // No rows-per-strip field is given, and TIFF then takes the whole image as one strip.
    std::vector<TiffField> fields = {{256, Long, {width}},        {257, Long, {height}},
                                     {258, Short, bits},          {259, Short, {1}},
                                     {262, Short, {photometric}}, {277, Short, {uint32_t(bits.size())}}};
    // Appended without looking for a tag already there, so `more` must not repeat one of the six
    // above. The order does not matter, as Tiff sorts.
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

// A colour map of 16 entries a channel: red i * 0x11, green 0xFF - i * 0x11,
// blue 0x80, as 16-bit intensities (each byte twice) or as 8-bit ones.
TiffField ColourMap(bool eightBit) {
    // TIFF stores the map by channel: 16 reds, then 16 greens, then 16 blues, 48 values in all.
    // That is the full map of an image of 4 bits.
    std::vector<uint32_t> v;
    for (int channel = 0; channel < 3; channel++)
        for (uint32_t i = 0; i < 16; i++) {
            // Red rises while green falls and blue stands still, so that channels swapped or
            // entries shifted show. Entry 1 is 0x11, 0xEE, 0x80 and entry 15 is 0xFF, 0x00, 0x80.
            const uint32_t byte = channel == 0 ? i * 0x11 : channel == 1 ? 0xFF - i * 0x11 : 0x80;
            // Multiplying by 0x101 repeats the byte: 0x11 becomes 0x1111, whose high byte is 0x11
            // again. Both forms are written as Short, so the type does not tell them apart, only
            // the size of the values does.
            v.push_back(eightBit ? byte : byte * 0x101);
        }
    return {320, Short, v};
}

// The colours that a reader should make of ColourMap, in either of its forms. The formula is
// written out a second time here, so a change to one needs the same change to the other.
Colours ColourMapColours() {
    Colours c;
    // Packs the three channels of an entry into one number; entry 1 is 0x11EE80.
    for (uint32_t i = 0; i < 16; i++) c.push_back((i * 0x11) << 16 | (0xFF - i * 0x11) << 8 | 0x80);
    return c;
}

// A grey image of 4 x 1 pixels whose one strip of 4 bytes begins 2 bytes
// before the file ends.
Bytes TiffStripCut() {
    // Builds the same file for any offset. It passes no strips, so Tiff adds no strip fields and
    // the two given here stand alone.
    auto build = [](uint32_t offset) {
        return Tiff(TiffImage(4, 1, {8}, 1, {{273, Long, {offset}}, {279, Long, {4}}}), {});
    };
    // Built twice, first just for its length. The offset is a single Long inside its entry, so its
    // value does not change the length: both files are 8 + 2 + 8 * 12 + 4 = 110 bytes, and the
    // strip is set to begin at 108. The directory stays whole, and only reading the pixels runs
    // out of file.
    return build(uint32_t(build(0).size() - 2));
}

// One file through its format's reader, every row of it.
struct ReaderCase {
    // Becomes part of the test's name, so it may hold letters and digits only and must occur once
    // within its format's suite.
    const char* name;
    // The name under which FindInputFormat is asked for the format.
    const char* format;
    Bytes file;
    // Left empty, it says that the image is to be read in full. A text here means that the fields
    // after it are not compared at all.
    std::string failure = "";  // the whole Failure line, at opening or reading a row
    // As the reader should report them, not as stored: a BMP height of -2 is expected as 2.
    int width = 0, height = 0;
    // When this is filled, the numbers in `rows` are indices into it. When it is empty, they are
    // colours as 0xRRGGBB.
    Colours palette = {};
    std::vector<std::vector<uint32_t>> rows = {};  // every row, top first
};

// googletest finds this by the argument's type and uses it where it prints a parameter. It keeps
// the messages to a name in place of the bytes of the whole struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own. The test below is written once against it, and each format adds its
// cases through an instantiation.
class Readers : public testing::TestWithParam<ReaderCase> {};

// Writes the case's bytes to a file, opens it through the format's reader and reads each row from
// the top, then compares either the failure or the image. One body serves good and bad files, so a
// damaged file that is suddenly accepted fails as clearly as a good one that is refused.
TEST_P(Readers, GiveTheImageOrRefuse) {
    const ReaderCase& c = GetParam();
    const InputFormat* format = FindInputFormat(c.format);
    // An ASSERT, because the pointer is used below: an unknown format name ends the test here.
    ASSERT_NE(format, nullptr) << c.format;
    TempDir dir;
    WriteFile(dir / "in", c.file);
    // Binary mode, as a text mode that translates line ends would alter bytes such as the 0D 0A in
    // PNG's signature.
    FILE* in = std::fopen((dir / "in").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string failure;
    int width = -1, height = -1;
    Colours palette;
    std::vector<std::vector<uint32_t>> rows;
    // Opening and reading both belong in the block: a bad header is refused by the first, rows
    // that break off may show only in the second. Another type of exception is not caught here,
    // and googletest reports it as a failed test.
    try {
        // "IN" is the name for the input that each expected failure line begins with. The reader
        // is owned inside the block, so it is destroyed at its end, also when a row throws, and
        // thus before the file it reads from is closed.
        std::unique_ptr<ImageReader> reader = format->open(in, "IN", ImageLimits{});
        width = reader->width;
        height = reader->height;
        // Copied out, since the reader is gone by the time of the comparison.
        palette = reader->palette;
        // Each row is asked for once, in rising order from the top, however the file stores them.
        // A bottom-up BMP or an interlaced GIF has to be turned round by its reader.
        for (int y = 0; y < height; y++) {
            // One more than the width, to show that no reader stores past it.
            std::vector<uint32_t> row(size_t(width) + 1, 0xDEADBEEF);
            reader->ReadRow(row.data());
            // The filler has its top byte set, so it is neither a palette index nor a 0xRRGGBB
            // colour. It serves twice: the extra element shows a write past the row, and a pixel
            // the reader left unset shows in the comparison with the expected rows.
            EXPECT_EQ(row.back(), 0xDEADBEEFu) << "row " << y;
            // Takes the extra element off again, so that the row has the length of the expected
            // one.
            row.pop_back();
            rows.push_back(row);
        }
    } catch (const Failure& f) {
        // Only the text is kept. Rows read before the failure stay in `rows` but are not looked
        // at.
        failure = f.what();
    }
    // Reached with or without a failure, as the catch above ends the exception. The FILE was
    // opened by the test and is closed by it.
    std::fclose(in);
    // Compares the full text both ways. A refusal that was not expected shows its message against
    // the empty string, and a missing one shows the empty string against the message.
    EXPECT_EQ(failure, c.failure);
    // After a failure on either side the image has nothing to be compared with, and going on would
    // only add messages that hide the real one.
    if (!c.failure.empty() || !failure.empty()) return;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // The number of entries counts as well as the colours: a palette filled up with black to the
    // full size of its depth would not pass.
    EXPECT_EQ(palette, c.palette);
    EXPECT_EQ(rows, c.rows);
}

// Gives a test such as BMP/Readers.GiveTheImageOrRefuse/Bits2 its last part. Without it the cases
// would have bare numbers, which change when one is put in between.
std::string CaseName(const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; }

// The data offset of a BMP set to `offset`.
Bytes WithDataOffset(Bytes b, uint32_t offset) {
    // The offset is in bytes 10 to 13, behind the two letters, the file size and the reserved
    // field. Nothing moves in the file, so the header can be made to point into the palette, into
    // the headers or past the end.
    for (int i = 0; i < 4; i++) b[size_t(10 + i)] = uint8_t(offset >> 8 * i);
    return b;
}

// Begins with a space because it follows the number of bits directly, as in "BMP of 64" +
// NotBMPBits.
const std::string NotBMPBits = " bits per pixel; only 1, 2, 4, 8, 16, 24 and 32 are read";

// In the 1-bit case the first stored row, 0xA0 or 101, is expected as the bottom row {1, 0, 1}. A
// worked mask: in the 5-6-5 case the bytes 21 08 are 0x0821, so each field holds 1, which scales
// to 255 / 31 = 8 for red and blue and 255 / 63 = 4 for green: 0x080408. Cut files name the
// picture row counted from the top, so the same missing bytes give row 0 bottom-up and row 1
// top-down.
INSTANTIATE_TEST_SUITE_P(
    BMP, Readers,
    testing::Values(
        // Bottom-up rows; 1 and 4 bits from the most significant end; the
        // palette blue, green, red.
        ReaderCase{.name = "Bits1BottomUp",
                   .format = "BMP",
                   .file = Bmp({.width = 3, .height = 2, .palette = TwoColours}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
                   .width = 3,
                   .height = 2,
                   .palette = TwoColours,
                   .rows = {{0, 1, 0}, {1, 0, 1}}},
        ReaderCase{.name = "Bits4TopDownColoursUsed",
                   .format = "BMP",
                   .file = Bmp({.width = 3, .height = -2, .bits = 4, .coloursUsed = 3, .palette = Ramp(3)},
                               {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0}),
                   .width = 3,
                   .height = 2,
                   .palette = Ramp(3),
                   .rows = {{0, 1, 2}, {2, 1, 0}}},
        // Colours used past what the bits can index: as many as they can.
        ReaderCase{.name = "Bits8ColoursUsedOver256",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .bits = 8, .coloursUsed = 300, .palette = Ramp(256)}, {0x00, 0xFF, 0, 0}),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(256),
                   .rows = {{0, 255}}},
        ReaderCase{.name = "Bits1ColoursUsedOverTwo",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .coloursUsed = 5, .palette = Ramp(5)}, {0x40, 0, 0, 0}),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(2),
                   .rows = {{0, 1}}},
        // Rows of 3 bytes padded to 4.
        ReaderCase{.name = "Bits24PaddedRows",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .height = 2, .bits = 24}, {0x30, 0x20, 0x10, 0, 0x03, 0x02, 0x01, 0}),
                   .width = 1,
                   .height = 2,
                   .rows = {{0x010203}, {0x102030}}},
        // A later Windows header: the palette after all of its 108 bytes.
        ReaderCase{.name = "InfoHeaderOf108Bytes",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .infoSize = 108, .palette = TwoColours}, {0x40, 0, 0, 0}),
                   .width = 2,
                   .height = 1,
                   .palette = TwoColours,
                   .rows = {{0, 1}}},
        // OS/2: 16-bit sizes, 3-byte palette entries.
        ReaderCase{.name = "OS2Header",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .infoSize = 12, .palette = TwoColours}, {0x80, 0, 0, 0}),
                   .width = 2,
                   .height = 1,
                   .palette = TwoColours,
                   .rows = {{1, 0}}},
        ReaderCase{.name = "OS2WidthUnsigned",
                   .format = "BMP",
                   .file = Bmp({.width = 0xFFFF, .bits = 24, .infoSize = 12}, {}),
                   .failure = "IN: image of 65535 x 1 pixels is larger than a screen picture's 32767 x 32767"},
        ReaderCase{.name = "FileHeaderCut",
                   .format = "BMP",
                   .file = Cut(Bmp({}, {0, 0, 0, 0}), 10),
                   .failure = "IN: BMP ends in its header"},
        ReaderCase{.name = "InfoHeaderCut",
                   .format = "BMP",
                   .file = Cut(Bmp({.palette = TwoColours}, {0, 0, 0, 0}), 30),
                   .failure = "IN: BMP ends in its header"},
        ReaderCase{.name = "InfoHeaderOf13Bytes",
                   .format = "BMP",
                   .file = Bmp({.infoSize = 13}, {}),
                   .failure = "IN: BMP info header of 13 bytes is not one of 12 or 16 and more"},
        // OS/2 2.x: 32-bit sizes, 4-byte palette entries, the header as
        // short as 16 bytes; its compression 3 and 4 are not Windows'.
        ReaderCase{.name = "OS2InfoHeaderOf16Bytes",
                   .format = "BMP",
                   .file = Bmp({.width = 3, .height = 2, .infoSize = 16, .palette = TwoColours},
                               {0x20, 0, 0, 0, 0xC0, 0, 0, 0}),
                   .width = 3,
                   .height = 2,
                   .palette = TwoColours,
                   .rows = {{1, 1, 0}, {0, 0, 1}}},
        ReaderCase{.name = "OS2InfoHeaderOf64Bytes",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .bits = 4, .infoSize = 64, .palette = Ramp(3)}, {0x21, 0, 0, 0}),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(3),
                   .rows = {{2, 1}}},
        ReaderCase{.name = "OS2Huffman",
                   .format = "BMP",
                   .file = Bmp({.compression = 3, .infoSize = 64, .palette = TwoColours}, {0, 0, 0, 0}),
                   .failure = "IN: BMP compression 3 (OS/2 Huffman) is not read; only none, RLE8, RLE4 and bit "
                              "fields are"},
        ReaderCase{.name = "OS2RLE24",
                   .format = "BMP",
                   .file = Bmp({.bits = 24, .compression = 4, .infoSize = 24}, {0, 0, 0, 0}),
                   .failure = "IN: BMP compression 4 (OS/2 RLE24) is not read; only none, RLE8, RLE4 and bit "
                              "fields are"},
        // Bits per pixel 0, as an embedded JPEG's and PNG's may say.
        ReaderCase{.name = "EmbeddedJPEG",
                   .format = "BMP",
                   .file = Bmp({.bits = 0, .compression = 4}, {0xFF, 0xD8, 0xFF, 0xE0}),
                   .failure = "IN: BMP compression 4 (embedded JPEG) is not read; only none, RLE8, RLE4 and bit "
                              "fields are"},
        ReaderCase{.name = "EmbeddedPNG",
                   .format = "BMP",
                   .file = Bmp({.bits = 0, .compression = 5, .infoSize = 124}, {0x89, 'P', 'N', 'G'}),
                   .failure = "IN: BMP compression 5 (embedded PNG) is not read; only none, RLE8, RLE4 and bit "
                              "fields are"},
        ReaderCase{.name = "Bits64",
                   .format = "BMP",
                   .file = Bmp({.bits = 64}, Bytes(8, 0)),
                   .failure = "IN: BMP of 64" + NotBMPBits},
        ReaderCase{.name = "Bits2",
                   .format = "BMP",
                   .file = Bmp({.width = 5, .bits = 2, .palette = Ramp(4)}, {0x1B, 0x40, 0, 0}),
                   .width = 5,
                   .height = 1,
                   .palette = Ramp(4),
                   .rows = {{0, 1, 2, 3, 1}}},
        // A palette that the pixel data cuts short holds the entries before
        // it; one the header's offset of 0 does not, all of them.
        ReaderCase{.name = "PaletteCutByTheData",
                   .format = "BMP",
                   .file = WithDataOffset(Bmp({.width = 2, .bits = 4, .palette = Ramp(2)}, {0x10, 0, 0, 0}),
                                          14 + 40 + 8),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(2),
                   .rows = {{1, 0}}},
        ReaderCase{.name = "DataOffsetZero",
                   .format = "BMP",
                   .file = WithDataOffset(Bmp({.width = 2, .palette = TwoColours}, {0x40, 0, 0, 0}), 0),
                   .width = 2,
                   .height = 1,
                   .palette = TwoColours,
                   .rows = {{0, 1}}},
        ReaderCase{.name = "DataOffsetInsideTheHeaders",
                   .format = "BMP",
                   .file = WithDataOffset(Bmp({.width = 1, .bits = 24}, {0, 0, 0, 0}), 20),
                   .failure = "IN: BMP's pixel data offset 20 lies inside its headers"},
        ReaderCase{.name = "NoRoomForAPalette",
                   .format = "BMP",
                   .file = WithDataOffset(Bmp({.width = 2, .bits = 8, .palette = Ramp(1)}, {0, 0, 0, 0}),
                                          14 + 40 + 2),
                   .failure = "IN: BMP of 8 bits per pixel has no palette"},
        // 16 bits: 5-5-5 unless masks say otherwise; a field of n bits
        // scales to 8 as v * 255 / (2^n - 1), rounded down.
        ReaderCase{.name = "Bits16Default",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .bits = 16}, {0x00, 0x7C, 0x21, 0x00}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0xFF0000, 0x000808}}},
        ReaderCase{.name = "Bits16Masks565AfterTheHeader",
                   .format = "BMP",
                   .file = Bmp({.width = 3, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}},
                               {0x00, 0xF8, 0xE0, 0x07, 0x21, 0x08, 0, 0}),
                   .width = 3,
                   .height = 1,
                   .rows = {{0xFF0000, 0x00FF00, 0x080408}}},
        ReaderCase{.name = "Bits16Masks4444InTheHeader",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 16, .compression = 3, .infoSize = 56,
                                .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}},
                               {0x5A, 0x3F, 0, 0}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0xFF55AA}}},
        ReaderCase{.name = "Bits32Default",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .height = -1, .bits = 32}, {0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 4}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0x302010, 0x030201}}},
        // 10 bits a colour, and alpha's mask after a 40-byte header too.
        ReaderCase{.name = "Bits32Masks10Bits",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 32, .compression = 6,
                                .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
                               {0x01, 0x00, 0xF8, 0xFF}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0xFF7F00}}},
        ReaderCase{.name = "Bits32MasksRedLowInV4Header",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 32, .compression = 3, .infoSize = 108,
                                .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
                               {0x11, 0x22, 0x33, 0x44}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x112233}}},
        ReaderCase{.name = "Bits32MasksAllZero",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 32, .compression = 3, .masks = {0, 0, 0}}, {0x11, 0x22, 0x33, 0}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x332211}}},
        ReaderCase{.name = "Bits24StandardMasks",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 24, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}},
                               {0x11, 0x22, 0x33, 0}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x332211}}},
        ReaderCase{.name = "Bits24OtherMasks",
                   .format = "BMP",
                   .file = Bmp({.width = 1, .bits = 24, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}},
                               {0x11, 0x22, 0x33, 0}),
                   .failure = "IN: BMP compression 3 (bit fields) of 24 bits per pixel is read only as blue, green, red"},
        ReaderCase{.name = "MaskWithAHole",
                   .format = "BMP",
                   .file = Bmp({.bits = 16, .compression = 3, .masks = {0x7C01, 0x03E0, 0x001E}}, {0, 0, 0, 0}),
                   .failure = "IN: BMP's red mask 0x7C01 is not one run of bits"},
        ReaderCase{.name = "MasksOverlap",
                   .format = "BMP",
                   .file = Bmp({.bits = 32, .compression = 3, .masks = {0xFF0000, 0x01FF00, 0xFF}}, {0, 0, 0, 0}),
                   .failure = "IN: BMP's red and green masks 0xFF0000 and 0x1FF00 overlap"},
        ReaderCase{.name = "MaskPastTheBits",
                   .format = "BMP",
                   .file = Bmp({.bits = 16, .compression = 3, .masks = {0x1F0000, 0x03E0, 0x001F}}, {0, 0, 0, 0}),
                   .failure = "IN: BMP's red mask 0x1F0000 reaches past its 16 bits"},
        ReaderCase{.name = "MasksOfFewBits",
                   .format = "BMP",
                   .file = Bmp({.bits = 8, .compression = 3, .masks = {0xE0, 0x1C, 0x03}}, {0, 0, 0, 0}),
                   .failure = "IN: BMP compression 3 (bit fields) of 8 bits per pixel; they take 16, 24 or 32"},
        ReaderCase{.name = "MasksCut",
                   .format = "BMP",
                   .file = Cut(Bmp({.bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}, {}), 14 + 40 + 10),
                   .failure = "IN: BMP ends in its masks"},
        // RLE8 bottom-up: a run, 3 pixels as stored and a pad byte, end of
        // line; a move right 1 and up 1, which leaves a row of index 0; a
        // run, end of picture.
        ReaderCase{.name = "RLE8Escapes",
                   .format = "BMP",
                   .file = Bmp({.width = 4, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 8,
                                .palette = Ramp(8)},
                               {1, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 7, 0, 1}),
                   .width = 4,
                   .height = 3,
                   .palette = Ramp(8),
                   .rows = {{0, 7, 7, 0}, {0, 0, 0, 0}, {5, 1, 2, 3}}},
        ReaderCase{.name = "RLE8RunPastTheRowEnd",
                   .format = "BMP",
                   .file = Bmp({.width = 4, .bits = 8, .compression = 1, .coloursUsed = 8, .palette = Ramp(8)},
                               {9, 4, 0, 1}),
                   .width = 4,
                   .height = 1,
                   .palette = Ramp(8),
                   .rows = {{4, 4, 4, 4}}},
        // The top row filled to its end, and the data ends: nothing missing.
        ReaderCase{.name = "RLE8TopRowFilledWithoutEnd",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 4,
                                .palette = Ramp(4)},
                               {2, 1, 0, 0, 2, 3}),
                   .width = 2,
                   .height = 2,
                   .palette = Ramp(4),
                   .rows = {{3, 3}, {1, 1}}},
        ReaderCase{.name = "RLE8MovedPastTheTop",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 4,
                                .palette = Ramp(4)},
                               {1, 1, 0, 2, 0, 5, 1, 3}),
                   .width = 2,
                   .height = 2,
                   .palette = Ramp(4),
                   .rows = {{0, 0}, {1, 0}}},
        // RLE4: runs of two nibbles by turns; 3 pixels as stored in 2 bytes,
        // no pad; a move right 2 within the row.
        ReaderCase{.name = "RLE4Escapes",
                   .format = "BMP",
                   .file = Bmp({.width = 6, .height = 2, .bits = 4, .compression = 2, .coloursUsed = 12,
                                .palette = Ramp(12)},
                               {3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 2, 0, 2, 0xAB, 0, 0, 0, 1}),
                   .width = 6,
                   .height = 2,
                   .palette = Ramp(12),
                   .rows = {{0, 0, 10, 11, 0, 0}, {1, 2, 1, 3, 4, 5}}},
        // 5 pixels as stored in 3 bytes, and a pad byte.
        ReaderCase{.name = "RLE4StoredOddBytes",
                   .format = "BMP",
                   .file = Bmp({.width = 5, .bits = 4, .compression = 2, .coloursUsed = 6, .palette = Ramp(6)},
                               {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}),
                   .width = 5,
                   .height = 1,
                   .palette = Ramp(6),
                   .rows = {{1, 2, 3, 4, 5}}},
        // Cut in the second stored row of three: the picture's middle row.
        ReaderCase{.name = "RLE8CutInARun",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .height = 3, .bits = 8, .compression = 1, .coloursUsed = 2,
                                .palette = TwoColours},
                               {2, 1, 0, 0, 2}),
                   .failure = "IN: BMP ends in picture row 1"},
        ReaderCase{.name = "RLE8CutInStoredPixels",
                   .format = "BMP",
                   .file = Bmp({.width = 4, .bits = 8, .compression = 1, .coloursUsed = 2, .palette = TwoColours},
                               {0, 4, 1, 0}),
                   .failure = "IN: BMP ends in picture row 0"},
        ReaderCase{.name = "RLE8CutInAMove",
                   .format = "BMP",
                   .file = Bmp({.width = 4, .bits = 8, .compression = 1, .coloursUsed = 2, .palette = TwoColours},
                               {0, 2, 1}),
                   .failure = "IN: BMP ends in picture row 0"},
        ReaderCase{.name = "RLE8NoData",
                   .format = "BMP",
                   .file = Bmp({.width = 4, .height = 2, .bits = 8, .compression = 1, .coloursUsed = 2,
                                .palette = TwoColours},
                               {}),
                   .failure = "IN: BMP ends in picture row 1"},
        ReaderCase{.name = "RLE8StoredPastTheRowEnd",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .bits = 8, .compression = 1, .coloursUsed = 2, .palette = TwoColours},
                               {0, 3, 1, 0, 1, 0}),
                   .failure = "IN: BMP's RLE data runs past the end of picture row 0"},
        ReaderCase{.name = "RLE8TopDown",
                   .format = "BMP",
                   .file = Bmp({.width = 2, .height = -1, .bits = 8, .compression = 1, .coloursUsed = 2,
                                .palette = TwoColours},
                               {2, 1, 0, 1}),
                   .failure = "IN: BMP compression 1 (RLE8) with rows top-down; such rows run bottom-up"},
        ReaderCase{.name = "RLE4Of8Bits",
                   .format = "BMP",
                   .file = Bmp({.bits = 8, .compression = 2, .coloursUsed = 2, .palette = TwoColours}, {1, 1, 0, 1}),
                   .failure = "IN: BMP compression 2 (RLE4) of 8 bits per pixel; it takes 4"},
        ReaderCase{.name = "NegativeWidth",
                   .format = "BMP",
                   .file = Bmp({.width = -3, .height = 2, .bits = 24}, {}),
                   .failure = "IN: image of -3 x 2 pixels has no pixels"},
        // Turned top-down, the most negative height does not fit 32 bits.
        ReaderCase{.name = "MostNegativeHeight",
                   .format = "BMP",
                   .file = Bmp({.width = 3, .height = INT32_MIN, .bits = 24}, {}),
                   .failure = "IN: image of 3 x 2147483648 pixels is larger than a screen picture's 32767 x 32767"},
        ReaderCase{.name = "PaletteCut",
                   .format = "BMP",
                   .file = Cut(Bmp({.bits = 8, .palette = Ramp(256)}, {0, 0, 0, 0}), 14 + 40 + 40),
                   .failure = "IN: BMP ends in its palette"},
        // Bottom-up, the rows missing at the file's end are the picture's
        // first; top-down, its last.
        ReaderCase{.name = "LastRowCutBottomUp",
                   .format = "BMP",
                   .file = Cut(Bmp({.width = 1, .height = 2, .bits = 24}, Bytes(8, 0)), 14 + 40 + 6),
                   .failure = "IN: BMP ends in picture row 0"},
        ReaderCase{.name = "LastRowCutTopDown",
                   .format = "BMP",
                   .file = Cut(Bmp({.width = 1, .height = -2, .bits = 24}, Bytes(8, 0)), 14 + 40 + 6),
                   .failure = "IN: BMP ends in picture row 1"},
        ReaderCase{.name = "DataOffsetPastTheEnd",
                   .format = "BMP",
                   .file = WithDataOffset(Bmp({.width = 1, .bits = 24}, {0, 0, 0, 0}), 0x7FFFFFFF),
                   .failure = "IN: BMP ends in picture row 0"}),
    CaseName);

// Follows the plane count and the bits, which each case writes out itself, so the text here starts
// after the number.
const std::string NotPCXPlanes = " bits; only 1 to 3 planes of 1 bit and 1 plane of 8 bits are read";
// One message for both ways of having no palette: a file long enough for 769 bytes but not after
// the header, and one shorter than that altogether.
const std::string NoPCXPalette = "IN: PCX of 8 bits has no 256-colour palette at its end";
// Round brackets on purpose: ten elements of value 1. In braces it would be a row of two, 10 and
// 1. Index 1 is white in the palette of black and white that the case expects.
const std::vector<uint32_t> TenWhite(10, 1);

// In the first case C3 FF 0F unpacks to FF FF FF 0F. Rows take 2 bytes each, so the second is FF
// 0F, of which 10 pixels are eight ones and two zeros. With two planes, 0x40 gives the low bits 0,
// 1 and C1 C0 the high bits 1, 1, hence the values 2 and 3. The overlapping palette comes from
// sizes: 128 + 700 - 769 = 59, inside the header.
INSTANTIATE_TEST_SUITE_P(
    PCX, Readers,
    testing::Values(
        // A run of 3 bytes goes on into the next row.
        ReaderCase{.name = "RunAcrossRows",
                   .format = "PCX",
                   .file = Pcx({.planeBytes = 2, .right = 9, .bottom = 1}, {0xC3, 0xFF, 0x0F}),
                   .width = 10,
                   .height = 2,
                   .palette = {0x000000, 0xFFFFFF},
                   .rows = {TenWhite, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}}},
        // 0xC0 is a run of no bytes; 0xC1 one of a byte that needs it.
        ReaderCase{.name = "EmptyRun",
                   .format = "PCX",
                   .file = Pcx({.planeBytes = 2, .right = 8}, {0xC0, 0x55, 0xC1, 0xC0, 0x80}),
                   .width = 9,
                   .height = 1,
                   .palette = {0x000000, 0xFFFFFF},
                   .rows = {{1, 1, 0, 0, 0, 0, 0, 0, 1}}},
        // Bit k of a value from plane k; the colours from the header.
        ReaderCase{.name = "TwoPlanes",
                   .format = "PCX",
                   .file = Pcx({.planes = 2, .right = 1, .palette = FourColours}, {0x40, 0xC1, 0xC0}),
                   .width = 2,
                   .height = 1,
                   .palette = FourColours,
                   .rows = {{2, 3}}},
        ReaderCase{.name = "ThreePlanes",
                   .format = "PCX",
                   .file = Pcx({.planes = 3, .right = 2, .palette = Ramp(8)}, {0xA0, 0x60, 0x20}),
                   .width = 3,
                   .height = 1,
                   .palette = Ramp(8),
                   .rows = {{1, 2, 7}}},
        // Rows one byte longer than the width; the palette at the end.
        ReaderCase{.name = "EightBits",
                   .format = "PCX",
                   .file = Concat({Pcx({.bits = 8, .planeBytes = 4, .right = 2}, {0x05, 0xC1, 0xFE, 0x00, 0x07}),
                                   PcxPalette(Ramp(256))}),
                   .width = 3,
                   .height = 1,
                   .palette = Ramp(256),
                   .rows = {{5, 254, 0}}},
        ReaderCase{.name = "WindowNotAtTheOrigin",
                   .format = "PCX",
                   .file = Pcx({.left = 5, .top = 7, .right = 7, .bottom = 8}, {0xA0, 0x20}),
                   .width = 3,
                   .height = 2,
                   .palette = {0x000000, 0xFFFFFF},
                   .rows = {{1, 0, 1}, {0, 0, 1}}},
        ReaderCase{.name = "HeaderCut",
                   .format = "PCX",
                   .file = Cut(Pcx({}, {}), 100),
                   .failure = "IN: PCX ends in its header"},
        ReaderCase{.name = "NotRunLength",
                   .format = "PCX",
                   .file = Pcx({.encoding = 0}, {0}),
                   .failure = "IN: PCX encoding 0 is not run-length (1)"},
        ReaderCase{.name = "TwoBits",
                   .format = "PCX",
                   .file = Pcx({.bits = 2}, {0}),
                   .failure = "IN: PCX of 1 planes of 2" + NotPCXPlanes},
        ReaderCase{.name = "FourPlanesOfOneBit",
                   .format = "PCX",
                   .file = Pcx({.planes = 4}, {0}),
                   .failure = "IN: PCX of 4 planes of 1" + NotPCXPlanes},
        ReaderCase{.name = "NoPlanes",
                   .format = "PCX",
                   .file = Pcx({.planes = 0}, {0}),
                   .failure = "IN: PCX of 0 planes of 1" + NotPCXPlanes},
        ReaderCase{.name = "PlaneRowTooShort",
                   .format = "PCX",
                   .file = Pcx({.planeBytes = 2, .right = 16}, {}),
                   .failure = "IN: PCX rows of 2 bytes per plane cannot hold 17 pixels"},
        ReaderCase{.name = "EightBitRowTooShort",
                   .format = "PCX",
                   .file = Pcx({.bits = 8, .planeBytes = 2, .right = 2}, {}),
                   .failure = "IN: PCX rows of 2 bytes per plane cannot hold 3 pixels"},
        ReaderCase{.name = "RightBeforeLeft",
                   .format = "PCX",
                   .file = Pcx({.left = 1, .right = 0}, {0}),
                   .failure = "IN: image of 0 x 1 pixels has no pixels"},
        ReaderCase{.name = "WindowTooWide",
                   .format = "PCX",
                   .file = Pcx({.right = 0xFFFF}, {0}),
                   .failure = "IN: image of 65536 x 1 pixels is larger than a screen picture's 32767 x 32767"},
        // The last 769 bytes would begin inside the header.
        ReaderCase{.name = "PaletteOverlapsTheHeader",
                   .format = "PCX",
                   .file = Pcx({.bits = 8}, Bytes(700, 0x0C)),
                   .failure = NoPCXPalette},
        ReaderCase{.name = "ShorterThanAPalette",
                   .format = "PCX",
                   .file = Pcx({.bits = 8}, Bytes(10, 0x0C)),
                   .failure = NoPCXPalette},
        ReaderCase{.name = "RowsCut",
                   .format = "PCX",
                   .file = Pcx({.right = 7, .bottom = 2}, {0x01, 0x02}),
                   .failure = "IN: PCX ends in picture row 2"},
        ReaderCase{.name = "RunCutBeforeItsByte",
                   .format = "PCX",
                   .file = Pcx({.right = 7}, {0xC5}),
                   .failure = "IN: PCX ends in picture row 0"}),
    CaseName);

// Two extension records in a row, a graphic control one with 4 zero bytes and a comment of 5
// letters. Each ends in a block of length 0, which a reader has to find in order to reach the
// image behind them.
const Bytes GifExtensions = {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21,
                             0xFE, 0x05, 'h',  'e',  'l',  'l',  'o',  0x00};

// The sizes given to Cut follow the builders: 13 for the screen, 6 for two colours, 10 for the
// descriptor. Cutting at 13 + 6 + 6 thus ends inside the descriptor, and at 13 + 6 + 10 + 2 just
// before the first byte of codes. Lines with "giflib error" carry the library's own wording, so
// these cases also depend on how giflib phrases its errors.
INSTANTIATE_TEST_SUITE_P(
    GIF, Readers,
    testing::Values(
        ReaderCase{.name = "GlobalTable",
                   .format = "GIF",
                   .file = Concat({GifScreen(3, 2, FourColours),
                                   Gif({.width = 3, .height = 2, .pixels = {0, 1, 2, 3, 2, 1}}), GifEnd}),
                   .width = 3,
                   .height = 2,
                   .palette = FourColours,
                   .rows = {{0, 1, 2}, {3, 2, 1}}},
        ReaderCase{.name = "LocalTableOverGlobal",
                   .format = "GIF",
                   .file = Concat({GifScreen(2, 1, TwoColours),
                                   Gif({.width = 2, .local = FourColours, .pixels = {3, 1}}), GifEnd}),
                   .width = 2,
                   .height = 1,
                   .palette = FourColours,
                   .rows = {{3, 1}}},
        // The image's own rectangle, not the screen's.
        ReaderCase{.name = "OwnRectangle",
                   .format = "GIF",
                   .file = Concat({GifScreen(10, 10, FourColours),
                                   Gif({.left = 4, .top = 5, .width = 2, .pixels = {1, 2}}), GifEnd}),
                   .width = 2,
                   .height = 1,
                   .palette = FourColours,
                   .rows = {{1, 2}}},
        ReaderCase{.name = "ExtensionsBeforeTheImage",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 1, TwoColours), GifExtensions, Gif({.pixels = {1}}), GifEnd}),
                   .width = 1,
                   .height = 1,
                   .palette = TwoColours,
                   .rows = {{1}}},
        // Rows 0, 4, 2, then 1 and 3 as stored.
        ReaderCase{.name = "InterlacedRowsInOrder",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 5, FourColours),
                                   Gif({.height = 5, .interlaced = true, .pixels = {0, 0, 2, 1, 3}}), GifEnd}),
                   .width = 1,
                   .height = 5,
                   .palette = FourColours,
                   .rows = {{0}, {1}, {2}, {3}, {0}}},
        ReaderCase{.name = "EightBitCodes",
                   .format = "GIF",
                   .file = Concat({GifScreen(2, 1, Ramp(256)),
                                   Gif({.width = 2, .pixels = {255, 128}, .minCodeSize = 8}), GifEnd}),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(256),
                   .rows = {{255, 128}}},
        ReaderCase{.name = "SignatureOnly",
                   .format = "GIF",
                   .file = {'G', 'I', 'F', '8', '9', 'a'},
                   .failure = "IN: giflib error: No screen descriptor detected"},
        ReaderCase{.name = "NoImage",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 1, TwoColours), GifEnd}),
                   .failure = "IN: GIF holds no image"},
        ReaderCase{.name = "NoColourTable",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 1, {}), Gif({.pixels = {0}}), GifEnd}),
                   .failure = "IN: GIF has no colour table for its first image"},
        ReaderCase{.name = "EmptyImage",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 3, TwoColours), Gif({.width = 0, .height = 3}), GifEnd}),
                   .failure = "IN: image of 0 x 3 pixels has no pixels"},
        ReaderCase{.name = "DescriptorCut",
                   .format = "GIF",
                   .file = Cut(Concat({GifScreen(1, 1, TwoColours), Gif({.pixels = {1}})}), 13 + 6 + 6),
                   .failure = "IN: giflib error: Failed to read from given file"},
        ReaderCase{
            .name = "DataCut",
            .format = "GIF",
            .file = Cut(Concat({GifScreen(2, 2, TwoColours), Gif({.width = 2, .height = 2, .pixels = {1, 0, 0, 1}})}),
                        13 + 6 + 10 + 2),
            .failure = "IN: giflib error: Failed to read from given file"},
        ReaderCase{
            .name = "FewerPixelsThanRows",
            .format = "GIF",
            .file = Concat({GifScreen(2, 2, TwoColours), Gif({.width = 2, .height = 2, .pixels = {1, 0}}), GifEnd}),
            .failure = "IN: giflib error: Image EOF detected before image complete"},
        ReaderCase{.name = "InterlacedDataCut",
                   .format = "GIF",
                   .file = Cut(Concat({GifScreen(1, 5, TwoColours),
                                       Gif({.height = 5, .interlaced = true, .pixels = {0, 1, 0, 1, 0}})}),
                               13 + 6 + 10 + 2),
                   .failure = "IN: giflib error: Failed to read from given file"},
        ReaderCase{.name = "UnknownRecord",
                   .format = "GIF",
                   .file = Concat({GifScreen(1, 1, TwoColours), {0x99}}),
                   .failure = "IN: giflib error: Wrong record type detected"}),
    CaseName);

// The first byte in each Idat row is its filter, 0 for none; 5 is the first number that PNG does
// not define. In the 2-bit palette case 0x1B is 00 01 10 11 and 0x40 adds 01, giving 0, 1, 2, 3,
// 1. As grey the same 0x1B scales by 0x55 to 00, 55, AA, FF. Text after "libpng error: " is the
// library's, so a change of wording there shows up here.
INSTANTIATE_TEST_SUITE_P(
    PNG, Readers,
    testing::Values(
        // Indices one a pixel whatever the depth, also one past a short PLTE
        // (the survey refuses it, not the reader).
        ReaderCase{.name = "Palette2BitsUnpacked",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(5, 1, 2, 3), Plte(Ramp(3)), Idat({0, 0x1B, 0x40}), Iend}),
                   .width = 5,
                   .height = 1,
                   .palette = Ramp(3),
                   .rows = {{0, 1, 2, 3, 1}}},
        ReaderCase{.name = "PlteLongerThanTheDepth",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(2, 1, 1, 3), Plte(Ramp(4)), Idat({0, 0x40}), Iend}),
                   .width = 2,
                   .height = 1,
                   .palette = Ramp(2),
                   .rows = {{0, 1}}},
        ReaderCase{.name = "Grey2BitsScaled",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(4, 1, 2, 0), Idat({0, 0x1B}), Iend}),
                   .width = 4,
                   .height = 1,
                   .rows = {{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}}},
        ReaderCase{.name = "GreyAlphaLeftOut",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(2, 1, 8, 4), Idat({0, 0x80, 0x00, 0x20, 0xFF}), Iend}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0x808080, 0x202020}}},
        ReaderCase{
            .name = "Colour16BitsHighBytes",
            .format = "PNG",
            .file = Concat({PngSignature, Ihdr(1, 1, 16, 2), Idat({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), Iend}),
            .width = 1,
            .height = 1,
            .rows = {{0x12569A}}},
        ReaderCase{.name = "ColourAlphaLeftOut",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 1, 8, 6), Idat({0, 0x10, 0x20, 0x30, 0x00}), Iend}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x102030}}},
        ReaderCase{
            .name = "SignatureOnly", .format = "PNG", .file = PngSignature, .failure = "IN: libpng error: Read Error"},
        ReaderCase{.name = "HeaderCut",
                   .format = "PNG",
                   .file = Cut(Concat({PngSignature, Ihdr(1, 1, 8, 0)}), 8 + 12),
                   .failure = "IN: libpng error: Read Error"},
        ReaderCase{.name = "PaletteWithoutPlte",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 1, 8, 3), Idat({0, 0}), Iend}),
                   .failure = "IN: libpng error: IDAT: Missing PLTE before IDAT"},
        ReaderCase{.name = "WidthZero",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(0, 1, 8, 0), Idat({0}), Iend}),
                   .failure = "IN: libpng error: Invalid IHDR data"},
        ReaderCase{.name = "NoImageData",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 1, 8, 0), Iend}),
                   .failure = "IN: libpng error: IEND: out of place"},
        ReaderCase{.name = "RowsMissing",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 2, 8, 0), Idat({0, 0x10}), Iend}),
                   .failure = "IN: libpng error: Not enough image data"},
        ReaderCase{.name = "PlteOf257",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 1, 8, 3), Plte(Ramp(257)), Idat({0, 0}), Iend}),
                   .failure = "IN: libpng error: PLTE: invalid"},
        ReaderCase{.name = "BadFilter",
                   .format = "PNG",
                   .file = Concat({PngSignature, Ihdr(1, 1, 8, 0), Idat({5, 0}), Iend}),
                   .failure = "IN: libpng error: bad adaptive filter value"}),
    CaseName);

// In the colour map cases 0x01 0x2F holds four values of 4 bits for a width of 3, so the F is
// padding and must not appear. In the white-is-zero case 0xA0 is 1010, and with photometric 0 a
// set bit is black. The extra tags are 338 for an alpha sample, 274 for the orientation, 284 for
// separate planes and 339 for the sample format. Most refusals are in libtiff's words.
INSTANTIATE_TEST_SUITE_P(
    TIFF, Readers,
    testing::Values(
        // A colour map of 16-bit intensities by their high bytes, or of
        // 8-bit ones as they are: the same colours.
        ReaderCase{.name = "ColourMap16Bits",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(3, 1, {4}, 3, {ColourMap(false)}), {{0x01, 0x2F}}),
                   .width = 3,
                   .height = 1,
                   .palette = ColourMapColours(),
                   .rows = {{0, 1, 2}}},
        ReaderCase{.name = "ColourMap8Bits",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(3, 1, {4}, 3, {ColourMap(true)}), {{0x01, 0x2F}}),
                   .width = 3,
                   .height = 1,
                   .palette = ColourMapColours(),
                   .rows = {{0, 1, 2}}},
        ReaderCase{.name = "WhiteIsZero",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(4, 1, {1}, 0), {{0xA0}}),
                   .width = 4,
                   .height = 1,
                   .rows = {{0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}}},
        ReaderCase{.name = "Grey4BitsScaled",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(2, 1, {4}, 1), {{0x5F}}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0x555555, 0xFFFFFF}}},
        // 16-bit samples by their high byte, in either byte order.
        ReaderCase{.name = "Colour16BitsLittleEndian",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(1, 1, {16, 16, 16}, 2), {{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x12569A}}},
        ReaderCase{.name = "Colour16BitsBigEndian",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(1, 1, {16, 16, 16}, 2), {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}, true),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x12569A}}},
        ReaderCase{.name = "ColourAlphaLeftOut",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(2, 1, {8, 8, 8, 8}, 2, {{338, Short, {2}}}),
                                {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0x102030, 0x506070}}},
        // Through libtiff's own conversion: rows stored from the bottom, and
        // one strip a colour.
        ReaderCase{
            .name = "RowsFromTheBottom",
            .format = "TIFF",
            .file = Tiff(TiffImage(1, 2, {8, 8, 8}, 2, {{274, Short, {4}}}), {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}}),
            .width = 1,
            .height = 2,
            .rows = {{0x405060}, {0x102030}}},
        ReaderCase{.name = "SeparatePlanes",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(2, 1, {8, 8, 8}, 2, {{284, Short, {2}}}),
                                {{0x10, 0x40}, {0x20, 0x50}, {0x30, 0x60}}),
                   .width = 2,
                   .height = 1,
                   .rows = {{0x102030, 0x405060}}},
        ReaderCase{.name = "HeaderOnly",
                   .format = "TIFF",
                   .file = {'I', 'I', 42, 0, 8, 0, 0, 0},
                   .failure = "IN: TIFFFetchDirectory: Can not read TIFF directory count."},
        ReaderCase{.name = "NoStrips",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(1, 1, {8}, 1), {}),
                   .failure = "IN: MissingRequired: TIFF directory is missing required \"StripOffsets\" field."},
        // A palette image without its colour map: refused by libtiff at 4
        // bits, taken as grey at 8.
        ReaderCase{.name = "PaletteWithoutColourMap",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(1, 1, {4}, 3), {{0x80}}),
                   .failure = "IN: MissingRequired: TIFF directory is missing required \"Colormap\" field."},
        ReaderCase{.name = "PaletteWithoutColourMapAsGrey",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(1, 1, {8}, 3), {{0x80}}),
                   .width = 1,
                   .height = 1,
                   .rows = {{0x808080}}},
        ReaderCase{.name = "WidthZero",
                   .format = "TIFF",
                   .file = Tiff(TiffImage(0, 1, {8}, 1), {{0}}),
                   .failure = "IN: TIFFScanlineSize64: Computed scanline size is zero."},
        ReaderCase{.name = "StripCut",
                   .format = "TIFF",
                   .file = TiffStripCut(),
                   .failure = "IN: TIFFFillStrip: Read error on strip 0; got 2 bytes, expected 4."},
        ReaderCase{
            .name = "Grey12Bits",
            .format = "TIFF",
            .file = Tiff(TiffImage(1, 1, {12}, 1), {{0, 0}}),
            .failure =
                "IN: TIFF that libtiff cannot turn into colours: Sorry, can not handle images with 12-bit samples"},
        ReaderCase{
            .name = "FloatSamples",
            .format = "TIFF",
            .file = Tiff(TiffImage(1, 1, {32}, 1, {{339, Short, {3}}}), {{0, 0, 0, 0}}),
            .failure =
                "IN: TIFF that libtiff cannot turn into colours: Sorry, can not handle images with 32-bit samples"}),
    CaseName);

}  // namespace
