// A format the program does not have, added as a row through the test seam
// (TestOutputFormat), reaches everything that reads the rows: the option
// scanner, the help, names chosen by extension and batch names. Without the
// row none of it knows the format, so each check shows the row at work.
#include <gtest/gtest.h>

#include <filesystem>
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
    .throughLibrary = false, .holdsNoPixels = true, .notice = nullptr, .write = WriteMarked};

Options Scan(std::vector<std::string> args) {
    static std::vector<std::string> kept;  // the options point into argv
    kept = std::move(args);
    kept.insert(kept.begin(), "kavlo");
    std::vector<char*> argv;
    for (std::string& a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ScanOptions(int(kept.size()), argv.data());
}

TEST(FormatRows, ANewRowReachesTheScannerTheHelpAndBatchNames) {
    // Without the row the letter is refused and no name chooses it.
    EXPECT_EQ(Scan({"-q", "a", "b"}).stop, Stop::UsageError);
    EXPECT_EQ(FindOutputFormatForName("out.qqq"), nullptr);

    const TestOutputFormat added(TestRow);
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
