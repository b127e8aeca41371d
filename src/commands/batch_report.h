// What a batch says, from any of its threads: on standard error one whole
// line per failed picture, with -v one per converted picture, the format's
// notice once, a progress line kept up to date on a terminal, and a summary
// at the end; with --report one JSON line per input as it finishes (written
// a few at a time, within a tenth of a second), and one of totals at the
// end. One lock keeps the lines whole and the counts
// together.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "formats/output_formats.h"
#include "formats/picture_input.h"
#include "io/digest.h"

struct BatchReport {
    size_t total = 0;         // inputs in the batch, when totalKnown
    bool totalKnown = false;  // every input is known from the start (names on the command line only)
    bool verbose = false;     // -v: a line for every converted picture
    bool terminal = false;    // standard error is a terminal: keep a progress line
    bool quiet = false;       // no notice
    int reportFd = -1;        // --report's file, or -1
    std::string version;      // the program's, in the report
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    std::mutex lock;  // guards everything below
    size_t converted = 0, failed = 0, upToDate = 0, kept = 0, passedOver = 0;
    size_t named = 0;       // inputs found so far (planned)
    bool allNamed = false;  // every name has been read
    size_t shownWidth = 0;  // of the progress line on the screen; 0 when none is
    bool noticeShown = false;
    int reportError = 0;  // of the first write to the report that failed
    std::string pending;  // whole lines of the report not written yet
};

// PassedOver: a file a walk found that is no picture to convert.
enum class ItemStatus : uint8_t { Converted, Failed, UpToDate, Kept, PassedOver };

// One finished input, as the report tells it.
struct ItemOutcome {
    size_t index = 0;
    const std::string* input = nullptr;
    const std::string* output = nullptr;  // null or empty: none was named
    ItemStatus status = ItemStatus::Converted;
    std::string error;                // a failure's message
    std::string reason;               // why it was passed over
    const Picture* picture = nullptr;  // when its header was read
    std::optional<FileDigest> inputDigest, outputDigest;
};

// Counts the input, writes its line on standard error as above (a failure
// as "NAME: message"; a message about the picture names it already, as on
// the command line, and is written as it is; with -v a converted one as
// "NAME -> OUTPUT: Size W x H (B), C", and one passed over as "NAME: passed
// over: REASON") and its line in the report.
void ReportItem(BatchReport& report, const ItemOutcome& outcome);
// A failure of something that is not one input (a folder that cannot be
// walked, the list): "NAME: message", counted as failed, in the report as
// an input with no output.
void ReportFailure(BatchReport& report, size_t index, const std::string& name, const std::string& message);
// A line about a picture that is neither a failure nor its -v line, such as
// the count of pixels --nearest moved; not with --quiet.
void ReportNote(BatchReport& report, const std::string& line);
// The format's notice, the first time a picture of the batch is written.
void ReportNotice(BatchReport& report, const OutputFormat& format);
// One more input found; `all`: the names are all read.
void ReportNamed(BatchReport& report, size_t named, bool all);

// Draws the progress line again: pictures done of the total (or of those
// found so far), failures, time taken and, when the total is known, an
// estimate of the time left. Only on a terminal.
void DrawProgress(BatchReport& report);
// Clears the progress line and writes "kavlo: N converted, M failed, K up to
// date, L kept, P passed over", leaving out the parts that are 0 but the
// first; and the report's totals line. With `signal`, "kavlo: interrupted:
// N converted, M failed, K not started" instead (with the parts up to date,
// kept and passed over before the last when they are not 0), K counting the
// inputs found but not finished; the lock is then kept, so that no thread
// writes after it.
void ReportSummary(BatchReport& report, int signal = 0);
// Writes the report's lines that are kept to be written together.
void FlushReport(BatchReport& report);
// Writes `line`, "kavlo: " and a message about the whole batch, as a failure.
void ReportBatchFailure(BatchReport& report, const std::string& line);
