#include "commands/batch_report.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands/json.h"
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

// Lines of the report kept to be written together, at most: a write for
// every line, made under the lock, kept the threads waiting for each other.
constexpr size_t ReportPendingBytes = 1 << 16;

// Writes the lines kept, whole lines only, so that a run ended by a signal
// leaves only whole lines; the lock keeps other lines out of them.
void WritePending(BatchReport& report) {
    const std::string& lines = report.pending;
    for (size_t done = 0; done < lines.size() && !report.reportError;) {
        ssize_t put = write(report.reportFd, lines.data() + done, lines.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) report.reportError = errno;
        else done += size_t(put);
    }
    report.pending.clear();
}

// Adds a whole line to the report, written with the lines before it once
// they fill ReportPendingBytes, or when the batch's main thread next looks
// (FlushReport), or at the summary.
void WriteReportLine(BatchReport& report, const std::string& line) {
    if (report.reportFd < 0 || report.reportError) return;
    report.pending += line;
    if (report.pending.size() >= ReportPendingBytes) WritePending(report);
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

// The time now in UTC, ISO 8601 to the millisecond: "2025-03-01T12:34:56.789Z".
std::string TimeNow() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts;
    gmtime_r(&now.tv_sec, &parts);
    // At most 44 bytes and a NUL: each of the six fields is an int, 11
    // characters at most with its sign (the year; the others have 2), with
    // 5 separators, a dot, 3 digits and the Z. snprintf never stores past
    // sizeof text.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

const char* StatusName(ItemStatus status) {
    switch (status) {
        case ItemStatus::Converted: return "converted";
        case ItemStatus::Failed: return "failed";
        case ItemStatus::UpToDate: return "up to date";
        case ItemStatus::Kept: return "kept";
        case ItemStatus::PassedOver: return "passed over";
    }
    return "";
}

std::string DigestField(const std::optional<FileDigest>& digest) {
    return digest ? JSONString(digest->Hex()) : "null";
}

std::string ReportLine(const BatchReport& report, const ItemOutcome& o) {
    const bool hasOutput = o.output && !o.output->empty();
    std::string line = "{\"index\":" + std::to_string(o.index) + ",\"input\":" + JSONString(*o.input) +
                       ",\"output\":" + (hasOutput ? JSONString(*o.output) : "null") + ",\"status\":\"" +
                       StatusName(o.status) + "\",\"error\":" +
                       (o.status == ItemStatus::Failed ? JSONString(ShownLine(o.error)) : "null") + ",\"reason\":" +
                       (o.status == ItemStatus::PassedOver ? JSONString(o.reason) : "null");
    if (o.picture && o.picture->mode) {
        const PictureHeader& h = o.picture->header;
        line += ",\"width\":" + std::to_string(h.width) + ",\"height\":" + std::to_string(h.height) +
                ",\"mode\":" + std::to_string(h.mode) + ",\"colours\":" + std::to_string(o.picture->mode->colours) +
                ",\"missing\":" + std::to_string(o.picture->rows.missing);
    } else {
        line += ",\"width\":null,\"height\":null,\"mode\":null,\"colours\":null,\"missing\":null";
    }
    line += ",\"inputSHA256\":" + DigestField(o.inputDigest) + ",\"outputSHA256\":" + DigestField(o.outputDigest) +
            ",\"outputBytes\":" + (o.outputDigest ? std::to_string(o.outputDigest->bytes) : "null") +
            ",\"version\":" + JSONString(report.version) + ",\"time\":\"" + TimeNow() + "\"}\n";
    return line;
}

void Count(BatchReport& report, ItemStatus status) {
    switch (status) {
        case ItemStatus::Converted: report.converted++; break;
        case ItemStatus::Failed: report.failed++; break;
        case ItemStatus::UpToDate: report.upToDate++; break;
        case ItemStatus::Kept: report.kept++; break;
        case ItemStatus::PassedOver: report.passedOver++; break;
    }
}

}  // namespace

void ReportItem(BatchReport& report, const ItemOutcome& o) {
    std::string text;
    // "-" is standard input, its output standard output.
    const bool streams = *o.input == "-";
    const std::string name = streams ? "standard input" : *o.input;
    if (o.status == ItemStatus::Failed) {
        const std::string prefix = name + ": ";
        const bool named = o.error.compare(0, prefix.size(), prefix) == 0;
        text = ShownLine((named ? "" : prefix) + o.error) + "\n";
    } else if (o.status == ItemStatus::Converted && report.verbose && o.picture) {
        const PictureHeader& h = o.picture->header;
        text = ShownLine(name + " -> " + (streams ? "standard output" : *o.output) + ": Size " + std::to_string(h.width) + " x " +
                         std::to_string(h.height) + " (" + std::to_string(h.bytesPerLine) + "), " +
                         std::to_string(o.picture->mode->colours)) +
               "\n";
    } else if (o.status == ItemStatus::PassedOver && report.verbose) {
        text = ShownLine(name + ": passed over: " + o.reason) + "\n";
    }
    const std::string line = report.reportFd >= 0 ? ReportLine(report, o) : std::string();
    Lock held(report.lock);
    if (!text.empty()) WriteLocked(report, text);
    WriteReportLine(report, line);
    // Counted once its lines are out: the totals never count a line missing.
    Count(report, o.status);
}

void ReportFailure(BatchReport& report, size_t index, const std::string& name, const std::string& message) {
    ItemOutcome o;
    o.index = index;
    o.input = &name;
    o.status = ItemStatus::Failed;
    o.error = message;
    ReportItem(report, o);
}

void ReportNote(BatchReport& report, const std::string& line) {
    if (report.quiet) return;
    Lock held(report.lock);
    WriteLocked(report, ShownLine(line) + "\n");
}

void ReportNotice(BatchReport& report, const OutputFormat& format) {
    if (!format.notice || report.quiet) return;
    Lock held(report.lock);
    if (report.noticeShown) return;
    report.noticeShown = true;
    WriteLocked(report, format.notice);
}

void ReportNamed(BatchReport& report, size_t named, bool all) {
    Lock held(report.lock);
    report.named = named;
    report.allNamed = all;
}

void DrawProgress(BatchReport& report) {
    if (!report.terminal) return;
    Lock held(report.lock);
    const size_t done = report.converted + report.failed + report.upToDate + report.kept + report.passedOver;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - report.start).count();
    std::string line = "kavlo: " + std::to_string(done) + " of " +
                       std::to_string(report.totalKnown ? report.total : report.named) +
                       (report.totalKnown || report.allNamed ? "" : "+") + " done, " +
                       std::to_string(report.failed) + " failed, " + ShowDuration(elapsed) + " elapsed";
    if (report.totalKnown && done > 0 && done < report.total)
        line += ", about " + ShowDuration(elapsed * double(report.total - done) / double(done)) + " left";
    // Spaces cover what is left of a longer line before.
    const size_t width = line.size();
    if (width < report.shownWidth) line.append(report.shownWidth - width, ' ');
    std::string out = "\r" + line;
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    report.shownWidth = std::max(width, report.shownWidth);
}

void FlushReport(BatchReport& report) {
    Lock held(report.lock);
    if (report.reportFd >= 0 && !report.pending.empty()) WritePending(report);
}

void ReportBatchFailure(BatchReport& report, const std::string& line) {
    Lock held(report.lock);
    report.failed++;
    WriteLocked(report, ShownLine(line) + "\n");
}

void ReportSummary(BatchReport& report, int signal) {
    report.lock.lock();
    const size_t known = report.totalKnown ? report.total : report.named;
    const size_t done = report.converted + report.failed + report.upToDate + report.kept + report.passedOver;
    const size_t notStarted = known > done ? known - done : 0;
    std::string line = std::string("kavlo: ") + (signal ? "interrupted: " : "") +
                       std::to_string(report.converted) + " converted";
    if (report.failed || signal) line += ", " + std::to_string(report.failed) + " failed";
    if (report.upToDate) line += ", " + std::to_string(report.upToDate) + " up to date";
    if (report.kept) line += ", " + std::to_string(report.kept) + " kept";
    if (report.passedOver) line += ", " + std::to_string(report.passedOver) + " passed over";
    if (signal) line += ", " + std::to_string(notStarted) + " not started";
    WriteLocked(report, line + "\n");
    WriteReportLine(report,
                    "{\"totals\":{\"converted\":" + std::to_string(report.converted) +
                        ",\"failed\":" + std::to_string(report.failed) + ",\"upToDate\":" +
                        std::to_string(report.upToDate) + ",\"kept\":" + std::to_string(report.kept) +
                        ",\"passedOver\":" + std::to_string(report.passedOver) + ",\"notStarted\":" + std::to_string(notStarted) + "},\"interrupted\":" +
                        (signal ? "true" : "false") + ",\"signal\":" +
                        (signal ? JSONString(sigabbrev_np(signal)) : "null") +
                        ",\"allNamesRead\":" + (report.totalKnown || report.allNamed ? "true" : "false") +
                        ",\"version\":" + JSONString(report.version) + ",\"time\":\"" + TimeNow() + "\"}\n");
    if (report.reportFd >= 0 && !report.pending.empty()) WritePending(report);
    // Ended by a signal the lock stays held: the program ends right after.
    if (!signal) report.lock.unlock();
}
