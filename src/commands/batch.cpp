#include "commands/batch.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/batch_plan.h"
#include "commands/batch_report.h"
#include "commands/convert.h"
#include "commands/to_picture.h"
#include "formats/output_formats.h"
#include "formats/picture_input.h"
#include "io/digest.h"
#include "io/input.h"
#include "io/name_list.h"
#include "io/temporaries.h"

namespace {

// Each thread converts one picture at a time, so it holds at most one
// temporary output file: the table of them has a slot for every thread.
static_assert(MaxJobs <= MaxTemporaries, "a batch's threads never fill the table of temporary files");

// How often a progress line on a terminal is drawn again, and a signal
// looked for.
constexpr long ProgressMilliseconds = 100;

// Inputs planned ahead of the threads, for each thread, when the names come
// from a list or a walk: enough that none waits for the next while the
// planner looks one up, and that in a tree walked folder by folder the
// threads find inputs of many folders to spread over (a folder takes one
// new file at a time); a bound, so that the inputs planned stay some
// thousands at most (MaxJobs threads) however long the list. The command
// line's names are all in memory already, and are all planned ahead: the
// threads then spread over every folder among them.
constexpr size_t PlannedAhead = 256;


// What every thread of a batch shares: the inputs planned and not yet taken,
// which the planning thread adds to and the converting threads take from.
struct Batch {
    const OutputFormat* format;         // null for --to-picture
    const ConvertSettings& conversion;  // how each picture is converted, or else
    const ToPictureSettings& making;    // how each is made of an image
    BatchReport& report;
    bool digests;  // the report has each file's digest
    size_t capacity;

    std::mutex lock{};  // guards everything below
    // Each waiter is woken alone and only when what it waits for came: a
    // thread for an input planned, the planner for room among them. Waking
    // every thread on every change made them fight for the lock.
    std::condition_variable available{};  // an input planned, or the planning ended
    std::condition_variable room{};       // the planned inputs fell to half of `capacity`
    int idle = 0;                         // threads waiting on `available`
    bool plannerWaits = false;            // the planner waits on `room`
    // The planned inputs in runs, each of consecutive inputs whose outputs
    // go to one folder, oldest first; `planned` counts them all.
    struct Run {
        uint64_t folder;  // the run's number, one for each change of output folder
        std::deque<BatchItem> items;
    };
    std::deque<Run> runs{};
    size_t planned = 0;
    std::vector<uint64_t> writing{};  // for each thread, the folder of its input (0: none)
    bool planningEnded = false;
    int running = 0;  // threads still at work; the main thread waits until none is
    int done = -1;    // an eventfd the last thread to finish makes readable, which wakes the main thread
};

std::optional<FileDigest> DigestOf(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    FileDigest digest;
    const int error = DigestFile(fd, digest);
    close(fd);
    return error == 0 ? std::optional(digest) : std::nullopt;
}

// Converts one picture as the command line does, with messages of the
// batch's own instead of the size line and the notice; or for an output up
// to date or kept, reports it with the digests of both files.
void ConvertItem(Batch& batch, const BatchItem& item) {
    ItemOutcome o;
    o.index = item.index;
    o.input = &item.input;
    o.output = &item.output;
    if (item.step != BatchStep::Convert) {
        o.status = item.step == BatchStep::Kept ? ItemStatus::Kept : ItemStatus::UpToDate;
        if (item.step == BatchStep::PassedOver) {
            o.status = ItemStatus::PassedOver;
            o.reason = item.refusal;
            o.output = nullptr;  // nothing is written
            ReportItem(batch.report, o);
            return;
        }
        if (batch.digests) {
            o.inputDigest = DigestOf(item.input);
            o.outputDigest = DigestOf(item.output);
        }
        ReportItem(batch.report, o);
        return;
    }
    std::optional<Input> in;
    std::optional<Picture> picture;
    OutputFacts facts;
    std::string note;
    o.status = ItemStatus::Failed;
    // The output, when the planner knows it is not there, is not looked for.
    ConvertSettings conversion = batch.conversion;
    ToPictureSettings making = batch.making;
    conversion.care.absent = making.care.absent = item.outputAbsent;
    // "-": standard input to standard output.
    const char* inputName = item.standardStreams ? nullptr : item.input.c_str();
    const char* outputName = item.standardStreams ? nullptr : item.output.c_str();
    try {
        const bool inOrder = batch.format && !batch.format->seeksRows;
        in.emplace(inputName, inOrder ? InputReading::InOrder : InputReading::Default);
        const std::string& label = in->label();
        if (!batch.format) {
            bool writing = false;
            const ScreenPictureMade made =
                ImageToPicture(in->stream(), label, outputName, making, writing, &facts);
            picture = made.picture;
            if (batch.making.nearest && !facts.kept) note = NearestLine(label, made);
        } else {
            // Its status before a byte is read, which may change its access time.
            struct stat input;
            const struct stat* regular = RegularInput(in->stream(), input);
            // Declared after the stream they read, so they go first.
            HeldRows dump;
            if (item.walked && !batch.conversion.input.dumpGiven) {
                // A file a walk found is passed over when it does not begin
                // with the header: the tree holds more than pictures.
                picture = ReadPictureWithHeader(in->stream(), label, CommandLineWords, o.reason);
            } else {
                picture = OpenPicture(in->stream(), batch.conversion.input, label, dump, CommandLineWords);
                if (!picture->hasHeader && !batch.conversion.input.dumpGiven) {
                    picture.reset();
                    throw Failure(FailureKind::Refused, HeaderlessRefusal(CommandLineWords));
                }
            }
            if (picture) PictureToImage(regular, *picture, label, outputName, conversion, &facts);
        }
        o.status = !picture         ? ItemStatus::PassedOver
                   : facts.kept     ? ItemStatus::Kept
                                    : ItemStatus::Converted;
        if (!picture) o.output = nullptr;
    } catch (...) {
        o.error = FailureText();
    }
    if (facts.written && batch.format) ReportNotice(batch.report, *batch.format);
    if (batch.digests) {
        if (in) {
            FileDigest digest;
            if (DigestFile(fileno(in->stream()), digest) == 0) o.inputDigest = digest;
        }
        if (facts.written) o.outputDigest = facts.digest;
        if (facts.kept) o.outputDigest = DigestOf(item.output);
    }
    o.picture = picture ? &*picture : nullptr;
    ReportItem(batch.report, o);
    if (!note.empty()) ReportNote(batch.report, note);
}

// The names read and not yet planned: one thread reads them, which may
// wait for a list that comes through a pipe, and the planner takes all that
// have come at once, so that it looks them up together (LookAhead) without
// waiting for a name while it holds others.
struct ReadNames {
    std::mutex lock{};  // guards everything below
    std::condition_variable came{};  // a name came, or the end
    std::condition_variable room{};  // the planner took names
    std::deque<ListedName> names{};
    bool ended = false;
};

// Names read ahead of the planner, at most: a bound on their memory, and
// the most it looks up at once.
constexpr size_t NamesAhead = 1024;

// The planner waits for a lot of names, or for the end, so that the two
// threads do not take turns for every name of a walk; names that come
// slowly (a list through a pipe) are taken as they are once it has waited
// a moment.
constexpr size_t NamesALot = 64;
constexpr std::chrono::milliseconds NamesWait{2};

void ReadAllNames(NameList& list, ReadNames& read) {
    ListedName name;
    for (;;) {
        const bool more = list.Next(name);
        std::unique_lock<std::mutex> held(read.lock);
        if (!more) break;
        while (read.names.size() >= NamesAhead) read.room.wait(held);
        read.names.push_back(std::move(name));
        if (read.names.size() == NamesALot) read.came.notify_one();
    }
    std::lock_guard<std::mutex> held(read.lock);
    read.ended = true;
    read.came.notify_one();
}

// Takes the names read so far into `taken`: once they are a lot, once
// they end, or once some have come and no lot has within NamesWait.
// Returns false at the end of the names.
bool TakeNames(ReadNames& read, std::vector<ListedName>& taken) {
    taken.clear();
    std::unique_lock<std::mutex> held(read.lock);
    while (read.names.size() < NamesALot && !read.ended)
        if (read.came.wait_for(held, NamesWait) == std::cv_status::timeout && !read.names.empty()) break;
    if (read.names.empty()) return false;
    const bool full = read.names.size() >= NamesAhead;
    while (!read.names.empty()) {
        taken.push_back(std::move(read.names.front()));
        read.names.pop_front();
    }
    held.unlock();
    if (full) read.room.notify_one();
    return true;
}

void Finished(Batch& batch) {
    std::lock_guard<std::mutex> held(batch.lock);
    batch.running--;
    if (batch.running == 0 && batch.done >= 0) {
        const uint64_t one = 1;  // an eventfd takes 8 bytes a write
        [[maybe_unused]] ssize_t woken = write(batch.done, &one, sizeof one);
    }
}

// The next input for thread `self`: the oldest of the first run whose folder
// no other thread writes in, or else the oldest of all. Threads that make
// files in one folder wait for each other on its lock; in different
// folders they do not.
BatchItem Take(Batch& batch, size_t self) {
    auto run = batch.runs.begin();
    for (auto r = run; r != batch.runs.end(); ++r) {
        if (std::find(batch.writing.begin(), batch.writing.end(), r->folder) == batch.writing.end()) {
            run = r;
            break;
        }
    }
    BatchItem item = std::move(run->items.front());
    run->items.pop_front();
    batch.writing[self] = run->folder;
    if (run->items.empty()) batch.runs.erase(run);
    batch.planned--;
    return item;
}

void Work(Batch& batch, size_t self) {
    for (;;) {
        std::unique_lock<std::mutex> held(batch.lock);
        batch.writing[self] = 0;
        while (batch.planned == 0 && !batch.planningEnded) {
            batch.idle++;
            batch.available.wait(held);
            batch.idle--;
        }
        if (batch.planned == 0) break;
        BatchItem item = Take(batch, self);
        // The planner, once it has filled the room, is woken when half of it
        // is free again, so that it plans a lot at a time: woken for every
        // input taken, it and a thread took turns for each.
        const bool wake = batch.plannerWaits && batch.planned <= batch.capacity / 2;
        // A thread woken for an input wakes the next waiting one while
        // inputs are left, so that the planner wakes only the first: waking
        // them all itself took half of its time when the threads ran out of
        // inputs.
        const bool next = batch.planned > 0 && batch.idle > 0;
        held.unlock();
        if (wake) batch.room.notify_one();
        if (next) batch.available.notify_one();
        ConvertItem(batch, item);
    }
    Finished(batch);
}

// Plans one name: a refusal is reported at once, an input to convert given
// to the converting threads. `index` counts the names planned; `folder` and
// `folderRun` are the last planned output's folder and its run's number.
void PlanName(Batch& batch, BatchPlanner& planner, const std::string& program, ListedName& name, size_t& index,
              std::string& folder, uint64_t& folderRun) {
    if (name.list) {
        ReportBatchFailure(batch.report, program + ": --files-from " + SystemError(name.path, name.error));
        return;
    }
    const size_t at = index++;
    ReportNamed(batch.report, index, false);
    if (name.error) {
        ReportFailure(batch.report, at, name.path, SystemError(name.path, name.error));
        return;
    }
    BatchItem item = planner.Plan(at, std::move(name.path), name.below, name.walked);
    if (item.step == BatchStep::Refused) {
        ReportFailure(batch.report, item.index, item.input, item.refusal);
        return;
    }
    // Passed over before a byte is read: no digest to take.
    if (item.step == BatchStep::PassedOver || (item.step != BatchStep::Convert && !batch.digests)) {
        ConvertItem(batch, item);
        return;
    }
    const std::string_view outFolder = std::string_view(item.output).substr(0, item.output.rfind('/') + 1);
    if (folderRun == 0 || outFolder != folder) {
        folder = outFolder;
        folderRun++;
    }
    std::unique_lock<std::mutex> held(batch.lock);
    while (batch.planned >= batch.capacity) {
        batch.plannerWaits = true;
        batch.room.wait(held);
        batch.plannerWaits = false;
    }
    if (batch.runs.empty() || batch.runs.back().folder != folderRun) batch.runs.push_back({folderRun, {}});
    batch.runs.back().items.push_back(std::move(item));
    batch.planned++;
    // Into inputs that were none: a waiting thread is woken, and it wakes
    // the others as it takes (Work).
    const bool wake = batch.planned == 1 && batch.idle > 0;
    held.unlock();
    if (wake) batch.available.notify_one();
}

// Reads the names on a thread of their own and plans them in turn, each
// lot that has come looked up together.
void Plan(Batch& batch, NameList& names, BatchPlanner& planner, const std::string& program, int jobs) {
    ReadNames read;
    std::optional<std::thread> reader;
    try {
        reader.emplace(ReadAllNames, std::ref(names), std::ref(read));
    } catch (const std::system_error&) {
        // No thread to read them: this one reads and plans them one at a time.
    }
    std::vector<ListedName> taken;
    BatchPlanner::Inputs lookups;
    size_t index = 0;
    std::string folder;      // the last planned output's folder
    uint64_t folderRun = 0;  // its run's number
    for (;;) {
        if (reader) {
            if (!TakeNames(read, taken)) break;
        } else {
            taken.resize(1);
            if (!names.Next(taken[0])) break;
        }
        lookups.clear();
        for (const ListedName& name : taken)
            if (!name.list && !name.error) lookups.emplace_back(name.path, name.below);
        planner.LookAhead(lookups, jobs);
        for (ListedName& name : taken) PlanName(batch, planner, program, name, index, folder, folderRun);
    }
    if (reader) reader->join();
    ReportNamed(batch.report, index, true);
    {
        std::lock_guard<std::mutex> held(batch.lock);
        batch.planningEnded = true;
        batch.available.notify_all();
    }
    Finished(batch);
}

// Holds the ending signals in this thread and every thread it starts, and
// lets them go again when it is done, unless the program ends first.
struct SignalsHeld {
    SignalsHeld() { HoldEndingSignals(true); }
    ~SignalsHeld() { HoldEndingSignals(false); }
};

// Opens the report file: standard output for "-". Returns the descriptor,
// or -1 with errno set.
int OpenReport(const char* name) {
    if (std::strcmp(name, "-") == 0) return STDOUT_FILENO;
    return open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Makes what was written durable: one syncfs for each file system that
// holds outputs, which also reports a write-back that failed, and an fsync
// of the report. Each failure is reported as the batch's.
void MakeDurable(BatchReport& report, const BatchPlanner& planner, const std::string& program) {
    for (const auto& [device, folder] : planner.FileSystems()) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = fd < 0 ? errno : syncfs(fd) == 0 ? 0 : errno;
        if (fd >= 0) close(fd);
        if (error) ReportBatchFailure(report, program + ": sync " + SystemError(folder, error));
    }
    if (report.reportFd >= 0 && fsync(report.reportFd) != 0 && errno != EINVAL && errno != EROFS)
        report.reportError = errno;
}

}  // namespace

ExitStatus RunBatch(const BatchSettings& settings) {
    const OutputFormat* format = settings.toPicture ? nullptr : settings.conversion.write.format;
    if (const char* folder = settings.outputFolder) {
        struct stat info;
        int error = stat(folder, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        // A folder that is not there is made when its parent is, as rsync
        // makes its destination: the last name only, with the umask's mode.
        // One made by another program meanwhile will do as well.
        if (error == ENOENT) {
            error = mkdir(folder, 0777) == 0 ? 0 : errno;
            if (error == EEXIST) error = stat(folder, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        }
        if (error != 0) {
            PrintMessage(settings.program + ": --dir " + SystemError(folder, error));
            return ExitFailure;
        }
    }

    BatchReport report;
    report.totalKnown = !settings.listFile && !settings.recursive;
    report.total = settings.names.size();
    report.verbose = settings.messages.progress;
    report.terminal = isatty(STDERR_FILENO);
    report.quiet = settings.messages.quiet;
    report.version = settings.version;
    if (settings.reportFile) {
        // The report's digests need nettle: without it, nothing is begun.
        try {
            LoadDigests();
        } catch (...) {
            PrintMessage(settings.program + ": --report: " + FailureText());
            return ExitFailure;
        }
        report.reportFd = OpenReport(settings.reportFile);
        if (report.reportFd < 0) {
            PrintMessage(settings.program + ": --report " + SystemError(settings.reportFile, errno));
            return ExitFailure;
        }
    }

    // Each picture without its size line, notice or per-row progress: the
    // report speaks for it.
    // With --no-clobber (care.keep) an output that appears after the planner
    // looked (another run on a part of the same list) is kept all the same.
    ConvertSettings conversion = settings.conversion;
    conversion.messages = MessageChoice{.quiet = true, .progress = false};
    conversion.care = settings.care;
    conversion.care.digest = report.reportFd >= 0;
    ToPictureSettings making = settings.making;
    making.messages = conversion.messages;
    making.care = conversion.care;

    const SignalsHeld held;
    const int jobs = settings.jobs ? settings.jobs : std::clamp(UsableProcessors(), 1, MaxJobs);
    BatchPlanner planner(settings, format ? format->extension : PictureExtension,
                         report.totalKnown ? &settings.names : nullptr, jobs);
    NameList names({settings.names, settings.listFile, settings.nullSeparated, settings.recursive, settings.rules,
                    settings.onlyIncluded()});
    const size_t planAhead =
        report.totalKnown ? std::max<size_t>(settings.names.size(), 1) : PlannedAhead * size_t(jobs);
    Batch batch{format, conversion, making, report, report.reportFd >= 0, planAhead};

    // Without it the main thread would notice the end only at its next look.
    batch.done = eventfd(0, EFD_CLOEXEC);
    batch.writing.assign(size_t(jobs), 0);
    // The converting threads first: the planner waits for them to take its
    // inputs. A thread the system refuses leaves its share to the others.
    std::vector<std::thread> threads;
    std::string refused;
    for (int j = 0; j < jobs && refused.empty(); j++) {
        try {
            std::lock_guard<std::mutex> guard(batch.lock);
            threads.emplace_back(Work, std::ref(batch), threads.size());
            batch.running++;
        } catch (const std::system_error& e) {
            refused = e.code().message();
        }
    }
    if (!threads.empty()) {
        try {
            std::lock_guard<std::mutex> guard(batch.lock);
            threads.emplace_back(Plan, std::ref(batch), std::ref(names), std::ref(planner),
                                 std::cref(settings.program), jobs);
            batch.running++;
        } catch (const std::system_error& e) {
            refused = e.code().message();
            std::lock_guard<std::mutex> guard(batch.lock);
            batch.planningEnded = true;
            batch.available.notify_all();
        }
    }
    if (threads.size() < 2) {
        for (std::thread& t : threads) t.join();
        PrintMessage(settings.program + ": cannot start the batch's threads: " + refused);
        if (report.reportFd > STDERR_FILENO) close(report.reportFd);
        if (batch.done >= 0) close(batch.done);
        return ExitFailure;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(batch.lock);
            if (batch.running == 0) break;
        }
        if (int signal = WaitForEndingSignal(ProgressMilliseconds, batch.done)) {
            // The summary first, the report's lock kept so that no thread
            // writes after it; then the temporary files go, and the program.
            ReportSummary(report, signal);
            RemoveTemporariesNow();
            EndForSignal(signal);
        }
        DrawProgress(report);
        FlushReport(report);
    }
    for (std::thread& t : threads) t.join();
    if (batch.done >= 0) close(batch.done);

    MakeDurable(report, planner, settings.program);
    if (report.reportError)
        ReportBatchFailure(report, settings.program + ": --report " +
                                       SystemError(settings.reportFile, report.reportError));
    ReportSummary(report);
    if (report.reportFd > STDERR_FILENO) close(report.reportFd);
    return report.failed ? ExitFailure : ExitSuccess;
}
