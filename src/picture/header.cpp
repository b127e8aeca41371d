/*
 * Converts between the ten header bytes and PictureHeader, derives the same fields for a
 * headerless dump, and decides whether a header can be converted. Parsing judges no value beyond
 * the magic, so CheckPicture has to accept the header before its rows are expanded. It also sets
 * the picture's colour mode.
 */
#include "picture/header.h"

#include "picture/byte_order.h"
#include "picture/failure.h"
#include "picture/pack_row.h"
#include "picture/picture.h"

bool HasPictureMagic(const uint8_t* bytes, size_t got) { return got >= 2 && Big16(bytes) == PictureMagic; }

bool IsIncompleteHeader(const uint8_t* bytes, size_t got) {
    // The got == 1 test keeps bytes[1] from being read when only one byte came: a lone 0x4A counts
    // as incomplete, 0x4A 0x00 does not.
    return got > 0 && got < size_t(PictureHeaderSize) && bytes[0] == PictureMagic >> 8 &&
           (got == 1 || bytes[1] == (PictureMagic & 0xFF));
}

std::optional<PictureHeader> ParsePictureHeader(const uint8_t* bytes, size_t got) {
    if (got < size_t(PictureHeaderSize) || !HasPictureMagic(bytes, got)) return std::nullopt;
    PictureHeader h;
    // Values from 0x8000 up turn negative here, 0xFFFF into -1, and are left for
    // CheckPictureHeader to refuse.
    h.width = int16_t(Big16(bytes + 2));
    h.height = int16_t(Big16(bytes + 4));
    h.bytesPerLine = int16_t(Big16(bytes + 6));
    h.mode = bytes[8];
    h.spare = bytes[9];
    return h;
}

std::array<uint8_t, PictureHeaderSize> PictureHeaderBytes(const PictureHeader& header) {
    std::array<uint8_t, PictureHeaderSize> bytes;
    PutBig16(bytes.data(), PictureMagic);
    PutBig16(bytes.data() + 2, uint16_t(header.width));
    PutBig16(bytes.data() + 4, uint16_t(header.height));
    PutBig16(bytes.data() + 6, uint16_t(header.bytesPerLine));
    bytes[8] = header.mode;
    bytes[9] = header.spare;
    return bytes;
}

PictureHeader DumpHeader(uint64_t size, uint8_t mode) {
    PictureHeader h{};
    h.width = DumpWidth;
    // Rounds up so that a partial last line counts: 129 bytes give (129 + 127) / 128 = 2 lines, 0
    // bytes give 0.
    h.height = int16_t((size + DumpBytesPerLine - 1) / DumpBytesPerLine);
    h.bytesPerLine = DumpBytesPerLine;
    h.mode = mode;
    return h;
}

std::string NegativeFieldText(const std::string& label, const char* field, int value) {
    return label + ": header " + field + " " + std::to_string(value) + " is negative";
}

const ColourMode& CheckPictureHeader(const PictureHeader& h, bool fromDump, const std::string& label,
                                     const SettingWords& words) {
    const ColourMode* mode = FindColourMode(h.mode);
    if (!mode)
        throw Failure(FailureKind::Refused, label + ": colour mode " + std::to_string(h.mode) +
                                                (fromDump ? std::string(" (from ") + words.dumpMode + ")" : "") +
                      " is not 0, 2 or 8");
    const struct {
        const char* name;
        int value;
    } sizes[] = {{"width", h.width}, {"height", h.height}, {"bytesPerLine", h.bytesPerLine}};
    // Zero passes, so an empty picture is accepted; only negative values are refused.
    for (const auto& field : sizes)
        if (field.value < 0) throw Failure(FailureKind::Refused, NegativeFieldText(label, field.name, field.value));
    // Past this check the expanders read no byte beyond a stored row and
    // store no byte beyond a writer's row buffer (picture.h), whatever the
    // header's values.
    const int needed = LeastBytesPerLine(h.width, mode->colours);
    // In 4 colours a width of 513 takes 65 groups, so 130 bytes, and is refused at 128 bytes per
    // line; a dump's 512 needs exactly 128.
    if (needed > h.bytesPerLine)
        throw Failure(FailureKind::Refused, label + ": header width " + std::to_string(h.width) + " needs " +
                      std::to_string(needed) + " bytes per line in " + std::to_string(mode->colours) +
                      " colours, but bytesPerLine is " + std::to_string(h.bytesPerLine));
    return *mode;
}

long RowBytes(const Picture& picture) { return long(picture.header.height) * picture.header.bytesPerLine; }

void CheckPicture(Picture& picture, const std::string& label, const SettingWords& words) {
    // If the check throws, mode keeps its earlier value. The pointer stays valid afterwards, as
    // FindColourMode returns constants that last as long as the program.
    picture.mode = &CheckPictureHeader(picture.header, !picture.hasHeader, label, words);
}
