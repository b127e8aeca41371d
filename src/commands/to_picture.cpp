// To-picture runs in two readings of the input. The first surveys the
// colours, so that the mode is known and any refusal made before anything is
// written; the second maps each row to the mode's values and packs it. An
// input that cannot be repositioned (a pipe) is held in memory for that.
#include "commands/to_picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "commands/convert.h"
#include "formats/image_reader.h"
#include "formats/signatures.h"
#include "io/output.h"
#include "formats/picture_input.h"
#include "picture/buffer_sizes.h"
#include "picture/colour_choice.h"
#include "picture/pack_row.h"
#include "picture/picture.h"

namespace {

// The input as the readers need it: a regular file, read from its first byte.
struct SeekableInput {
    FILE* stream = nullptr;
    uint64_t size = 0;
    std::unique_ptr<FILE, FileCloser> copy;
    bool regular = false;  // the input is a regular file, whose status `info` holds
    struct stat info;
};

void MakeSeekable(FILE* in, const std::string& label, SeekableInput& input) {
    struct stat& info = input.info;
    input.regular = fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode);
    if (input.regular && std::fseek(in, 0, SEEK_SET) == 0) {
        input.stream = in;
        input.size = uint64_t(info.st_size);
        return;
    }
    input.copy.reset(std::tmpfile());
    if (!input.copy) throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
    // fread stores at most the buffer's size and fwrite takes what it got:
    // any size copies the same bytes, a larger one in fewer calls.
    char buffer[BufferSize(1 << 16, 16)];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (std::fwrite(buffer, 1, got, input.copy.get()) != got)
            throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
        input.size += got;
    }
    if (std::ferror(in)) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (std::fflush(input.copy.get()) != 0 || std::fseek(input.copy.get(), 0, SEEK_SET) != 0)
        throw Failure(FailureKind::Write, SystemError("temporary file for " + label, errno));
    input.stream = input.copy.get();
}

const InputFormat& RecogniseInput(const SeekableInput& input, const std::string& label) {
    // fread stores at most its size; only the `got` bytes are looked at.
    uint8_t start[std::max(SignatureLength, InputTestLength)];
    const size_t got = std::fread(start, 1, sizeof start, input.stream);
    if (std::ferror(input.stream)) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (std::fseek(input.stream, 0, SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(label, errno));
    if (got == 0) throw Failure(FailureKind::NoPicture, label + ": is empty");
    if (HasPictureMagic(start, got))
        throw Failure(FailureKind::Image, label + ": is a screen picture already");
    const char* name = RecogniseFormat({start, got}, input.size);
    if (const InputFormat* format = FindInputFormat(name)) return *format;
    if (!name)
        for (const InputFormat& format : InputFormats())
            if (format.beginsAs && format.beginsAs({start, got})) return format;
    if (name) {
        throw Failure(FailureKind::Image, label + ": is " + FormatArticle(name) + name + " file; --to-picture reads " +
                      InputFormatList("and"));
    }
    throw Failure(FailureKind::Image, label + ": is not a " + InputFormatList("or") + " file");
}

ImageSurvey Survey(const InputFormat& format, FILE* in, const std::string& label) {
    std::unique_ptr<ImageReader> reader = format.open(in, label);
    ImageSurvey survey;
    survey.palette = reader->palette;
    std::vector<uint32_t> row(size_t(reader->width));  // ReadRow stores `width` pixels
    for (int y = 0; y < reader->height; y++) {
        reader->ReadRow(row.data());
        SurveyRow(survey, row.data(), reader->width, y, label);
    }
    return survey;
}

// Writes the header `h` and the picture of the second reading; returns how
// many pixels took a colour other than their own.
long WritePicture(FILE* out, ImageReader& reader, ValueMap& map, const PictureHeader& h, bool progress,
                  const std::string& outLabel) {
    const int colours = map.choice.mode->colours, width = h.width, height = h.height, bytesPerLine = h.bytesPerLine;
    const std::array<uint8_t, PictureHeaderSize> header = PictureHeaderBytes(h);
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size())
        throw Failure(FailureKind::Write, SystemError(outLabel, errno));

    // `width` is the reader's own, at most 32767 so unchanged as int16_t:
    // ReadRow stores that many pixels and MapRow that many values, and
    // bytesPerLine is LeastBytesPerLine(width, colours), all PackStoredRow
    // stores.
    std::vector<uint32_t> pixels(static_cast<size_t>(width));
    std::vector<uint8_t> values(static_cast<size_t>(width)), stored(static_cast<size_t>(bytesPerLine));
    long changed = 0;
    for (int y = 0; y < height; y++) {
        reader.ReadRow(pixels.data());
        changed += MapRow(map, pixels.data(), width, values.data());
        PackStoredRow(stored.data(), values.data(), width, colours);
        if (std::fwrite(stored.data(), 1, stored.size(), out) != stored.size())
            throw Failure(FailureKind::Write, SystemError(outLabel, errno));
        if (progress) {
            std::fprintf(stderr, "%d/%d\r", y + 1, height);
            std::fflush(stderr);
        }
    }
    return changed;
}

}  // namespace

ScreenPictureMade ImageToPicture(FILE* in, const std::string& inputLabel, const char* outputName,
                                 const ToPictureSettings& settings, bool& writing, OutputFacts* facts) {
    const ColourMode* forced = settings.mode.dumpGiven ? &ForcedColourMode(settings.mode.headerlessMode) : nullptr;
    SeekableInput input;
    MakeSeekable(in, inputLabel, input);
    const InputFormat& format = RecogniseInput(input, inputLabel);
    const ImageSurvey survey = Survey(format, input.stream, inputLabel);
    const ModeChoice choice = ChooseColourMode(survey, forced, settings.nearest);
    CheckColours(survey, choice, settings.nearest, forced != nullptr, inputLabel);

    if (std::fseek(input.stream, 0, SEEK_SET) != 0) throw Failure(FailureKind::Read, SystemError(inputLabel, errno));
    std::unique_ptr<ImageReader> reader = format.open(input.stream, inputLabel);
    // The values are mapped by the palette the survey read: a file changed
    // since, indexed then and now not, would have its colours taken as indices.
    if (reader->palette != survey.palette)
        throw Failure(FailureKind::Read, inputLabel + ": changed while it was being read");
    ValueMap map = MakeValueMap(survey, choice);

    OutputFile output;
    output.care = settings.care;
    OpenOutput(output, outputName, input.regular ? &input.info : nullptr, ExistingPicture::Replaced);
    if (settings.care.preserve && input.regular) SetOutputTimes(output, input.info.st_atim, input.info.st_mtim);
    writing = true;
    ScreenPictureMade made;
    made.picture.hasHeader = true;
    made.picture.mode = choice.mode;
    if (choice.unpaired) made.unpaired = UnpairedText(survey);
    PictureHeader& h = made.picture.header;
    h.width = int16_t(reader->width);
    h.height = int16_t(reader->height);
    h.bytesPerLine = int16_t(LeastBytesPerLine(reader->width, choice.mode->colours));
    h.mode = ModeByte(choice.mode->colours);
    PrintSizeLine(made.picture, settings.messages.quiet);
    // A failure leaves the output to its destructor, which removes what was
    // written.
    made.changed = WritePicture(output.stream, *reader, map, h, settings.messages.progress, output.name);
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
        PrintFailure("");
    }
    if (writing && settings.messages.progress) std::fputc('\n', stderr);
    return status;
}
