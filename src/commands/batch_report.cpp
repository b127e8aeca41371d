#include "commands/batch_report.h"

#include <cstdio>

#include "commands/messages.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// Writes `text` in one piece, first blanking a progress line that is on the
// screen; the next DrawProgress puts it back under the text.
void WriteLocked(BatchReport& report, const std::string& text) {
    std::string out;
    if (report.shownWidth > 0) {
        out.append(1, '\r').append(report.shownWidth, ' ').append(1, '\r');
        report.shownWidth = 0;
    }
    out += text;
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// "M:SS", or "H:MM:SS" from an hour on.
std::string ShowDuration(double seconds) {
    long s = long(seconds + 0.5);
    // At most 25 bytes and a NUL for any long, its sign included: 17 for
    // the hours, 3 for each of the others and the two colons.
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

void ReportFailure(BatchReport& report, const char* name, const std::string& message) {
    const std::string prefix = std::string(name) + ": ";
    const bool named = message.compare(0, prefix.size(), prefix) == 0;
    Lock held(report.lock);
    report.failed++;
    WriteLocked(report, ShownLine((named ? "" : prefix) + message) + "\n");
}

void ReportConverted(BatchReport& report, const char* name, const std::string& output,
                     const Picture& picture) {
    Lock held(report.lock);
    report.converted++;
    if (!report.verbose) return;
    const PictureHeader& h = picture.header;
    WriteLocked(report, ShownLine(std::string(name) + " -> " + output + ": Size " + std::to_string(h.width) +
                                  " x " + std::to_string(h.height) + " (" + std::to_string(h.bytesPerLine) +
                                  "), " + std::to_string(picture.mode->colours)) +
                            "\n");
}

void ReportNote(BatchReport& report, const std::string& line) {
    if (report.quiet) return;
    Lock held(report.lock);
    WriteLocked(report, ShownLine(line) + "\n");
}

void ReportUpToDate(BatchReport& report) {
    Lock held(report.lock);
    report.upToDate++;
}

void ReportNotice(BatchReport& report, const OutputFormat& format) {
    if (!format.notice || report.quiet) return;
    Lock held(report.lock);
    if (report.noticeShown) return;
    report.noticeShown = true;
    WriteLocked(report, format.notice);
}

void DrawProgress(BatchReport& report) {
    if (!report.terminal) return;
    Lock held(report.lock);
    const size_t done = report.converted + report.failed + report.upToDate;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - report.start).count();
    std::string line = "kavlo: " + std::to_string(done) + " of " + std::to_string(report.total) +
                       " done, " + std::to_string(report.failed) + " failed, " +
                       ShowDuration(elapsed) + " elapsed";
    if (done > 0 && done < report.total)
        line += ", about " + ShowDuration(elapsed * double(report.total - done) / double(done)) + " left";
    // Spaces cover what is left of a longer line before.
    const size_t width = line.size();
    if (width < report.shownWidth) line.append(report.shownWidth - width, ' ');
    std::string out = "\r" + line;
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    report.shownWidth = std::max(width, report.shownWidth);
}

void ReportSummary(BatchReport& report) {
    Lock held(report.lock);
    std::string line = "kavlo: " + std::to_string(report.converted) + " converted";
    if (report.failed) line += ", " + std::to_string(report.failed) + " failed";
    if (report.upToDate) line += ", " + std::to_string(report.upToDate) + " up to date";
    WriteLocked(report, line + "\n");
}
