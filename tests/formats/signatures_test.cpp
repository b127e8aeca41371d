// Telling other file formats by their first bytes: every signature, and the
// near misses that a screen dump may well begin with.
#include <gtest/gtest.h>

#include <string>

#include "formats/signatures.h"

namespace {

// Runs a table of short byte strings through RecogniseFormat and checks the format name it
// returns, or null where no format should be claimed. Each row becomes one test of the suite: the
// instantiation at the end supplies the rows, and the single test body reads its row through
// GetParam. Rows differ in their bytes and in the file size passed beside them, since the answer
// can depend on both.
struct SignatureCase {
    const char* name;
    // A std::string built with the s suffix keeps its length, so zero bytes inside a signature
    // count; a plain C string would end at the first one.
    std::string start;           // the file's first bytes
    std::optional<uint64_t> size; // the file's size, when known
    const char* format;          // expected, or null
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the struct.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class Signatures : public testing::TestWithParam<SignatureCase> {};

TEST_P(Signatures, NameTheFormat) {
    const SignatureCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.start.data());
    // The span covers only the bytes given, often fewer than the size claimed: the PNG row passes
    // 10 bytes of a file of 100.
    const char* format = RecogniseFormat({bytes, c.start.size()}, c.size);
    if (c.format) {
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format, c.format);
    } else {
        // The message is streamed only when the check fails, so format is not null there.
        EXPECT_EQ(format, nullptr) << format;
    }
}

using namespace std::string_literals;

// BMP rows hinge on the size: 3A 01 00 00 read low byte first is 58 + 256 = 314, so 314 matches
// while 315 or an unknown size gives null. In the ELF row the literal is split because \x would
// otherwise take the E as another hex digit. Row names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Signatures,
    testing::Values(
        SignatureCase{"PNG", "\x89PNG\r\n\x1a\n\0\0"s, 100, "PNG"},
        SignatureCase{"PNGWithoutSize", "\x89PNG\r\n\x1a\n"s, std::nullopt, "PNG"},
        SignatureCase{"PNGCut", "\x89PNG\r\n\x1a"s, 7, nullptr},
        SignatureCase{"PNGLineEndsTranslated", "\x89PNG\n\x1a\n\0"s, 100, nullptr},
        SignatureCase{"GIF87a", "GIF87a\x10\0"s, 100, "GIF"},
        SignatureCase{"GIF89a", "GIF89a\x10\0"s, 100, "GIF"},
        SignatureCase{"GIFOtherVersion", "GIF88a\x10\0"s, 100, nullptr},
        SignatureCase{"TIFFLittleEndian", "II*\0\x08\0\0\0"s, 100, "TIFF"},
        SignatureCase{"TIFFBigEndian", "MM\0*\0\0\0\x08"s, 100, "TIFF"},
        SignatureCase{"TIFFMixedOrder", "II\0*\0\0\0\x08"s, 100, nullptr},
        SignatureCase{"JPEG", "\xFF\xD8\xFF\xE0\0\x10JF"s, 100, "JPEG"},
        SignatureCase{"JPEGNoMarker", "\xFF\xD8\0\xE0"s, 100, nullptr},
        SignatureCase{"WebP", "RIFF\x1a\0\0\0WEBPVP8L"s, 34, "WebP"},
        SignatureCase{"RIFFWave", "RIFF\x1a\0\0\0WAVEfmt "s, 34, nullptr},
        SignatureCase{"WebPCut", "RIFF\x1a\0\0\0WEB"s, 11, nullptr},
        SignatureCase{"BMPOfItsSize", "BM\x3A\x01\0\0\0\0"s, 314, "BMP"},
        SignatureCase{"BMPWrongSize", "BM\x3A\x01\0\0\0\0"s, 315, nullptr},
        SignatureCase{"BMPUnknownSize", "BM\x3A\x01\0\0\0\0"s, std::nullopt, nullptr},
        SignatureCase{"BMPCutInItsSize", "BM\x03\0"s, 4, nullptr},
        SignatureCase{"PCXVersion5", "\x0A\x05\x01\x01\0\0\0\0"s, 200, "PCX"},
        SignatureCase{"PCXVersion0With8Bits", "\x0A\x00\x01\x08"s, 200, "PCX"},
        SignatureCase{"PCXVersion6", "\x0A\x06\x01\x01"s, 200, nullptr},
        SignatureCase{"PCXUnencoded", "\x0A\x05\x00\x01"s, 200, nullptr},
        SignatureCase{"PCX3Bits", "\x0A\x05\x01\x03"s, 200, nullptr},
        SignatureCase{"PostScript", "%!PS-Adobe-2.0 EPSF"s, 100, "PostScript"},
        SignatureCase{"BinaryEPS", "\xC5\xD0\xD3\xC6\x1E\0\0\0"s, 100, "PostScript"},
        SignatureCase{"PostScriptLowerCase", "%!ps"s, 100, nullptr},
        SignatureCase{"PDF", "%PDF-1.4\n"s, 100, "PDF"},
        SignatureCase{"ELF", "\x7F" "ELF\x02\x01\x01\0"s, 100, "ELF"},
        SignatureCase{"Gzip", "\x1F\x8B\x08\0"s, 100, "gzip"},
        SignatureCase{"Zip", "PK\3\4\x14\0"s, 100, "zip"},
        SignatureCase{"EmptyZip", "PK\5\6\0\0\0\0"s, 22, "zip"},
        SignatureCase{"ZipLikeText", "PKZIP"s, 100, nullptr},
        SignatureCase{"ScreenDump", "\0\0\xFF\xFF\x0F\xF0\0\0"s, 256, nullptr},
        SignatureCase{"OneByte", "\x0A"s, 1, nullptr},
        SignatureCase{"NoByte", ""s, 0, nullptr}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

}  // namespace
