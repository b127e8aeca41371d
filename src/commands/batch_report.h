// What a batch says on standard error, from any of its threads: one whole
// line per failed picture, with -v one per converted picture, the format's
// notice once, a progress line kept up to date on a terminal, and a summary
// at the end. One lock keeps the lines whole and the counts together.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "formats/output_formats.h"
#include "formats/picture_input.h"

struct BatchReport {
    size_t total = 0;       // pictures in the batch
    bool verbose = false;   // -v: a line for every converted picture
    bool terminal = false;  // standard error is a terminal: keep a progress line
    bool quiet = false;     // no notice
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    std::mutex lock;  // guards everything below
    size_t converted = 0, failed = 0, upToDate = 0;
    size_t shownWidth = 0;  // of the progress line on the screen; 0 when none is
    bool noticeShown = false;
};

// "NAME: message". A message about the picture names it already, as on the
// command line, and is written as it is.
void ReportFailure(BatchReport& report, const char* name, const std::string& message);
// Counts a converted picture; with -v, "NAME -> OUTPUT: Size W x H (B), C".
void ReportConverted(BatchReport& report, const char* name, const std::string& output,
                     const Picture& picture);
void ReportUpToDate(BatchReport& report);
// A line about a picture that is neither a failure nor its -v line, such as
// the count of pixels --nearest moved; not with --quiet.
void ReportNote(BatchReport& report, const std::string& line);
// The format's notice, the first time a picture of the batch is about to be
// written.
void ReportNotice(BatchReport& report, const OutputFormat& format);

// Draws the progress line again: pictures done of the total, failures,
// time taken and an estimate of the time left. Only on a terminal.
void DrawProgress(BatchReport& report);
// Clears the progress line and writes "kavlo: N converted, M failed, K up to
// date", leaving out the parts that are 0 but the first.
void ReportSummary(BatchReport& report);
