// The help, the manual and the README against the option scanner: every
// option it accepts is named in all three, and none that it refuses is
// offered; the help's format list is the format table.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "formats/output_formats.h"
#include "support.h"

namespace {

// The words of a text, split at blanks, quotes, commas, brackets and
// backticks, with the manual's escaped hyphens made plain.
std::set<std::string> Words(std::string text) {
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    for (char& c : text)
        if (std::string(" \t\n\"',()[]`|").find(c) != std::string::npos) c = ' ';
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Whether the scanner takes `word` as an option (with "0" as its argument,
// should it need one), rather than refusing it as unknown.
bool Accepted(const std::string& word) {
    std::vector<std::string> args = {"kavlo", word, "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string error = ScanOptions(int(args.size()), argv.data()).error;
    return error.find("illegal option") == std::string::npos &&
           error.find("unknown option") == std::string::npos;
}

TEST(Help, ListsEveryOptionTheScannerAccepts) {
    std::set<std::string> listed;
    for (const OptionLine& line : OptionLines())
        for (const std::string& name : line.names) {
            EXPECT_TRUE(name == "--" || Accepted(name)) << name << " is listed but refused";
            listed.insert(name);
        }
    for (int c = 1; c < 256; c++) {
        const std::string option = std::string("-") + char(c);
        if (c != '-' && Accepted(option)) {
            EXPECT_TRUE(listed.count(option)) << option << " is accepted but not listed";
        }
    }

    RunResult help = RunKavlo({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> inHelp = Words(help.out);
    const std::set<std::string> inManual = Words(Text(ReadFile(KAVLO_SOURCE_DIR "/doc/kavlo.1")));
    const std::set<std::string> inReadme = Words(Text(ReadFile(KAVLO_SOURCE_DIR "/README.md")));
    for (const std::string& name : listed) {
        EXPECT_TRUE(inHelp.count(name)) << name << " is missing from --help";
        EXPECT_TRUE(inManual.count(name)) << name << " is missing from the manual page";
        EXPECT_TRUE(inReadme.count(name)) << name << " is missing from the README";
    }
}

TEST(Help, ListsTheFormatsAsScriptsReadThem) {
    RunResult help = RunKavlo({"--help"});
    ASSERT_EQ(help.status, 0);
    // After the heading, one line per format up to an empty line.
    std::istringstream in(help.out.substr(help.out.find("\nFormats") + 1));
    std::string line;
    std::getline(in, line);
    for (const OutputFormat& f : OutputFormats()) {
        if (!IsDefaultRow(f)) continue;
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream fields(line);
        std::string letter, name, extension, more;
        fields >> letter >> name >> extension;
        EXPECT_EQ(letter, std::string(1, f.letter));
        EXPECT_EQ(name, f.name);
        EXPECT_EQ(extension, f.extension);
        EXPECT_FALSE(fields >> more) << line;
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "");
}

TEST(Help, AFailedWriteOfTheHelpIsAFailure) {
    for (const char* option : {"--help", "--version"}) {
        RunResult r = RunKavlo({option}, {.outFile = "/dev/full"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "standard output: No space left on device\n") << option;
    }
}

}  // namespace
