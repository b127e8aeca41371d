// Other file formats, known by their first bytes: a photograph or a program
// given as input is refused by name rather than converted as a headerless
// dump of noise. One table serves every reader that has to tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The most first bytes any signature looks at.
inline constexpr size_t SignatureLength = 12;

// The name of the file format whose signature `start` (a file's first bytes,
// as many as it has up to SignatureLength) begins with: "PNG", "GIF",
// "TIFF", "JPEG", "WebP", "BMP", "PCX", "PostScript", "PDF", "ELF", "gzip" or "zip";
// null for none. `fileSize` is the whole file's size when it is known; BMP's
// signature is too weak without it, so BMP is known only with a size.
const char* RecogniseFormat(std::span<const uint8_t> start, std::optional<uint64_t> fileSize);

// The article a format's name takes in messages: "an " before a vowel
// ("an ELF file"), else "a " ("a PNG file").
const char* FormatArticle(const char* name);
