/*
 * Takes a picture from its size check to the call of its format's writer. PrepareEncoding comes
 * first and may swap the picture's row stream; EncodePicture then gathers the caller's choice and
 * hooks into one WriteSettings and leaves the output to the format's write function.
 */
#include "formats/encoding.h"

#include "picture/failure.h"

void CheckSize(const OutputFormat& format, const PictureHeader& header, const std::string& label) {
    // An empty refusal means the size fits.
    if (std::string refusal = SizeRefusal(format, header, label); !refusal.empty())
        throw Failure(FailureKind::Refused, refusal);
}

bool HoldRowsToSeek(Picture& picture, const OutputFormat& format, const std::string& label, HeldRows& held,
                    bool rowsSeekable) {
    if (!format.seeksRows || rowsSeekable) return false;
    picture.rows.stream = HoldRows(held, picture.rows.stream, size_t(RowBytes(picture)), label);
    return true;
}

void PrepareEncoding(Picture& picture, const OutputFormat& format, const std::string& label, HeldRows& held,
                     bool rowsSeekable) {
    // Comes first so that a refused picture throws before its rows are held.
    CheckSize(format, picture.header, label);
    HoldRowsToSeek(picture, format, label, held, rowsSeekable);
}

void EncodePicture(FILE* out, Picture& picture, const WriteChoice& choice, const WriteHooks& hooks,
                   const char* outputName, bool outputIsFile, const std::string* failureName) {
    // The format must be chosen by now: WriteChoice starts with a null one.
    const OutputFormat& format = *choice.format;
    WriteSettings writer;
    writer.identification = choice.noText ? nullptr : IdentificationText;
    writer.outputName = outputName;
    writer.outputIsFile = outputIsFile;
    writer.variant = format.subLetter;
    writer.threads = choice.threads;
    writer.progress = hooks.progress;
    writer.progressUser = hooks.progressUser;
    writer.warning = hooks.warning;
    writer.warningUser = hooks.warningUser;
    if (failureName) WriteNamingOutput(format.write, out, picture, writer, *failureName);
    else format.write(out, picture, writer);
}
