// The format table against what the program already promises elsewhere: the
// pipe-mode table a front end reads must name the same formats and letters.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/texts.h"
#include "formats/output_formats.h"

namespace {

TEST(Formats, PipeModeTableNamesTheFormatsOfItsLetters) {
    // NUL-terminated entries, up to the empty one; then a newline and a NUL.
    std::vector<std::string> entries;
    const char* p = PipeFormatTable;
    for (; *p; p += std::string(p).size() + 1) entries.push_back(p);
    ASSERT_EQ(std::string(p + 1, 2), std::string("\n\0", 2));

    std::set<const OutputFormat*> listed;
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        size_t first = entry.find(':'), second = entry.find(':', first + 1);
        ASSERT_EQ(first, 1u);
        ASSERT_NE(second, std::string::npos);
        const std::string letters = entry.substr(first + 1, second - first - 1);
        const std::string description = entry.substr(second + 1);
        ASSERT_FALSE(letters.empty());
        const OutputFormat* format = FindOutputFormat(letters[0]);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(description.rfind(format->name, 0), 0u);  // "EPSF" for EPS, "TIFF (LZW)"
        if (letters.size() > 1) {
            EXPECT_NE(std::string(format->subLetters).find(letters[1]), std::string::npos);
        }
        listed.insert(format);
    }
    // BMP came later than the front ends' table, which has never listed it.
    for (const OutputFormat& f : OutputFormats())
        EXPECT_EQ(listed.count(&f), std::string(f.name) == "BMP" ? 0u : 1u) << f.name;
}

TEST(Formats, LettersFoldCaseAndNothingElseChoosesAFormat) {
    std::set<char> letters;
    for (const OutputFormat& f : OutputFormats()) {
        EXPECT_EQ(FindOutputFormat(f.letter), &f);
        EXPECT_EQ(FindOutputFormat(char(std::toupper(f.letter))), &f);
        EXPECT_EQ(f.extension[0], '.');
        EXPECT_TRUE(letters.insert(f.letter).second) << "two formats share " << f.letter;
    }
    for (int c = 0; c < 256; c++)
        if (!letters.count(char(std::tolower(c)))) {
            EXPECT_EQ(FindOutputFormat(char(c)), nullptr) << c;
        }
}

}  // namespace
