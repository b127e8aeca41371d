// What a batch does with each of its inputs, decided before any picture is
// converted: the output's name, and whether the input is refused or already
// up to date. Deciding it all first, in argument order, makes the outcome
// the same whatever number of pictures is converted at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/batch.h"

enum class BatchStep : uint8_t {
    Convert,
    Refused,   // `refusal` says why
    UpToDate,  // --update, and the output is not older than the input
};

struct BatchItem {
    const char* input;
    std::string output;
    BatchStep step = BatchStep::Convert;
    std::string refusal;
};

// The output name for `input`: its last path component with the part after
// the last dot (the dot too) replaced by `extension`, or with `extension`
// added when it has no dot; in `folder` when one is given, else beside the
// input.
std::string BatchOutputName(std::string_view input, const char* folder, std::string_view extension);

// One item per name of `settings.names`, in order, with outputs named
// for the format's `extension`. Refused: an input that cannot be found or is
// a folder, an output that is an input of the batch or not a regular file,
// and an output that an earlier input already has. The files are looked up
// by `threads` threads at once; the decisions are made in argument order.
std::vector<BatchItem> PlanBatch(const BatchSettings& settings, std::string_view extension, int threads);

// The indexes of the items to convert, in the order they are begun: in
// argument order, or else taking the output folders in turn. A folder's
// entries are changed one at a time (the system locks the folder for each
// file made or renamed there), so pictures converted at once go to
// different folders where there are several.
std::vector<size_t> ConversionOrder(const std::vector<BatchItem>& items, bool inArgumentOrder);
