// To-picture runs in two readings of the input. The first surveys the
// colours, so that the mode is known and any refusal made before anything is
// written; the second maps each row to the mode's values and packs it. An
// input that cannot be repositioned (a pipe) is held in memory for that.
#include "commands/to_picture.h"

#include <cerrno>
#include <memory>

#include "commands/convert.h"
#include "formats/encoding.h"
#include "formats/image_input.h"
#include "formats/image_reader.h"
#include "formats/made_picture.h"
#include "formats/output_formats.h"
#include "io/output.h"
#include "formats/picture_input.h"
#include "picture/buffer_sizes.h"
#include "picture/picture.h"

namespace {

// What the progress hook needs: the rows it checks, the output and whether
// to print.
struct WritingState {
    const MadePicture* made;
    FILE* out;
    const std::string* outputName;
    bool print;
};

// Called by the screen-picture writer after each row. A failure found
// there ends the writing at once, as if the row itself had failed: the
// image's row whose reading threw inside the stream of stored rows, or a
// write to the output that failed (whose errno is the write's, nothing
// having run since). Otherwise, with -v, "done/height" and a carriage
// return, so each line overwrites the one before.
void AfterRow(void* user, int done, int height) {
    const WritingState& state = *static_cast<const WritingState*>(user);
    RethrowRowFailure(*state.made);
    if (std::ferror(state.out)) throw Failure(FailureKind::Write, SystemError(*state.outputName, errno));
    if (state.print) {
        std::fprintf(stderr, "%d/%d\r", done, height);
        std::fflush(stderr);
    }
}

}  // namespace

ScreenPictureMade ImageToPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ToPictureSettings& settings, bool& writing, OutputFacts* facts) {
    const ColourMode* forced = settings.mode.dumpGiven ? &ForcedColourMode(settings.mode.headerlessMode, CommandLineWords) : nullptr;
    SeekableInput input;
    MakeSeekable(in, inputLabel, input);
    const InputFormat& format = RecogniseInput(input, inputLabel, CommandLineWords);
    // Each reading starts from the file's first byte. The second is in
    // order, as the screen-picture writer reads the stored rows: each row is
    // read once, and the pixels --nearest moves are counted as it is made.
    const OpenImageRows open = [&]() -> std::unique_ptr<ImageRows> {
        if (std::fseek(input.stream, 0, SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(inputLabel, errno));
        return std::make_unique<ReaderRows>(format.open(input.stream, inputLabel, settings.limits));
    };
    MakeSettings making;
    making.forced = forced;
    making.nearest = settings.nearest;
    making.shape = settings.shape;
    ScreenPictureMade made;
    MadeFacts madeFacts;
    std::unique_ptr<MadePicture> rows =
        MakeFromImage(open, making, inputLabel, CommandLineWords, settings.limits, made.picture, madeFacts);
    const std::unique_ptr<FILE, FileCloser> rowStream(OpenMadeRows(*rows));
    if (!rowStream) throw std::bad_alloc();

    OutputFile output;
    output.care = settings.care;
    OpenOutput(output, outputName, input.regular ? &input.info : nullptr, ExistingPicture::Replaced);
    if (settings.care.preserve && input.regular) SetOutputTimes(output, input.info.st_atim, input.info.st_mtim);
    writing = true;
    made.unpaired = madeFacts.unpaired;
    PrintSizeLine(made.picture, settings.messages.quiet);
    // A failure leaves the output to its destructor, which removes what was
    // written.
    WritingState state{rows.get(), output.stream, &output.name, settings.messages.progress};
    WriteHooks hooks;
    hooks.progress = AfterRow;
    hooks.progressUser = &state;
    WriteChoice screenPicture;
    screenPicture.format = FindOutputFormatByCode(CodePicture);
    made.picture.rows.stream = rowStream.get();
    EncodePicture(output.stream, made.picture, screenPicture, hooks, outputName, output.seekable, nullptr);
    made.picture.rows = StoredRows{};
    RethrowRowFailure(*rows);
    made.changed = rows->changed;
    FinishOutput(output);
    if (output.kept) {  // a file came to the name meanwhile, and stays
        if (facts) facts->kept = true;
    } else if (facts) {
        facts->written = true;
        facts->digest = output.digest;
    }
    return made;
}

std::string NearestLine(const std::string& inputLabel, const ScreenPictureMade& made) {
    return inputLabel + ": " + (made.unpaired.empty() ? "" : made.unpaired + "; ") + std::to_string(made.changed) + " pixel" + (made.changed == 1 ? "" : "s") +
           " changed to the nearest of the " + std::to_string(made.picture.mode->colours) + " colours";
}

ExitStatus ConvertImageToPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ToPictureSettings& settings) {
    bool writing = false;
    ExitStatus status = ExitFailure;
    try {
        const ScreenPictureMade made = ImageToPicture(in, inputLabel, outputName, settings, writing);
        if (settings.nearest && !settings.messages.quiet) PrintMessage(NearestLine(inputLabel, made));
        status = ExitSuccess;
    } catch (...) {
        status = PrintFailure("");
    }
    if (writing && settings.messages.progress) std::fputc('\n', stderr);
    return status;
}
