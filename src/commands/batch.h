// Batch conversion (--batch, --dir): every name is an input picture, each
// converted to a file of its own by the same steps as a single conversion,
// several pictures at a time.
#pragma once

#include "cli/options.h"
#include "commands/messages.h"

// Converts every picture of `options.batchNames`; standard output is not
// used. Returns ExitFailure when any picture failed.
ExitStatus RunBatch(const Options& options);
