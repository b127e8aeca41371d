// What both fuzz targets share: a private folder for the files they write,
// and the bound that keeps one input's conversion short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder for this process's output files, made on first use and
// removed with its files when the process ends.
const std::string& ScratchFolder();

// At most this many stored bytes a fuzzed picture may claim. A header can
// claim 32767 rows of 32767 bytes from a few bytes of input; every writer
// then encodes a gigabyte of rows, which tells the fuzzer nothing new and
// stalls it. Headers that claim more get fewer rows (at least one).
inline constexpr long MaxFuzzedRowBytes = 32768;

// The height to use in place of `height` for a header of `bytesPerLine`.
int16_t BoundedHeight(int16_t height, int16_t bytesPerLine);

// The letters the convert target's first byte chooses from: every format's
// letter in both cases (the upper case of TIFF's is -T, which takes the
// sub-letter). A byte past their end chooses no format.
const std::string& FuzzFormatLetters();

// The entry point of each target, for libFuzzer or the replay main.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
