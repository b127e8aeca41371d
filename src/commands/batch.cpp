#include "commands/batch.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/batch_plan.h"
#include "commands/batch_report.h"
#include "commands/convert.h"
#include "commands/to_picture.h"
#include "formats/output_formats.h"
#include "io/input.h"
#include "formats/picture_input.h"
#include "io/temporaries.h"

namespace {

// Each thread converts one picture at a time, so it holds at most one
// temporary output file: the table of them has a slot for every thread.
static_assert(MaxJobs <= MaxTemporaries, "a batch's threads never fill the table of temporary files");

// How often a progress line on a terminal is drawn again.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

int UsableCPUs() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

// What every thread of a batch shares. The items are read only; each is
// taken by the one thread that draws its index.
struct Batch {
    const std::vector<BatchItem>& items;
    const std::vector<size_t>& order;  // the indexes of the items to convert, in turn
    const OutputFormat* format;  // null for --to-picture
    const ConvertSettings& conversion;  // how each picture is converted, or else
    const ToPictureSettings& making;    // how each is made of an image
    BatchReport& report;
    std::atomic<size_t> next{0};
    // Threads still converting; the main thread waits until none is.
    std::mutex lock{};
    std::condition_variable finished{};
    int running = 0;
};

// Converts one picture as the command line does, with messages of the
// batch's own instead of the size line and the notice.
void ConvertItem(Batch& batch, const BatchItem& item) {
    const ConvertSettings& conversion = batch.conversion;
    try {
        const bool inOrder = batch.format && !batch.format->seeksRows;
        const Input in(item.input, inOrder ? InputReading::InOrder : InputReading::Default);
        if (!batch.format) {
            bool writing = false;
            const ScreenPictureMade made =
                ImageToPicture(in.stream(), item.input, item.output.c_str(), batch.making, writing);
            ReportConverted(batch.report, item.input, item.output, made.picture);
            if (batch.making.nearest) ReportNote(batch.report, NearestLine(item.input, made));
            return;
        }
        // Declared after the stream they read, so they go first.
        HeldRows dump;
        std::optional<Picture> picture =
            ReadPicture(in.stream(), conversion.headerlessMode, conversion.dumpGiven, item.input, dump);
        if (!picture) throw Failure(NoPictureText);
        ReportNotice(batch.report, *batch.format);
        struct stat input;
        PictureToImage(RegularInput(in.stream(), input), *picture, item.input, item.output.c_str(), conversion);
        ReportConverted(batch.report, item.input, item.output, *picture);
    } catch (...) {
        ReportFailure(batch.report, item.input, FailureText());
    }
}

void Work(Batch& batch) {
    for (size_t i; (i = batch.next++) < batch.order.size();) ConvertItem(batch, batch.items[batch.order[i]]);
    std::lock_guard<std::mutex> held(batch.lock);
    batch.running--;
    batch.finished.notify_all();
}

// Runs `jobs` threads over the batch and waits for them, drawing the
// progress line meanwhile. A thread the system refuses leaves its share to
// the others; with none at all, this thread converts.
void RunThreads(Batch& batch, int jobs) {
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; j++) {
        try {
            std::lock_guard<std::mutex> held(batch.lock);
            threads.emplace_back(Work, std::ref(batch));
            batch.running++;
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.empty()) {
        batch.running = 1;
        Work(batch);
    }
    {
        std::unique_lock<std::mutex> held(batch.lock);
        while (!batch.finished.wait_for(held, ProgressInterval, [&] { return batch.running == 0; })) {
            held.unlock();
            DrawProgress(batch.report);
            held.lock();
        }
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace

ExitStatus RunBatch(const BatchSettings& settings) {
    const OutputFormat* format = settings.toPicture ? nullptr : FindOutputFormat(settings.conversion.typeLetter);
    if (const char* folder = settings.outputFolder) {
        struct stat info;
        int error = stat(folder, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (error != 0) {
            PrintMessage(settings.program + ": --dir " + SystemError(folder, error));
            return ExitFailure;
        }
    }

    BatchReport report;
    report.total = settings.names.size();
    report.verbose = settings.progress;
    report.terminal = isatty(STDERR_FILENO);
    report.quiet = settings.quiet;

    const int jobs = settings.jobs ? settings.jobs : std::clamp(UsableCPUs(), 1, MaxJobs);
    const std::vector<BatchItem> items =
        PlanBatch(settings, format ? format->extension : PictureExtension, jobs);
    for (const BatchItem& item : items) {
        if (item.step == BatchStep::Refused) ReportFailure(report, item.input, item.refusal);
        if (item.step == BatchStep::UpToDate) ReportUpToDate(report);
    }
    const std::vector<size_t> order = ConversionOrder(items, jobs == 1);

    // Each picture without its size line, notice or per-row progress: the
    // report speaks for it.
    ConvertSettings conversion = settings.conversion;
    conversion.quiet = true;
    conversion.progress = false;
    ToPictureSettings making = settings.making;
    making.quiet = true;
    making.progress = false;
    Batch batch{items, order, format, conversion, making, report};
    if (!order.empty()) RunThreads(batch, int(std::min(size_t(jobs), order.size())));

    ReportSummary(report);
    return report.failed ? ExitFailure : ExitSuccess;
}
