// What a batch does with each of its inputs, decided one input at a time,
// in the order the names come, before the picture is given to a thread: the
// output's name (with --recursive and --dir, in a mirror of the input's
// tree, its folders made), and whether the input is refused, already up to
// date or kept. Deciding it in that order makes the outcome the same
// whatever number of pictures is converted at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/batch.h"

enum class BatchStep : uint8_t {
    Convert,
    Refused,   // `refusal` says why
    UpToDate,  // --update, and the output is not older than the input
    Kept,      // --no-clobber, and the output exists
    PassedOver,  // a walk found it, and it is no file to convert: `refusal` says why
};

struct BatchItem {
    size_t index = 0;  // its place among the batch's inputs, from 0
    std::string input;
    std::string output;  // empty when none could be named
    BatchStep step = BatchStep::Convert;
    bool outputAbsent = false;  // the output is in a folder the batch made, and no file yet
    // The input is "-": standard input, converted to standard output, as a
    // command line's "-" is; `output` is "-" too.
    bool standardStreams = false;
    // A walk found it: it is passed over, not failed, when it is no picture.
    bool walked = false;
    std::string refusal;
};

// The output name for `input`: its last path component with the part after
// the last dot (the dot too) replaced by `extension`, or with `extension`
// added when it has no dot; in `folder` when one is given, under its
// `below` part (the input's place in a walked tree, "a/b/"), else beside
// the input.
std::string BatchOutputName(std::string_view input, const char* folder, std::string_view extension,
                            std::string_view below = {});

class BatchPlanner {
public:
    // `extension`: the format's. `argumentInputs`: the command line's names
    // when they are all the inputs there are (no list, no walk), so that an
    // output that is any of them, even a later one, is refused.
    BatchPlanner(const BatchSettings& settings, std::string_view extension,
                 const std::vector<const char*>* argumentInputs, int threads);
    ~BatchPlanner();

    // Decides for the next input, `below` being its place in a walked tree.
    // Refused: an input that cannot be found or is a folder, or that is the
    // output of an earlier input; an output that is an input of the batch (a
    // name given on the command line, or an earlier one), not a regular
    // file, or that an earlier input already has.
    // "-" is standard input, its output standard output; it is refused
    // when standard input holds the list of names or was given already, and
    // when standard output holds the report or is a terminal.
    // An input a walk found (`walked`) is passed over instead when it is a
    // symbolic link to nothing or not a regular file; and, when it is to be
    // a screen picture with the header (no -m, no --to-picture), when it
    // meets another input's output and its first bytes are no header. Its
    // output may then also be a walked input that is no picture, or the
    // output of one: neither writes it.
    BatchItem Plan(size_t index, std::string input, std::string_view below, bool walked = false);

    // Asks the file system, on up to `threads` threads at once, what
    // planning the next inputs will ask of it: each input's status and its
    // output's. The Plan calls that follow, for these inputs in this order,
    // take the answers instead of asking one name at a time. A look-up
    // can wait on a folder in which the batch's threads are making files,
    // so looked up one by one, the plan fell behind the threads. Each input
    // is its name and its `below`, as Plan takes them.
    using Inputs = std::vector<std::pair<std::string_view, std::string_view>>;
    void LookAhead(const Inputs& inputs, int threads);

    // The output folders' file systems, each by one folder on it, for the
    // sync at the end.
    const std::map<dev_t, std::string>& FileSystems() const { return fileSystems_; }

private:
    struct Facts;
    struct Record;
    struct Ahead;
    bool FolderFacts(const std::string& folder, Facts& facts);
    // Why the file `path` is passed over when a walk finds it, from its
    // first bytes (LackingHeader); empty when it begins with the header,
    // cannot be read, or is taken whatever it holds.
    std::string Lacking(const std::string& path) const;
    void LookUp(const Inputs& inputs, int threads);

    const BatchSettings& settings_;
    std::string extension_;
    bool argumentInputs_;  // every input is known from the start
    bool headerRequired_;  // a walked input without the header is passed over
    bool standardInputTaken_ = false;  // "-" has been planned once
    // The record of the outputs claimed: each output file's key (its device
    // and inode, or for one still to be made its folder's and its own name)
    // and the input that claimed it (after a byte, 'W' when a walk found
    // it), in one arena of bytes that only grows; the map's views point
    // into it.
    std::unique_ptr<Record> record_;
    std::map<dev_t, std::string> fileSystems_;
    // What LookAhead found, in the order of its inputs, and the next of
    // them for Plan to take.
    std::vector<Ahead> ahead_;
    size_t aheadNext_ = 0;
};
