// Batch conversion (--batch, --dir): every name is an input picture, each
// converted to a file of its own by the same steps as a single conversion,
// several pictures at a time.
#pragma once

#include <string>
#include <vector>

#include "commands/convert.h"
#include "commands/messages.h"
#include "commands/to_picture.h"
#include "io/name_filter.h"

// The most pictures a batch converts at a time: each holds one temporary
// output file in flight.
inline constexpr int MaxJobs = 64;

struct BatchSettings {
    std::vector<const char*> names;      // the inputs, each converted to a file of its own
    const char* listFile = nullptr;      // --files-from: more inputs, one a line ("-": standard input)
    bool nullSeparated = false;          // --null: the list's names end in NUL bytes
    bool recursive = false;              // a folder among the names is walked, its tree mirrored
    // --include and --exclude: which files and folders a walk takes. With -m
    // (a dump's mode, not --to-picture's) a walk takes only the files a rule
    // includes: those are dumps by the user's choice.
    std::vector<NameRule> rules;
    const char* reportFile = nullptr;    // --report: one JSON line per input ("-": standard output)
    // keep: an existing output is kept; preserve: outputs get their inputs'
    // times; sync: each output made durable before its rename.
    OutputCare care;
    std::string version;                 // the program's version, for the report
    const char* outputFolder = nullptr;  // outputs go there, not beside their inputs
    int jobs = 0;                        // pictures at a time, up to MaxJobs; 0 for one per
                                         // CPU the process may use
    bool update = false;                 // skip outputs not older than their input
    MessageChoice messages;              // progress: a line for each converted picture;
                                         // quiet: no notice and no --nearest counts
    // Each input is an image made into a screen picture as `making` says, or
    // else a screen picture converted as `conversion` says. Either way it goes
    // without its size line and progress lines, whatever those settings say:
    // the batch's own lines speak for it.
    bool toPicture = false;
    ConvertSettings conversion;
    ToPictureSettings making;
    std::string program = "kavlo";  // the name messages about the whole batch begin with

    bool onlyIncluded() const { return !toPicture && conversion.input.dumpGiven; }
};

// Converts every picture of `settings.names` and the list, the names read
// as the batch goes; standard output is used only for a report named "-".
// Makes the outputs durable before the summary. Returns ExitFailure when any
// picture failed or the outputs could not be made durable. SIGINT, SIGTERM
// and SIGHUP end it with the summary of what was done and 128 + the signal.
ExitStatus RunBatch(const BatchSettings& settings);
