#include "formats/signatures.h"

#include <cstring>

#include "picture/byte_order.h"

namespace {

struct Signature {
    const char* name;
    // Whether `start` begins with the format's signature; `start` holds at
    // most SignatureLength bytes, and fewer when the file is that short.
    bool (*test)(std::span<const uint8_t> start, std::optional<uint64_t> fileSize);
};

bool Begins(std::span<const uint8_t> start, const char* bytes, size_t n) {
    return start.size() >= n && std::memcmp(start.data(), bytes, n) == 0;
}

constexpr Signature Table[] = {
    {"PNG", [](auto s, auto) { return Begins(s, "\x89PNG\r\n\x1a\n", 8); }},
    {"GIF", [](auto s, auto) { return Begins(s, "GIF87a", 6) || Begins(s, "GIF89a", 6); }},
    {"TIFF", [](auto s, auto) { return Begins(s, "II*\0", 4) || Begins(s, "MM\0*", 4); }},
    {"JPEG", [](auto s, auto) { return Begins(s, "\xFF\xD8\xFF", 3); }},
    // "RIFF", the size of the rest, "WEBP".
    {"WebP", [](auto s, auto) { return Begins(s, "RIFF", 4) && s.size() >= 12 && std::memcmp(&s[8], "WEBP", 4) == 0; }},
    // "BM", then the file's size as a 32-bit little-endian number.
    {"BMP", [](auto s, auto size) {
         return size && Begins(s, "BM", 2) && s.size() >= 6 && Little32(&s[2]) == *size;
     }},
    // The manufacturer byte 10, a version 0 to 5, run-length encoding 1,
    // and 1, 2, 4 or 8 bits per pixel in a plane.
    {"PCX", [](auto s, auto) {
         return s.size() >= 4 && s[0] == 0x0A && s[1] <= 5 && s[2] == 1 &&
                (s[3] == 1 || s[3] == 2 || s[3] == 4 || s[3] == 8);
     }},
    // PostScript text, or an EPS file with a binary preview.
    {"PostScript", [](auto s, auto) { return Begins(s, "%!PS", 4) || Begins(s, "\xC5\xD0\xD3\xC6", 4); }},
    {"PDF", [](auto s, auto) { return Begins(s, "%PDF-", 5); }},
    {"ELF", [](auto s, auto) { return Begins(s, "\x7F" "ELF", 4); }},
    {"gzip", [](auto s, auto) { return Begins(s, "\x1F\x8B", 2); }},
    // A local file header, or the end record of an empty archive.
    {"zip", [](auto s, auto) { return Begins(s, "PK\3\4", 4) || Begins(s, "PK\5\6", 4); }},
};

}  // namespace

const char* RecogniseFormat(std::span<const uint8_t> start, std::optional<uint64_t> fileSize) {
    if (start.size() > SignatureLength) start = start.first(SignatureLength);
    for (const Signature& signature : Table)
        if (signature.test(start, fileSize)) return signature.name;
    return nullptr;
}

const char* FormatArticle(const char* name) { return std::strchr("AEIOU", name[0]) ? "an " : "a "; }
