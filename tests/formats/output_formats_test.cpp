// The format rows against what the program already promises elsewhere: the
// pipe-mode table a front end reads, the type letters and their variants,
// and the library's codes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/output_formats.h"

namespace {

TEST(Formats, PipeModeTableRequestsTheRowsItNames) {
    // NUL-terminated entries, up to the empty one; then a newline and a NUL.
    const std::string& table = PipeFormatTable();
    std::vector<std::string> entries;
    size_t at = 0;
    for (; table.at(at) != '\0'; at += entries.back().size() + 1) entries.push_back(table.c_str() + at);
    ASSERT_EQ(table.substr(at), std::string("\0\n\0", 3));

    std::set<const OutputFormat*> listed;
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        size_t first = entry.find(':'), second = entry.find(':', first + 1);
        ASSERT_EQ(first, 1u);
        ASSERT_NE(second, std::string::npos);
        const std::string letters = entry.substr(first + 1, second - first - 1);
        ASSERT_FALSE(letters.empty());
        // The request a front end sends with these letters is served by the
        // row the entry stands for.
        const OutputFormat* format = FindOutputFormat(letters[0], letters.size() > 1 ? letters[1] : 0);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->pipeKey, entry[0]);
        EXPECT_EQ(entry.substr(second + 1), format->pipeText);
        EXPECT_TRUE(listed.insert(format).second);
    }
    // BMP came later than the front ends' table, which has never listed it;
    // the screen picture is no request's.
    for (const OutputFormat& f : OutputFormats())
        EXPECT_EQ(listed.count(&f), f.code == CodeBMP || f.code == CodePicture ? 0u : 1u) << f.title;
}

TEST(Formats, TypeLettersAndSubLettersChooseOneRowEach) {
    const struct {
        char letter, sub;
        int code;
    } cases[] = {
        {'x', 0, CodePCX},          {'X', 'p', CodePCX},          {'b', 0, CodeBMP},
        {'G', 0, CodeGIF},          {'p', 0, CodePNG},            {'s', 0, CodeEPS},
        {'t', 0, CodeTIFFLZW},      {'T', 'l', CodeTIFFLZW},      {'T', 'x', CodeTIFFLZW},
        {'T', 'p', CodeTIFFPackBits}, {'t', 'P', CodeTIFFPackBits}, {'T', 'n', CodeTIFFNone},
        {'T', 'N', CodeTIFFNone},
    };
    for (const auto& c : cases) {
        const OutputFormat* f = FindOutputFormat(c.letter, c.sub);
        ASSERT_NE(f, nullptr) << c.letter << c.sub;
        EXPECT_EQ(f->code, c.code) << c.letter << c.sub;
    }
    std::set<char> letters;
    for (const OutputFormat& f : OutputFormats()) {
        EXPECT_EQ(FindOutputFormatByCode(f.code), &f) << f.title;
        EXPECT_EQ(f.extension[0], '.');
        if (f.letter) letters.insert(f.letter);
    }
    for (int c = 0; c < 256; c++)
        if (!letters.count(char(std::tolower(c)))) {
            EXPECT_EQ(FindOutputFormat(char(c)), nullptr) << c;
        }
    EXPECT_EQ(FindOutputFormatByCode(0), nullptr);
    EXPECT_EQ(FindOutputFormatByCode(CodePicture + 1), nullptr);
}

}  // namespace
