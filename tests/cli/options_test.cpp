/*
 * Runs tables of command lines through ScanOptions and compares the Options it returns with the
 * values each row expects. The rows hold arguments without a program name; Scan puts a path in
 * front of them and builds the argv that the scanner reads. Because the result points into those
 * argument strings, the tests keep them in a local copy until the checks are done. Separate tests
 * cover type letters and names, long switches, error texts, the rules for --info and --show, and
 * pipe mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/options.h"
#include "formats/output_formats.h"

namespace {

// One command line and the result expected of it. Rows are filled by position, so the order of the
// fields matters, and a row that leaves off the last two expects no stop and no progress messages.
struct OptionCase {
    std::vector<std::string> args;  // after the program name
    // Checked even where the scan stops: a bad option or --version leaves 0 despite an earlier -x,
    // while one name too many, as in "-x a b c", keeps CodePCX.
    int code;  // the row the type options chose: its code (CodePCX, ...), or 0 for none
    // The number after -m, cut to 8 bits: 264 - 256 gives 8, and -254 + 256 gives 2. A leading 0
    // means octal, so "010" is 8 as well. It is 0 without -m.
    int mode;
    // Also nullptr where the name is "-", since standard input has no name to give.
    const char* input;   // nullptr: none
    const char* output;  // nullptr: none
    Stop stop = Stop::None;
    bool progress = false;
};

// Options point into argv, so `args` must outlive the result.
Options Scan(std::vector<std::string>& args) {
    // Must come before the pointers are collected, because inserting moves the strings. The
    // caller's vector is changed, so a row is copied before each call. The folder in the path lets
    // the message test see that errors begin with "kavlo:" alone.
    args.insert(args.begin(), "/usr/local/bin/kavlo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends with a null pointer as it does for main; the count passed below comes from args
    // and leaves it out.
    argv.push_back(nullptr);
    return ScanOptions(int(args.size()), argv.data());
}

// Makes two C strings comparable by content, as EXPECT_EQ on the pointers would compare addresses.
// A null pointer gets a text of its own, so it differs from an empty name.
std::string Show(const char* s) { return s ? s : "(none)"; }

TEST(ScanOptions, SetsLettersModeAndNames) {
    const OptionCase cases[] = {
        {{"-x", "a", "b"}, CodePCX, 0, "a", "b"},
        {{"-X"}, CodePCX, 0, nullptr, nullptr},
        {{"-g", "-x", "a"}, CodePCX, 0, "a", nullptr},  // the last type wins
        {{"-vx", "a"}, CodePCX, 0, "a", nullptr, Stop::None, true},
        {{"-t"}, CodeTIFFLZW, 0, nullptr, nullptr},
        {{"-Tp"}, CodeTIFFPackBits, 0, nullptr, nullptr},
        {{"-T", "P"}, CodeTIFFPackBits, 0, nullptr, nullptr},
        {{"-Tp", "-t"}, CodeTIFFPackBits, 0, nullptr, nullptr},  // -t keeps the sub-letter
        {{"-Tnone", "-Tz"}, CodeTIFFLZW, 0, nullptr, nullptr},
        {{"-xT", "n"}, CodeTIFFNone, 0, nullptr, nullptr},
        {{"-m", "8"}, 0, 8, nullptr, nullptr},
        {{"-m0x8"}, 0, 8, nullptr, nullptr},
        {{"-m", "010"}, 0, 8, nullptr, nullptr},
        {{"-m264"}, 0, 8, nullptr, nullptr},     // only the low 8 bits count
        {{"-m", "  +2xyz"}, 0, 2, nullptr, nullptr},
        {{"-m", "-254"}, 0, 2, nullptr, nullptr},
        {{"-m", "eight"}, 0, 0, nullptr, nullptr, Stop::UsageError},  // no number
        {{"-m", ""}, 0, 0, nullptr, nullptr, Stop::UsageError},
        {{"-m", "0x"}, 0, 0, nullptr, nullptr, Stop::None},  // the 0 is a number
        {{"-xm2", "a"}, CodePCX, 2, "a", nullptr},
        // Options are taken wherever they stand; "--" ends them.
        {{"a", "-g", "b"}, CodeGIF, 0, "a", "b"},
        {{"a", "-g"}, CodeGIF, 0, "a", nullptr},
        {{"a", "b", "-m", "2", "-x"}, CodePCX, 2, "a", "b"},
        {{"a", "-g", "b", "c"}, CodeGIF, 0, nullptr, nullptr, Stop::UsageError},  // three names
        {{"-x", "--", "-g"}, CodePCX, 0, "-g", nullptr},
        {{"-x", "a", "--", "-g"}, CodePCX, 0, "a", "-g"},
        {{"--", "a", "-x"}, 0, 0, "a", "-x"},
        // "-" is standard input, or standard output in the output's place;
        // "./-" is the file.
        {{"-x", "-", "b"}, CodePCX, 0, nullptr, "b"},
        {{"-x", "a", "-"}, CodePCX, 0, "a", nullptr},
        {{"-x", "--", "-", "-"}, CodePCX, 0, nullptr, nullptr},
        {{"-x", "./-", "-"}, CodePCX, 0, "./-", nullptr},
        {{"-x", "--anything", "a", "b"}, 0, 0, nullptr, nullptr, Stop::UsageError},
        {{"--version=2"}, 0, 0, nullptr, nullptr, Stop::UsageError},
        {{"-x", "a", "b", "c"}, CodePCX, 0, nullptr, nullptr, Stop::UsageError},
        {{"-x", "-V", "-g"}, 0, 0, nullptr, nullptr, Stop::Version},
        {{"-V", "-x"}, 0, 0, nullptr, nullptr, Stop::Version},
        {{"--version"}, 0, 0, nullptr, nullptr, Stop::VersionOut},
        {{"-x", "--version", "-V"}, 0, 0, nullptr, nullptr, Stop::VersionOut},
        {{"-h"}, 0, 0, nullptr, nullptr, Stop::Usage},
        {{"-x!"}, 0, 0, nullptr, nullptr, Stop::Usage},
        {{"--help", "a"}, 0, 0, nullptr, nullptr, Stop::Help},
        {{"-h", "--help"}, 0, 0, nullptr, nullptr, Stop::Usage},
        {{"-n"}, 0, 0, nullptr, nullptr, Stop::UsageError},
        {{"-x", "-m"}, 0, 0, nullptr, nullptr, Stop::UsageError},
        {{"-T"}, 0, 0, nullptr, nullptr, Stop::UsageError},
    };
    for (const OptionCase& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        // A copy, because the table is const and Scan inserts into its argument. It is declared
        // before the result that points into it and so outlives it.
        std::vector<std::string> args = c.args;
        Options o = Scan(args);
        EXPECT_EQ(o.stop, c.stop);
        EXPECT_EQ(o.write.format ? o.write.format->code : 0, c.code);
        EXPECT_EQ(o.input.headerlessMode, c.mode);
        EXPECT_EQ(o.messages.progress, c.progress);
        // The names count only when the scan ran to its end; rows that stop carry nullptr there
        // merely as filler.
        if (c.stop == Stop::None) {
            EXPECT_EQ(Show(o.inputName), Show(c.input));
            EXPECT_EQ(Show(o.outputName), Show(c.output));
        }
    }
}

TEST(ScanOptions, SetsTheSwitchesOfLongOptionsAndMode) {
    const struct {
        std::vector<std::string> args;
        bool quiet, noText, dumpGiven;
        const char* input;
    } cases[] = {
        {{"--quiet", "-x", "a"}, true, false, false, "a"},
        {{"-x", "--no-text", "--", "a"}, false, true, false, "a"},
        {{"--no-text", "--quiet", "-m0", "a"}, true, true, true, "a"},
        {{"-m", "2", "a"}, false, false, true, "a"},
        {{"a", "--quiet"}, true, false, false, "a"},  // after a name too
        {{"a", "--", "--quiet"}, false, false, false, "a"},
    };
    // By value, so that Scan can insert into the copy's args, which then live as long as the
    // result in this pass.
    for (auto c : cases) {
        SCOPED_TRACE(c.args[0]);
        Options o = Scan(c.args);
        EXPECT_EQ(o.stop, Stop::None);
        EXPECT_EQ(o.messages.quiet, c.quiet);
        EXPECT_EQ(o.write.noText, c.noText);
        // Tells "-m0" from no -m at all, which the mode cannot do because it is 0 in both cases.
        EXPECT_EQ(o.input.dumpGiven, c.dumpGiven);
        EXPECT_EQ(Show(o.inputName), Show(c.input));
    }
}

// The letter named is the faulty one inside a cluster, n for "-xn". A long option is named without
// its value, and an empty value, as in "--quiet=", still counts as one.
TEST(ScanOptions, NamesTheProgramAndLetterInItsMessages) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-xn"}, "kavlo: illegal option -- n"},
        {{"-m"}, "kavlo: option requires an argument -- m"},
        {{"-m", "abc"}, "kavlo: -m needs a number: 'abc'"},
        {{"-x", "-T"}, "kavlo: option requires an argument -- T"},
        {{"--verbose", "-p", "in.pic"}, "kavlo: unknown option '--verbose'"},
        {{"--verbose=yes"}, "kavlo: unknown option '--verbose'"},
        {{"--help=all"}, "kavlo: option '--help' takes no value"},
        {{"--quiet=", "a"}, "kavlo: option '--quiet' takes no value"},
    };
    for (auto c : cases) EXPECT_EQ(Scan(c.args).error, c.error);
}

TEST(ScanOptions, InfoTakesEveryNameAndShowOne) {
    const struct {
        std::vector<std::string> args;
        bool info, show;
        // 0 when not given or refused. A valid width is kept even if the line is then rejected for
        // lacking --show, so "--width=8 a" expects 8 along with the error.
        int width;
        // Stays empty for --show, whose single name is found in inputName instead.
        std::vector<std::string> names;  // of --info
        const char* input;               // nullptr: none
        const char* error;               // nullptr: no usage error
    } cases[] = {
        {{"--info"}, true, false, 0, {}, nullptr, nullptr},
        {{"--info", "a", "b", "c"}, true, false, 0, {"a", "b", "c"}, "a", nullptr},
        {{"-m8", "--info", "--", "-x"}, true, false, 0, {"-x"}, "-x", nullptr},
        {{"a", "--info", "b"}, true, false, 0, {"a", "b"}, "a", nullptr},
        {{"--info", "-", "a"}, true, false, 0, {"-", "a"}, nullptr, nullptr},  // the list keeps "-"
        {{"-", "--show"}, false, true, 0, {}, nullptr, nullptr},
        {{"--show"}, false, true, 0, {}, nullptr, nullptr},
        {{"--show", "a"}, false, true, 0, {}, "a", nullptr},
        {{"--show", "--width=12", "a"}, false, true, 12, {}, "a", nullptr},
        {{"--width", "7", "--show"}, false, true, 7, {}, nullptr, nullptr},
        {{"--show", "a", "b"}, false, true, 0, {}, nullptr, "kavlo: --show takes one name"},
        {{"--show", "--width=0"}, false, true, 0, {}, nullptr,
         "kavlo: --width needs a number from 1 to 32767: '0'"},
        {{"--show", "--width=32768"}, false, true, 0, {}, nullptr,
         "kavlo: --width needs a number from 1 to 32767: '32768'"},
        {{"--show", "--width=8x"}, false, true, 0, {}, nullptr,
         "kavlo: --width needs a number from 1 to 32767: '8x'"},
        {{"--show", "--width"}, false, true, 0, {}, nullptr, "kavlo: option '--width' needs a value"},
        {{"--width=8", "a"}, false, false, 8, {}, nullptr, "kavlo: --width goes with --show"},
        {{"--info", "--width=8"}, true, false, 8, {}, nullptr, "kavlo: --width goes with --show"},
        {{"--info", "--show"}, true, true, 0, {}, nullptr,
         "kavlo: --info, --show and converting (-#, --batch, --to-picture or a type option) exclude one another"},
        {{"-p", "--info", "a"}, true, false, 0, {}, nullptr,
         "kavlo: --info, --show and converting (-#, --batch, --to-picture or a type option) exclude one another"},
        {{"--show", "-#"}, false, true, 0, {}, nullptr,
         "kavlo: --info, --show and converting (-#, --batch, --to-picture or a type option) exclude one another"},
    };
    for (auto c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        Options o = Scan(c.args);
        // The bits are checked for rejected lines too: "--info --show" leaves both set next to its
        // error.
        EXPECT_EQ((o.given & GivenInfo) != 0, c.info);
        EXPECT_EQ((o.given & GivenShow) != 0, c.show);
        EXPECT_EQ(o.showWidth, c.width);
        EXPECT_EQ(o.error, c.error ? c.error : "");
        EXPECT_EQ(o.stop, c.error ? Stop::UsageError : Stop::None);
        // After a usage error the names are left unchecked, so those rows hold nullptr and an
        // empty list.
        if (c.error) continue;
        EXPECT_EQ(std::vector<std::string>(o.names.begin(), o.names.end()), c.names);
        // With --info this is the first name of the list, or null if that is "-", although the
        // list itself keeps the "-".
        EXPECT_EQ(Show(o.inputName), Show(c.input));
        // A second name never becomes an output here, unlike in a conversion: "--info a b c" reads
        // all three.
        EXPECT_EQ(o.outputName, nullptr);
    }
}

// Each # adds one, also inside a cluster such as "-v#", so the two here give 2. Three names would
// be a usage error in a conversion, but here they are accepted and neither name is set.
TEST(ScanOptions, PipeModeCountsEachTableAndTakesNoNames) {
    std::vector<std::string> args = {"-#", "-v#", "a", "b", "c"};
    Options o = Scan(args);
    EXPECT_EQ(o.pipeMode, 2);
    EXPECT_EQ(o.stop, Stop::None);
    EXPECT_EQ(o.inputName, nullptr);
    EXPECT_EQ(o.outputName, nullptr);
}

}  // namespace
