// The format rows as every surface gives them: the library's list against
// the help and pipe mode's table; and a format the program does not have,
// added as a row through the test seam (TestOutputFormat), reaching
// everything that reads the rows: the option scanner, the help, names chosen
// by extension, batch names and the library's list. Without the row none of
// it knows the format, so each check shows the row at work.
#include <gtest/gtest.h>
#include <kavlo.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/options.h"
#include "commands/batch.h"
#include "formats/output_formats.h"
#include "support.h"

namespace {

// Writes "QQQ" and the picture's width: enough to know whose file it is.
void WriteMarked(FILE* out, Picture& picture, const WriteSettings&) {
    std::fprintf(out, "QQQ %d", picture.header.width);
}

constexpr OutputFormat TestRow = {
    .code = 100, .title = "QQQ", .name = "QQQ", .letter = 'q', .argumentLetter = 0, .subLetter = 0,
    .variants = "", .option = "q", .pipePlace = 0, .pipeKey = 0, .pipeText = nullptr, .extension = ".qqq",
    .alsoExtension = nullptr, .namedByExtension = true, .mimeType = "image/x-test", .seeksRows = false,
    .holdsNoPixels = true, .notice = nullptr, .write = WriteMarked};

Options Scan(std::vector<std::string> args) {
    static std::vector<std::string> kept;  // the options point into argv
    kept = std::move(args);
    kept.insert(kept.begin(), "kavlo");
    std::vector<char*> argv;
    for (std::string& a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ScanOptions(int(kept.size()), argv.data());
}

// The library's list, entry by entry.
std::vector<kavlo_format_info> LibraryList() {
    std::vector<kavlo_format_info> list;
    for (int i = 0; i < kavlo_format_count(); i++) {
        kavlo_format_info info{};
        info.struct_size = sizeof info;
        EXPECT_EQ(kavlo_format_get(i, &info), KAVLO_OK);
        list.push_back(info);
    }
    kavlo_format_info none{};
    none.struct_size = sizeof none;
    EXPECT_EQ(kavlo_format_get(kavlo_format_count(), &none), KAVLO_EINVAL);
    return list;
}

TEST(FormatRows, TheLibrarysListIsTheHelpsAndThePipeTables) {
    const std::string help = HelpText();
    const std::string& pipe = PipeFormatTable();
    std::set<std::string> keys;
    for (const kavlo_format_info& f : LibraryList()) {
        SCOPED_TRACE(f.name);
        const std::string letters = f.letters, key = f.pipe_key, extensions = f.extensions;
        if (letters.size() == 1) {
            // The help's option line and its formats table, which names the
            // format's first extension.
            const bool line = help.find("\n  -" + letters + ", ") != std::string::npos ||
                              help.find("\n  -" + letters + " ") != std::string::npos;
            EXPECT_TRUE(line) << "no option line for -" << letters;
            EXPECT_NE(help.find("\n  " + letters + "  "), std::string::npos);
            EXPECT_NE(help.find(extensions.substr(0, extensions.find(' '))), std::string::npos);
        } else if (letters.size() == 2) {
            // A variant: the help's -T line names its sub-letter.
            EXPECT_NE(help.find(std::string(1, letters[1]) + " "), std::string::npos);
            EXPECT_TRUE(extensions.empty());
        }
        if (!key.empty()) {
            // The pipe table's entry for the key requests this format.
            std::string request(1, char(std::tolower(static_cast<unsigned char>(letters[0]))));
            if (letters.size() == 2) request += letters[1];
            EXPECT_NE((std::string(1, '\0') + pipe).find(std::string(1, '\0') + key + ":" + request + ":"),
                      std::string::npos);
            keys.insert(key);
        }
    }
    // Every entry of the pipe table is in the list.
    for (size_t at = 0; pipe[at] != '\0'; at = pipe.find('\0', at) + 1) EXPECT_EQ(keys.count(pipe.substr(at, 1)), 1u);
}

TEST(FormatRows, ANewRowReachesTheScannerTheHelpAndBatchNames) {
    // Without the row the letter is refused and no name chooses it.
    EXPECT_EQ(Scan({"-q", "a", "b"}).stop, Stop::UsageError);
    EXPECT_EQ(FindOutputFormatForName("out.qqq"), nullptr);
    const size_t listed = LibraryList().size();

    const TestOutputFormat added(TestRow);
    const std::vector<kavlo_format_info> list = LibraryList();
    ASSERT_EQ(list.size(), listed + 1);
    EXPECT_EQ(list.back().format, 100);
    EXPECT_STREQ(list.back().letters, "q");
    EXPECT_STREQ(list.back().extensions, ".qqq");
    for (const char* letter : {"-q", "-Q"}) {
        const Options o = Scan({letter, "a", "b"});
        ASSERT_EQ(o.stop, Stop::None) << letter << o.error;
        ASSERT_NE(o.write.format, nullptr);
        EXPECT_EQ(o.write.format->code, 100);
    }
    ASSERT_NE(FindOutputFormatForName("pictures/OUT.QQQ"), nullptr);
    EXPECT_EQ(FindOutputFormatForName("pictures/OUT.QQQ")->code, 100);

    const std::string help = HelpText();
    EXPECT_NE(help.find("to PCX, BMP, GIF, PNG, EPS, TIFF or QQQ.\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  -q, -Q         write QQQ\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  q  QQQ   .qqq\n"), std::string::npos) << help;
    EXPECT_NE(help.find(".tif .tiff .qqq, in any case"), std::string::npos) << help;
    EXPECT_NE(OutputFormatOptions().find("-s -t -q -T"), std::string::npos) << OutputFormatOptions();

    // A batch names its outputs with the row's extension and writes them with its writer.
    TempDir dir;
    WriteFile(dir / "a.pic", MakePicture(16, 2, 4, 0, Bytes(8, 0x5A)));
    std::filesystem::create_directory(dir / "out");
    const Options o = Scan({"-q", "--quiet", "--batch", "--dir", dir / "out", dir / "a.pic"});
    ASSERT_EQ(o.stop, Stop::None) << o.error;
    BatchSettings settings;
    settings.names = o.names;
    settings.outputFolder = o.outputFolder;
    settings.jobs = 1;
    settings.messages = o.messages;
    settings.conversion.write = o.write;
    EXPECT_EQ(RunBatch(settings), ExitSuccess);
    const Bytes written = ReadFile(dir / "out/a.qqq");
    EXPECT_EQ(std::string(written.begin(), written.end()), "QQQ 16");
}

}  // namespace
