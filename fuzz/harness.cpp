/*
 * Both functions build their string once, on first call, and hand out the same reference
 * afterwards.
 */
#include "harness.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "formats/output_formats.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH visits a folder's entries before the folder itself, since remove() fails on one that
// isn't empty; FTW_PHYS keeps symbolic links from being followed.
void RemoveScratch() { nftw(ScratchFolder().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        // TMPDIR may name a memory file system, where many small files cost less.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavlo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
        return pattern;
    }();
    // Registered after `folder` is constructed, so at exit the handler runs before that string is
    // destroyed and can still read the path.
    static const bool removedAtExit = (std::atexit(RemoveScratch), true);
    (void)removedAtExit;
    return folder;
}

const std::string& FuzzFormatLetters() {
    static const std::string letters = [] {
        std::string s;
        for (const OutputFormat& f : OutputFormats()) {
            if (!IsDefaultRow(f)) continue;  // the variants come with a sub-letter
            s += f.letter;
            s += char(std::toupper(static_cast<unsigned char>(f.letter)));
        }
        return s;
    }();
    return letters;
}
